"""Opening the user's files safely: plain files, ZIP archives and Claude manifests.

Nothing here writes anywhere. Files are opened read-only without following a
final symbolic link; ZIP members are read as streams, never extracted. Every ZIP
is checked over its whole central directory before a member is read.
"""

import os
import re
import stat
import struct
import zipfile

from . import limits
from .failure import ImportFailure
from .jsonstream import loads_strict
from .media import is_candidate_name

ZIP_SIGNATURES = (b"PK\x03\x04", b"PK\x05\x06")

# The provider's web host that a Claude manifest's download links must name.
CLAUDE_WEB_HOST = "claude.ai"
_MANIFEST_PART = re.compile(r"^conversations-[0-9]{3,5}\.zip$")
_MANIFEST_MEMORY_PART = re.compile(r"^memories-[0-9]{3,5}\.zip$")
_MANIFEST_PROJECTS_PART = re.compile(r"^projects-[0-9]{3,5}\.zip$")
_NOTHING = re.compile(r"(?!)")
# Other parts read from the manifest's folder when present, by category.
_BESIDE_PARTS = {"memories": _MANIFEST_MEMORY_PART, "projects": _MANIFEST_PROJECTS_PART}
# A browser's name for a second download of one file: "conversations-001 (2).zip".
_DOWNLOAD_COPY_SUFFIX = re.compile(r" \([1-9][0-9]*\)(?=\.zip$)")
_EXPORT_PATH = re.compile(
    r"^/export/[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}"
    r"/download/[0-9a-fA-F]{32}$")
_SUPPORTED_METHODS = {zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED, zipfile.ZIP_BZIP2, zipfile.ZIP_LZMA}


class SourceFile:
    """One regular file chosen by the user, open read-only."""

    def __init__(self, path, label=None):
        self.path = path
        self.label = label or os.path.basename(path)
        try:
            info = os.lstat(path)
        except FileNotFoundError:
            raise ImportFailure("source_unreadable_or_invalid_json", "missing") from None
        except OSError:
            raise ImportFailure("source_unreadable_or_invalid_json", "unreadable") from None
        if stat.S_ISLNK(info.st_mode):
            raise ImportFailure("source_symlink")
        if not stat.S_ISREG(info.st_mode):
            raise ImportFailure("source_not_regular")
        flags = os.O_RDONLY | getattr(os, "O_NOFOLLOW", 0) | getattr(os, "O_CLOEXEC", 0)
        try:
            fd = os.open(path, flags | getattr(os, "O_NONBLOCK", 0))
        except OSError:
            raise ImportFailure("source_unreadable_or_invalid_json", "cannot open") from None
        opened = os.fstat(fd)
        if not stat.S_ISREG(opened.st_mode) or (opened.st_dev, opened.st_ino) != (info.st_dev, info.st_ino):
            os.close(fd)
            raise ImportFailure("source_not_regular")
        self.identity = (opened.st_dev, opened.st_ino)
        self.size = opened.st_size
        self.file = open(fd, "rb", buffering=limits.READ_CHUNK_BYTES)
        self.archive = None  # the checked SafeZip of a ZIP source, set when it is planned
        self.group = 0       # sources of one export (a manifest's parts) share a group
        try:
            self.kind = self._detect()
        except BaseException:
            self.file.close()
            raise

    def _detect(self):
        head = os.pread(self.file.fileno(), 4, 0)
        if head in ZIP_SIGNATURES:
            if self.size > limits.MAX_ZIP_SOURCE_BYTES:
                raise ImportFailure("zip_source_too_large")
            return "zip"
        sample = os.pread(self.file.fileno(), 4096, 0).lstrip(b"\xef\xbb\xbf").lstrip(b" \t\r\n")
        if sample[:1] in (b"[", b"{"):
            if self.size > limits.MAX_JSON_SOURCE_BYTES:
                raise ImportFailure("json_source_too_large")
            return "json"
        raise ImportFailure("unsupported_source_type")

    def rewind(self):
        self.file.seek(0)
        return self.file

    def close(self):
        self.file.close()


class _Slice:
    """Read-only, seekable view of a byte range of an open file (a stored inner ZIP)."""

    def __init__(self, fd, start, length):
        self._fd, self._start, self._length, self._pos = fd, start, length, 0

    def seekable(self):
        return True

    def readable(self):
        return True

    def tell(self):
        return self._pos

    def seek(self, offset, whence=0):
        base = {0: 0, 1: self._pos, 2: self._length}[whence]
        self._pos = max(0, base + offset)
        return self._pos

    def read(self, n=-1):
        left = self._length - self._pos
        if n is None or n < 0 or n > left:
            n = left
        if n <= 0:
            return b""
        data = os.pread(self._fd, n, self._start + self._pos)
        self._pos += len(data)
        return data

    def close(self):
        pass


def _unsafe_name(name):
    if not name or "\x00" in name:
        return True
    unified = name.replace("\\", "/")
    if unified.startswith("/") or re.match(r"^[A-Za-z]:", unified):
        return True
    return any(part == ".." for part in unified.split("/"))


class SafeZip:
    """A ZIP whose central directory passed every safety check."""

    def __init__(self, fileobj, label, depth=0, outer_fd=None, streamed=False):
        self.label = label
        self.depth = depth
        self._outer_fd = outer_fd
        # Read through a decompressing stream: a backward seek decompresses from
        # the start again, so members must be read in the order they are stored.
        self.streamed = streamed
        self.ratio_refused = set()  # attachment members refused for their compression ratio
        try:
            self.zip = zipfile.ZipFile(fileobj)
            infos = self.zip.infolist()
        except ImportFailure:
            raise
        except (zipfile.BadZipFile, zipfile.LargeZipFile, OSError, EOFError, ValueError,
                NotImplementedError, struct.error):
            raise ImportFailure("invalid_archive") from None
        if len(infos) > limits.MAX_ZIP_ENTRIES:
            raise ImportFailure("too_many_zip_entries")
        seen = set()
        total = 0
        for info in infos:
            name = info.filename
            if _unsafe_name(name):
                raise ImportFailure("unsafe_zip_member")
            key = name.replace("\\", "/").rstrip("/")
            if key in seen:
                raise ImportFailure("duplicate_zip_member")
            seen.add(key)
            if info.flag_bits & 0x1:
                raise ImportFailure("encrypted_zip_member")
            mode = (info.external_attr >> 16) & 0xFFFF
            kind = stat.S_IFMT(mode)
            if kind and kind not in (stat.S_IFREG, stat.S_IFDIR):
                raise ImportFailure("unsafe_zip_file_type")
            if info.is_dir():
                continue
            if info.compress_type not in _SUPPORTED_METHODS:
                raise ImportFailure("invalid_archive", "compression method")
            if info.file_size >= limits.RATIO_CHECK_FLOOR and \
                    info.file_size > limits.MAX_COMPRESSION_RATIO * max(info.compress_size, 1):
                if not is_candidate_name(name):
                    raise ImportFailure("unsafe_zip_ratio")
                # An attachment is read only up to its own bound, so its bomb
                # costs nothing: it is listed as skipped instead.
                self.ratio_refused.add(info.filename)
            total += info.file_size
        if total > limits.MAX_ZIP_DECLARED_TOTAL:
            raise ImportFailure("zip_source_too_large")
        self.infos = [info for info in infos if not info.is_dir()]

    def open_member(self, info):
        try:
            return self.zip.open(info)
        except (zipfile.BadZipFile, OSError, EOFError, ValueError, NotImplementedError, struct.error):
            raise ImportFailure("invalid_archive") from None

    def head(self, info, count=4):
        with self.open_member(info) as member:
            try:
                return member.read(count)
            except (zipfile.BadZipFile, OSError, EOFError, ValueError, struct.error):
                raise ImportFailure("invalid_archive") from None

    def open_inner(self, info):
        """The inner ZIP held by member `info`, without copying it anywhere."""
        if self._outer_fd is not None and info.compress_type == zipfile.ZIP_STORED:
            header = os.pread(self._outer_fd, 30, info.header_offset)
            if len(header) != 30 or header[:4] != b"PK\x03\x04":
                raise ImportFailure("invalid_archive")
            name_len, extra_len = struct.unpack("<HH", header[26:30])
            start = info.header_offset + 30 + name_len + extra_len
            fileobj = _Slice(self._outer_fd, start, info.compress_size)
            streamed = False
        else:
            # A compressed inner ZIP is read through the decompressing stream,
            # never copied anywhere: memory stays bounded, seeking costs a re-read.
            fileobj = self.open_member(info)
            streamed = True
        return SafeZip(fileobj, f"{self.label}/{info.filename}", depth=self.depth + 1, streamed=streamed)


def read_small_json(source):
    """The whole of a small JSON file (manifests), parsed strictly."""
    data = os.pread(source.file.fileno(), limits.MAX_MANIFEST_BYTES + 1, 0)
    try:
        text = data.decode("utf-8-sig")
    except UnicodeDecodeError:
        raise ImportFailure("source_unreadable_or_invalid_json") from None
    return loads_strict(text)


def looks_like_claude_manifest(value):
    return isinstance(value, dict) and "data_files" in value and "version" in value \
        and "conversations" not in value


def _link_is_safe(url):
    from urllib.parse import urlsplit
    try:
        parts = urlsplit(url)
        port = parts.port
    except ValueError:
        return False
    if parts.scheme != "https" or not parts.hostname:
        return False
    if parts.hostname.lower() != CLAUDE_WEB_HOST or port is not None or ":" in parts.netloc:
        return False
    if parts.username is not None or parts.password is not None or "@" in parts.netloc:
        return False
    if parts.query or parts.fragment or "?" in url or "#" in url:
        return False
    return bool(_EXPORT_PATH.match(parts.path))


def downloaded_name(path):
    """The file name of a path without one duplicate-download suffix before ".zip"."""
    return _DOWNLOAD_COPY_SUFFIX.sub("", os.path.basename(path), count=1)


def claude_manifest_listing(manifest):
    """The files a valid Claude manifest lists: (conversation parts, other files by category).

    Conversation part names are checked against their fixed pattern and their
    download links are only validated, never fetched.
    """
    if not isinstance(manifest, dict) or manifest.get("version") != "1.0":
        raise ImportFailure("invalid_claude_manifest")
    files = manifest.get("data_files")
    if not isinstance(files, list) or len(files) > limits.MAX_MANIFEST_DATA_FILES \
            or any(not isinstance(entry, dict) for entry in files):
        raise ImportFailure("invalid_claude_manifest")
    names, others = [], {}
    seen = set()
    for entry in files:
        category = entry.get("category")
        name = entry.get("filename")
        if category != "conversations":
            if isinstance(category, str) and isinstance(name, str) and name not in others:
                others[name] = category
            continue
        if not isinstance(name, str) or not _MANIFEST_PART.match(name):
            raise ImportFailure("invalid_claude_manifest", "part name")
        if name in seen:
            raise ImportFailure("duplicate_claude_manifest_part")
        seen.add(name)
        url = entry.get("export_url")
        if not isinstance(url, str) or not _link_is_safe(url):
            raise ImportFailure("invalid_claude_manifest", "download link")
        names.append(name)
    if not names:
        raise ImportFailure("claude_manifest_no_conversations")
    if len(names) > limits.MAX_MANIFEST_PARTS:
        raise ImportFailure("invalid_claude_manifest", "too many parts")
    for name in names:
        others.pop(name, None)
    return sorted(names), others


def claude_manifest_parts(manifest, manifest_path, chosen=None):
    """Paths of the files of one Claude export: a valid manifest's parts.

    `chosen` maps a listed file name to the path the user chose for it (under
    that name or its duplicate-download name); a chosen file stands in for the
    one beside the manifest. Conversation parts are required
    ("claude_manifest_download_required" when one is neither chosen nor a ZIP
    beside the manifest); memory and project parts beside it are taken when
    present; other listed files only when chosen.
    """
    chosen = chosen or {}
    names, others = claude_manifest_listing(manifest)
    folder = os.path.dirname(os.path.abspath(manifest_path))
    parts = []
    for name in names:
        path = chosen.get(name) or os.path.join(folder, name)
        if name not in chosen and not _usable_zip(path):
            raise ImportFailure("claude_manifest_download_required")
        parts.append(path)
    for name in sorted(others):
        if name in chosen:
            parts.append(chosen[name])
        elif _BESIDE_PARTS.get(others[name], _NOTHING).match(name) and _usable_zip(os.path.join(folder, name)):
            parts.append(os.path.join(folder, name))
    return parts


def _usable_zip(path):
    try:
        info = os.lstat(path)
    except OSError:
        return False
    if not stat.S_ISREG(info.st_mode) or info.st_size < 4:
        return False
    try:
        fd = os.open(path, os.O_RDONLY | getattr(os, "O_NOFOLLOW", 0) | getattr(os, "O_NONBLOCK", 0))
    except OSError:
        return False
    try:
        return os.pread(fd, 4, 0) in ZIP_SIGNATURES
    finally:
        os.close(fd)
