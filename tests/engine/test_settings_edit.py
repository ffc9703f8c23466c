"""A client's settings file is edited, never rewritten: only our member
changes, a connect and a disconnect give back the very bytes the user had,
the user's first original is kept, and a change made during an edit is never
overwritten."""

import json
import os
import stat
import sys

from connections_fixtures import ENGINE_DIR, ConnectionsCase

sys.path.insert(0, ENGINE_DIR)

from mnemora_connections import configfile, jsonedit  # noqa: E402

CLAUDE = ".config/Claude/claude_desktop_config.json"
GEMINI = ".gemini/settings.json"
CURSOR = ".cursor/mcp.json"

# Files as people and programs write them; each must come back byte for byte.
ROUND_TRIPS = [
    ("indented", b'{\n    "theme": "dark",\n    "mcpServers": {\n        "files": {\n'
                 b'            "command": "npx",\n            "args": ["-y", "@x/files"]\n'
                 b'        }\n    },\n    "zeta": [1, 2.5, {"x": null}]\n}\n'),
    ("compact", b'{"a":1,"mcpServers":{"x":{"command":"y"}},"b":[true,false,null]}'),
    ("one line", b'{"theme": "light", "editor": {"tabs": 4}}\n'),
    ("odd numbers", b'{"big": 1e5, "ratio": 1.10, "zero": -0, "neg": -0.0e-0, "huge": 1E+999,\n'
                    b' "long": 123456789012345678901234567890}'),
    ("escapes", b'{"name": "caf\\u00e9 \\"x\\" \\\\ \\/ \\b\\f\\n\\r\\t", "emoji": "\\ud83d\\ude00",'
                b' "lone": "\\ud800", "raw": "za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87"}'),
    ("no final newline", b'{\n  "a": 1,\n  "mcpServers": {\n    "x": {"command": "y"}\n  }\n}'),
    ("tabs", b'{\n\t"a": {\n\t\t"b": 1\n\t},\n\t"mcpServers": {\n\t\t"x": {\n\t\t\t"command": "y"\n'
             b'\t\t}\n\t}\n}\n'),
    ("CRLF", b'{\r\n  "a": 1,\r\n  "mcpServers": {\r\n    "x": {"command": "y"}\r\n  }\r\n}\r\n'),
    ("empty object", b'{}\n'),
    ("empty servers on one line", b'{"mcpServers": {}, "z": 0}'),
    ("white space around", b'  \n {"a" : 1 , "b":2}  \n\n'),
]
GEMINI_COMMENTED = (
    b"// Gemini CLI settings, by hand\n"
    b"{\n"
    b"  /* look and feel */\n"
    b'  "theme": "Default", // the default theme\n'
    b'  "url": "https://example.com/a//b", /* not a comment: inside a string */\n'
    b'  "mcpServers": {\n'
    b'    // documents\n'
    b'    "files": {"command": "npx", "args": ["files"]} // keep me\n'
    b"  }\n"
    b"}\n"
    b"// the end\n")


class SettingsEdit(ConnectionsCase):
    def ours(self):
        command, args = self.install.command
        return {"command": command, "args": args}

    def write_bytes(self, relative, data, mode=0o600):
        path = self.path(relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)
        os.chmod(path, mode)
        return path

    def read_bytes(self, relative):
        with open(self.path(relative), "rb") as handle:
            return handle.read()

    def test_connect_then_disconnect_gives_back_the_same_bytes(self):
        for client, relative in (("claude", CLAUDE), ("cursor", CURSOR), ("gemini", GEMINI)):
            for name, data in ROUND_TRIPS:
                with self.subTest(client=client, file=name):
                    self.setUp()
                    self.write_bytes(relative, data)
                    self.program("cursor")
                    self.program("gemini")
                    reply = self.run_action("connect", client)
                    self.assertEqual(reply, {"ok": True, "restart_client": True})
                    connected = self.read_bytes(relative)
                    document = json.loads(connected)  # what a strict reader makes of it
                    self.assertEqual(document["mcpServers"]["mnemora"], self.ours())
                    original = json.loads(data)
                    self.assertEqual({k: v for k, v in document.items() if k != "mcpServers"},
                                     {k: v for k, v in original.items() if k != "mcpServers"})
                    self.assertEqual({k: v for k, v in document["mcpServers"].items()
                                      if k != "mnemora"}, original.get("mcpServers", {}))
                    # Only bytes were added: what was there is still there, in order.
                    self.assertTrue(_in_order(data, connected), connected)
                    reply = self.run_action("disconnect", client)
                    self.assertEqual(reply, {"ok": True, "restart_client": True})
                    self.assertEqual(self.read_bytes(relative), data)

    def test_the_inserted_member_follows_the_files_indentation(self):
        cases = [
            (b'{\n    "a": 1\n}\n', b'    "mcpServers": {\n        "mnemora": {\n'
                                   b'            "command": '),
            (b'{\n\t"mcpServers": {\n\t\t"x": {}\n\t}\n}\n', b'\t\t"x": {},\n\t\t"mnemora": {\n\t\t\t"command": '),
            (b'{"a":1}', b'{"a":1,"mcpServers":{"mnemora":{"command":'),
            (b'{"a": 1}', b'{"a": 1, "mcpServers": {"mnemora": {"command": '),
            (b'{\r\n  "a": 1\r\n}\r\n', b'  "a": 1,\r\n  "mcpServers": {\r\n    "mnemora": {\r\n'),
        ]
        for data, expected in cases:
            with self.subTest(data=data):
                self.setUp()
                self.write_bytes(CLAUDE, data)
                self.assertTrue(self.run_action("connect", "claude")["ok"])
                self.assertIn(expected, self.read_bytes(CLAUDE))

    def test_a_commented_gemini_file_is_connected_and_disconnected_with_its_comments(self):
        self.write_bytes(GEMINI, GEMINI_COMMENTED)
        scan = {client["id"]: client["state"] for client in self.run_action("scan")["clients"]}
        self.assertEqual(scan["gemini"], "available")
        self.assertEqual(self.run_action("connect", "gemini"), {"ok": True, "restart_client": True})
        connected = self.read_bytes(GEMINI)
        self.assertTrue(_in_order(GEMINI_COMMENTED, connected), connected)
        self.assertIn(b'"files": {"command": "npx", "args": ["files"]}, // keep me\n'
                      b'    "mnemora": {\n', connected)
        document = jsonedit.parse(connected, comments=True).value
        self.assertEqual(document["mcpServers"]["mnemora"], self.ours())
        self.assertEqual(document["url"], "https://example.com/a//b")
        scan = {client["id"]: client["state"] for client in self.run_action("scan")["clients"]}
        self.assertEqual(scan["gemini"], "connected")
        checks = {check["id"]: check for check in self.run_action("diagnose")["diagnostics"]["checks"]}
        self.assertEqual(checks["client_gemini"]["detail"], "connected")
        self.assertEqual(self.run_action("disconnect", "gemini"), {"ok": True, "restart_client": True})
        self.assertEqual(self.read_bytes(GEMINI), GEMINI_COMMENTED)

    def test_each_client_reads_what_its_own_reader_reads(self):
        commented = b'{\n  // servers\n  "mcpServers": {}\n}\n'
        cases = [
            # (file, bytes, error or None): Gemini CLI takes comments but no
            # trailing comma and no byte order mark; the others strict JSON.
            (GEMINI, commented, None),
            (GEMINI, b'{"mcpServers": {},}', "invalid_json_config"),
            (GEMINI, b'{"a": [1, 2,]}', "invalid_json_config"),
            (GEMINI, b'\xef\xbb\xbf{"a": 1}', "invalid_json_config"),
            (GEMINI, b'{"a": 1 /* never closed }', "invalid_json_config"),
            (CLAUDE, commented, "invalid_json_config"),
            (CURSOR, commented, "invalid_json_config"),
            (CLAUDE, b'\xef\xbb\xbf{"a": 1}', None),
            (CLAUDE, b'{"a": "tab\tinside"}', "invalid_json_config"),
            (CLAUDE, b'{"a": 01}', "invalid_json_config"),
            (CLAUDE, b'{"a": NaN}', "invalid_json_config"),
            (CLAUDE, b'{"a": "\\x"}', "invalid_json_config"),
            (CLAUDE, b'{"a": 1} {"b": 2}', "invalid_json_config"),
            (CLAUDE, b'{"a": "\xff"}', "invalid_json_config"),
            (CLAUDE, b'{"a": {"b": 1, "b": 2}}', "unsafe_config"),
            (CLAUDE, b'{"a": ' + b"[" * 600 + b"]" * 600 + b"}", "unsafe_config"),
        ]
        for relative, data, error in cases:
            with self.subTest(file=relative, data=data[:40]):
                self.setUp()
                self.program("cursor")
                self.program("gemini")
                path = self.write_bytes(relative, data)
                client = {GEMINI: "gemini", CLAUDE: "claude", CURSOR: "cursor"}[relative]
                reply = self.run_action("connect", client)
                if error is None:
                    self.assertEqual(reply, {"ok": True, "restart_client": True})
                    self.assertEqual(self.run_action("disconnect", client)["ok"], True)
                    self.assertEqual(self.read_bytes(relative), data)
                    continue
                self.assertEqual(reply, {"ok": False, "error": error})
                self.assertEqual(self.read_bytes(relative), data)
                self.assertEqual(os.listdir(os.path.dirname(path)), [os.path.basename(path)])
                checks = {check["id"]: check
                          for check in self.run_action("diagnose")["diagnostics"]["checks"]}
                self.assertEqual(checks["client_" + client]["detail"], error)

    def test_repair_replaces_only_our_value(self):
        elsewhere = (b'{\n  "mcpServers": {\n    "mnemora": {"command": "/opt/old/python3",'
                     b' "args": ["/opt/old/engine/mcp_connections.py", "serve"]}, // ours, once\n'
                     b'    "x": {"command": "y"}\n  },\n  "n": 1.10\n}\n')
        self.write_bytes(GEMINI, elsewhere)
        self.assertEqual(self.run_action("repair", "gemini"), {"ok": True, "restart_client": True})
        repaired = self.read_bytes(GEMINI)
        head, tail = elsewhere.split(b'{"command": "/opt/old/python3"')
        self.assertTrue(repaired.startswith(head))
        self.assertTrue(repaired.endswith(b', // ours, once\n    "x": {"command": "y"}\n  },\n'
                                          b'  "n": 1.10\n}\n'), repaired)
        self.assertEqual(jsonedit.parse(repaired, comments=True).value["mcpServers"]["mnemora"],
                         self.ours())

    def test_the_first_original_is_kept_through_every_later_edit(self):
        original = b'{"theme": "dark", "mcpServers": {"files": {"command": "npx"}}}'
        self.write_bytes(CLAUDE, original, mode=0o640)
        backup = self.path(CLAUDE) + ".mnemora-backup"
        first = self.path(CLAUDE) + ".mnemora-original"
        elsewhere = self.env(XDG_DATA_HOME=os.path.join(self.temp, "data"))

        self.assertTrue(self.run_action("connect", "claude")["ok"])
        connected = self.read_bytes(CLAUDE)
        self.assertEqual(self.run_action("repair", "claude", env=elsewhere)["ok"], True)
        repaired = self.read_bytes(CLAUDE)
        self.assertNotEqual(repaired, connected)
        self.assertEqual(self.run_action("disconnect", "claude", env=elsewhere)["ok"], True)

        for path, expected in ((first, original), (backup, repaired)):
            with open(path, "rb") as handle:
                self.assertEqual(handle.read(), expected, path)
            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        self.assertEqual(self.read_bytes(CLAUDE), original)
        self.assertEqual(stat.S_IMODE(os.stat(self.path(CLAUDE)).st_mode), 0o640)

    def test_a_file_created_by_connect_has_no_original_to_keep(self):
        self.program("gemini")
        self.assertTrue(self.run_action("connect", "gemini")["ok"])
        self.assertEqual(json.loads(self.read_bytes(GEMINI)), {"mcpServers": {"mnemora": self.ours()}})
        self.assertEqual(os.listdir(self.path(".gemini")), ["settings.json"])
        self.assertTrue(self.run_action("disconnect", "gemini")["ok"])
        self.assertEqual(sorted(os.listdir(self.path(".gemini"))),
                         ["settings.json", "settings.json.mnemora-backup",
                          "settings.json.mnemora-original"])


class ConcurrentChange(ConnectionsCase):
    """The check just before the rename, on the real module: a change that
    keeps the file's size and modification time is a change all the same."""

    def setUp(self):
        super().setUp()
        self.file = os.path.join(self.home, "settings.json")
        with open(self.file, "wb") as out:
            out.write(b'{"a": 1}')

    def change_in_place(self, data):
        before = os.stat(self.file)
        with open(self.file, "r+b") as out:
            out.write(data)
        os.utime(self.file, ns=(before.st_atime_ns, before.st_mtime_ns))
        after = os.stat(self.file)
        self.assertEqual((after.st_ino, after.st_size, after.st_mtime_ns),
                         (before.st_ino, before.st_size, before.st_mtime_ns))

    def test_a_same_size_same_time_change_stops_the_edit(self):
        snapshot = configfile.Snapshot(self.file)
        self.change_in_place(b'{"a": 2}')
        with self.assertRaises(configfile.ConfigError) as refused:
            configfile.replace(snapshot, b'{"a": 1, "b": 2}')
        self.assertEqual(refused.exception.code, "unsafe_config")
        with open(self.file, "rb") as handle:
            self.assertEqual(handle.read(), b'{"a": 2}', "the other change stays")
        self.assertFalse([name for name in os.listdir(self.home) if name.endswith(".tmp")])

    def test_an_unchanged_file_is_replaced(self):
        snapshot = configfile.Snapshot(self.file)
        self.change_in_place(b'{"a": 1}')  # the same bytes written again
        configfile.replace(snapshot, b'{"a": 1, "b": 2}')
        with open(self.file, "rb") as handle:
            self.assertEqual(handle.read(), b'{"a": 1, "b": 2}')

    def test_a_file_that_appeared_or_was_replaced_stops_the_edit(self):
        missing = os.path.join(self.home, "new.json")
        snapshot = configfile.Snapshot(missing)
        with open(missing, "wb") as out:
            out.write(b"{}")
        with self.assertRaises(configfile.ConfigError):
            configfile.replace(snapshot, b'{"mine": 1}')
        snapshot = configfile.Snapshot(self.file)
        os.rename(self.file, self.file + ".old")
        with open(self.file, "wb") as out:
            out.write(b'{"a": 1}')  # same bytes, another file
        with self.assertRaises(configfile.ConfigError):
            configfile.replace(snapshot, b'{"mine": 1}')


def _in_order(old, new):
    """Every byte of old appears in new, in the same order."""
    position = 0
    for byte in old:
        position = new.find(bytes([byte]), position)
        if position < 0:
            return False
        position += 1
    return True
