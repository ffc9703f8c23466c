/*
 * Creates, checks and restricts files and folders while refusing a symbolic link at the final path
 * component. Where possible, checks and changes go through one descriptor, opened by openNoFollow
 * or an O_NOFOLLOW open and closed by the Descriptor guard, so the object checked with fstat is
 * the object changed. inspect describes a path by lstat for callers that decide before opening.
 * Folders this code creates or restricts get 0700, and files get 0600, set explicitly because the
 * umask can reduce the mode given to mkdir and open.
 */
#include "platform/MNFileSafety.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString systemError(const QString &what, const QString &path, int code)
{
    // Example: "Cannot open folder", "/x" and EACCES give "Cannot open folder /x: " followed by
    // the system's text for EACCES.
    return what + u" "_s + path + u": "_s + QString::fromLocal8Bit(std::strerror(code));
}

// Closes a descriptor on every path out of a function.
class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Sets an existing folder to 0700 through a descriptor opened without following
// a link, so the folder checked is the folder changed.
bool restrictFolder(const QString &path, QString *error)
{
    // O_NOFOLLOW makes a link fail with ELOOP, and O_DIRECTORY makes a non-folder fail with
    // ENOTDIR; both are reported below as not a real folder.
    const Descriptor fd(::open(QFile::encodeName(path).constData(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isValid()) {
        const int code = errno;
        if (code == EACCES) {
            // Our own folder without read permission cannot be opened; it was
            // checked by lstat just before, so it is changed by path.
            const MNFileAttributes attributes = MNFileSafety::inspect(path);
            // If chmod fails here too, the EACCES error below is reported.
            if (attributes.isDirectory && ::chmod(QFile::encodeName(path).constData(), 0700) == 0)
                return true;
        }
        if (code == ELOOP || code == ENOTDIR)
            setError(error, u"Not a real folder (a link or a file): "_s + path);
        else
            setError(error, systemError(u"Cannot open folder"_s, path, code));
        return false;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        setError(error, u"Not a folder: "_s + path);
        return false;
    }
    // Only the permission bits are compared, so 0755 or 04700 is changed to 0700 and 0700 is left
    // alone.
    if ((info.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) {
        setError(error, systemError(u"Cannot restrict folder"_s, path, errno));
        return false;
    }
    return true;
}

} // namespace

MNFileAttributes MNFileSafety::inspect(const QString &path)
{
    MNFileAttributes attributes;
    struct stat info {};
    // An empty path or a failed lstat returns the default attributes; after a failed lstat, errno
    // stays as lstat set it, which the preview reader reports.
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return attributes;
    attributes.exists = true;
    attributes.isRegular = S_ISREG(info.st_mode);
    // lstat describes a link itself, so a link is never reported as regular or as a folder.
    attributes.isSymlink = S_ISLNK(info.st_mode);
    attributes.isDirectory = S_ISDIR(info.st_mode);
    attributes.size = qint64(info.st_size);
    attributes.linkCount = quint64(info.st_nlink);
    attributes.permissions = unsigned(info.st_mode & 07777);
    attributes.device = quint64(info.st_dev);
    attributes.inode = quint64(info.st_ino);
    attributes.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    attributes.changedNs = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return attributes;
}

bool MNFileSafety::ensurePrivateFolder(const QString &path, QString *error)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) {
        setError(error, u"Not an absolute folder path: "_s + path);
        return false;
    }
    const QString clean = QDir::cleanPath(path);
    const MNFileAttributes attributes = inspect(clean);
    if (attributes.exists) {
        if (attributes.isSymlink) {
            setError(error, u"The folder is a link: "_s + clean);
            return false;
        }
        if (!attributes.isDirectory) {
            setError(error, u"Not a folder: "_s + clean);
            return false;
        }
        return restrictFolder(clean, error);
    }

    // Missing parents are made the same way; a parent may be a link to a folder
    // (a moved home or data folder is common), only the folder itself may not.
    const QString parent = QFileInfo(clean).path();
    // The recursion ends at the root, whose parent is itself. QFileInfo::isDir follows links, so
    // an existing parent reached through a link is accepted. Example: with /a present and /a/b/c
    // wanted, /a/b is made first, then /a/b/c, both 0700.
    if (parent != clean && !QFileInfo(parent).isDir() && !ensurePrivateFolder(parent, error))
        return false;
    if (::mkdir(QFile::encodeName(clean).constData(), 0700) != 0 && errno != EEXIST) {
        setError(error, systemError(u"Cannot create folder"_s, clean, errno));
        return false;
    }
    // Also after EEXIST: whoever made it in the meantime, it must be a real folder.
    // The mode given to mkdir is reduced by the umask, so it is set explicitly.
    return restrictFolder(clean, error);
}

bool MNFileSafety::createMissingFolders(const QString &path, QString *error)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) {
        setError(error, u"Not an absolute folder path: "_s + path);
        return false;
    }
    const QString clean = QDir::cleanPath(path);
    // An existing folder, even one reached through a link, is accepted with its mode untouched;
    // only a missing one is created private.
    if (QFileInfo(clean).isDir())
        return true;
    return ensurePrivateFolder(clean, error);
}

bool MNFileSafety::makeOwnerOnly(const QString &path)
{
    const Descriptor fd(openNoFollow(path, O_RDONLY));
    if (!fd.isValid())
        return false;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // Example: 0644 becomes 0600, and a file already at 0600 is not changed.
    if ((info.st_mode & 07777) == 0600)
        return true;
    return ::fchmod(fd.get(), 0600) == 0;
}

bool MNFileSafety::createPrivateFile(const QString &path)
{
    // O_EXCL fails on any existing entry at the path, including a link, so only a new file is
    // created.
    const Descriptor fd(openNoFollow(path, O_RDWR | O_CREAT | O_EXCL, 0600));
    return fd.isValid() && ::fchmod(fd.get(), 0600) == 0;
}

bool MNFileSafety::createOwnerOnlyFile(const QString &path)
{
    if (createPrivateFile(path))
        return true;
    // An existing regular file counts as success, with its mode left as it is.
    const MNFileAttributes existing = inspect(path);
    return existing.isRegular && !existing.isSymlink;
}

bool MNFileSafety::renameOver(const QString &from, const QString &to)
{
    // rename replaces an existing destination in one step on the same filesystem.
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

int MNFileSafety::openNoFollow(const QString &path, int flags, unsigned mode)
{
    // An empty path fails without calling open, so errno is not set for it.
    if (path.isEmpty())
        return -1;
    int fd;
    do {
        // O_NONBLOCK keeps an open of a FIFO from waiting for a writer, and callers then reject
        // non-regular files through fstat; an open interrupted by EINTR is retried.
        fd = ::open(QFile::encodeName(path).constData(),
                    flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode_t(mode));
    } while (fd < 0 && errno == EINTR);
    return fd;
}

std::optional<QByteArray> MNFileSafety::readRegularFile(const QString &path, qint64 maxBytes)
{
    const Descriptor fd(openNoFollow(path, O_RDONLY));
    if (!fd.isValid())
        return std::nullopt;
    struct stat info {};
    // A negative maxBytes refuses every file; the size from fstat is only a first check.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxBytes
        || maxBytes < 0)
        return std::nullopt;

    QByteArray data;
    data.reserve(qsizetype(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        // The file may have grown since fstat.
        if (data.size() + n > maxBytes)
            return std::nullopt;
        // Only reached while the total stays within maxBytes. Example: with maxBytes 100 and fstat
        // reporting 80, reads of 64 and then 66 bytes fail at the second, returning nullopt.
        data.append(buffer, qsizetype(n));
    }
    // An empty file gives an empty array, distinct from nullopt on failure.
    return data;
}
