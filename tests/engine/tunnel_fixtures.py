"""HOMEs for the ChatGPT tunnel actions: the stand-in tunnel client the test
build compiles, tunnel client files of every kind, a fake `systemctl` that
runs units as a user manager would, and the clean-up of whatever they start."""

import contextlib
import json
import os
import shutil
import signal
import subprocess
import time
import unittest

from connections_fixtures import ConnectionsCase, Installation

STANDIN = os.environ.get("MNEMORA_TUNNEL_STANDIN", "")
TUNNEL_ID = "tunnel_0123456789abcdef"
API_KEY = "sk-proj-Mnemora_Test_Key_4f7c1d9a2b"
DATA_NAME = "pl.telvik.mnemora.beta"

# A user manager in miniature: enable, start, stop and ask about the one unit,
# starting its ExecStart with the variables of its EnvironmentFile= lines.
# "fail-restart" in its state folder makes every restart fail.
FAKE_SYSTEMCTL = r'''#!%(python)s -I
import os, shlex, subprocess, sys, time
home = os.environ["HOME"]
state = os.path.join(home, ".fake-systemd")
os.makedirs(state, exist_ok=True)
with open(os.path.join(state, "calls"), "a") as log:
    log.write(" ".join(sys.argv[1:]) + "\n")
args = sys.argv[1:]
if args[:1] != ["--user"] or len(args) < 2:
    sys.exit(1)
command, unit = args[1], (args[2] if len(args) > 2 else "")
config = os.environ.get("XDG_CONFIG_HOME") or os.path.join(home, ".config")
unit_file = os.path.join(config, "systemd", "user", unit)
pid_file = os.path.join(state, unit + ".pid")

def running():
    try:
        pid = int(open(pid_file).read())
        fields = open("/proc/%%d/stat" %% pid).read().rsplit(")", 1)[1].split()
        return pid if fields[0] not in ("Z", "X") else None
    except (OSError, ValueError):
        return None

def stop():
    pid = running()
    if pid:
        os.kill(pid, 15)
        deadline = time.monotonic() + 5
        while running() and time.monotonic() < deadline:
            time.sleep(0.02)

if command in ("show-environment", "daemon-reload"):
    sys.exit(0)
if command == "enable":
    if not os.path.exists(unit_file):
        sys.exit(1)
    open(os.path.join(state, unit + ".enabled"), "w").close()
    sys.exit(0)
if command == "is-enabled":
    enabled = os.path.exists(os.path.join(state, unit + ".enabled"))
    print("enabled" if enabled else "disabled")
    sys.exit(0 if enabled else 1)
if command == "is-active":
    print("active" if running() else "inactive")
    sys.exit(0 if running() else 3)
if command == "stop":
    stop()
    sys.exit(0)
if command in ("start", "restart"):
    if os.path.exists(os.path.join(state, "fail-restart")):
        sys.exit(1)
    stop()
    environment = dict(os.environ)
    argv = None
    for line in open(unit_file).read().splitlines():
        key, _, value = line.partition("=")
        if key == "EnvironmentFile":
            for entry in open(value).read().splitlines():
                if entry and not entry.startswith("#") and "=" in entry:
                    name, _, text = entry.partition("=")
                    environment[name] = text
        elif key == "ExecStart":
            argv = shlex.split(value)
    process = subprocess.Popen(argv, env=environment, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    open(pid_file, "w").write(str(process.pid))
    sys.exit(0)
sys.exit(1)
'''


@unittest.skipUnless(STANDIN and os.path.isfile(STANDIN),
                     "the test build's tunnel client stand-in (MNEMORA_TUNNEL_STANDIN) is missing")
class TunnelCase(ConnectionsCase):
    def setUp(self):
        super().setUp()
        self.children = []
        # Bound to this setUp's folder: a test that calls setUp again for a
        # subtest still ends what the earlier folder started.
        self.addCleanup(self.end_started_processes, self.temp)
        self.downloads = os.path.join(self.temp, "downloads")
        os.makedirs(self.downloads)
        self.tunnel = os.path.join(self.data, "chatgpt-tunnel")
        self.entry = self.path(".config/autostart/mnemora-chatgpt-tunnel.desktop")
        self.unit = self.path(".config/systemd/user/mnemora-chatgpt-tunnel.service")

    # -- running the script ------------------------------------------------------

    def run_with_input(self, action, data, env=None, install=None, umask=-1):
        script = (install or self.install).script
        python = (install or self.install).python
        done = subprocess.run([python, "-I", "-B", script, action], input=data,
                              capture_output=True, env=env or self.env(), timeout=120, umask=umask)
        lines = done.stdout.decode("utf-8").splitlines()
        self.assertEqual(len(lines), 1, done.stdout)
        return json.loads(lines[0])

    def action(self, name, install=None, env=None, umask=-1):
        """The reply of an action without input, run by this copy or another."""
        return self.run_with_input(name, b"", env=env, install=install, umask=umask)

    def prepare(self, client_file=None, tunnel_id=TUNNEL_ID, api_key=API_KEY, env=None, umask=-1):
        if client_file is None:
            client_file = self.client_file("elf")
        request = json.dumps({"tunnel_id": tunnel_id, "api_key": api_key,
                              "client_file": client_file}).encode("utf-8")
        return self.run_with_input("tunnel_prepare", request, env=env, umask=umask)

    def status(self, install=None, env=None):
        reply = self.action("tunnel_status", install=install, env=env)
        self.assertTrue(reply["ok"], reply)
        return reply["tunnel"]

    def other_copy(self, name="other"):
        """A second copy of the program, installed elsewhere."""
        return Installation(os.path.join(self.temp, name))

    # -- files ---------------------------------------------------------------------

    def client_file(self, kind, name="tunnel-client"):
        """A chosen client file: "elf" (the stand-in), "link" to it, "script"
        (executable, not ELF), "writable" by others, "group_writable", "folder",
        "library" (the C library: an ELF shared object with an interpreter)."""
        path = os.path.join(self.downloads, kind + "-" + name)
        if kind == "link":
            os.symlink(self.client_file("elf"), path)
        elif kind == "script":
            with open(path, "w", encoding="utf-8") as out:
                out.write("#!/bin/sh\n" + "# not a program\n" * 8 + "exit 0\n")
            os.chmod(path, 0o755)
        elif kind == "folder":
            os.mkdir(path)
        elif kind == "library":
            shutil.copyfile(_shared_library(), path)
            os.chmod(path, 0o755)
        else:
            shutil.copyfile(STANDIN, path)
            mode = {"elf": 0o755, "writable": 0o757, "group_writable": 0o775}[kind]
            os.chmod(path, mode)
        return path

    def use_systemd(self):
        path = os.path.join(self.bin, "systemctl")
        with open(path, "w", encoding="utf-8") as out:
            out.write(FAKE_SYSTEMCTL % {"python": self.install.python})
        os.chmod(path, 0o755)

    def systemctl_calls(self):
        try:
            with open(self.path(".fake-systemd/calls"), encoding="utf-8") as log:
                return [line.split() for line in log.read().splitlines()]
        except FileNotFoundError:
            return []

    def snapshot(self, folder):
        contents = {}
        for name in os.listdir(folder):
            with open(os.path.join(folder, name), "rb") as handle:
                contents[name] = handle.read()
        return contents

    def files_containing(self, secret):
        found = []
        for root, folders, files in os.walk(self.temp):
            for name in files:
                path = os.path.join(root, name)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                with open(path, "rb") as handle:
                    if secret.encode("utf-8") in handle.read():
                        found.append(os.path.relpath(path, self.home))
        return sorted(found)

    # -- processes -----------------------------------------------------------------

    def started_processes(self, folder=None):
        """Processes started from this test's folder: clients, their servers and
        "tunnel_run" forms."""
        folder = folder or self.temp
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as handle:
                    command = handle.read()
            except OSError:
                continue
            if folder.encode("utf-8") in command:
                found.append(int(entry))
        return found

    def command_lines(self):
        lines = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                with contextlib.suppress(OSError), open("/proc/%s/cmdline" % entry, "rb") as handle:
                    lines.append(handle.read())
        return lines

    def clients_running(self):
        """The tunnel clients running, each once: the stand-in forks its
        service, and until that child has exec'd it is a copy of the client."""
        client = os.path.realpath(os.path.join(self.tunnel, "tunnel-client"))
        parents = {}
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                with contextlib.suppress(OSError, ValueError):
                    if os.readlink("/proc/%s/exe" % entry) == client:
                        with open("/proc/%s/stat" % entry, "rb") as handle:
                            stat_line = handle.read()
                        parents[int(entry)] = int(stat_line[stat_line.rindex(b")") + 2:].split()[1])
        return sorted(pid for pid, parent in parents.items() if parent not in parents)

    def supervisors_running(self, folder=None):
        """The "tunnel_run" supervisors started from this test's folder."""
        folder = folder or self.temp
        running = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                with contextlib.suppress(OSError), open("/proc/%s/cmdline" % entry, "rb") as handle:
                    command = handle.read().split(b"\0")
                    if b"tunnel_run" in command and folder.encode() in b" ".join(command):
                        running.append(int(entry))
        return running

    def kill_clients(self):
        """Ends everything the tunnel runs: its supervisors first, so that none
        starts a client again, then the clients."""
        for pid in self.supervisors_running():
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)
        self.wait_for(lambda: not self.supervisors_running())
        for pid in self.clients_running():
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)
        self.wait_for(lambda: not self.clients_running())

    def start_tunnel_run(self, **env):
        """The autostart entry's command, started as a login would start it."""
        process = subprocess.Popen(
            [self.install.python, "-I", "-B", self.install.script, "tunnel_run",
             os.path.dirname(self.data)], env=self.env(**env), stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.children.append(process)
        return process

    def end_started_processes(self, folder):
        for pid in self.supervisors_running(folder) + self.started_processes(folder):
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)
        for process in self.children:
            process.kill()
            process.wait()

    def wait_for(self, condition, timeout=15):
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                self.fail("condition not reached within %s seconds" % timeout)
            time.sleep(0.05)


def _shared_library():
    """The C library this interpreter runs with, as its memory map names it."""
    with open("/proc/self/maps", encoding="utf-8") as maps:
        for line in maps:
            path = line.split()[-1]
            if os.path.basename(path).startswith("libc.so"):
                return path
    raise unittest.SkipTest("no shared C library in this process")
