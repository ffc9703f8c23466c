"""The attachment store on disk: its index database and its folder of stored files.

Shared by the importer (which fills the store) and the local service (which
serves, links, trashes and purges). The schema is "media_index.sql" beside the
scripts; its header describes the store. Nothing here takes the data folder's
lock: callers that write hold it.

Stored files are named by the SHA-256 of their bytes and are only ever found
through that digest as the index records it, never through an id or a name
that arrived from outside.
"""

import errno
import hashlib
import os
import re
import secrets
import stat
import urllib.parse

INDEX_NAME = "media-index.sqlite"
FILES_DIR = "media-files"
INCOMING_SUFFIX = ".part"
ENGINE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INDEX_SCHEMA = os.path.join(ENGINE_DIR, "media_index.sql")

# The byte bound shared with the program's views: a larger file is not stored.
MAX_FILE_BYTES = 12 * 1024 * 1024

SKIP_REASONS = ("file_size_limit", "unsafe_compression", "storage_limit", "incomplete_content",
                "unsupported_or_unsafe_format", "insufficient_disk_space")

PREVIEWABLE_FORMATS = frozenset({"PNG", "JPEG"})
# Types a name or a MIME type can claim that the content must then prove.
CLAIMABLE_FORMATS = frozenset({"PNG", "JPEG", "GIF", "WEBP", "PDF"})
MIME_FORMATS = {"image/png": "PNG", "image/jpeg": "JPEG", "image/jpg": "JPEG", "image/gif": "GIF",
                "image/webp": "WEBP", "application/pdf": "PDF"}
EXTENSION_FORMATS = {"png": "PNG", "jpg": "JPEG", "jpeg": "JPEG", "gif": "GIF", "webp": "WEBP",
                     "pdf": "PDF"}
# Extensions that say nothing about the content (the export's own packaging).
_NEUTRAL_EXTENSIONS = frozenset({"dat", "bin", "part", "tmp"})
HEAD_BYTES = 16

_SHA256 = re.compile(r"^[0-9a-f]{64}$")
_EXTENSION = re.compile(r"^[A-Za-z0-9]{1,8}$")

_OPEN_FLAGS = os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC
_DIR_FLAGS = _OPEN_FLAGS | os.O_DIRECTORY


class StoreError(Exception):
    """The store's files are missing or not what they must be."""


class StoreMismatch(StoreError):
    """A stored file is there but no longer the one its index entry records."""


# -- identities -------------------------------------------------------------------

def stored_entry_id(sha256):
    return "a-" + sha256[:32]


def skipped_entry_id(origin):
    """The stable id of an export file that could not be stored."""
    return "s-" + hashlib.sha256(origin.encode("utf-8", "surrogatepass")).hexdigest()[:32]


def is_digest(value):
    return isinstance(value, str) and _SHA256.match(value) is not None


# -- formats ----------------------------------------------------------------------

def content_format(head):
    """The type the first bytes prove, or None for content without a known signature."""
    if head.startswith(b"\x89PNG\r\n\x1a\n"):
        return "PNG"
    if head.startswith(b"\xff\xd8\xff"):
        return "JPEG"
    if head.startswith((b"GIF87a", b"GIF89a")):
        return "GIF"
    if head[:4] == b"RIFF" and head[8:12] == b"WEBP":
        return "WEBP"
    if head.startswith(b"%PDF-"):
        return "PDF"
    if head[:4] == b"RIFF" and head[8:12] == b"WAVE":
        return "WAV"
    return None


def extension_tag(name):
    """The name's extension in capitals, or None when it has none worth showing."""
    base = os.path.basename(name or "")
    if "." not in base.strip("."):
        return None
    extension = base.rsplit(".", 1)[1]
    if not _EXTENSION.match(extension) or extension.lower() in _NEUTRAL_EXTENSIONS:
        return None
    return EXTENSION_FORMATS.get(extension.lower(), extension.upper())


def classify(head, name, mime=None):
    """(format, previewable, refused) for content that starts with `head`.

    The format is the one the content proves; without a signature it is the
    name's extension, or "FILE". A name or MIME type that claims an image or
    a PDF which the content does not prove is refused: such a file is stored
    nowhere and listed as skipped.
    """
    proven = content_format(head)
    claims = {tag for tag in (extension_tag(name), MIME_FORMATS.get((mime or "").lower()))
              if tag in CLAIMABLE_FORMATS}
    if claims and proven not in CLAIMABLE_FORMATS:
        return extension_tag(name) or "FILE", False, True
    tag = proven or extension_tag(name) or "FILE"
    return tag, tag in PREVIEWABLE_FORMATS, False


# -- folders and files ------------------------------------------------------------

def index_path(folder):
    return os.path.join(folder, INDEX_NAME)


def files_root(folder):
    return os.path.join(folder, FILES_DIR)


def _owned_directory(path):
    info = os.lstat(path)
    if stat.S_ISLNK(info.st_mode) or not stat.S_ISDIR(info.st_mode) or info.st_uid != os.geteuid():
        raise StoreError("unsafe folder")
    if stat.S_IMODE(info.st_mode) != 0o700:
        os.chmod(path, 0o700, follow_symlinks=False)


def ensure_directory(path):
    """Create `path` as a 0700 folder, or check the one that is there."""
    try:
        os.mkdir(path, 0o700)
    except FileExistsError:
        pass
    _owned_directory(path)


def check_database_file(path, fix_mode=True):
    """True when the file exists as a safe database file; False when it is absent.

    A reader that must not touch the file passes fix_mode=False.
    """
    try:
        info = os.lstat(path)
    except FileNotFoundError:
        return False
    if stat.S_ISLNK(info.st_mode) or not stat.S_ISREG(info.st_mode) or info.st_nlink != 1 \
            or info.st_uid != os.geteuid():
        raise StoreError("unsafe database file")
    if fix_mode and stat.S_IMODE(info.st_mode) != 0o600:
        os.chmod(path, 0o600, follow_symlinks=False)
    return True


def sqlite_uri(path, **options):
    query = "&".join(f"{key}={value}" for key, value in options.items())
    return "file:" + urllib.parse.quote(path) + ("?" + query if query else "")


def blob_path(root, sha256):
    if not is_digest(sha256):
        raise StoreError("not a digest")
    return os.path.join(root, sha256[:2], sha256)


def read_blob(root, sha256, expected_size, limit=MAX_FILE_BYTES):
    """The bytes of a stored file, checked against the size the index records.

    Every component below the data folder is opened without following links.
    StoreMismatch when the file is there but changed: another size, no longer
    a regular file, or a link.
    """
    if not is_digest(sha256) or not 0 <= expected_size <= limit:
        raise StoreError("not servable")
    root_fd = shard_fd = fd = -1
    try:
        root_fd = os.open(root, _DIR_FLAGS)
        shard_fd = os.open(sha256[:2], _DIR_FLAGS, dir_fd=root_fd)
        fd = os.open(sha256, _OPEN_FLAGS, dir_fd=shard_fd)
        info = os.fstat(fd)
        if not stat.S_ISREG(info.st_mode) or info.st_size != expected_size:
            raise StoreMismatch("stored file differs from the index")
        chunks, left = [], expected_size
        while left > 0:
            chunk = os.read(fd, min(left, 1 << 20))
            if not chunk:
                raise StoreMismatch("stored file shrank")
            chunks.append(chunk)
            left -= len(chunk)
        return b"".join(chunks)
    except OSError as error:
        if error.errno == errno.ELOOP:
            raise StoreMismatch("stored file became a link") from None
        raise StoreError(f"stored file unreadable: {error.strerror}") from None
    finally:
        for handle in (fd, shard_fd, root_fd):
            if handle >= 0:
                os.close(handle)


def remove_blob(root, sha256):
    """True when the stored file is gone (or never was); False when it could not be removed."""
    try:
        os.unlink(blob_path(root, sha256))
        return True
    except FileNotFoundError:
        return True
    except OSError:
        return False


class IncomingFile:
    """A file being written into the store beside its final name.

    `write()` the bytes, then `place()` renames the finished file to its
    content's name (or drops it when that content is stored already);
    `discard()` removes it. The digest is computed while writing.
    """

    def __init__(self, root):
        self.root = root
        self.path = os.path.join(root, "." + secrets.token_hex(12) + INCOMING_SUFFIX)
        self._fd = os.open(self.path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC,
                           0o600)
        self._digest = hashlib.sha256()
        self.size = 0
        self.head = b""

    def write(self, chunk):
        if len(self.head) < HEAD_BYTES:
            self.head += chunk[:HEAD_BYTES - len(self.head)]
        self._digest.update(chunk)
        view = memoryview(chunk)
        while view:
            written = os.write(self._fd, view)
            view = view[written:]
        self.size += len(chunk)

    @property
    def sha256(self):
        return self._digest.hexdigest()

    def place(self, durable=True):
        """(digest, created): created is False when the content was stored already.

        Not durable: the file's write-back is only started, and the caller
        makes it durable later with `sync_files()`, so the disk writes while
        the next file is read instead of between files.
        """
        sha256 = self.sha256
        try:
            if durable:
                os.fsync(self._fd)
            elif hasattr(os, "posix_fadvise"):
                os.posix_fadvise(self._fd, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(self._fd)
            self._fd = -1
        shard = os.path.join(self.root, sha256[:2])
        ensure_directory(shard)
        final = os.path.join(shard, sha256)
        try:
            existing = os.lstat(final)
        except FileNotFoundError:
            existing = None
        if existing is not None and stat.S_ISREG(existing.st_mode) and existing.st_size == self.size:
            os.unlink(self.path)
            return sha256, False
        # A leftover of another kind under this name is replaced by the checked copy.
        os.rename(self.path, final)
        return sha256, True

    def discard(self):
        if self._fd >= 0:
            os.close(self._fd)
            self._fd = -1
        try:
            os.unlink(self.path)
        except FileNotFoundError:
            pass


def sync_files(root, digests):
    """Make stored files and their folder entries durable (fsync each, then their folders)."""
    folders = set()
    for sha256 in digests:
        path = blob_path(root, sha256)
        fd = os.open(path, _OPEN_FLAGS)
        try:
            os.fsync(fd)
        finally:
            os.close(fd)
        folders.add(os.path.dirname(path))
    for folder in sorted(folders) + ([root] if folders else []):
        fd = os.open(folder, _DIR_FLAGS)
        try:
            os.fsync(fd)
        finally:
            os.close(fd)


def is_disk_full(error):
    return isinstance(error, OSError) and error.errno in (errno.ENOSPC, errno.EDQUOT)


def free_bytes(path):
    info = os.statvfs(path)
    return info.f_bavail * info.f_frsize


def clear_pending(db, root, schema="main"):
    """Remove the files of the index's pending removals; the number still left.

    Runs inside the caller's write transaction, holding the import lock. A
    digest stored again since its purge belongs to that entry and stays.
    """
    left = 0
    for (sha256,) in db.execute(f"SELECT sha256 FROM {schema}.pending_removals").fetchall():
        if is_digest(sha256) and db.execute(f"SELECT 1 FROM {schema}.entries WHERE sha256 = ?",
                                            (sha256,)).fetchone() is None:
            if not remove_blob(root, sha256):
                left += 1
                continue
        db.execute(f"DELETE FROM {schema}.pending_removals WHERE sha256 = ?", (sha256,))
    return left
