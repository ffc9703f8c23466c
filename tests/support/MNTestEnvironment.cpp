#include "support/MNTestEnvironment.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {
QTemporaryDir *testRoot = nullptr;
}

void MNTestEnvironment::prepareProcess()
{
    testRoot = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/mnemora-test-XXXXXX"));
    testRoot->setAutoRemove(true);
    const QString homePath = testRoot->path() + QStringLiteral("/home");
    QDir().mkpath(homePath);
    QDir().mkpath(homePath + QStringLiteral("/.local/share"));
    qputenv("HOME", homePath.toUtf8());
    qputenv("XDG_DATA_HOME", (homePath + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (homePath + QStringLiteral("/.config")).toUtf8());
}

void MNTestEnvironment::prepareApplication()
{
    QStandardPaths::setTestModeEnabled(true);
}

void MNTestEnvironment::cleanup()
{
    delete testRoot;
    testRoot = nullptr;
}

QString MNTestEnvironment::home()
{
    return testRoot->path() + QStringLiteral("/home");
}

QString MNTestEnvironment::dataHome()
{
    return home() + QStringLiteral("/.local/share/pl.telvik.mnemora.beta");
}

QString MNTestEnvironment::sourceResources()
{
    return QStringLiteral(MNEMORA_SOURCE_RESOURCES);
}

QString MNTestEnvironment::buildResources()
{
    return QStringLiteral(MNEMORA_BUILD_RESOURCES);
}
