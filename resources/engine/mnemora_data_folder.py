"""The program's data folder, as every script finds and shares it.

Where it is (`$XDG_DATA_HOME` when set and absolute, else `$HOME/.local/share`,
then "pl.telvik.mnemora.beta", the rule the program computes too), the names
of the files in it that more than one party reads, how its private folders are
made (0700 whatever the umask) and its exclusive import lock ("import.lock"):
the importer holds it while it writes, the local service while it changes the
attachment index; readers wait out an import's merge with
`retry_while_importing`. Standard library only, and nothing else of the scripts, so
each of them can import it cheaply.
"""

import errno
import fcntl
import os
import stat
import time

DATA_FOLDER_NAME = "pl.telvik.mnemora.beta"
ARCHIVE_NAME = "managed_messages.sqlite"
NOTES_NAME = "claude-memory.sqlite"
LOCK_NAME = "import.lock"

_FULL_ERRNOS = {errno.ENOSPC, errno.EDQUOT}
_READ_ONLY_ERRNOS = {errno.EROFS, errno.EACCES, errno.EPERM}


class FolderFailure(Exception):
    """A refusal of the data folder with its report code: "unsafe_managed_directory",
    "archive_busy", "archive_disk_full" or "archive_read_only"."""

    def __init__(self, code, detail=""):
        super().__init__(code if not detail else f"{code}: {detail}")
        self.code = code
        self.detail = detail


def os_failure(error, code, detail=""):
    """The failure for an OSError while writing in the data folder: a full disk (or
    quota) is "archive_disk_full", a read-only file system or a folder we may not
    write is "archive_read_only"; anything else keeps `code`."""
    if error.errno in _FULL_ERRNOS:
        return FolderFailure("archive_disk_full", detail)
    if error.errno in _READ_ONLY_ERRNOS:
        return FolderFailure("archive_read_only", detail)
    return FolderFailure(code, detail)


def data_folder():
    """`$XDG_DATA_HOME` when set and absolute, else `$HOME/.local/share`; then the app's folder."""
    base = os.environ.get("XDG_DATA_HOME", "")
    if not base or not os.path.isabs(base):
        home = os.environ.get("HOME") or os.path.expanduser("~")
        base = os.path.join(home, ".local", "share")
    return os.path.join(base, DATA_FOLDER_NAME)


def restrict_folder(folder):
    """0700 on a real folder of ours, through a descriptor that did not follow a link."""
    fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC)
    try:
        info = os.fstat(fd)
        if not stat.S_ISDIR(info.st_mode) or info.st_uid != os.geteuid():
            raise FolderFailure("unsafe_managed_directory")
        if stat.S_IMODE(info.st_mode) != 0o700:
            os.fchmod(fd, 0o700)
    finally:
        os.close(fd)


def make_private_folders(folder):
    """Create `folder` and every missing folder on the way to it, each 0700
    whatever the umask; True when `folder` itself was created by this call.
    Folders that already exist are left as they are."""
    missing = []
    probe = os.path.abspath(folder)
    while not os.path.lexists(probe):
        missing.append(probe)
        parent = os.path.dirname(probe)
        if parent == probe:
            break
        probe = parent
    created = False
    for path in reversed(missing):
        try:
            os.mkdir(path, 0o700)
        except FileExistsError:
            continue  # made by someone else meanwhile: not ours to change
        restrict_folder(path)
        created = path == missing[0]
    return created


class ImportLock:
    """The data folder's exclusive lock, taken within `wait_seconds` or refused
    with "archive_busy"; the lock file is a single-link regular file, 0600."""

    def __init__(self, folder, wait_seconds):
        path = os.path.join(folder, LOCK_NAME)
        try:
            self.fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
        except OSError as error:
            raise os_failure(error, "unsafe_managed_directory", "lock") from None
        info = os.fstat(self.fd)
        if not stat.S_ISREG(info.st_mode) or info.st_nlink != 1:
            os.close(self.fd)
            raise FolderFailure("unsafe_managed_directory", "lock")
        os.fchmod(self.fd, 0o600)
        deadline = time.monotonic() + wait_seconds
        while True:
            try:
                fcntl.flock(self.fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                return
            except BlockingIOError:
                if time.monotonic() > deadline:
                    os.close(self.fd)
                    raise FolderFailure("archive_busy") from None
                time.sleep(0.05)

    def release(self):
        fcntl.flock(self.fd, fcntl.LOCK_UN)
        os.close(self.fd)


def import_running(folder):
    """Whether someone holds the folder's import lock now; nothing is created."""
    try:
        fd = os.open(os.path.join(folder, LOCK_NAME), os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC | os.O_NONBLOCK)
    except OSError:
        return False
    try:
        # A shared lock is refused exactly while someone holds the exclusive one.
        fcntl.flock(fd, fcntl.LOCK_SH | fcntl.LOCK_NB)
        return False
    except BlockingIOError:
        return True
    except OSError:
        return False
    finally:
        os.close(fd)  # releases the shared lock, if it was taken


# How long a reader that met an import's merge waits before it tries again.
RETRY_PAUSE_SECONDS = 0.1
# SQLite's primary result codes of a database another connection holds.
_SQLITE_BUSY, _SQLITE_LOCKED = 5, 6


def locked_database(error):
    """Whether an sqlite3 error says that another connection held the database."""
    return ((getattr(error, "sqlite_errorcode", None) or 0) & 0xFF) in (_SQLITE_BUSY, _SQLITE_LOCKED)


def retry_while_importing(read, folder, wait_seconds, locked):
    """`read(seconds left)`, tried again while it fails with an error that
    `locked(error)` calls a locked database and an import holds the folder's
    lock, for at most `wait_seconds` in all; then the last error stands. A read
    that waits itself (a busy time-out) can keep within the seconds left.

    An import's merge is one transaction, and SQLite keeps readers out of a
    database in rollback-journal mode while a writer puts its pages into the
    file, for as long as the merge runs: a reader waits it out like this
    instead of failing. A lock held without an import (the program's own
    delete) is met only by the read's own busy time-out.
    """
    deadline = time.monotonic() + wait_seconds
    while True:
        try:
            return read(deadline - time.monotonic())
        except Exception as error:
            if not locked(error) or time.monotonic() >= deadline or not import_running(folder):
                raise
        time.sleep(RETRY_PAUSE_SECONDS)
