"""Changing an AI client's own settings file without losing anything in it.

An edit is one read-modify-write under an exclusive lock in the program's data
folder, so two windows (or two runs) never interleave theirs. Two copies of
the file are kept beside it, both 0600: "<name>.mnemora-original", the file as
it was before Mnemora first changed it (written once, never replaced), and
"<name>.mnemora-backup", the file as it was before the latest edit. The new
text is written to a private file beside it and renamed over it, so the
client always sees the old file or the new one, never a part; just before the
rename the file is read again, and when its bytes are no longer those the
edit began from (whatever its size and time say), nothing is replaced. The
file keeps its permission bits. The ending signals are held back while the
new file is put in place: a program that asks this run to end while it edits
gets it only once the rename is done.

A file that is not the user's own regular file, that has several hard links,
or that the user made read-only is not touched: the edit is refused before
anything is written. A symbolic link is followed to the file it names, so a
settings file kept elsewhere stays where it is. Folders made on the way are
0700 whatever the umask.
"""

import contextlib
import fcntl
import hashlib
import os
import signal
import stat
import time

from mnemora_data_folder import FolderFailure, data_folder, make_private_folders, restrict_folder

LOCK_NAME = "connections.lock"
ORIGINAL_SUFFIX = ".mnemora-original"
BACKUP_SUFFIX = ".mnemora-backup"
MAX_CONFIG_BYTES = 16 * 1024 * 1024
LOCK_WAIT_SECONDS = 30
_ENDING_SIGNALS = {signal.SIGTERM, signal.SIGINT, signal.SIGHUP}


class ConfigError(Exception):
    """A refused edit; `code` is the reply's error code."""

    def __init__(self, code):
        super().__init__(code)
        self.code = code


def private_data_folder():
    """The program's data folder, made (with the folders on the way) 0700
    whatever the umask, or set to 0700 when it is there already. Raises OSError
    or FolderFailure for a folder that is not ours."""
    folder = data_folder()
    make_private_folders(folder)
    restrict_folder(folder)
    return folder


@contextlib.contextmanager
def edit_lock(name=LOCK_NAME):
    """The exclusive lock every edit of a client file holds; another `name` is
    another lock of the data folder, held the same way."""
    try:
        folder = private_data_folder()
        fd = os.open(os.path.join(folder, name),
                     os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
    except (OSError, FolderFailure):
        raise ConfigError("unsafe_config") from None
    try:
        os.fchmod(fd, 0o600)
        deadline = time.monotonic() + LOCK_WAIT_SECONDS
        while True:
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except BlockingIOError:
                if time.monotonic() > deadline:
                    raise ConfigError("unsafe_config") from None
                time.sleep(0.05)
        yield
    finally:
        os.close(fd)


def resolve(path):
    """The file an edit of `path` changes: the target of a link, else the path."""
    return os.path.realpath(path) if os.path.islink(path) else path


def _read_all(fd, limit):
    chunks = []
    size = 0
    while True:
        chunk = os.read(fd, 1 << 16)
        if not chunk:
            return b"".join(chunks)
        size += len(chunk)
        if size > limit:
            raise ConfigError("unsafe_config")
        chunks.append(chunk)


class Snapshot:
    """The file as read for one edit: its bytes (None when there is no file),
    which file it was and a digest of what was read."""

    def __init__(self, path):
        self.path = resolve(path)
        self.data = None
        self.mode = 0o600
        self.identity = None
        self.digest = None
        self.owner = os.geteuid()
        self.links = 1
        try:
            fd = os.open(self.path, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC | os.O_NONBLOCK)
        except FileNotFoundError:
            return
        except OSError:
            raise ConfigError("unsafe_config") from None
        try:
            info = os.fstat(fd)
            if not stat.S_ISREG(info.st_mode):
                raise ConfigError("unsafe_config")
            if info.st_size > MAX_CONFIG_BYTES:
                raise ConfigError("unsafe_config")
            self.data = _read_all(fd, MAX_CONFIG_BYTES)
            self.digest = hashlib.sha256(self.data).digest()
            self.mode = stat.S_IMODE(info.st_mode)
            self.identity = (info.st_dev, info.st_ino)
            self.owner = info.st_uid
            self.links = info.st_nlink
        finally:
            os.close(fd)

    def backup(self):
        """The bytes of our latest backup of this file, or None when there is no
        usable one (missing, a link, not the user's own, too large)."""
        try:
            fd = os.open(self.path + BACKUP_SUFFIX,
                         os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC | os.O_NONBLOCK)
        except OSError:
            return None
        try:
            info = os.fstat(fd)
            if not stat.S_ISREG(info.st_mode) or info.st_uid != os.geteuid():
                return None
            return _read_all(fd, MAX_CONFIG_BYTES)
        except (OSError, ConfigError):
            return None
        finally:
            os.close(fd)

    def check_writable(self):
        """Refuses an edit of a file that must not be replaced."""
        if self.data is None:
            folder = os.path.dirname(self.path)
            if os.path.lexists(folder) and not os.path.isdir(folder):
                raise ConfigError("unsafe_config")
            return
        if self.owner != os.geteuid() or self.links != 1 or not self.mode & stat.S_IWUSR:
            raise ConfigError("unsafe_config")
        if not os.access(os.path.dirname(self.path), os.W_OK | os.X_OK):
            raise ConfigError("unsafe_config")

    def unchanged(self):
        """The file is still the one read, with the same bytes: a change that
        kept its size and modification time counts as a change."""
        try:
            fd = os.open(self.path, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC | os.O_NONBLOCK)
        except FileNotFoundError:
            return self.data is None
        except OSError:
            return False
        try:
            info = os.fstat(fd)
            if self.data is None or (info.st_dev, info.st_ino) != self.identity:
                return False
            return hashlib.sha256(_read_all(fd, MAX_CONFIG_BYTES)).digest() == self.digest
        except (OSError, ConfigError):
            return False
        finally:
            os.close(fd)


def _write_private(path, data, mode):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
    try:
        view = memoryview(data)
        while view:
            view = view[os.write(fd, view):]
        os.fchmod(fd, mode)
        os.fsync(fd)
    finally:
        os.close(fd)


def _sync_folder(folder):
    with contextlib.suppress(OSError):
        fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
        try:
            os.fsync(fd)
        finally:
            os.close(fd)


def _keep_original(snapshot, temporary):
    """The file as it was before our first edit, kept once and never replaced:
    written whole beside it, then linked into place only where nothing is."""
    original = snapshot.path + ORIGINAL_SUFFIX
    if os.path.lexists(original):
        return
    with contextlib.suppress(FileNotFoundError):
        os.unlink(temporary)
    _write_private(temporary, snapshot.data, 0o600)
    try:
        os.link(temporary, original, follow_symlinks=False)
    except FileExistsError:
        pass
    finally:
        os.unlink(temporary)


def replace(snapshot, data):
    """Keeps the old file, then puts `data` in its place in one rename."""
    folder = os.path.dirname(snapshot.path)
    name = os.path.basename(snapshot.path)
    temporary = os.path.join(folder, ".%s.mnemora-%d.tmp" % (name, os.getpid()))
    held = signal.pthread_sigmask(signal.SIG_BLOCK, _ENDING_SIGNALS)
    try:
        if snapshot.data is None:
            make_private_folders(folder)
        else:
            _keep_original(snapshot, temporary + ".original")
            backup = snapshot.path + BACKUP_SUFFIX
            backup_temporary = temporary + ".backup"
            with contextlib.suppress(FileNotFoundError):
                os.unlink(backup_temporary)
            _write_private(backup_temporary, snapshot.data, 0o600)
            os.replace(backup_temporary, backup)
        with contextlib.suppress(FileNotFoundError):
            os.unlink(temporary)
        _write_private(temporary, data, snapshot.mode)
        if not snapshot.unchanged():
            os.unlink(temporary)
            raise ConfigError("unsafe_config")
        os.replace(temporary, snapshot.path)
        _sync_folder(folder)
    except (OSError, FolderFailure):
        with contextlib.suppress(OSError):
            os.unlink(temporary)
        raise ConfigError("unsafe_config") from None
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, held)
