/*
 * Builds the test process's environment inside one temporary folder that prepareProcess creates
 * and a file-level pointer holds. prepareProcess must run first: home, settingsFile,
 * childEnvironment and the other paths read that pointer, and cleanup deletes it.
 * prepareApplication then switches Qt's standard paths to test mode and points settings and
 * resources at test files.
 */
#include "support/MNTestEnvironment.h"

#include "platform/MNResources.h"
#include "platform/MNSettings.h"
#include "platform/network/MNLoopbackTransport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

namespace {
QTemporaryDir *testRoot = nullptr;
}

void MNTestEnvironment::prepareProcess()
{
    // Auto-removal means the whole folder goes when cleanup deletes this object.
    testRoot = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/mnemora-test-XXXXXX"));
    testRoot->setAutoRemove(true);
    const QString homePath = testRoot->path() + QStringLiteral("/home");
    QDir().mkpath(homePath);
    QDir().mkpath(homePath + QStringLiteral("/.local/share"));
    qputenv("HOME", homePath.toUtf8());
    qputenv("XDG_DATA_HOME", (homePath + QStringLiteral("/.local/share")).toUtf8());
    // Only the variable is set; the config folder itself is not created here.
    qputenv("XDG_CONFIG_HOME", (homePath + QStringLiteral("/.config")).toUtf8());
    // Qt would otherwise make a runtime folder of its own in the temporary folder.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtimePath = testRoot->path() + QStringLiteral("/runtime");
        QDir().mkpath(runtimePath);
        // The XDG base directory rules ask for owner-only access (0700) on a runtime folder.
        QFile::setPermissions(runtimePath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtimePath.toUtf8());
    }
}

void MNTestEnvironment::prepareApplication()
{
    QStandardPaths::setTestModeEnabled(true);
    resetSettings();
    resetResources();
    // The local service's transport, linked in rather than loaded from beside an executable.
    MNLoopbackHttp::setTransport(mnemoraLoopbackSend);
}

void MNTestEnvironment::cleanup()
{
    delete testRoot;
    testRoot = nullptr;
}

void MNTestEnvironment::resetSettings()
{
    const QString path = settingsFile();
    // Removing the file first makes the settings start empty on every call.
    QFile::remove(path);
    MNSettings::useFileForTests(path);
}

void MNTestEnvironment::resetResources()
{
    MNResources::setRootForTests(buildResources());
    MNResources::setHelperFolderForTests(QStringLiteral(MNEMORA_HELPER_FOLDER));
}

QString MNTestEnvironment::home()
{
    return testRoot->path() + QStringLiteral("/home");
}

QString MNTestEnvironment::dataHome()
{
    // Lies below the XDG_DATA_HOME that prepareProcess set.
    return home() + QStringLiteral("/.local/share/pl.telvik.mnemora.beta");
}

QString MNTestEnvironment::settingsFile()
{
    return testRoot->path() + QStringLiteral("/settings.ini");
}

QString MNTestEnvironment::sourceResources()
{
    return QStringLiteral(MNEMORA_SOURCE_RESOURCES);
}

QString MNTestEnvironment::buildResources()
{
    return QStringLiteral(MNEMORA_BUILD_RESOURCES);
}

QString MNTestEnvironment::python3()
{
    return QStringLiteral(MNEMORA_PYTHON3);
}

QProcessEnvironment MNTestEnvironment::childEnvironment()
{
    // Made on each call; mkpath does nothing when the folder already exists.
    const QString temporary = testRoot->path() + QStringLiteral("/children");
    QDir().mkpath(temporary);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temporary);
    return environment;
}

QString MNTestEnvironment::screenshotFolder()
{
    QString folder = qEnvironmentVariable("MNEMORA_SCREENSHOTS");
    // An empty variable counts as unset.
    if (folder.isEmpty())
        folder = testRoot->filePath(QStringLiteral("screenshots"));
    QDir().mkpath(folder);
    return folder;
}

QString MNTestEnvironment::saveScreenshot(QWidget *widget, const QString &name)
{
    const QString path = QDir(screenshotFolder()).filePath(name);
    // A failed save is not reported; the path is returned either way.
    widget->grab().save(path);
    return path;
}
