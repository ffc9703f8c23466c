"""Where this copy of the program lives, and the command that starts its MCP server.

The scripts sit in the "engine" folder of the program's resources, beside
"runtime/bin/python3", the interpreter the program ships. A registration names
both by absolute path, so an AI client starts exactly this copy's server
whatever its own PATH holds.
"""

import os

SCRIPT_NAME = "mcp_connections.py"
SERVE_ACTION = "serve"
BUILD_FILE = os.path.join("runtime", "build-info.txt")
MAX_BUILD_LENGTH = 64

ENGINE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RESOURCE_ROOT = os.path.dirname(ENGINE_DIR)

# Folders where a program is not installed to stay: the system's temporary
# folders (AppImage mounts its image below $TMPDIR too) and the mount points of
# removable media and of desktop file-system bridges.
_UNSTABLE_ROOTS = ("/var/tmp", "/dev/shm", "/media", "/run/media", "/mnt", "/run/user")
# File systems of disk images and optical media.
_IMAGE_FILESYSTEMS = frozenset({"iso9660", "udf"})
# Control and text-direction characters, taken out of the build text.
_CONTROL = dict.fromkeys([*range(0x00, 0x20), *range(0x7F, 0xA0), 0x200E, 0x200F, 0x2028, 0x2029,
                          *range(0x202A, 0x202F), *range(0x2066, 0x206A)])


def interpreter_path():
    return os.path.join(RESOURCE_ROOT, "runtime", "bin", "python3")


def script_path():
    return os.path.join(ENGINE_DIR, SCRIPT_NAME)


def server_command():
    """(command, args) that start this copy's MCP server."""
    return interpreter_path(), ["-I", "-B", script_path(), SERVE_ACTION]


def runtime_present():
    interpreter = interpreter_path()
    return os.path.isfile(interpreter) and os.access(interpreter, os.X_OK) \
        and os.path.isfile(script_path())


def _within(path, root):
    root = os.path.realpath(root)
    return path == root or path.startswith(root.rstrip("/") + "/")


def _filesystem_type(path):
    """The type of the mount that holds path, from /proc/self/mountinfo."""
    best, kind = "", None
    try:
        with open("/proc/self/mountinfo", encoding="utf-8", errors="replace") as mounts:
            for line in mounts:
                fields = line.split()
                if "-" not in fields:
                    continue
                mount_point = fields[4].replace("\\040", " ")
                dash = fields.index("-")
                if _within(path, mount_point) and len(mount_point) >= len(best):
                    best, kind = mount_point, fields[dash + 1] if dash + 1 < len(fields) else None
    except OSError:
        return None
    return kind


def location_is_stable(root=None):
    """True when the program runs from a place where a registration stays valid:
    not a temporary folder, removable medium or mounted disk image."""
    import tempfile

    path = os.path.realpath(root or RESOURCE_ROOT)
    temporary = (tempfile.gettempdir(),) + _UNSTABLE_ROOTS
    if any(_within(path, folder) for folder in temporary):
        return False
    return _filesystem_type(path) not in _IMAGE_FILESYSTEMS


def app_build():
    """The build text the program's build wrote beside the interpreter, with
    control and direction characters removed and its length bounded."""
    try:
        with open(os.path.join(RESOURCE_ROOT, BUILD_FILE), "rb") as handle:
            raw = handle.read(4096)
    except OSError:
        return "unknown"
    text = raw.decode("utf-8", errors="replace").translate(_CONTROL).strip()
    return text[:MAX_BUILD_LENGTH] or "unknown"
