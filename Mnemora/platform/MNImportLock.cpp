/*
 * Takes and tests an advisory flock on the lock file of a data folder, never blocking. tryAcquire
 * returns an instance that owns the descriptor, and with it the exclusive lock, until release,
 * destruction or a move-assignment over it. isHeld probes with a descriptor of its own, which it
 * closes again.
 */
#include "platform/MNImportLock.h"

#include "platform/MNFileSafety.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace {

QString lockPath(const QString &folder)
{
    return folder + u'/' + QLatin1StringView(MNImportLock::fileName);
}

// Non-blocking flock, retried only when a signal interrupts the call. Any other failure returns
// non-zero and leaves errno for the caller to inspect.
int lockNow(int fd, int operation)
{
    int rc;
    do {
        rc = ::flock(fd, operation | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

} // namespace

bool MNImportLock::isHeld(const QString &folder)
{
    const int fd = MNFileSafety::openNoFollow(lockPath(folder), O_RDONLY);
    // Any open failure, including a missing file or a final link, is reported as not held.
    if (fd < 0)
        return false;
    // A shared lock is refused exactly while someone holds the exclusive one.
    const bool held = lockNow(fd, LOCK_SH) != 0 && errno == EWOULDBLOCK;
    ::close(fd);  // releases the shared lock, if it was taken
    return held;
}

MNImportLock MNImportLock::tryAcquire(const QString &folder)
{
    const int fd = MNFileSafety::openNoFollow(lockPath(folder), O_RDWR | O_CREAT, 0600);
    if (fd < 0)
        return {};
    struct stat info {};
    // Refuses anything but a regular file with exactly one link, so a hard link to some other file
    // is never chmodded or locked. A mode other than 0600 is reset before locking.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1
        || ((info.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0)
        || lockNow(fd, LOCK_EX) != 0) {
        ::close(fd);
        return {};
    }
    return MNImportLock(fd);
}

MNImportLock::MNImportLock(MNImportLock &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

MNImportLock &MNImportLock::operator=(MNImportLock &&other) noexcept
{
    if (this != &other) {
        // Dropping the current lock first keeps the overwrite from leaking its descriptor.
        release();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

MNImportLock::~MNImportLock()
{
    release();
}

void MNImportLock::release()
{
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
        // Resetting to -1 makes a second release, or the destructor after an explicit one, do
        // nothing.
        m_fd = -1;
    }
}
