#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// File attributes and owner-only creation, never following links where it matters.
struct MNFileAttributes
{
    bool exists = false;       // lstat succeeded
    bool isRegular = false;
    bool isSymlink = false;
    bool isDirectory = false;
    qint64 size = 0;
    quint64 linkCount = 0;
    unsigned permissions = 0;  // mode & 07777
    // Identity and last change: equal values before and after a read mean that
    // nobody replaced or wrote the file in between.
    quint64 device = 0;
    quint64 inode = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
};

class MNFileSafety
{
public:
    // lstat: a link is reported as a link, never as its target.
    static MNFileAttributes inspect(const QString &path);

    // Creates the folder (and missing parents) with 0700, or accepts an existing
    // real directory (not a link) and sets it to 0700. False, with a reason, otherwise.
    static bool ensurePrivateFolder(const QString &path, QString *error = nullptr);

    // Creates whatever is missing of the folder path, each folder 0700 whatever
    // the umask; folders that exist already are left as they are. False, with a
    // reason, when a folder cannot be made or the path ends in something else.
    static bool createMissingFolders(const QString &path, QString *error = nullptr);

    // chmod 0600 on a regular file that is not a link.
    static bool makeOwnerOnly(const QString &path);

    // An empty 0600 file at path, whatever the umask, unless something is there
    // already: true when a regular file (not a link) is there afterwards.
    static bool createOwnerOnlyFile(const QString &path);

    // Opens without following a final link and without blocking on a FIFO;
    // returns the descriptor or -1. The caller checks the descriptor with fstat.
    static int openNoFollow(const QString &path, int flags, unsigned mode = 0600);

    // Creates a new, empty 0600 file (never an existing one, never through a link),
    // whatever the umask.
    static bool createPrivateFile(const QString &path);

    // rename(2): atomically puts the file at from in place of whatever is at to.
    static bool renameOver(const QString &from, const QString &to);

    // Reads a regular file (checked on the open descriptor) of at most maxBytes.
    // Absent for links, non-regular files, unreadable files or larger files.
    static std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxBytes);
};
