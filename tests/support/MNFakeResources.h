#pragma once

#include <QString>
#include <QTemporaryDir>

// A throw-away resource root installed for the lifetime of the object: tests put a
// fake interpreter and fake scripts into it. The build tree's root comes back when
// the object is destroyed.
class MNFakeResources
{
public:
    MNFakeResources();
    ~MNFakeResources();
    MNFakeResources(const MNFakeResources &) = delete;
    MNFakeResources &operator=(const MNFakeResources &) = delete;

    QString root() const;
    QString path(const QString &relative) const;

    // Writes "runtime/bin/python3" as an executable shell script with this body
    // (after "#!/bin/sh"). Without a body it runs the system python3 with all its
    // arguments, so real Python scripts can be used as fakes.
    QString writeInterpreter(const QString &shellBody = QString());
    // Writes "engine/<name>.py".
    QString writeScript(const QString &name, const QByteArray &content);
    // Writes any file below the root (folders are created); executable on request.
    QString writeFile(const QString &relative, const QByteArray &content, bool executable = false);

private:
    QTemporaryDir m_dir;
};
