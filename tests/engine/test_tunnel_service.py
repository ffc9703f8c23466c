"""The ChatGPT tunnel's status, start after login and migration, over
temporary HOMEs with the stand-in tunnel client: the XDG autostart entry for
real, and a fake user systemd."""

import http.server
import json
import os
import signal
import stat
import subprocess
import threading

from tunnel_fixtures import API_KEY, TUNNEL_ID, TunnelCase

FLAGS = ("configured", "client_installed", "autostart_installed", "autostart_active",
         "local_ready", "target_matches_current_app")


def flags(tunnel, *true):
    return {name: tunnel[name] for name in FLAGS}, {name: name in true for name in FLAGS}


class StatusTest(TunnelCase):
    """The tunnel member through the states, on the XDG autostart path (no
    systemctl on PATH)."""

    def test_states_from_nothing_to_ready(self):
        tunnel = self.status()
        self.assertEqual(tunnel["state"], "tunnel_setup_needed")
        self.assertEqual(*flags(tunnel))
        self.assertEqual(tunnel["chatgpt_tool_call_verified"], False)

        self.assertTrue(self.prepare()["ok"])
        tunnel = self.status()
        self.assertEqual(tunnel["state"], "tunnel_autostart_needed")
        self.assertEqual(*flags(tunnel, "configured", "client_installed"))

        reply = self.action("tunnel_install")
        self.assertEqual(reply["ok"], True, reply)
        tunnel = self.status()
        self.assertEqual(tunnel["state"], "tunnel_ready")
        self.assertEqual(*flags(tunnel, *FLAGS))
        self.assertEqual(self.status(), tunnel)  # asking changes nothing
        self.assertEqual(len(self.clients_running()), 1)

        # The scan and the diagnosis report the same tunnel.
        self.assertEqual(self.action("scan")["tunnel"], tunnel)
        checks = {check["id"]: check for check in self.action("diagnose")["diagnostics"]["checks"]}
        tunnel_check = checks["client_chatgpt_tunnel"]
        self.assertEqual((tunnel_check["state"], tunnel_check["detail"]), ("pass", "tunnel_ready"))

    def test_broken_setups(self):
        self.assertTrue(self.prepare()["ok"])
        self.assertTrue(self.action("tunnel_install")["ok"])
        client = os.path.join(self.tunnel, "tunnel-client")

        # Installed, but nothing of it runs: not the same as not installed.
        self.kill_clients()
        tunnel = self.status()
        self.assertEqual(tunnel["state"], "tunnel_autostart_stopped")
        self.assertEqual(*flags(tunnel, "configured", "client_installed", "autostart_installed",
                                "target_matches_current_app"))
        with open(self.entry, "a", encoding="utf-8") as entry:
            entry.write("Hidden=true\n")
        self.assertEqual(self.status()["state"], "tunnel_autostart_needed", "switched off")
        self.assertTrue(self.action("tunnel_install")["ok"])
        self.kill_clients()

        # Running, but its health address stays closed.
        self.start_tunnel_run(MNEMORA_STANDIN_HEALTH="off")
        self.wait_for(lambda: len(self.clients_running()) == 1)
        tunnel = self.status()
        self.assertEqual(tunnel["state"], "tunnel_starting_or_unavailable")
        self.assertEqual(*flags(tunnel, "configured", "client_installed", "autostart_installed",
                                "autostart_active", "target_matches_current_app"))
        self.kill_clients()

        os.unlink(client)
        tunnel = self.status()
        self.assertEqual(tunnel["state"], "tunnel_setup_needed")
        self.assertEqual(*flags(tunnel, "configured", "autostart_installed"))

        os.symlink(self.client_file("elf"), client)
        self.assertEqual(self.status()["client_installed"], False)

        os.chmod(self.tunnel, 0o755)
        tunnel = self.status()
        self.assertEqual((tunnel["configured"], tunnel["state"]), (False, "tunnel_setup_needed"))

    def test_another_program_on_the_health_port_is_not_the_tunnel(self):
        self.assertTrue(self.prepare()["ok"])
        with open(os.path.join(self.tunnel, "tunnel.json"), encoding="utf-8") as settings:
            port = json.load(settings)["health_port"]

        class Impostor(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = json.dumps({"status": "ready", "tunnel_id": "tunnel_someone_else"}).encode()
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        server = http.server.HTTPServer(("127.0.0.1", port), Impostor)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        self.assertEqual(self.status()["local_ready"], False)

    def test_the_unit_of_another_copy(self):
        other = self.other_copy()
        self.assertTrue(self.prepare()["ok"])
        self.assertTrue(self.action("tunnel_install", install=other)["ok"])
        self.assertEqual(self.status(install=other)["state"], "tunnel_ready")
        tunnel = self.status()
        self.assertEqual(tunnel["state"], "tunnel_ready_other_install")
        self.assertEqual(*flags(tunnel, "configured", "client_installed", "autostart_installed",
                                "autostart_active", "local_ready"))


class InstallTest(TunnelCase):
    def test_xdg_autostart_entry_runs_the_client_with_this_copy_as_its_command(self):
        self.assertTrue(self.prepare()["ok"])
        reply = self.action("tunnel_install")
        self.assertEqual((reply["ok"], reply["tunnel"]["state"]), (True, "tunnel_ready"), reply)
        self.assertEqual(stat.S_IMODE(os.stat(self.entry).st_mode), 0o600)
        with open(self.entry, encoding="utf-8") as entry:
            text = entry.read()
        self.assertIn('Exec="%s" "-I" "-B" "%s" "tunnel_run" "%s"\n'
                      % (self.install.python, self.install.script, os.path.dirname(self.data)), text)
        self.assertNotIn(API_KEY, text)

        [pid] = self.clients_running()
        with open("/proc/%d/cmdline" % pid, "rb") as handle:
            command = handle.read().split(b"\0")[:-1]
        self.assertEqual([part.decode() for part in command[4:]],
                         ["--", self.install.python, "-I", "-B", self.install.script, "serve"])
        self.assertFalse(any(API_KEY.encode() in line for line in self.command_lines()))
        self.assertEqual(self.files_containing(API_KEY),
                         [".local/share/pl.telvik.mnemora.beta/chatgpt-tunnel/tunnel.env"])

        # Installing again changes nothing and starts no second client.
        self.assertTrue(self.action("tunnel_install")["ok"])
        self.assertEqual(self.clients_running(), [pid])
        # The entry's own command starts nothing while the client runs.
        subprocess.run([self.install.python, "-I", "-B", self.install.script, "tunnel_run",
                        os.path.dirname(self.data)], env=self.env(), timeout=60, check=True)
        self.assertEqual(self.clients_running(), [pid])

    def test_the_autostart_entry_starts_a_client_that_fails_again(self):
        self.assertTrue(self.prepare()["ok"])
        self.assertTrue(self.action("tunnel_install")["ok"])
        [first] = self.clients_running()

        # A client that dies is started again after the back-off, as the
        # unit's Restart=on-failure does; meanwhile the service counts as running.
        os.kill(first, signal.SIGKILL)
        self.wait_for(lambda: first not in self.clients_running())
        tunnel = self.status()
        self.assertEqual((tunnel["state"], tunnel["autostart_active"]),
                         ("tunnel_starting_or_unavailable", True))
        self.wait_for(lambda: self.clients_running() not in ([], [first]), timeout=30)
        [second] = self.clients_running()
        self.wait_for(lambda: self.status()["state"] == "tunnel_ready")
        [supervisor] = self.supervisors_running()
        with open("/proc/%d/environ" % supervisor, "rb") as handle:
            self.assertNotIn(API_KEY.encode(), handle.read(), "the key is the client's alone")

        # A client that ends cleanly stays ended, and the supervisor with it.
        os.kill(second, signal.SIGTERM)
        self.wait_for(lambda: not self.supervisors_running() and not self.clients_running())
        tunnel = self.status()
        self.assertEqual(tunnel["state"], "tunnel_autostart_stopped")
        self.assertEqual(*flags(tunnel, "configured", "client_installed", "autostart_installed",
                                "target_matches_current_app"))
        reply = self.action("tunnel_install")
        self.assertEqual((reply["ok"], reply["tunnel"]["state"]), (True, "tunnel_ready"), reply)

        # Ending the supervisor ends its client, and it is not started again.
        [supervisor] = self.supervisors_running()
        os.kill(supervisor, signal.SIGTERM)
        self.wait_for(lambda: not self.supervisors_running() and not self.clients_running())

    def test_systemd_unit_reads_the_key_from_the_private_file(self):
        self.use_systemd()
        self.assertTrue(self.prepare()["ok"])
        reply = self.action("tunnel_install")
        self.assertEqual((reply["ok"], reply["tunnel"]["state"]), (True, "tunnel_ready"), reply)
        with open(self.unit, encoding="utf-8") as unit:
            lines = unit.read().splitlines()
        self.assertIn("EnvironmentFile=" + os.path.join(self.tunnel, "tunnel.env"), lines)
        self.assertFalse([line for line in lines if line.startswith("Environment=")])
        [start] = [line for line in lines if line.startswith("ExecStart=")]
        self.assertTrue(start.endswith(' "--" "%s" "-I" "-B" "%s" "serve"'
                                       % (self.install.python, self.install.script)), start)
        self.assertIn(["--user", "enable", "mnemora-chatgpt-tunnel.service"], self.systemctl_calls())
        self.assertFalse(os.path.exists(self.entry))
        self.assertFalse(any(API_KEY.encode() in line for line in self.command_lines()))
        self.assertEqual(self.files_containing(API_KEY),
                         [".local/share/pl.telvik.mnemora.beta/chatgpt-tunnel/tunnel.env"])

    def test_folders_made_on_the_way_are_private_whatever_the_umask(self):
        for umask in (0o000, 0o277):
            with self.subTest(umask=oct(umask)):
                self.setUp()
                self.assertTrue(self.prepare(umask=umask)["ok"])
                reply = self.action("tunnel_install", umask=umask)
                self.assertEqual((reply["ok"], reply["tunnel"]["state"]), (True, "tunnel_ready"), reply)
                modes = {name: stat.S_IMODE(os.lstat(os.path.join(self.tunnel, name)).st_mode)
                         for name in ("tunnel-client", "tunnel.env", "tunnel.json")}
                self.assertEqual(modes, {"tunnel-client": 0o700, "tunnel.env": 0o600,
                                         "tunnel.json": 0o600})
                for folder in (".config", ".config/autostart", ".local/share/pl.telvik.mnemora.beta",
                               ".local/share/pl.telvik.mnemora.beta/chatgpt-tunnel"):
                    self.assertEqual(stat.S_IMODE(os.stat(self.path(folder)).st_mode), 0o700, folder)
                self.assertEqual(stat.S_IMODE(os.stat(self.entry).st_mode), 0o600)
                self.kill_clients()

    def test_systemd_takes_over_from_an_xdg_entry_of_ours(self):
        self.assertTrue(self.prepare()["ok"])
        self.assertTrue(self.action("tunnel_install")["ok"])
        [xdg_client] = self.clients_running()
        self.use_systemd()
        self.assertEqual(self.status()["state"], "tunnel_autostart_needed")
        reply = self.action("tunnel_install")
        self.assertEqual((reply["ok"], reply["tunnel"]["state"]), (True, "tunnel_ready"), reply)
        self.assertFalse(os.path.exists(self.entry))
        self.assertTrue(os.path.exists(self.unit))
        self.assertEqual(len(self.clients_running()), 1)
        self.assertNotIn(xdg_client, self.clients_running())

    def test_refusals(self):
        reply = self.action("tunnel_install")
        self.assertEqual((reply["ok"], reply["error"]), (False, "tunnel_setup_needed"))

        self.assertTrue(self.prepare()["ok"])
        client = os.path.join(self.tunnel, "tunnel-client")
        with open(client, "r+b") as copy:  # same size, other bytes
            copy.seek(200)
            copy.write(b"\xff\xfe")
        reply = self.action("tunnel_install")
        self.assertEqual((reply["ok"], reply["error"]), (False, "tunnel_doctor_failed"))
        os.unlink(client)
        reply = self.action("tunnel_install")
        self.assertEqual((reply["ok"], reply["error"]), (False, "tunnel_client_missing"))
        self.assertFalse(os.path.exists(self.entry))

    def test_a_foreign_entry_and_a_manual_tunnel_are_left_alone(self):
        self.assertTrue(self.prepare()["ok"])
        foreign = self.write(".config/autostart/mnemora-chatgpt-tunnel.desktop",
                             "[Desktop Entry]\nExec=/usr/bin/true\n")
        reply = self.action("tunnel_install")
        self.assertEqual((reply["ok"], reply["error"]), (False, "tunnel_agent_conflict"))
        with open(foreign, encoding="utf-8") as entry:
            self.assertEqual(entry.read(), "[Desktop Entry]\nExec=/usr/bin/true\n")
        os.unlink(foreign)

        # A client started by hand in a terminal answers already: no autostart on top of it.
        with open(os.path.join(self.tunnel, "tunnel.json"), encoding="utf-8") as settings:
            port = json.load(settings)["health_port"]
        manual = subprocess.Popen(
            [self.client_file("elf"), "serve", "--health", "127.0.0.1:%d" % port, "--",
             self.install.python, "-I", "-B", self.install.script, "serve"],
            env=self.env(OPENAI_TUNNEL_ID=TUNNEL_ID, OPENAI_API_KEY=API_KEY),
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.children.append(manual)
        self.wait_for(lambda: self.status()["local_ready"])
        reply = self.action("tunnel_install")
        self.assertEqual((reply["ok"], reply["error"]), (False, "tunnel_stop_manual_first"))
        self.assertFalse(os.path.exists(self.entry))

    def test_a_unit_that_does_not_start_is_reported(self):
        self.use_systemd()
        self.assertTrue(self.prepare()["ok"])
        os.makedirs(self.path(".fake-systemd"), exist_ok=True)
        open(self.path(".fake-systemd/fail-restart"), "w").close()
        reply = self.action("tunnel_install")
        self.assertEqual((reply["ok"], reply["error"]), (False, "tunnel_agent_start_failed"))
        # Written and enabled, so it would start after login; it does not run now.
        self.assertEqual(reply["tunnel"]["state"], "tunnel_autostart_stopped")
        self.assertEqual(reply["tunnel"]["autostart_active"], False)


class UpgradeTest(TunnelCase):
    def test_moves_the_xdg_autostart_to_this_copy(self):
        other = self.other_copy()
        self.assertTrue(self.prepare()["ok"])
        self.assertTrue(self.action("tunnel_install", install=other)["ok"])
        with open(self.entry, encoding="utf-8") as entry:
            previous = entry.read()

        reply = self.action("tunnel_upgrade")
        self.assertEqual((reply["ok"], reply["changed"]), (True, True), reply)
        self.assertEqual(reply["tunnel"]["state"], "tunnel_ready")
        self.assertEqual(reply["tunnel"]["target_matches_current_app"], True)
        with open(os.path.join(self.tunnel, "autostart.previous"), encoding="utf-8") as backup:
            self.assertEqual(backup.read(), previous)
        [pid] = self.clients_running()
        with open("/proc/%d/cmdline" % pid, "rb") as handle:
            self.assertIn(self.install.script.encode(), handle.read())
        self.assertEqual(self.status(install=other)["state"], "tunnel_ready_other_install")

        reply = self.action("tunnel_upgrade")
        self.assertEqual((reply["ok"], reply["changed"], reply["tunnel"]["state"]),
                         (True, False, "tunnel_ready"))
        self.assertEqual(self.files_containing(API_KEY),
                         [".local/share/pl.telvik.mnemora.beta/chatgpt-tunnel/tunnel.env"])

    def test_moves_the_systemd_unit_and_rolls_back_when_the_restart_fails(self):
        self.use_systemd()
        other = self.other_copy()
        self.assertTrue(self.prepare()["ok"])
        self.assertTrue(self.action("tunnel_install", install=other)["ok"])
        with open(self.unit, encoding="utf-8") as unit:
            previous = unit.read()

        open(self.path(".fake-systemd/fail-restart"), "w").close()
        reply = self.action("tunnel_upgrade")
        self.assertEqual((reply["ok"], reply["error"]), (False, "tunnel_rollback_failed"))
        os.unlink(self.path(".fake-systemd/fail-restart"))
        with open(self.unit, encoding="utf-8") as unit:
            self.assertEqual(unit.read(), previous)

        reply = self.action("tunnel_upgrade")
        self.assertEqual((reply["ok"], reply["changed"], reply["tunnel"]["state"]),
                         (True, True, "tunnel_ready"), reply)
        with open(self.unit, encoding="utf-8") as unit:
            self.assertIn('"%s" "serve"' % self.install.script, unit.read())

    def test_refusals(self):
        reply = self.action("tunnel_upgrade")
        self.assertEqual((reply["ok"], reply["error"]), (False, "tunnel_setup_needed"))
        self.assertTrue(self.prepare()["ok"])
        reply = self.action("tunnel_upgrade")
        self.assertEqual((reply["ok"], reply["error"]), (False, "tunnel_unrecognized_target"))

        other = self.other_copy()
        self.assertTrue(self.action("tunnel_install", install=other)["ok"])
        self.kill_clients()
        with open(self.entry, encoding="utf-8") as entry:
            before = entry.read()
        reply = self.action("tunnel_upgrade")
        self.assertEqual((reply["ok"], reply["error"]), (False, "tunnel_not_ready_for_upgrade"))
        with open(self.entry, encoding="utf-8") as entry:
            self.assertEqual(entry.read(), before)
