"""The read-only MCP server ("serve") as a real child process over standard I/O."""

import hashlib
import json
import os
import shutil
import subprocess
import sys

from connections_fixtures import ENGINE_DIR, ConnectionsCase, Installation, cleanup_decisions, message_record

VERSIONS = ["2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05", "2024-10-07"]
TOOLS = ["archive_status", "get_sync_status", "list_conversations", "search_conversations",
         "read_conversation", "read_memory_notes"]


class Server:
    def __init__(self, case):
        command, args = case.install.command
        self.process = subprocess.Popen([command] + args, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        env=case.env())
        case.addCleanup(self.close)
        self.next_id = 0

    def send_raw(self, data):
        self.process.stdin.write(data)
        self.process.stdin.flush()

    def send(self, message):
        self.send_raw(json.dumps(message).encode("utf-8") + b"\n")

    def receive(self):
        line = self.process.stdout.readline()
        assert line.endswith(b"\n"), line
        return json.loads(line)

    def request(self, method, params=None, reply=True):
        self.next_id += 1
        message = {"jsonrpc": "2.0", "id": self.next_id, "method": method}
        if params is not None:
            message["params"] = params
        self.send(message)
        answer = self.receive()
        assert answer["id"] == self.next_id, answer
        return answer

    def initialize(self, version=VERSIONS[0]):
        answer = self.request("initialize", {"protocolVersion": version, "capabilities": {},
                                             "clientInfo": {"name": "test", "version": "1"}})
        self.send({"jsonrpc": "2.0", "method": "notifications/initialized"})
        return answer

    def call(self, name, arguments=None):
        params = {"name": name}
        if arguments is not None:
            params["arguments"] = arguments
        return self.request("tools/call", params)["result"]

    def data(self, name, arguments=None):
        result = self.call(name, arguments)
        assert not result.get("isError"), result
        structured = result["structuredContent"]
        assert json.loads(result["content"][0]["text"]) == structured
        return structured

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            self.process.wait(timeout=10)
        self.process.stdout.close()


class ServerCase(ConnectionsCase):
    def add_conversation(self, db, conversation_id, provider, title, updated, messages):
        """messages: (node id, parent, role, record) in archive order."""
        db.execute("INSERT INTO conversations(id, provider, title, create_time, update_time) "
                   "VALUES (?, ?, ?, ?, ?)", (conversation_id, provider, title, updated - 100, updated))
        for index, (node_id, parent, role, record) in enumerate(messages):
            db.execute("INSERT INTO nodes(conversation_id, id, parent, role, create_time, source_index, "
                       "raw_json) VALUES (?, ?, ?, ?, ?, ?, ?)",
                       (conversation_id, node_id, parent, role, updated - 100 + index, index, record))

    def build(self):
        db = self.archive()
        self.add_conversation(db, "chat-1", "chatgpt", "Zażółć gęślą jaźń", 1_700_000_300, [
            ("root", None, None, json.dumps({"id": "root"})),
            ("ctx", "root", "system", message_record("system", hidden=True)),
            ("u1", "ctx", "user", message_record("user", parts=["Jak zrobić café au lait?"])),
            ("a1", "u1", "assistant", message_record("assistant", parts=["Pierwsza odpowiedź"])),
            ("a2", "u1", "assistant", message_record("assistant", parts=["Druga wersja"])),
            ("u2", "a1", "user", message_record("user", text="Dzięki, a STRASSE?")),
        ])
        self.add_conversation(db, "mn:claude:2", "claude", None, 1_700_000_200, [
            ("m1", None, "user", message_record("user", parts=["secret word: quokkaberry"])),
            ("m2", "m1", "assistant", message_record("assistant", parts=[{"type": "text", "text": "Noted"}])),
        ])
        self.add_conversation(db, "mn:gemini:3", "gemini", "Ogród", 1_700_000_100, [
            ("g1", None, "user", message_record("user", text="Kiedy sadzić pomidory?")),
        ])
        db.commit()
        db.close()
        self.archive_path = os.path.join(self.data, "managed_messages.sqlite")


class Protocol(ServerCase):
    def test_initialize_negotiates_the_revision(self):
        for requested, expected in [(v, v) for v in VERSIONS] + [("2099-01-01", VERSIONS[0]),
                                                                 ("1.0", VERSIONS[0])]:
            with self.subTest(requested=requested):
                server = Server(self)
                result = server.initialize(requested)["result"]
                self.assertEqual(result["protocolVersion"], expected)
                self.assertEqual(result["capabilities"], {"tools": {"listChanged": False}})
                self.assertEqual(result["serverInfo"]["name"], "mnemora")
                self.assertEqual(result["serverInfo"]["version"], "9.8.7 (65)")
                self.assertEqual("title" in result["serverInfo"], expected >= "2025-06-18")
                tools = server.request("tools/list")["result"]["tools"]
                self.assertEqual([tool["name"] for tool in tools], TOOLS)
                for tool in tools:
                    self.assertEqual(tool["inputSchema"]["type"], "object")
                    self.assertEqual("annotations" in tool, expected >= "2025-03-26")
                    if "annotations" in tool:
                        self.assertTrue(tool["annotations"]["readOnlyHint"])
                    self.assertEqual("title" in tool, expected >= "2025-06-18")
                result = server.call("archive_status")
                self.assertEqual("structuredContent" in result, expected >= "2025-06-18")
                self.assertEqual(json.loads(result["content"][0]["text"])["conversations"], 0)

    def test_errors_carry_the_standard_codes(self):
        server = Server(self)
        self.assertEqual(server.request("ping")["result"], {})
        self.assertEqual(server.request("tools/list")["error"]["code"], -32600, "before initialize")
        self.assertEqual(server.request("initialize", {"capabilities": {}})["error"]["code"], -32602)
        server.initialize()
        self.assertEqual(server.request("initialize", {"protocolVersion": VERSIONS[0]})["error"]["code"],
                         -32600)
        cases = [
            (b'{"jsonrpc":"2.0","id":7,"method":"resources/list"}', 7, -32601),
            (b'{"jsonrpc":"2.0","id":"s","method":"tools/call","params":[1]}', "s", -32602),
            (b'{"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"nope"}}', 8, -32602),
            (b'{"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":5}}', 9, -32602),
            (b'{"jsonrpc":"2.0","id":10,"method":"tools/call",'
             b'"params":{"name":"archive_status","arguments":[]}}', 10, -32602),
            (b'{"id":11,"method":"ping"}', 11, -32600),
            (b'{"jsonrpc":"2.0","id":true,"method":"ping"}', None, -32600),
            (b'{"jsonrpc":"2.0","id":1,', None, -32700),
            (b'\xff\xfe', None, -32700),
            (b'[{"jsonrpc":"2.0","id":12,"method":"ping"}]', None, -32600),
            (b'[]', None, -32600),
            (b'42', None, -32600),
        ]
        for line, message_id, code in cases:
            with self.subTest(line=line):
                server.send_raw(line + b"\n")
                answer = server.receive()
                self.assertEqual(answer["jsonrpc"], "2.0")
                self.assertEqual(answer["id"], message_id)
                self.assertEqual(answer["error"]["code"], code)
        # Notifications and responses get no answer; the next request proves it.
        server.send_raw(b'{"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}}\n')
        server.send_raw(b'{"jsonrpc":"2.0","method":"no/such/notification"}\n')
        server.send_raw(b'{"jsonrpc":"2.0","id":99,"result":{}}\n\n')
        self.assertEqual(server.request("ping")["result"], {})
        server.process.stdin.close()
        self.assertEqual(server.process.wait(timeout=10), 0)
        self.assertEqual(server.process.stdout.read(), b"", "nothing but replies")

    def test_compiled_scripts_give_way_to_an_edited_source(self):
        """The build leaves the scripts compiled beside them. An edit that keeps
        a script's size and modification time must still count: the compiled
        file records a hash of its source, not its time."""
        compiled = os.path.join(ENGINE_DIR, "mnemora_connections", "__pycache__",
                                "server.%s.pyc" % sys.implementation.cache_tag)
        if not os.path.exists(compiled):
            self.skipTest("the scripts are not compiled (the build compiles them)")
        engine = os.path.join(self.temp, "engine")
        shutil.copytree(ENGINE_DIR, engine)  # sources and compiled files, times kept
        source = os.path.join(engine, "mnemora_connections", "server.py")
        with open(source, "rb") as handle:
            text = handle.read()
        before = os.stat(source)
        edited = text.replace(b'"Read-only access to', b'"READ-ONLY ACCESS to', 1)
        self.assertEqual(len(edited), len(text))
        with open(source, "r+b") as out:
            out.write(edited)
        os.utime(source, ns=(before.st_atime_ns, before.st_mtime_ns))
        self.install = Installation(os.path.join(self.temp, "edited"), engine)
        answer = Server(self).initialize()["result"]
        self.assertTrue(answer["instructions"].startswith("READ-ONLY ACCESS to"), answer["instructions"])

    def test_batches_only_in_the_revision_that_has_them(self):
        server = Server(self)
        server.initialize("2025-03-26")
        server.send_raw(b'[{"jsonrpc":"2.0","id":1,"method":"ping"},'
                        b'{"jsonrpc":"2.0","method":"notifications/x"},'
                        b'{"jsonrpc":"2.0","id":2,"method":"bogus"}]\n')
        answers = server.receive()
        self.assertEqual([a["id"] for a in answers], [1, 2])
        self.assertEqual(answers[0]["result"], {})
        self.assertEqual(answers[1]["error"]["code"], -32601)

    def test_bad_arguments_are_tool_errors(self):
        self.build()
        server = Server(self)
        server.initialize()
        cases = [
            ("list_conversations", {"limit": 0}),
            ("list_conversations", {"limit": 101}),
            ("list_conversations", {"offset": -1}),
            ("list_conversations", {"limit": "5"}),
            ("list_conversations", {"limit": True}),
            ("list_conversations", {"provider": "bard"}),
            ("list_conversations", {"colour": "red"}),
            ("search_conversations", {}),
            ("search_conversations", {"query": ""}),
            ("search_conversations", {"query": "   "}),
            ("search_conversations", {"query": 5}),
            ("search_conversations", {"query": "a" * 101}),
            ("search_conversations", {"query": "e\u0301" * 101}),
            ("read_conversation", {"conversation_id": "missing"}),
            ("read_conversation", {}),
            ("read_conversation", {"conversation_id": "chat-1", "limit": 201}),
        ]
        for name, arguments in cases:
            with self.subTest(name=name, arguments=arguments):
                result = server.call(name, arguments)
                self.assertIs(result["isError"], True)
                self.assertTrue(result["content"][0]["text"])
        # Numbers and texts at the edges are argument errors that name what is
        # allowed, never internal errors; each is sent as a client would write it.
        edges = [
            (b'"list_conversations","arguments":{"offset":9223372036854775808}',
             "offset must be an integer from 0 to 1000000000."),
            (b'"list_conversations","arguments":{"offset":-1}',
             "offset must be an integer from 0 to 1000000000."),
            (b'"list_conversations","arguments":{"limit":1e999}', "limit must be an integer from 1 to 100."),
            (b'"list_conversations","arguments":{"limit":NaN}', "limit must be an integer from 1 to 100."),
            (b'"list_conversations","arguments":{"limit":-1e999}', "limit must be an integer from 1 to 100."),
            (b'"list_conversations","arguments":{"limit":2.5}', "limit must be an integer from 1 to 100."),
            (b'"read_conversation","arguments":{"conversation_id":"chat-1","offset":1e300}',
             "offset must be an integer from 0 to 1000000000."),
            (b'"search_conversations","arguments":{"query":"\\ud800"}', "query must be Unicode text"),
            (b'"search_conversations","arguments":{"query":"ab\\udfffc"}', "query must be Unicode text"),
            (b'"read_conversation","arguments":{"conversation_id":"\\ud83d"}',
             "conversation_id must be Unicode text"),
            (b'"read_memory_notes","arguments":{"query":"\\udc00"}', "query must be Unicode text"),
        ]
        for params, text in edges:
            with self.subTest(params=params):
                server.send_raw(b'{"jsonrpc":"2.0","id":"edge","method":"tools/call","params":{"name":'
                                + params + b"}}\n")
                answer = server.receive()
                self.assertNotIn("error", answer)
                self.assertIs(answer["result"]["isError"], True)
                self.assertTrue(answer["result"]["content"][0]["text"].startswith(text),
                                answer["result"]["content"][0]["text"])
        self.assertEqual(server.data("list_conversations", {"limit": 2.0, "offset": 1e9})["offset"],
                         1_000_000_000)
        # A query of 100 user-perceived characters is within the limit, whatever
        # its code points.
        found = server.data("search_conversations", {"query": "e\u0301" * 100})
        self.assertEqual(found["total"], 0)


class Tools(ServerCase):
    def setUp(self):
        super().setUp()
        self.build()
        self.server = Server(self)
        self.server.initialize()

    def test_status_list_and_paging(self):
        status = self.server.data("archive_status")
        self.assertEqual(status["conversations"], 3)
        self.assertEqual(status["nodes"], 9)
        self.assertEqual(status["providers"], {"chatgpt": 1, "claude": 1, "gemini": 1})
        self.assertEqual(self.server.data("get_sync_status"), {"conversations": 3, "nodes": 9})
        listed = self.server.data("list_conversations", {"limit": 2})
        self.assertEqual([c["id"] for c in listed["conversations"]], ["chat-1", "mn:claude:2"])
        self.assertEqual((listed["total"], listed["next_offset"]), (3, 2))
        first = listed["conversations"][0]
        self.assertEqual(first["title"], "Zażółć gęślą jaźń")
        self.assertEqual(first["updated_at"], "2023-11-14T22:18:20Z")
        self.assertIsNone(listed["conversations"][1]["title"])
        rest = self.server.data("list_conversations", {"limit": 2, "offset": 2})
        self.assertEqual([c["id"] for c in rest["conversations"]], ["mn:gemini:3"])
        self.assertNotIn("next_offset", rest)
        claude = self.server.data("list_conversations", {"provider": "claude"})
        self.assertEqual([c["id"] for c in claude["conversations"]], ["mn:claude:2"])

    def test_search_follows_the_programs_matching_rules(self):
        cases = [
            ("zażółć", ["chat-1"], ["title"]),             # caseless title
            ("ZAŻÓŁĆ GĘŚLĄ", ["chat-1"], ["title"]),
            ("zazolc", [], None),                           # diacritics count
            ("cafe\u0301", ["chat-1"], ["messages"]),        # decomposed query, composed text
            ("QUOKKABERRY", ["mn:claude:2"], ["messages"]),
            ("noted", ["mn:claude:2"], ["messages"]),       # a part given as an object
            ("druga wersja", ["chat-1"], ["messages"]),     # other variants are searched too
            ("strasse", ["chat-1"], ["messages"]),          # a content's own text
            ("straße", [], None),                           # simple case folding only
            ("user_editable", [], None),                    # hidden context is never searched
            ("pomidory", ["mn:gemini:3"], ["messages"]),
        ]
        for query, ids, matched in cases:
            with self.subTest(query=query):
                found = self.server.data("search_conversations", {"query": query})
                self.assertEqual([c["id"] for c in found["conversations"]], ids)
                self.assertEqual(found["total"], len(ids))
                if matched:
                    self.assertEqual(found["conversations"][0]["matched_in"], matched)
        hit = self.server.data("search_conversations", {"query": "quokka"})["conversations"][0]
        self.assertEqual(hit["excerpt"], "secret word: quokkaberry")
        self.assertEqual(self.server.data("search_conversations",
                                          {"query": "a", "provider": "gemini"})["total"], 1)

    def test_read_follows_the_default_branch(self):
        read = self.server.data("read_conversation", {"conversation_id": "chat-1"})
        self.assertEqual([(m["role"], m["text"]) for m in read["messages"]], [
            ("user", "Jak zrobić café au lait?"),
            ("assistant", "Pierwsza odpowiedź"),
            ("user", "Dzięki, a STRASSE?"),
        ])
        self.assertEqual(read["total_messages"], 3)
        self.assertEqual(read["messages"][0]["created_at"], "2023-11-14T22:16:42Z")
        page = self.server.data("read_conversation", {"conversation_id": "chat-1", "offset": 1, "limit": 1})
        self.assertEqual([m["index"] for m in page["messages"]], [1])
        self.assertEqual(page["next_offset"], 2)
        self.assertIn("offset 2", page["note"])

    def test_memory_notes(self):
        db = __import__("sqlite3").connect(os.path.join(self.data, "claude-memory.sqlite"))
        with open(os.path.join(os.path.dirname(self.install.script), "claude_memory.sql")) as schema:
            db.executescript(schema.read())
        db.executemany("INSERT INTO memory_notes(id, title, description, content) VALUES (?, ?, ?, ?)",
                       [("n1", "Beta", "b", "Lubi KAWĘ"), ("n2", "alfa", "a", "x" * 25_000)])
        db.commit()
        db.close()
        notes = self.server.data("read_memory_notes")
        self.assertEqual([n["id"] for n in notes["notes"]], ["n2", "n1"])
        self.assertTrue(notes["notes"][0]["truncated"])
        self.assertEqual(len(notes["notes"][0]["content"]), 20_001)
        self.assertIn("cut", notes["note"])
        self.assertEqual([n["id"] for n in self.server.data("read_memory_notes",
                                                            {"query": "kawę"})["notes"]], ["n1"])
        self.assertEqual(self.server.data("archive_status")["memory_notes"], 2)

    def test_the_archive_is_only_read(self):
        with open(self.archive_path, "rb") as handle:
            before = hashlib.sha256(handle.read()).hexdigest()
        for name, arguments in [("archive_status", {}), ("list_conversations", {}),
                                ("search_conversations", {"query": "a"}),
                                ("read_conversation", {"conversation_id": "chat-1"})]:
            self.server.data(name, arguments)
        with open(self.archive_path, "rb") as handle:
            self.assertEqual(hashlib.sha256(handle.read()).hexdigest(), before)
        self.assertEqual(sorted(os.listdir(self.data)), ["managed_messages.sqlite"])


class HiddenAndTrashed(ServerCase):
    """What the user hid or trashed in the program, tool by tool, through the
    server a client starts: the newest conversations are put away, so any tool
    that forgot the rule would show them first. The broad search matches more
    than 2,000 conversations, the narrow one fewer."""

    VISIBLE = 2100

    def setUp(self):
        super().setUp()
        db = self.archive()
        conversations, nodes = [], []
        providers = ("chatgpt", "claude", "gemini")
        for index in range(self.VISIBLE):
            conversation_id = "v%04d" % index
            text = "a note about a quokka, number %d" % index + (" and a wombat" if index % 10 == 0 else "")
            conversations.append((conversation_id, providers[index % 3], "Visible %d" % index,
                                  1_600_000_000 + index))
            nodes += [(conversation_id, conversation_id + "/1", None, "user", 0,
                       message_record("user", parts=[text])),
                      (conversation_id, conversation_id + "/2", conversation_id + "/1", "assistant", 1,
                       message_record("assistant", parts=["answer %d" % index]))]
        self.put_away = {}
        for state, prefix in (("hidden", "h"), ("trash", "t")):
            for index in range(30):
                conversation_id = "%s%02d" % (prefix, index)
                self.put_away[conversation_id] = state
                # Half match in their titles only, half in their messages only.
                title = ("Quokka and wombat %d" if index % 2 else "Put away %d") % index
                text = "nothing to see" if index % 2 else "a quokka with a wombat"
                conversations.append((conversation_id, providers[index % 3], title,
                                      1_700_000_000 + index))
                nodes.append((conversation_id, conversation_id + "/1", None, "user", 0,
                               message_record("user", parts=[text])))
        db.executemany("INSERT INTO conversations(id, provider, title, create_time, update_time) "
                       "VALUES (?, ?, ?, ?, ?)", [(c, p, t, u - 10, u) for c, p, t, u in conversations])
        db.executemany("INSERT INTO nodes(conversation_id, id, parent, role, source_index, raw_json) "
                       "VALUES (?, ?, ?, ?, ?, ?)", nodes)
        db.commit()
        db.close()
        cleanup_decisions(self.data, self.put_away)
        self.server = Server(self)
        self.server.initialize()
        self.visible = {"v%04d" % index for index in range(self.VISIBLE)}

    def all_pages(self, tool, arguments):
        found = []
        offset = 0
        while True:
            page = self.server.data(tool, dict(arguments, limit=100, offset=offset))
            found += [row["id"] for row in page["conversations"]]
            if "next_offset" not in page:
                return page["total"], found
            offset = page["next_offset"]

    def test_counts_leave_them_out(self):
        status = self.server.data("archive_status")
        self.assertEqual((status["conversations"], status["nodes"]), (self.VISIBLE, 2 * self.VISIBLE))
        self.assertEqual(status["providers"], {"chatgpt": 700, "claude": 700, "gemini": 700})
        self.assertEqual(self.server.data("get_sync_status"),
                         {"conversations": self.VISIBLE, "nodes": 2 * self.VISIBLE})

    def test_lists_leave_them_out(self):
        first = self.server.data("list_conversations", {"limit": 5})
        self.assertEqual(first["total"], self.VISIBLE)
        self.assertEqual([row["id"] for row in first["conversations"]],
                         ["v2099", "v2098", "v2097", "v2096", "v2095"])
        total, found = self.all_pages("list_conversations", {"provider": "gemini"})
        self.assertEqual(total, 700)
        self.assertEqual(set(found), {"v%04d" % index for index in range(2, self.VISIBLE, 3)})

    def test_searches_leave_them_out_above_and_below_two_thousand_matches(self):
        total, found = self.all_pages("search_conversations", {"query": "quokka"})
        self.assertEqual((total, len(found)), (self.VISIBLE, self.VISIBLE))
        self.assertEqual(set(found), self.visible)
        self.assertEqual(found[:2], ["v2099", "v2098"])
        total, found = self.all_pages("search_conversations", {"query": "WOMBAT"})
        self.assertEqual(set(found), {"v%04d" % index for index in range(0, self.VISIBLE, 10)})
        self.assertEqual(total, 210)
        total, found = self.all_pages("search_conversations", {"query": "quokka", "provider": "claude"})
        self.assertEqual(set(found), {"v%04d" % index for index in range(1, self.VISIBLE, 3)})
        for query in ("put away", "nothing to see"):
            self.assertEqual(self.server.data("search_conversations", {"query": query})["total"], 0)

    def test_reads_refuse_them(self):
        for conversation_id in ("h00", "h01", "t00", "t29"):
            with self.subTest(conversation_id=conversation_id):
                result = self.server.call("read_conversation", {"conversation_id": conversation_id})
                self.assertIs(result["isError"], True)
                self.assertEqual(result["content"][0]["text"], "No conversation with this id.")
        read = self.server.data("read_conversation", {"conversation_id": "v0000"})
        self.assertEqual(read["messages"][0]["text"], "a note about a quokka, number 0 and a wombat")

    def test_a_change_in_the_program_counts_from_the_next_call(self):
        cleanup_decisions(self.data, {"h29": None, "t28": None, "v2099": "hidden"})
        listed = self.server.data("list_conversations", {"limit": 3})
        self.assertEqual([row["id"] for row in listed["conversations"]], ["h29", "t28", "v2098"])
        self.assertEqual(self.server.data("search_conversations", {"query": "quokka"})["total"],
                         self.VISIBLE + 1)
        self.assertEqual(self.server.data("archive_status")["conversations"], self.VISIBLE + 1)
        self.assertIs(self.server.call("read_conversation", {"conversation_id": "v2099"})["isError"], True)

    def test_unreadable_decisions_serve_nothing(self):
        with open(os.path.join(self.data, "cleanup-decisions.sqlite"), "wb") as damaged:
            damaged.write(b"not a database, but the user's decisions were in it")
        for name, arguments in [("archive_status", {}), ("get_sync_status", {}),
                                ("list_conversations", {}), ("search_conversations", {"query": "quokka"}),
                                ("read_conversation", {"conversation_id": "v0000"})]:
            with self.subTest(tool=name):
                result = self.server.call(name, arguments)
                self.assertIs(result["isError"], True)
                self.assertEqual(result["content"][0]["text"], "The archive cannot be read right now.")


class LargeConversation(ServerCase):
    def test_a_very_large_conversation_is_served_in_bounded_pages(self):
        db = self.archive()
        messages = [("n0", None, "user", message_record("user", parts=["start"]))]
        for index in range(1, 6000):
            text = "y" * 1_000_000 if index == 3 else "message %d" % index
            messages.append(("n%d" % index, "n%d" % (index - 1), "assistant" if index % 2 else "user",
                             message_record("user", parts=[text])))
        self.add_conversation(db, "big", "claude", "Big", 1_700_000_000, messages)
        db.commit()
        db.close()
        server = Server(self)
        server.initialize()
        first = server.data("read_conversation", {"conversation_id": "big", "limit": 200})
        self.assertEqual(first["total_messages"], 6000)
        self.assertEqual(len(first["messages"]), 200)
        self.assertTrue(first["messages"][3]["truncated"])
        self.assertEqual(len(first["messages"][3]["text"]), 20_001)
        self.assertIn("cut", first["note"])
        last = server.data("read_conversation", {"conversation_id": "big", "offset": 5990, "limit": 200})
        self.assertEqual([m["text"] for m in last["messages"]][-1], "message 5999")
        self.assertNotIn("next_offset", last)
        found = server.data("search_conversations", {"query": "MESSAGE 5999"})
        self.assertEqual([c["id"] for c in found["conversations"]], ["big"])
        self.assertLess(len(found["conversations"][0]["excerpt"]), 400)
