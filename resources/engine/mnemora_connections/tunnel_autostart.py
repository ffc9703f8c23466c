"""Starting the ChatGPT tunnel after login, and finding out what runs.

Where a user systemd runs, the start is the user unit
"mnemora-chatgpt-tunnel.service": it runs the copied tunnel client with this
copy's MCP server as its local command and reads the tunnel's environment,
the API key included, from the setup's 0600 file through EnvironmentFile=;
systemd starts the client again RESTART_SECONDS after it fails.
Elsewhere it is the XDG autostart entry "mnemora-chatgpt-tunnel.desktop",
which runs this script's "tunnel_run" form: a small supervisor that reads the
same file, starts the client with the key in its environment only, and starts
it again RESTART_SECONDS after it fails, as the unit does. The key is never
part of a command line or of a file outside the setup.

Both files begin with MARKER: a file without it is someone else's and is
never changed. Every outside program runs with a time-out.
"""

import contextlib
import fcntl
import os
import re
import shlex
import signal
import stat
import subprocess
import time

from mnemora_data_folder import FolderFailure, make_private_folders

from . import clients, install
from .tunnel_setup import TunnelError, path_is_safe, text_is_safe, write_private

UNIT_NAME = "mnemora-chatgpt-tunnel.service"
ENTRY_NAME = "mnemora-chatgpt-tunnel.desktop"
MARKER = "# Mnemora's ChatGPT tunnel. Mnemora changes or removes this file; edits are overwritten."
RUN_ACTION = "tunnel_run"
COMMAND_TIMEOUT = 10
STOP_WAIT = 5
# How long a client that failed waits before it is started again, in the
# unit's rule and in the supervisor alike.
RESTART_SECONDS = 5
ACTIVE_STATES = ("active", "activating", "reloading")


def unit_path():
    return os.path.join(clients._config_home(), "systemd", "user", UNIT_NAME)


def entry_path():
    return os.path.join(clients._config_home(), "autostart", ENTRY_NAME)


# -- outside programs -------------------------------------------------------------------


def systemctl():
    """systemctl from the absolute folders of PATH, or None."""
    for folder in os.environ.get("PATH", "").split(os.pathsep):
        if not os.path.isabs(folder):
            continue
        path = os.path.join(folder, "systemctl")
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    return None


def run_systemctl(*arguments):
    """(exit status, first line of output) of `systemctl --user ...`; the status
    is None when systemctl is missing, cannot start or does not finish in time."""
    program = systemctl()
    if program is None:
        return None, ""
    try:
        done = subprocess.run([program, "--user"] + list(arguments), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              timeout=COMMAND_TIMEOUT, close_fds=True)
    except (OSError, subprocess.SubprocessError):
        return None, ""
    lines = done.stdout.decode("utf-8", errors="replace").splitlines()
    return done.returncode, lines[0].strip() if lines else ""


def user_systemd():
    """A user service manager answers."""
    status, _ = run_systemctl("show-environment")
    return status == 0


# -- the two files ----------------------------------------------------------------------


def _quoted(arguments):
    # Every argument is a safe path or a fixed word: double quotes suffice for
    # both systemd and desktop entries.
    return " ".join('"%s"' % argument for argument in arguments)


def client_command(setup):
    command, arguments = install.server_command()
    return [setup.client, "serve", "--health", "127.0.0.1:%d" % setup.health_port, "--",
            command] + arguments


def run_command(setup):
    """The autostart entry's command: this copy's script in its "tunnel_run" form."""
    return [install.interpreter_path(), "-I", "-B", install.script_path(), RUN_ACTION,
            setup.data_home]


def check_texts(arguments):
    if not all(text_is_safe(argument) for argument in arguments):
        raise TunnelError("tunnel_unsafe_path")


def unit_text(setup):
    command = client_command(setup)
    check_texts(command)
    # EnvironmentFile= takes the rest of its line as one path.
    if not path_is_safe(setup.credentials) or re.search(r"\s", setup.credentials):
        raise TunnelError("tunnel_unsafe_path")
    return "\n".join([
        MARKER,
        "[Unit]",
        "Description=Mnemora ChatGPT tunnel",
        "",
        "[Service]",
        "Type=simple",
        "EnvironmentFile=%s" % setup.credentials,
        "ExecStart=%s" % _quoted(command),
        "Restart=on-failure",
        "RestartSec=%d" % RESTART_SECONDS,
        "TimeoutStopSec=10",
        "",
        "[Install]",
        "WantedBy=default.target",
        "",
    ])


def entry_text(setup):
    command = run_command(setup)
    check_texts(command)
    return "\n".join([
        MARKER,
        "[Desktop Entry]",
        "Type=Application",
        "Name=Mnemora ChatGPT tunnel",
        "Comment=Starts the private tunnel through which ChatGPT reads the Mnemora archive",
        "Exec=%s" % _quoted(command),
        "Terminal=false",
        "NoDisplay=true",
        "X-GNOME-Autostart-enabled=true",
        "",
    ])


class Found:
    """An autostart file as found: `ours` when it carries the marker, the
    command it runs, and whether it is switched off."""

    def __init__(self, path, text):
        self.path = path
        self.text = text
        self.ours = text.startswith(MARKER + "\n")
        self.command = None
        self.disabled = False
        self.environment_files = []
        for line in text.splitlines():
            key, _, value = line.partition("=")
            if key in ("ExecStart", "Exec"):
                try:
                    self.command = shlex.split(value)
                except ValueError:
                    self.command = None
            elif key == "EnvironmentFile":
                self.environment_files.append(value)
            elif key == "Hidden" and value.strip().lower() == "true":
                self.disabled = True
            elif key == "X-GNOME-Autostart-enabled" and value.strip().lower() == "false":
                self.disabled = True


def read(path):
    """The file at path as Found, or None when there is none. A link, a
    folder or a file that is not the user's own counts as a foreign file."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC | os.O_NONBLOCK)
    except FileNotFoundError:
        return None if not os.path.lexists(path) else Found(path, "")
    except OSError:
        return Found(path, "")
    with os.fdopen(fd, "rb") as handle:
        info = os.fstat(handle.fileno())
        if not stat.S_ISREG(info.st_mode) or info.st_uid != os.geteuid():
            return Found(path, "")
        data = handle.read(64 * 1024)
    return Found(path, data.decode("utf-8", errors="replace"))


def write(path, text):
    """Replaces our file at path whole."""
    try:
        make_private_folders(os.path.dirname(path))
        write_private(path, text.encode("utf-8"))
    except (OSError, FolderFailure):
        raise TunnelError("tunnel_agent_start_failed") from None


def remove(path):
    with contextlib.suppress(FileNotFoundError):
        os.unlink(path)


# -- the running client -----------------------------------------------------------------


def running_pid(setup):
    """The pid of the client that "tunnel_run" started, while it runs."""
    try:
        with open(setup.pid_file, "rb") as handle:
            pid = int(handle.read(32).strip() or b"0")
    except (OSError, ValueError):
        return None
    if pid <= 1:
        return None
    try:
        executable = os.readlink("/proc/%d/exe" % pid)
    except OSError:
        return None
    return pid if executable == os.path.realpath(setup.client) else None


def supervisor_pid(setup):
    """The pid of the "tunnel_run" supervisor of this setup, while one runs: it
    holds the setup's supervisor lock for as long as it lives."""
    try:
        fd = os.open(setup.supervisor_lock, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC)
    except OSError:
        return None
    try:
        fcntl.flock(fd, fcntl.LOCK_SH | fcntl.LOCK_NB)
        return None  # nobody holds it
    except BlockingIOError:
        pass
    finally:
        os.close(fd)
    try:
        with open(setup.supervisor_pid_file, "rb") as handle:
            pid = int(handle.read(32).strip() or b"0")
        with open("/proc/%d/cmdline" % pid, "rb") as handle:
            command = handle.read().split(b"\0")
    except (OSError, ValueError):
        return None
    return pid if pid > 1 and RUN_ACTION.encode() in command else None


def _end(pid, still_running):
    """Asks pid to end, then makes it; True when still_running() turned false."""
    for sent in (signal.SIGTERM, signal.SIGKILL):
        with contextlib.suppress(ProcessLookupError):
            os.kill(pid, sent)
        deadline = time.monotonic() + STOP_WAIT
        while time.monotonic() < deadline:
            if not still_running():
                return True
            time.sleep(0.05)
    return not still_running()


def stop_client(setup):
    """Ends the supervisor and the client that "tunnel_run" started; True when
    neither runs afterwards. The supervisor goes first, or it would start the
    client again."""
    supervisor = supervisor_pid(setup)
    if supervisor is not None and not _end(supervisor, lambda: supervisor_pid(setup) == supervisor):
        return False
    pid = running_pid(setup)
    if pid is None:
        return True
    return _end(pid, lambda: running_pid(setup) == pid)


def start_detached(command):
    """Starts command as a session of its own that outlives this script."""
    try:
        subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, close_fds=True, start_new_session=True,
                         cwd="/")
    except OSError:
        raise TunnelError("tunnel_agent_start_failed") from None


# -- the supervisor ------------------------------------------------------------------

_ENDING = {signal.SIGTERM, signal.SIGINT, signal.SIGHUP}


def _wait_child(child, timeout=None, ending_counts=True):
    """Waits for the child to end or, when ending_counts, for an ending signal
    (the signals are blocked and taken here). Returns ("exited", status),
    ("ending", None), or ("timeout", None) once timeout seconds have passed."""
    watched = _ENDING | {signal.SIGCHLD}
    deadline = None if timeout is None else time.monotonic() + timeout
    while True:
        if child is not None:
            pid, status = os.waitpid(child, os.WNOHANG)
            if pid == child:
                return "exited", status
        if deadline is None:
            info = signal.sigwaitinfo(watched)
        else:
            remaining = deadline - time.monotonic()
            info = signal.sigtimedwait(watched, remaining) if remaining > 0 else None
            if info is None:
                return "timeout", None
        if ending_counts and info.si_signo in _ENDING:
            return "ending", None


def _spawn(setup):
    command = client_command(setup)
    environment = dict(os.environ)
    environment.update(setup.environment())
    null = os.open(os.devnull, os.O_RDONLY | os.O_CLOEXEC)
    try:
        return os.posix_spawn(command[0], command, environment, setsigmask=(),
                              file_actions=[(os.POSIX_SPAWN_DUP2, null, 0)])
    finally:
        os.close(null)


def _end_child(child):
    for sent in (signal.SIGTERM, signal.SIGKILL):
        with contextlib.suppress(ProcessLookupError):
            os.kill(child, sent)
        if _wait_child(child, STOP_WAIT, ending_counts=False)[0] == "exited":
            return


def supervise(setup, reload):
    """The "tunnel_run" form: keeps the setup's client running until the
    session asks it to end. A client that ends with a failure (a non-zero
    status or a signal) is started again RESTART_SECONDS later, as systemd's
    Restart=on-failure does; one that ends cleanly is left ended. `reload`
    returns the setup as it is now (raising TunnelError once it cannot be
    used), checked again before every start. Returns the exit status."""
    try:
        lock = os.open(setup.supervisor_lock,
                       os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
    except OSError:
        return 1
    try:
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return 0  # one supervisor per tunnel, whichever session started it
        if running_pid(setup) is not None:
            return 0  # a client started before supervision runs still
        write_private(setup.supervisor_pid_file, b"%d\n" % os.getpid())
        held = signal.pthread_sigmask(signal.SIG_BLOCK, _ENDING | {signal.SIGCHLD})
        try:
            while True:
                try:
                    child = _spawn(setup)
                except OSError:
                    return 1
                write_private(setup.pid_file, b"%d\n" % child)
                outcome, status = _wait_child(child)
                if outcome == "ending":
                    _end_child(child)
                    return 0
                if os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0:
                    return 0
                if _wait_child(None, RESTART_SECONDS)[0] == "ending":
                    return 0
                try:
                    setup = reload()
                except TunnelError:
                    return 1
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, held)
    finally:
        os.close(lock)


# -- the two modes ------------------------------------------------------------------------


class _Autostart:
    def __init__(self, path):
        self.path = path

    def found(self):
        return read(self.path)


class Systemd(_Autostart):
    name = "systemd"

    def __init__(self):
        super().__init__(unit_path())

    def text(self, setup):
        return unit_text(setup)

    def targets_this_copy(self, found, setup):
        return found is not None and found.ours and found.command == client_command(setup) \
            and found.environment_files == [setup.credentials]

    def enabled(self, found):
        """The unit is ours and starts after login."""
        if found is None or not found.ours:
            return False
        status, enabled = run_systemctl("is-enabled", UNIT_NAME)
        return status == 0 and enabled == "enabled"

    def active(self, found, setup):
        """The unit runs (or is restarting its client) and starts after login."""
        if not self.enabled(found):
            return False
        _, active = run_systemctl("is-active", UNIT_NAME)
        return active in ACTIVE_STATES

    def start(self, setup):
        """Enables and (re)starts the unit as written; raises when it does not run."""
        for arguments in (("daemon-reload",), ("enable", UNIT_NAME), ("restart", UNIT_NAME)):
            status, _ = run_systemctl(*arguments)
            if status != 0:
                raise TunnelError("tunnel_agent_start_failed")
        _, active = run_systemctl("is-active", UNIT_NAME)
        if active not in ACTIVE_STATES:
            raise TunnelError("tunnel_agent_start_failed")

    def restart(self, setup):
        for arguments in (("daemon-reload",), ("restart", UNIT_NAME)):
            status, _ = run_systemctl(*arguments)
            if status != 0:
                return False
        return True


class Xdg(_Autostart):
    name = "xdg"

    def __init__(self):
        super().__init__(entry_path())

    def text(self, setup):
        return entry_text(setup)

    def targets_this_copy(self, found, setup):
        return found is not None and found.ours and found.command == run_command(setup)

    def enabled(self, found):
        """The entry is ours and not switched off."""
        return found is not None and found.ours and not found.disabled

    def active(self, found, setup):
        """The entry starts after login, and its supervisor (or a client it
        started) runs."""
        if not self.enabled(found):
            return False
        return supervisor_pid(setup) is not None or running_pid(setup) is not None

    def start(self, setup):
        """Starts the supervisor now as the entry will after the next login."""
        if supervisor_pid(setup) is None and running_pid(setup) is None:
            start_detached(run_command(setup))
        deadline = time.monotonic() + STOP_WAIT
        while running_pid(setup) is None:
            if time.monotonic() >= deadline:
                raise TunnelError("tunnel_agent_start_failed")
            time.sleep(0.05)

    def restart(self, setup):
        if not stop_client(setup):
            return False
        try:
            self.start(setup)
        except TunnelError:
            return False
        return True


def mode():
    """The autostart this computer's session offers."""
    return Systemd() if user_systemd() else Xdg()
