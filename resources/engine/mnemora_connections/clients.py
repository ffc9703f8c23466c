"""The AI clients this computer may have, their settings files and our entry in them.

Each client keeps its MCP servers in a settings file of its own; the program's
entry is the server named "mnemora", which starts this copy's read-only MCP
server. A client counts as installed when its program is found or its settings
folder exists. A graphical session's PATH is short, so the usual per-user
install folders are searched too.

States: "connected" (our entry starts this copy's server), "needs_repair" (our
entry is there but starts another copy, or is damaged), "conflict" (another
server uses our name), "available" (installed, no entry), "not_installed".
"""

import glob
import os
import re

from . import configfile, install
from .configfile import ConfigError
from .settings import JsonSettings, TomlSettings

SERVER_NAME = "mnemora"


def _home():
    return os.environ.get("HOME") or os.path.expanduser("~")


def _config_home():
    base = os.environ.get("XDG_CONFIG_HOME", "")
    return base if base and os.path.isabs(base) else os.path.join(_home(), ".config")


def _codex_home():
    base = os.environ.get("CODEX_HOME", "")
    return base if base and os.path.isabs(base) else os.path.join(_home(), ".codex")


def _version_key(path):
    version = os.path.basename(os.path.dirname(path)).lstrip("v")
    return [int(part) if part.isdigit() else -1 for part in re.split(r"[.-]", version)]


def program_folders():
    """PATH, then the per-user and local install folders a desktop session's
    PATH often lacks."""
    folders = [folder for folder in os.environ.get("PATH", "").split(os.pathsep) if folder]
    home = _home()
    folders += [os.path.join(home, ".local", "bin"), os.path.join(home, ".npm-global", "bin")]
    node_versions = glob.glob(os.path.join(glob.escape(home), ".nvm", "versions", "node", "*", "bin"))
    if node_versions:
        folders.append(max(node_versions, key=_version_key))
    folders.append("/usr/local/bin")
    return folders


def find_program(names):
    for folder in program_folders():
        for name in names:
            path = os.path.join(folder, name)
            if os.path.isfile(path) and os.access(path, os.X_OK):
                return path
    return None


class Client:
    def __init__(self, client_id, programs, folder, file_name, settings):
        self.id = client_id
        self.programs = programs
        self._folder = folder
        self.file_name = file_name
        self.settings = settings

    @property
    def folder(self):
        return self._folder()

    @property
    def path(self):
        return os.path.join(self.folder, self.file_name)

    def installed(self):
        return os.path.isdir(self.folder) or find_program(self.programs) is not None


# In the order the page shows them.
CLIENTS = [
    Client("codex", ["codex"], _codex_home, "config.toml", TomlSettings()),
    Client("claude", ["claude-desktop"], lambda: os.path.join(_config_home(), "Claude"),
           "claude_desktop_config.json", JsonSettings()),
    # Gemini CLI reads its settings with comments (not trailing commas, not a
    # byte order mark); Claude Desktop and Cursor are kept to strict JSON.
    Client("gemini", ["gemini"], lambda: os.path.join(_home(), ".gemini"), "settings.json",
           JsonSettings(comments=True, bom=False)),
    Client("cursor", ["cursor"], lambda: os.path.join(_home(), ".cursor"), "mcp.json",
           JsonSettings()),
]
CLIENTS_BY_ID = {client.id: client for client in CLIENTS}


def expected_entry():
    """Our entry as a client's settings hold it. The data folder's location is
    passed on only when it differs from the default, since clients start their
    servers with a reduced environment."""
    command, args = install.server_command()
    entry = {"command": command, "args": args}
    data_home = os.environ.get("XDG_DATA_HOME", "")
    if data_home and os.path.isabs(data_home) \
            and os.path.normpath(data_home) != os.path.join(_home(), ".local", "share"):
        entry["env"] = {"XDG_DATA_HOME": data_home}
    return entry


def _mentions_our_script(entry):
    values = [entry.get("command")]
    args = entry.get("args")
    if isinstance(args, list):
        values += args
    return any(isinstance(value, str) and os.path.basename(value) == install.SCRIPT_NAME
               for value in values)


def entry_state(entry):
    """The state of a client whose settings hold `entry` under our name."""
    if not isinstance(entry, dict):
        return "needs_repair"  # our name, but nothing a client could start
    if not _mentions_our_script(entry):
        return "conflict"
    expected = expected_entry()
    env = entry.get("env") if isinstance(entry.get("env"), dict) else {}
    if entry.get("command") == expected["command"] and entry.get("args") == expected["args"] \
            and env.get("XDG_DATA_HOME") == expected.get("env", {}).get("XDG_DATA_HOME"):
        return "connected"
    return "needs_repair"


def read_servers(client):
    """The client's servers; raises ConfigError when its file cannot be read."""
    snapshot = configfile.Snapshot(client.path)
    return client.settings.servers(client.settings.parse(snapshot.data))


def gemini_blocks(document):
    """True when Gemini CLI's own allow and exclude lists leave our server out."""
    lists = []
    mcp = document.get("mcp")
    if isinstance(mcp, dict):
        lists.append((mcp.get("allowed"), mcp.get("excluded")))
    lists.append((document.get("allowMCPServers"), document.get("excludeMCPServers")))
    for allowed, excluded in lists:
        if isinstance(excluded, list) and SERVER_NAME in excluded:
            return True
        if isinstance(allowed, list) and SERVER_NAME not in allowed:
            return True
    return False


def state(client):
    """(state, problem): problem is the error code of a settings file that
    cannot be read, else None. Such a client is still offered for connecting:
    the attempt explains what is wrong and changes nothing."""
    if not client.installed():
        return "not_installed", None
    try:
        servers = read_servers(client)
    except ConfigError as error:
        return "available", error.code
    if SERVER_NAME not in servers:
        return "available", None
    return entry_state(servers[SERVER_NAME]), None


def change(client_id, action):
    """Connects, repairs or disconnects one client; True when its file changed."""
    client = CLIENTS_BY_ID.get(client_id)
    if client is None:
        raise ConfigError("client_not_installed")
    if action != "disconnect":
        if not client.installed():
            raise ConfigError("client_not_installed")
        if not install.location_is_stable():
            raise ConfigError("move_app_to_applications")
        if not install.runtime_present():
            raise ConfigError("bridge_missing")
    with configfile.edit_lock():
        snapshot = configfile.Snapshot(client.path)
        document = client.settings.parse(snapshot.data)
        servers = client.settings.servers(document)
        present = SERVER_NAME in servers
        current = entry_state(servers[SERVER_NAME]) if present else None
        if action == "disconnect":
            if not present:
                return False
            if current == "conflict":
                raise ConfigError("not_our_registration")
            snapshot.check_writable()
            data = client.settings.without_entry(snapshot.data, SERVER_NAME, snapshot.backup())
        else:
            if current == "conflict":
                raise ConfigError("client_config_conflict")
            if current == "connected":
                return False
            if current == "needs_repair" and action == "connect":
                raise ConfigError("repair_confirmation_required")
            if client.id == "gemini" and gemini_blocks(document):
                raise ConfigError("gemini_policy_blocked")
            snapshot.check_writable()
            data = client.settings.with_entry(snapshot.data, SERVER_NAME, expected_entry())
        configfile.replace(snapshot, data)
        return True
