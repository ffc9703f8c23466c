"""The ChatGPT tunnel actions of the connections script.

    tunnel_status    what is set up and what runs, as the reply's "tunnel"
    tunnel_prepare   one JSON object on standard input: "tunnel_id", "api_key",
                     "client_file"; checks and copies the client, stores the
                     credentials; never replaces an existing setup
    tunnel_install   writes, enables and starts the start after login
    tunnel_upgrade   moves the start after login to this copy of the program
    tunnel_run       not a reply action: the autostart entry's command, which
                     keeps the tunnel client running (see tunnel_autostart)

The API key is read from standard input once, written to the setup's 0600
file and read back only to start the client; no reply, argument or other file
carries it.
"""

import contextlib
import http.client
import json
import os
import sys
import time

from . import configfile, install, tunnel_autostart, tunnel_setup
from .configfile import ConfigError
from .tunnel_setup import TunnelError

HEALTH_TIMEOUT = 2
READY_WAIT = 20
LOCK_NAME = "chatgpt-tunnel.lock"
MAX_HEALTH_BYTES = 4096


def health(setup):
    """The client on the setup's health address reports itself ready for this tunnel."""
    if not setup.configured:
        return False
    connection = http.client.HTTPConnection("127.0.0.1", setup.health_port, timeout=HEALTH_TIMEOUT)
    try:
        connection.request("GET", "/healthz", headers={"Host": "127.0.0.1"})
        response = connection.getresponse()
        body = response.read(MAX_HEALTH_BYTES + 1)
        if response.status != 200 or len(body) > MAX_HEALTH_BYTES:
            return False
        reply = json.loads(body)
    except (OSError, http.client.HTTPException, ValueError):
        return False
    finally:
        connection.close()
    return isinstance(reply, dict) and reply.get("status") == "ready" \
        and reply.get("tunnel_id") == setup.tunnel_id


class Status:
    """The tunnel member of a reply, with what the actions need besides."""

    def __init__(self):
        try:
            self.setup = tunnel_setup.load()
        except TunnelError:
            self.setup = None  # a folder we did not make is no setup of ours
        setup = self.setup
        self.configured = bool(setup and setup.configured)
        self.client_installed = bool(setup and setup.client_installed)
        self.mode = tunnel_autostart.mode()
        self.found = self.mode.found()
        self.autostart_installed = bool(self.found and self.found.ours)
        usable = self.configured and self.client_installed
        self.autostart_enabled = usable and self.mode.enabled(self.found)
        self.autostart_active = usable and self.mode.active(self.found, setup)
        self.target_matches = usable and self.mode.targets_this_copy(self.found, setup)
        self.local_ready = self.configured and health(setup)

    @property
    def state(self):
        if not (self.configured and self.client_installed):
            return "tunnel_setup_needed"
        if not (self.autostart_installed and self.autostart_enabled):
            return "tunnel_autostart_needed"
        if not self.autostart_active:
            # Installed and switched on, but neither the service nor a client
            # of it runs now (it ended, or was ended): a start brings it back.
            return "tunnel_autostart_stopped"
        if not self.local_ready:
            return "tunnel_starting_or_unavailable"
        return "tunnel_ready" if self.target_matches else "tunnel_ready_other_install"

    @property
    def ready_here(self):
        return self.state == "tunnel_ready" and self.target_matches and self.local_ready

    def info(self):
        return {
            "state": self.state,
            "configured": self.configured,
            "client_installed": self.client_installed,
            "autostart_installed": self.autostart_installed,
            "autostart_active": self.autostart_active,
            "local_ready": self.local_ready,
            "target_matches_current_app": self.target_matches,
            # Tool calls from ChatGPT are not observed on this computer.
            "chatgpt_tool_call_verified": False,
        }


def status_info():
    return Status().info()


def _wait_ready(setup):
    """True once the client answers its health check, within READY_WAIT."""
    deadline = time.monotonic() + READY_WAIT
    while True:
        if health(setup):
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.2)


@contextlib.contextmanager
def _lock():
    """One change of the tunnel's start at a time, across windows."""
    if tunnel_setup.load() is None:
        raise TunnelError("tunnel_setup_needed")
    try:
        with configfile.edit_lock(LOCK_NAME):
            yield
    except ConfigError:
        raise TunnelError("tunnel_command_failed") from None


def _usable_setup():
    """The setup, checked as the service will use it."""
    setup = tunnel_setup.load()
    if setup is None or not setup.configured:
        raise TunnelError("tunnel_setup_needed")
    if not setup.client_installed:
        raise TunnelError("tunnel_client_missing")
    if not setup.client_unchanged():
        raise TunnelError("tunnel_doctor_failed")
    if not install.runtime_present():
        raise TunnelError("tunnel_doctor_failed")
    return setup


def _reply(ok, error=None):
    reply = {"ok": ok, "tunnel": status_info()}
    if error:
        reply["error"] = error
    return reply


# -- the actions ------------------------------------------------------------------------


def prepare(stdin):
    try:
        tunnel_setup.prepare(*tunnel_setup.read_request(stdin))
    except TunnelError as error:
        return _reply(False, error.code)
    return _reply(True)


def _install():
    setup = _usable_setup()
    mode = tunnel_autostart.mode()
    found = mode.found()
    if found is not None and not found.ours:
        raise TunnelError("tunnel_agent_conflict")
    if found is not None and mode.active(found, setup):
        if mode.targets_this_copy(found, setup):
            return  # already runs as it should
        # Another copy's tunnel runs: moving it is the migration's job.
        raise TunnelError("tunnel_agent_conflict")
    # A client that answers but that no start of ours began was started by hand.
    if health(setup) and tunnel_autostart.running_pid(setup) is None:
        raise TunnelError("tunnel_stop_manual_first")
    tunnel_autostart.write(mode.path, mode.text(setup))
    if mode.name == "systemd":
        # An entry of ours from a session without systemd would start a second client.
        other = tunnel_autostart.read(tunnel_autostart.entry_path())
        if other is not None and other.ours:
            tunnel_autostart.stop_client(setup)
            tunnel_autostart.remove(other.path)
    mode.start(setup)
    _wait_ready(setup)


def install_autostart():
    try:
        with _lock():
            _install()
    except TunnelError as error:
        return _reply(False, error.code)
    except OSError:
        return _reply(False, "tunnel_command_failed")
    return _reply(True)


def _restore(mode, setup, previous):
    """Puts the previous file back and starts it; False when that fails too."""
    try:
        tunnel_autostart.write(mode.path, previous)
    except (OSError, TunnelError):
        return False
    return mode.restart(setup) and _wait_ready(setup)


def _upgrade():
    """True when the start after login was moved to this copy."""
    from . import probe

    setup = _usable_setup()
    mode = tunnel_autostart.mode()
    found = mode.found()
    if found is None or not found.ours or not found.command:
        raise TunnelError("tunnel_unrecognized_target")
    if mode.targets_this_copy(found, setup):
        return False
    if not (mode.active(found, setup) and health(setup)):
        raise TunnelError("tunnel_not_ready_for_upgrade")
    # The new bridge first: this copy's server must answer before anything moves.
    try:
        probe.run()
    except probe.ProbeError as error:
        raise TunnelError(error.code) from None
    previous = found.text
    tunnel_setup.write_private(setup.backup, previous.encode("utf-8"))
    current = tunnel_autostart.read(mode.path)
    if current is None or current.text != previous:
        raise TunnelError("tunnel_profile_changed")
    tunnel_autostart.write(mode.path, mode.text(setup))
    if not mode.restart(setup):
        if not _restore(mode, setup, previous):
            raise TunnelError("tunnel_rollback_failed")
        raise TunnelError("tunnel_upgrade_restart_failed")
    if not _wait_ready(setup):
        if not _restore(mode, setup, previous):
            raise TunnelError("tunnel_rollback_failed")
        raise TunnelError("tunnel_upgrade_not_ready")
    return True


def upgrade():
    try:
        with _lock():
            changed = _upgrade()
    except TunnelError as error:
        return _reply(False, error.code)
    except OSError:
        return _reply(False, "tunnel_command_failed")
    reply = _reply(True)
    reply["changed"] = changed
    return reply


def run(arguments):
    """The "tunnel_run" form: supervises the tunnel client of the setup in the
    data folder below arguments[0] (see tunnel_autostart.supervise). Returns an
    exit status."""
    if len(arguments) != 1 or not tunnel_setup.path_is_safe(arguments[0]):
        return 2
    os.environ[tunnel_setup.DATA_VARIABLE] = arguments[0]
    try:
        setup = _usable_setup()
    except TunnelError:
        return 1
    sys.stdout.flush()
    return tunnel_autostart.supervise(setup, _usable_setup)
