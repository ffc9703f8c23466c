"""The ChatGPT tunnel's setup in the data folder.

    <data folder>/chatgpt-tunnel/          0700
        tunnel-client                      0700  the user's tunnel client, copied
        tunnel.env                         0600  tunnel id, API key, data location
        tunnel.json                        0600  health port and the copy's digest

"tunnel.env" is the only place the API key is kept. It is the environment
file of the tunnel's service: one NAME=value per line, values of a character
set that needs no quoting. The folder is made complete in a private staging
folder and renamed into place, so a setup is there whole or not at all, and an
existing one is never replaced.

The tunnel client is started as

    tunnel-client serve --health 127.0.0.1:<port> -- <local command...>

with OPENAI_TUNNEL_ID and OPENAI_API_KEY in its environment. It answers
GET /healthz on the health address with status 200 and a JSON object whose
"status" is "ready" and whose "tunnel_id" is its tunnel once the local
command (this copy's read-only MCP server) answers.
"""

import contextlib
import hashlib
import json
import os
import re
import socket
import stat
import sys
import tempfile

from mnemora_data_folder import FolderFailure, data_folder

from . import configfile

FOLDER_NAME = "chatgpt-tunnel"
CLIENT_NAME = "tunnel-client"
CREDENTIALS_NAME = "tunnel.env"
SETTINGS_NAME = "tunnel.json"
PID_NAME = "tunnel-client.pid"
SUPERVISOR_PID_NAME = "tunnel-run.pid"
SUPERVISOR_LOCK_NAME = "tunnel-run.lock"
BACKUP_NAME = "autostart.previous"
SETTINGS_SCHEMA = 1

ID_VARIABLE = "OPENAI_TUNNEL_ID"
KEY_VARIABLE = "OPENAI_API_KEY"
DATA_VARIABLE = "XDG_DATA_HOME"

MAX_INPUT_BYTES = 64 * 1024
MAX_CLIENT_BYTES = 512 * 1024 * 1024
MAX_SMALL_FILE = 64 * 1024

TUNNEL_ID = re.compile(r"tunnel_[A-Za-z0-9_-]{1,128}")
# OpenAI's secret keys begin with "sk-"; nothing in a key needs quoting.
API_KEY = re.compile(r"sk-[A-Za-z0-9_-]{16,512}")
# Paths written into the service's files: no quoting, escaping or expansion
# character of systemd or of desktop entries, nothing invisible.
_UNSAFE_PATH = re.compile(r"[\x00-\x1f\x7f-\x9f\"'`\\$%;\u2028\u2029]")

ET_EXEC, ET_DYN = 2, 3
PT_DYNAMIC, PT_INTERP = 2, 3
DT_NULL, DT_SONAME, DT_FLAGS_1 = 0, 14, 0x6FFFFFFB
DF_1_PIE = 0x08000000
MAX_PROGRAM_HEADERS = 4096
MAX_DYNAMIC_BYTES = 1024 * 1024


class TunnelError(Exception):
    """A refused tunnel action; `code` is the reply's error code."""

    def __init__(self, code):
        super().__init__(code)
        self.code = code


def folder():
    return os.path.join(data_folder(), FOLDER_NAME)


def data_home():
    """The base of the data folder, as the service must be told it."""
    return os.path.dirname(data_folder())


def text_is_safe(text):
    return isinstance(text, str) and bool(text) and not _UNSAFE_PATH.search(text)


def path_is_safe(path):
    return text_is_safe(path) and os.path.isabs(path)


# -- reading a setup ----------------------------------------------------------------


def _owned_private(info, mode):
    return info.st_uid == os.geteuid() and stat.S_IMODE(info.st_mode) == mode


def check_folder(path):
    """Raises unless path is our own 0700 folder, not a link."""
    try:
        info = os.lstat(path)
    except OSError:
        raise TunnelError("unsafe_tunnel_directory") from None
    if not stat.S_ISDIR(info.st_mode) or not _owned_private(info, 0o700):
        raise TunnelError("unsafe_tunnel_directory")


def read_private(path, limit=MAX_SMALL_FILE):
    """The bytes of our own 0600 regular file, opened without following a link;
    None when it is missing. Raises for any other kind of file."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC | os.O_NONBLOCK)
    except FileNotFoundError:
        return None
    except OSError:
        raise TunnelError("unsafe_tunnel_directory") from None
    with os.fdopen(fd, "rb") as handle:
        info = os.fstat(handle.fileno())
        if not stat.S_ISREG(info.st_mode) or not _owned_private(info, 0o600) \
                or info.st_size > limit:
            raise TunnelError("unsafe_tunnel_directory")
        return handle.read(limit + 1)


def parse_environment(data):
    """NAME=value lines of an environment file of ours."""
    values = {}
    for line in data.decode("utf-8", errors="replace").splitlines():
        if not line or line.startswith("#") or "=" not in line:
            continue
        name, value = line.split("=", 1)
        values[name] = value
    return values


class Setup:
    """A setup as found in the data folder. `configured`: the tunnel id and the
    key are there and well formed; `client_installed`: the copied client is a
    private ELF executable of the size recorded."""

    def __init__(self, path):
        self.path = path
        self.client = os.path.join(path, CLIENT_NAME)
        self.credentials = os.path.join(path, CREDENTIALS_NAME)
        self.pid_file = os.path.join(path, PID_NAME)
        self.supervisor_pid_file = os.path.join(path, SUPERVISOR_PID_NAME)
        self.supervisor_lock = os.path.join(path, SUPERVISOR_LOCK_NAME)
        self.backup = os.path.join(path, BACKUP_NAME)
        self.tunnel_id = self.api_key = self.data_home = None
        self.health_port = self.client_sha256 = self.client_size = None

    @property
    def configured(self):
        return bool(self.tunnel_id and self.api_key and self.health_port and self.data_home)

    @property
    def client_installed(self):
        try:
            info = check_client_file(self.client)
        except TunnelError:
            return False
        return info.st_size == self.client_size

    def client_unchanged(self):
        """The copy still is the file that was checked and copied."""
        if not self.client_installed:
            return False
        try:
            with open(self.client, "rb") as handle:
                digest = hashlib.sha256()
                for block in iter(lambda: handle.read(1024 * 1024), b""):
                    digest.update(block)
        except OSError:
            return False
        return digest.hexdigest() == self.client_sha256

    def environment(self):
        """The variables the client is started with."""
        return {ID_VARIABLE: self.tunnel_id, KEY_VARIABLE: self.api_key, DATA_VARIABLE: self.data_home}


def load():
    """The setup in the data folder, or None when there is none. Raises
    TunnelError("unsafe_tunnel_directory") when the folder or its private files
    are not what this module writes."""
    path = folder()
    if not os.path.lexists(path):
        return None
    check_folder(path)
    setup = Setup(path)
    credentials = read_private(setup.credentials)
    if credentials is not None:
        values = parse_environment(credentials)
        tunnel_id, key = values.get(ID_VARIABLE, ""), values.get(KEY_VARIABLE, "")
        home = values.get(DATA_VARIABLE, "")
        if TUNNEL_ID.fullmatch(tunnel_id) and API_KEY.fullmatch(key) and path_is_safe(home):
            setup.tunnel_id, setup.api_key, setup.data_home = tunnel_id, key, home
    settings = read_private(os.path.join(path, SETTINGS_NAME))
    if settings is not None:
        try:
            document = json.loads(settings)
        except ValueError:
            document = None
        if isinstance(document, dict):
            port, size, digest = (document.get("health_port"), document.get("client_size"),
                                  document.get("client_sha256"))
            if _integer(port) and 0 < port < 65536:
                setup.health_port = port
            if _integer(size) and size > 0:
                setup.client_size = size
            if isinstance(digest, str) and re.fullmatch(r"[0-9a-f]{64}", digest):
                setup.client_sha256 = digest
    return setup


def _integer(value):
    return isinstance(value, int) and not isinstance(value, bool)


# -- the client file ------------------------------------------------------------------


def _machine(header):
    """(class, byte order, type, machine) of an ELF header, or None."""
    if len(header) < 20 or header[:4] != b"\x7fELF" or header[4] not in (1, 2) \
            or header[5] not in (1, 2):
        return None
    order = "little" if header[5] == 1 else "big"
    return header[4], header[5], int.from_bytes(header[16:18], order), \
        int.from_bytes(header[18:20], order)


def _own_machine():
    try:
        with open(os.path.realpath(sys.executable), "rb") as handle:
            found = _machine(handle.read(20))
    except OSError:
        return None
    return found and (found[0], found[1], found[3])


def _is_program(fd, size, elf_class, order):
    """True for an ELF file that is a program rather than a library: of type
    ET_EXEC, or ET_DYN marked as a position-independent executable (DF_1_PIE),
    or ET_DYN with a program interpreter and no library name (PIE executables
    linked before that flag existed). A shared library such as libc.so.6 has
    an interpreter too, so the interpreter alone proves nothing."""
    wide = elf_class == 2
    header = os.pread(fd, 64 if wide else 52, 0)
    number = lambda data, at, width: int.from_bytes(data[at:at + width], order)  # noqa: E731
    if len(header) < (64 if wide else 52):
        return False
    kind = number(header, 16, 2)
    if kind == ET_EXEC:
        return True
    if kind != ET_DYN:
        return False
    table, entry_size, count = ((number(header, 32, 8), number(header, 54, 2), number(header, 56, 2))
                                if wide else
                                (number(header, 28, 4), number(header, 42, 2), number(header, 44, 2)))
    if entry_size != (56 if wide else 32) or not 0 < count <= MAX_PROGRAM_HEADERS \
            or table + count * entry_size > size:
        return False
    headers = os.pread(fd, count * entry_size, table)
    interpreter = False
    dynamic = None
    for index in range(count):
        entry = headers[index * entry_size:(index + 1) * entry_size]
        kind = number(entry, 0, 4)
        if kind == PT_INTERP:
            interpreter = True
        elif kind == PT_DYNAMIC:
            dynamic = ((number(entry, 8, 8), number(entry, 32, 8)) if wide else
                       (number(entry, 4, 4), number(entry, 16, 4)))
    flags, named = 0, False
    if dynamic is not None:
        offset, length = dynamic
        if length > MAX_DYNAMIC_BYTES or offset + length > size:
            return False
        section = os.pread(fd, length, offset)
        width = 8 if wide else 4
        for at in range(0, len(section) - 2 * width + 1, 2 * width):
            tag, value = number(section, at, width), number(section, at + width, width)
            if tag == DT_NULL:
                break
            if tag == DT_FLAGS_1:
                flags = value
            elif tag == DT_SONAME:
                named = True
    return bool(flags & DF_1_PIE) or (interpreter and not named)


def _check_opened(fd):
    """The stat of an opened client file; raises when it is not a private ELF
    executable for this computer."""
    info = os.fstat(fd)
    if not stat.S_ISREG(info.st_mode):
        raise TunnelError("tunnel_binary_invalid")
    if info.st_uid not in (os.geteuid(), 0):
        raise TunnelError("tunnel_binary_invalid")
    if info.st_mode & (stat.S_IWGRP | stat.S_IWOTH):
        raise TunnelError("tunnel_binary_invalid")
    if not 64 <= info.st_size <= MAX_CLIENT_BYTES:
        raise TunnelError("tunnel_binary_invalid")
    found = _machine(os.pread(fd, 20, 0))
    if found is None or not _is_program(fd, info.st_size, found[0],
                                        "little" if found[1] == 1 else "big"):
        raise TunnelError("tunnel_binary_invalid")
    own = _own_machine()
    if own is not None and (found[0], found[1], found[3]) != own:
        raise TunnelError("tunnel_binary_invalid")
    return info


def open_client_file(path):
    """An open descriptor of the chosen client file, never through a link at
    its last step, with its checked stat."""
    if not isinstance(path, str) or not path or "\x00" in path or not os.path.isabs(path):
        raise TunnelError("tunnel_binary_missing")
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC | os.O_NONBLOCK)
    except (FileNotFoundError, NotADirectoryError):
        raise TunnelError("tunnel_binary_missing") from None
    except OSError:
        # ELOOP: the file is a symbolic link; anything else cannot be read.
        raise TunnelError("tunnel_binary_invalid") from None
    try:
        return fd, _check_opened(fd)
    except BaseException:
        os.close(fd)
        raise


def check_client_file(path):
    fd, info = open_client_file(path)
    os.close(fd)
    return info


# -- preparing ------------------------------------------------------------------------


def read_request(stream):
    """tunnel_id, api_key and client_file of the one JSON object on standard input."""
    data = stream.read(MAX_INPUT_BYTES + 1)
    if not data or len(data) > MAX_INPUT_BYTES:
        raise TunnelError("tunnel_invalid_input")
    try:
        request = json.loads(data.decode("utf-8"))
    except (UnicodeDecodeError, ValueError, RecursionError):
        raise TunnelError("tunnel_invalid_input") from None
    if not isinstance(request, dict):
        raise TunnelError("tunnel_invalid_input")
    members = [request.get(name) for name in ("tunnel_id", "api_key", "client_file")]
    if not all(isinstance(member, str) for member in members):
        raise TunnelError("tunnel_invalid_input")
    return members


def _free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def _write_new(path, data, mode):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, mode)
    with os.fdopen(fd, "wb") as out:
        os.fchmod(out.fileno(), mode)
        out.write(data)
        out.flush()
        os.fsync(out.fileno())


def write_private(path, data):
    """Replaces the 0600 file at path whole: a private file renamed over it."""
    fd, temporary = tempfile.mkstemp(prefix="." + os.path.basename(path) + "-",
                                     dir=os.path.dirname(path))
    try:
        with os.fdopen(fd, "wb") as out:
            os.fchmod(out.fileno(), 0o600)
            out.write(data)
            out.flush()
            os.fsync(out.fileno())
        os.rename(temporary, path)
    except BaseException:
        with contextlib.suppress(OSError):
            os.unlink(temporary)
        raise


def _copy_client(source_fd, size, target):
    digest = hashlib.sha256()
    copied = 0
    fd = os.open(target, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o700)
    with os.fdopen(fd, "wb") as out:
        os.fchmod(out.fileno(), 0o700)
        while True:
            block = os.read(source_fd, 1024 * 1024)
            if not block:
                break
            copied += len(block)
            if copied > size:
                raise TunnelError("tunnel_binary_invalid")  # it grew while copied
            digest.update(block)
            out.write(block)
        out.flush()
        os.fsync(out.fileno())
    if copied != size:
        raise TunnelError("tunnel_binary_invalid")
    return digest.hexdigest()


def credentials_text(tunnel_id, api_key, home):
    return ("# The ChatGPT tunnel of Mnemora: the environment of its tunnel client.\n"
            "# Private to this account; Mnemora never shows or sends it.\n"
            "%s=%s\n%s=%s\n%s=%s\n" % (ID_VARIABLE, tunnel_id, KEY_VARIABLE, api_key,
                                       DATA_VARIABLE, home)).encode("utf-8")


def prepare(tunnel_id, api_key, client_file):
    """Checks the request and the client file and puts a complete setup in
    place. Never replaces or changes an existing one."""
    target = folder()
    if os.path.lexists(target):
        raise TunnelError("tunnel_existing_setup")
    tunnel_id, api_key = tunnel_id.strip(), api_key.strip()
    if not TUNNEL_ID.fullmatch(tunnel_id):
        raise TunnelError("tunnel_invalid_id")
    if not API_KEY.fullmatch(api_key):
        raise TunnelError("tunnel_invalid_key")
    home = data_home()
    if not path_is_safe(target):
        raise TunnelError("tunnel_unsafe_path")
    source_fd, info = open_client_file(client_file)
    try:
        try:
            private = configfile.private_data_folder()
            check_folder(private)
            staging = tempfile.mkdtemp(prefix="." + FOLDER_NAME + "-", dir=private)
            os.chmod(staging, 0o700)  # mkdtemp's mode is cut by the umask
        except (OSError, FolderFailure):
            raise TunnelError("unsafe_tunnel_directory") from None
        try:
            digest = _copy_client(source_fd, info.st_size, os.path.join(staging, CLIENT_NAME))
            _write_new(os.path.join(staging, CREDENTIALS_NAME),
                       credentials_text(tunnel_id, api_key, home), 0o600)
            settings = {"schema": SETTINGS_SCHEMA, "health_port": _free_port(),
                        "client_size": info.st_size, "client_sha256": digest}
            _write_new(os.path.join(staging, SETTINGS_NAME),
                       json.dumps(settings, indent=2).encode("utf-8") + b"\n", 0o600)
            if os.path.lexists(target):
                raise TunnelError("tunnel_existing_setup")
            os.rename(staging, target)
        except BaseException:
            _remove_tree(staging)
            raise
    except OSError:
        raise TunnelError("unsafe_tunnel_directory") from None
    finally:
        os.close(source_fd)


def _remove_tree(path):
    with contextlib.suppress(OSError):
        for name in os.listdir(path):
            with contextlib.suppress(OSError):
                os.unlink(os.path.join(path, name))
        os.rmdir(path)
