"""The connections script's actions as a child process, over HOMEs of AI clients."""

import concurrent.futures
import json
import os
import stat
import tomllib

from connections_fixtures import PYTHON, ConnectionsCase, message_record

CLAUDE = ".config/Claude/claude_desktop_config.json"
CODEX = ".codex/config.toml"
GEMINI = ".gemini/settings.json"
CURSOR = ".cursor/mcp.json"
FILES = {"claude": CLAUDE, "codex": CODEX, "gemini": GEMINI, "cursor": CURSOR}

OTHER_SERVERS_JSON = """{
    "theme": "dark",
    "mcpServers": {
        "files": {
            "command": "npx",
            "args": ["-y", "@example/files", "/home/me/Documents"],
            "env": {"TOKEN": "kept"}
        }
    },
    "zeta": [1, 2.5, {"x": null}]
}
"""
OTHER_SERVERS_TOML = """# my Codex settings
model = "o4"

[mcp_servers.docs]
command = "docs-server"  # keep this comment
args = ["--port", "0"]

[mcp_servers.docs.env]
KEY = "v"

[profiles.fast]
model = "mini"
"""
CONFLICT_JSON = json.dumps({"mcpServers": {"mnemora": {"command": "npx", "args": ["other-mnemora"]}}})
DAMAGED_JSON = '{"mcpServers": {"files": {"command": "x",}'


class ClientActions(ConnectionsCase):
    def ours(self):
        command, args = self.install.command
        return {"command": command, "args": args}

    def states(self, env=None):
        reply = self.run_action("scan", env=env)
        self.assertTrue(reply["ok"])
        self.assertEqual([client["id"] for client in reply["clients"]],
                         ["codex", "claude", "gemini", "cursor"])
        for client in reply["clients"]:
            self.assertEqual(client["installed"], client["state"] != "not_installed")
        return {client["id"]: client["state"] for client in reply["clients"]}

    def servers(self, client):
        text = self.read(FILES[client])
        if client == "codex":
            return tomllib.loads(text).get("mcp_servers", {})
        return json.loads(text).get("mcpServers", {})

    def test_scan_reports_each_client_state(self):
        elsewhere = {"command": "/opt/old/runtime/bin/python3",
                     "args": ["-I", "-B", "/opt/old/engine/mcp_connections.py", "serve"]}
        cases = [
            # (what the HOME holds, expected states)
            ({}, {}, {"codex": "not_installed", "claude": "not_installed",
                      "gemini": "not_installed", "cursor": "not_installed"}),
            ({CODEX: OTHER_SERVERS_TOML, CLAUDE: DAMAGED_JSON, GEMINI: CONFLICT_JSON},
             {"cursor"}, {"codex": "available", "claude": "available", "gemini": "conflict",
                          "cursor": "available"}),
            ({CLAUDE: json.dumps({"mcpServers": {"mnemora": elsewhere}}),
              CURSOR: json.dumps({"mcpServers": {"mnemora": "broken"}}),
              GEMINI: "OURS"},
             set(), {"codex": "not_installed", "claude": "needs_repair", "gemini": "connected",
                     "cursor": "needs_repair"}),
        ]
        for files, programs, expected in cases:
            with self.subTest(files=sorted(files)):
                self.setUp()
                for relative, text in files.items():
                    if text == "OURS":
                        text = json.dumps({"mcpServers": {"mnemora": self.ours()}})
                    self.write(relative, text)
                for name in programs:
                    self.program(name)
                self.assertEqual(self.states(), expected)

    def test_programs_are_found_outside_a_short_path(self):
        nvm = os.path.join(self.home, ".nvm", "versions", "node")
        for version in ("v9.11.2", "v10.0.0"):
            os.makedirs(os.path.join(nvm, version, "bin"))
        self.program("codex")
        os.rename(os.path.join(self.bin, "codex"), os.path.join(nvm, "v10.0.0", "bin", "codex"))
        self.program("gemini")
        os.rename(os.path.join(self.bin, "gemini"), os.path.join(nvm, "v9.11.2", "bin", "gemini"))
        os.makedirs(os.path.join(self.home, ".local", "bin"))
        self.program("claude-desktop")
        os.rename(os.path.join(self.bin, "claude-desktop"),
                  os.path.join(self.home, ".local", "bin", "claude-desktop"))
        states = self.states()
        self.assertEqual(states["codex"], "available", "the newest Node version's folder")
        self.assertEqual(states["gemini"], "not_installed", "an older Node version is not searched")
        self.assertEqual(states["claude"], "available")

    def test_connect_adds_only_our_entry_and_keeps_everything_else(self):
        self.write(CLAUDE, OTHER_SERVERS_JSON, mode=0o640)
        self.write(CODEX, OTHER_SERVERS_TOML)
        self.program("gemini")
        self.write(CURSOR, "")  # an empty file counts as no settings
        for client in ("claude", "codex", "gemini", "cursor"):
            with self.subTest(client=client):
                before = self.read(FILES[client]) if os.path.exists(self.path(FILES[client])) else None
                reply = self.run_action("connect", client)
                self.assertEqual(reply, {"ok": True, "restart_client": True})
                self.assertEqual(self.servers(client)["mnemora"], self.ours())
                backup = self.path(FILES[client]) + ".mnemora-backup"
                if before:
                    with open(backup, encoding="utf-8") as saved:
                        self.assertEqual(saved.read(), before)
                    self.assertEqual(stat.S_IMODE(os.stat(backup).st_mode), 0o600)
                # Connecting again changes nothing.
                self.assertEqual(self.run_action("connect", client),
                                 {"ok": True, "restart_client": False})

        claude = json.loads(self.read(CLAUDE))
        original = json.loads(OTHER_SERVERS_JSON)
        self.assertEqual(claude["mcpServers"]["files"], original["mcpServers"]["files"])
        self.assertEqual({k: v for k, v in claude.items() if k != "mcpServers"},
                         {k: v for k, v in original.items() if k != "mcpServers"})
        self.assertIn('\n    "theme"', self.read(CLAUDE), "the file's own indentation")
        self.assertEqual(stat.S_IMODE(os.stat(self.path(CLAUDE)).st_mode), 0o640)

        codex = self.read(CODEX)
        self.assertTrue(codex.startswith(OTHER_SERVERS_TOML), "the Codex text is kept as written")
        self.assertEqual(tomllib.loads(codex)["profiles"], {"fast": {"model": "mini"}})
        self.assertEqual(stat.S_IMODE(os.stat(self.path(GEMINI)).st_mode), 0o600)
        self.assertEqual(self.states(), dict.fromkeys(FILES, "connected"))
        self.assertFalse([name for name in os.listdir(os.path.dirname(self.path(CLAUDE)))
                          if name.endswith(".tmp")])

    def test_disconnect_removes_only_our_entry(self):
        self.write(CLAUDE, OTHER_SERVERS_JSON)
        self.write(CODEX, OTHER_SERVERS_TOML)
        for client in ("claude", "codex"):
            with self.subTest(client=client):
                self.assertTrue(self.run_action("connect", client)["ok"])
                self.assertEqual(self.run_action("disconnect", client),
                                 {"ok": True, "restart_client": True})
                self.assertNotIn("mnemora", self.servers(client))
                self.assertEqual(self.run_action("disconnect", client),
                                 {"ok": True, "restart_client": False})
        self.assertEqual(self.read(CODEX), OTHER_SERVERS_TOML)
        self.assertEqual(json.loads(self.read(CLAUDE)), json.loads(OTHER_SERVERS_JSON))

    def test_repair_points_our_entry_at_this_copy(self):
        elsewhere = {"command": "/opt/old/runtime/bin/python3", "timeout": 30,
                     "args": ["-I", "-B", "/opt/old/engine/mcp_connections.py", "serve"]}
        self.write(GEMINI, json.dumps({"mcpServers": {"mnemora": elsewhere, "x": {"command": "y"}}}))
        self.write(CODEX, '[mcp_servers.mnemora]\ncommand = "/opt/old/python3"\n'
                          'args = ["/opt/old/engine/mcp_connections.py", "serve"]\n\n'
                          '[mcp_servers.mnemora.env]\nA = "1"\n\n[other]\nkey = 1\n')
        for client in ("gemini", "codex"):
            with self.subTest(client=client):
                self.assertEqual(self.run_action("connect", client),
                                 {"ok": False, "error": "repair_confirmation_required"})
                self.assertEqual(self.run_action("repair", client),
                                 {"ok": True, "restart_client": True})
                self.assertEqual(self.servers(client)["mnemora"], self.ours())
        self.assertEqual(self.servers("gemini")["x"], {"command": "y"})
        self.assertEqual(tomllib.loads(self.read(CODEX))["other"], {"key": 1})
        states = self.states()
        self.assertEqual((states["gemini"], states["codex"]), ("connected", "connected"))

    def test_refusals_change_nothing(self):
        blocked = json.dumps({"mcp": {"excluded": ["mnemora"]}, "mcpServers": {}})
        allowed_others = json.dumps({"mcp": {"allowed": ["files"]}})
        elsewhere = json.dumps({"mcpServers": {"mnemora": {
            "command": "/old/python3", "args": ["/old/mcp_connections.py", "serve"]}}})
        cases = [
            # (file, text, mode, action, client, error)
            (CLAUDE, DAMAGED_JSON, 0o600, "connect", "claude", "invalid_json_config"),
            (CLAUDE, DAMAGED_JSON, 0o600, "disconnect", "claude", "invalid_json_config"),
            (CLAUDE, "[1, 2]", 0o600, "connect", "claude", "invalid_json_config"),
            (CURSOR, '{"mcpServers": ["a"]}', 0o600, "connect", "cursor", "invalid_mcp_config"),
            (CURSOR, '{"a": 1, "a": 2}', 0o600, "connect", "cursor", "unsafe_config"),
            (CURSOR, CONFLICT_JSON, 0o600, "connect", "cursor", "client_config_conflict"),
            (CURSOR, CONFLICT_JSON, 0o600, "repair", "cursor", "client_config_conflict"),
            (CURSOR, CONFLICT_JSON, 0o600, "disconnect", "cursor", "not_our_registration"),
            (CURSOR, "{}", 0o400, "connect", "cursor", "unsafe_config"),
            (CURSOR, elsewhere, 0o444, "repair", "cursor", "unsafe_config"),
            (GEMINI, blocked, 0o600, "connect", "gemini", "gemini_policy_blocked"),
            (GEMINI, allowed_others, 0o600, "connect", "gemini", "gemini_policy_blocked"),
            (CODEX, "model = \n", 0o600, "connect", "codex", "invalid_mcp_config"),
            (CODEX, "mcp_servers = { docs = { command = \"d\" } }\n", 0o600, "connect", "codex",
             "unsafe_config"),
            (CODEX, "", 0o600, "connect", "nobody", "client_not_installed"),
        ]
        for relative, text, mode, action, client, error in cases:
            with self.subTest(text=text, action=action, client=client):
                self.setUp()
                path = self.write(relative, text, mode)
                self.assertEqual(self.run_action(action, client), {"ok": False, "error": error})
                with open(path, encoding="utf-8") as handle:
                    self.assertEqual(handle.read(), text)
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), mode)
                self.assertEqual(sorted(os.listdir(os.path.dirname(path))), [os.path.basename(path)])

    def test_folders_the_script_makes_are_private_whatever_the_umask(self):
        made = (".local", ".local/share", ".local/share/pl.telvik.mnemora.beta", ".gemini")
        for umask in (0o000, 0o277):
            with self.subTest(umask=oct(umask)):
                self.setUp()
                self.program("gemini")  # installed, without a settings folder yet
                self.assertEqual(self.run_action("connect", "gemini", umask=umask),
                                 {"ok": True, "restart_client": True})
                for relative in made:
                    self.assertEqual(stat.S_IMODE(os.stat(self.path(relative)).st_mode), 0o700,
                                     relative)
                for relative in (GEMINI, ".local/share/pl.telvik.mnemora.beta/connections.lock"):
                    self.assertEqual(stat.S_IMODE(os.stat(self.path(relative)).st_mode), 0o600,
                                     relative)
        # Folders that are there already keep their modes, but for our own data folder.
        self.setUp()
        os.makedirs(self.data, mode=0o755)
        for relative in (".local", ".local/share", ".local/share/pl.telvik.mnemora.beta"):
            os.chmod(self.path(relative), 0o755)
        self.write(CURSOR, "{}")
        os.chmod(self.path(".cursor"), 0o751)
        self.assertTrue(self.run_action("connect", "cursor", umask=0)["ok"])
        modes = {relative: stat.S_IMODE(os.stat(self.path(relative)).st_mode)
                 for relative in (".local", ".local/share", ".local/share/pl.telvik.mnemora.beta",
                                  ".cursor")}
        self.assertEqual(modes, {".local": 0o755, ".local/share": 0o755,
                                 ".local/share/pl.telvik.mnemora.beta": 0o700, ".cursor": 0o751})

    def test_connect_needs_the_client_and_a_stable_location(self):
        self.assertEqual(self.run_action("connect", "cursor"),
                         {"ok": False, "error": "client_not_installed"})
        self.program("cursor")
        # Run from inside the temporary folder, as from an unpacked download.
        unstable = self.env(TMPDIR=self.temp)
        self.assertFalse(self.run_action("scan", env=unstable)["app_location_ok"])
        self.assertEqual(self.run_action("connect", "cursor", env=unstable),
                         {"ok": False, "error": "move_app_to_applications"})
        self.assertFalse(os.path.exists(self.path(CURSOR)))
        self.assertTrue(self.run_action("scan")["app_location_ok"])

    def test_a_linked_settings_file_is_edited_where_it_lives(self):
        dotfiles = os.path.join(self.temp, "dotfiles")
        os.makedirs(dotfiles)
        target = os.path.join(dotfiles, "mcp.json")
        with open(target, "w", encoding="utf-8") as out:
            out.write(OTHER_SERVERS_JSON)
        os.makedirs(self.path(".cursor"))
        os.symlink(target, self.path(CURSOR))
        self.assertTrue(self.run_action("connect", "cursor")["ok"])
        self.assertTrue(os.path.islink(self.path(CURSOR)))
        self.assertEqual(self.servers("cursor")["mnemora"], self.ours())

    def test_two_connects_at_once_keep_both_files_whole(self):
        self.write(CLAUDE, OTHER_SERVERS_JSON)
        self.write(CURSOR, OTHER_SERVERS_JSON)
        actions = [("connect", "claude"), ("connect", "claude"), ("connect", "cursor"),
                   ("connect", "cursor")] * 2
        with concurrent.futures.ThreadPoolExecutor(len(actions)) as pool:
            replies = list(pool.map(lambda action: self.run_action(*action), actions))
        self.assertTrue(all(reply["ok"] for reply in replies), replies)
        for client in ("claude", "cursor"):
            changed = [reply["restart_client"] for action, reply in zip(actions, replies)
                       if action[1] == client]
            self.assertEqual(changed.count(True), 1, "exactly one run made the change")
            servers = self.servers(client)
            self.assertEqual(sorted(servers), ["files", "mnemora"])

    def test_registration_follows_the_data_folder_and_codex_home(self):
        data_home = os.path.join(self.temp, "data")
        codex_home = os.path.join(self.temp, "codex")
        os.makedirs(codex_home)
        env = self.env(XDG_DATA_HOME=data_home, CODEX_HOME=codex_home)
        self.assertEqual(self.run_action("connect", "codex", env=env)["ok"], True)
        with open(os.path.join(codex_home, "config.toml"), "rb") as handle:
            entry = tomllib.load(handle)["mcp_servers"]["mnemora"]
        self.assertEqual(entry, dict(self.ours(), env={"XDG_DATA_HOME": data_home}))
        self.assertEqual(self.states(env)["codex"], "connected")
        self.assertEqual(self.states(self.env(CODEX_HOME=codex_home))["codex"], "needs_repair")
        self.assertFalse(os.path.exists(self.path(CODEX)))


class TestAndDiagnosis(ConnectionsCase):
    def add_archive(self):
        db = self.archive()
        db.execute("INSERT INTO conversations(id, provider, title) VALUES ('c1', 'chatgpt', 'One')")
        db.execute("INSERT INTO conversations(id, provider, title) VALUES ('mn:claude:2', 'claude', 'Two')")
        for index, (conversation, node) in enumerate([("c1", "a"), ("c1", "b"), ("mn:claude:2", "c")]):
            db.execute("INSERT INTO nodes(conversation_id, id, role, source_index, raw_json) "
                       "VALUES (?, ?, 'user', ?, ?)", (conversation, node, index, message_record("user", "hi")))
        db.commit()
        db.close()

    def test_test_reports_the_counts_the_server_returns(self):
        self.assertEqual(self.run_action("test"), {"ok": True, "conversations": 0, "nodes": 0})
        self.add_archive()
        self.assertEqual(self.run_action("test"), {"ok": True, "conversations": 2, "nodes": 3})

    def test_test_without_a_working_server_fails(self):
        os.unlink(self.install.python)
        os.symlink("/nonexistent/python3", self.install.python)
        reply = self.run_action("test", python=PYTHON)
        self.assertEqual(reply, {"ok": False, "error": "bridge_not_responding"})

    def test_diagnosis_holds_states_and_counts_only(self):
        self.add_archive()
        self.write(CLAUDE, DAMAGED_JSON)
        self.write(GEMINI, CONFLICT_JSON)
        self.program("cursor")
        with open(os.path.join(self.install.root, "runtime", "build-info.txt"), "w") as out:
            out.write("1.2\x1b[31m (7)\u202e\n" + "x" * 500)
        reply = self.run_action("diagnose")
        self.assertTrue(reply["ok"])
        report = reply["diagnostics"]
        self.assertEqual(report["schema"], 1)
        self.assertTrue(report["read_only"])
        self.assertLessEqual(len(report["app_build"]), 64)
        self.assertTrue(report["app_build"].startswith("1.2[31m (7)"))
        self.assertFalse(any(ord(ch) < 32 or ch == "\u202e" for ch in report["app_build"]))
        self.assertEqual((report["conversations"], report["nodes"]), (2, 3))
        self.assertEqual([(c["id"], c["state"], c["detail"]) for c in report["checks"]], [
            ("app_location", "pass", "applications_folder"),
            ("bundled_runtime", "pass", "bridge_files_present"),
            ("local_mcp", "pass", "readonly_status_verified"),
            ("client_codex", "info", "not_installed"),
            ("client_claude", "warn", "invalid_json_config"),
            ("client_gemini", "warn", "configuration_conflict"),
            ("client_cursor", "info", "ready_to_connect"),
            ("client_chatgpt_tunnel", "info", "tunnel_setup_needed"),
        ])
        text = json.dumps(reply)
        self.assertNotIn(self.home, text)
        self.assertNotIn(self.install.root, text)
        self.assertFalse(os.path.exists(self.path(CLAUDE) + ".mnemora-backup"))

    def test_replies_of_the_other_actions(self):
        scan = self.run_action("scan")
        self.assertEqual(set(scan), {"ok", "app_location_ok", "clients", "tunnel"})
        self.assertEqual(scan["tunnel"]["state"], "tunnel_setup_needed")
        self.assertEqual(set(scan["tunnel"]), {
            "state", "configured", "client_installed", "autostart_installed", "autostart_active",
            "local_ready", "target_matches_current_app", "chatgpt_tool_call_verified"})
        self.assertEqual(self.run_action("tunnel_status")["tunnel"], scan["tunnel"])
        for arguments in ([], ["bogus"], ["connect"], ["scan", "extra"], ["tunnel_prepare", "extra"],
                          ["tunnel_upgrade", "now"]):
            with self.subTest(arguments=arguments):
                self.assertEqual(self.run_action(*arguments),
                                 {"ok": False, "error": "unsupported_action"})
