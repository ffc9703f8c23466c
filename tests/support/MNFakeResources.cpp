/*
 * Points the program's resource root at a temporary folder for the object's lifetime and writes
 * fake files into it, each named by a path relative to that root; destruction restores the build
 * tree's resources.
 */
#include "support/MNFakeResources.h"

#include "support/MNTestEnvironment.h"

#include "platform/MNResources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

MNFakeResources::MNFakeResources()
{
    MNResources::setRootForTests(m_dir.path());
}

MNFakeResources::~MNFakeResources()
{
    MNTestEnvironment::resetResources();
}

QString MNFakeResources::root() const
{
    return m_dir.path();
}

QString MNFakeResources::path(const QString &relative) const
{
    return m_dir.path() + u'/' + relative;
}

QString MNFakeResources::writeInterpreter(const QString &shellBody)
{
    const QString body = shellBody.isEmpty()
        ? u"exec '"_s + MNTestEnvironment::python3() + u"' \"$@\"\n"_s
        : shellBody;
    // The interpreter gets the owner execute bit, so it can be run directly through its
    // "#!/bin/sh" line.
    return writeFile(u"runtime/bin/python3"_s, (u"#!/bin/sh\n"_s + body).toUtf8(), true);
}

QString MNFakeResources::writeScript(const QString &name, const QByteArray &content)
{
    return writeFile(u"engine/"_s + name + u".py"_s, content);
}

QString MNFakeResources::writeFile(const QString &relative, const QByteArray &content,
                                   bool executable)
{
    const QString target = path(relative);
    // Missing parent folders are created first, for example runtime/bin for the interpreter.
    QDir().mkpath(QFileInfo(target).path());
    QFile file(target);
    // A file that cannot be opened yields an empty path and nothing is written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(content);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    return target;
}
