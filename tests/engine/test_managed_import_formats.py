"""Claude (older and newer packagings, manifests, memory) and Gemini exports,
read back through the program's node reader."""

import json
import os
import unittest

from import_fixtures import FALLBACK_TEXT, ImporterCase, chatgpt_conversation, claude_conversation, \
    display_text, gemini_entry, write_json, write_zip

ROOT = "00000000-0000-4000-8000-000000000000"
UUID = "0123abcd-0123-4abc-8def-0123456789ab"


def export_url(part_hex="f" * 32, host="claude.ai", scheme="https", suffix=""):
    return f"{scheme}://{host}/export/{UUID}/download/{part_hex}{suffix}"


class ClaudeTest(ImporterCase):
    def branch_texts(self, conv_id):
        return [text for _, text in self.branch(conv_id)]

    def test_older_single_zip_with_memory(self):
        export = write_zip(self.path("data-2026-01-01-batch-0000.zip"), {
            "conversations.json": [claude_conversation("u1", name=""), claude_conversation("u2", name="Named")],
            "users.json": [{"uuid": "x"}],
            "projects.json": [],
            "memories.json": [{"conversations_memory": "Likes tea.",
                               "project_memories": {"p-1": "Project facts."}}],
            "login_history.json": "this is never opened: not even JSON",
        })
        report = self.import_ok(export)
        self.assertEqual((report["added"], report["provider_claude"], report["notes_total"],
                          report["notes_added"]), (2, 2, 2, 2))
        self.assertEqual(sorted(self.catalogue()), [("mn:claude:u1", "hello claude", 0, 1, 0, 0),
                                                    ("mn:claude:u2", "Named", 0, 1, 0, 0)])
        self.assertEqual(self.branch("mn:claude:u1"), [("user", "hello claude"), ("assistant", "hello human")])
        notes = self.notes()
        self.assertEqual(sorted(n[3] for n in notes), ["Likes tea.", "Project facts."])
        self.assertEqual(len({n[0] for n in notes}), 2)
        self.assertTrue(all(n[0] for n in notes))

    def test_newer_category_zips_and_markdown_memory(self):
        conversations = write_zip(self.path("conversations-000.zip"), {
            "conversations.json": [claude_conversation("u1")]})
        more = write_zip(self.path("conversations-001.zip"), {"conversations.json": [claude_conversation("u2")]})
        memories = write_zip(self.path("memories-000.zip"), {"memories/acct-1.json": {
            "conversations_memory": "Works in Kraków.",
            "memory_files": [{"path": "projects/garden.md", "content": "# Garden\nTomatoes.",
                              "updated_at": "2026-09-01T00:00:00Z"}]}})
        markdown = write_zip(self.path("memory-files.zip"), {"memory/notes/travel.md": "# Travel plans\nRome."})
        projects = write_zip(self.path("projects-000.zip"), {"projects/p1.json": {"uuid": "p1", "name": "x"}})
        report = self.import_ok(conversations, more, memories, markdown, projects)
        self.assertEqual((report["added"], report["notes_total"], report["notes_added"]), (2, 3, 3))
        titles = sorted(n[1] for n in self.notes())
        self.assertEqual(titles, ["Claude memory", "Garden", "Travel plans"])
        # Changing one note updates it; the others stay.
        memories2 = write_zip(self.path("memories-000b.zip"), {"memories/acct-1.json": {
            "conversations_memory": "Works in Gdańsk.",
            "memory_files": [{"path": "projects/garden.md", "content": "# Garden\nTomatoes.",
                              "updated_at": "2026-09-01T00:00:00Z"}]}})
        again = self.import_ok(memories2)
        self.assertEqual((again["notes_total"], again["notes_added"], again["notes_updated"]), (2, 0, 1))
        self.assertEqual(len(self.notes()), 3)

    def test_memory_alone_is_an_import(self):
        report = self.import_ok(write_json(self.path("memories.json"), [{"conversations_memory": "Only memory."}]))
        self.assertEqual((report["added"], report["notes_total"]), (0, 1))
        self.import_fails(write_json(self.path("m2.json"), [{"conversations_memory": 42}]),
                          code="claude_memory_unsupported_structure")

    def test_branches_newest_leaf_and_hidden_blocks(self):
        messages = [
            {"uuid": "m1", "sender": "human", "created_at": "2026-04-01T10:00:00Z", "parent_message_uuid": ROOT,
             "content": [{"type": "text", "text": "first question"}]},
            {"uuid": "m2", "sender": "assistant", "created_at": "2026-04-01T10:00:01Z", "parent_message_uuid": "m1",
             "content": [{"type": "text", "text": "first answer"},
                         {"type": "tool_use", "name": "search", "input": {"q": "x"}}]},
            {"uuid": "m3", "sender": "human", "created_at": "2026-04-01T10:01:00Z", "parent_message_uuid": "m2",
             "content": [{"type": "text", "text": "old edit"}]},
            {"uuid": "m5", "sender": "human", "created_at": "2026-04-01T10:05:00Z", "parent_message_uuid": "m2",
             "content": [{"type": "injected_prompt_block", "text": "app context"}]},
            {"uuid": "m6", "sender": "assistant", "created_at": "2026-04-01T10:05:01Z", "parent_message_uuid": "m5",
             "content": [{"type": "redacted_thinking"}, {"type": "voice_note", "title": "Memo", "text": "spoken"}]},
            {"uuid": "m4", "sender": "assistant", "created_at": "2026-04-01T10:01:01Z", "parent_message_uuid": "m3",
             "text": "", "content": []},
        ]
        self.import_ok(write_json(self.path("conversations.json"),
                                  [claude_conversation("br", name="Branches", messages=messages)]))
        nodes = {n[0]: n for n in self.nodes("mn:claude:br")}
        self.assertIsNone(nodes["m5"][3])
        self.assertEqual(nodes["m2"][3], 'first answer\n[search] {"q": "x"}')
        self.assertEqual(nodes["m4"][3], "")  # an empty reply stays an empty card
        # The newest leaf (m6) is the default branch; the older edit is its sibling.
        self.assertEqual(self.branch_texts("mn:claude:br"),
                         ["first question", 'first answer\n[search] {"q": "x"}', "Memo\nspoken"])
        siblings = [n[0] for n in self.nodes("mn:claude:br") if n[1] == "m2"]
        self.assertEqual(siblings, ["m5", "m3"])

    def test_messages_without_parents_chain_in_file_order(self):
        messages = [{"uuid": f"m{i}", "sender": "human" if i % 2 == 0 else "assistant", "text": f"t{i}",
                     "created_at": "2026-01-01T00:00:00Z"} for i in range(4)]
        self.import_ok(write_json(self.path("c.json"), [claude_conversation("old", messages=messages)]))
        self.assertEqual(self.branch_texts("mn:claude:old"), ["t0", "t1", "t2", "t3"])
        self.assertEqual([n[1] for n in self.nodes("mn:claude:old")], [None, "m0", "m1", "m2"])

    def write_manifest(self, entries, name="manifest-abc.json", version="1.0"):
        return write_json(self.path(name), {"version": version, "data_files": entries})

    def test_manifest_finds_its_parts_beside_it(self):
        write_zip(self.path("conversations-000.zip"), {"conversations.json": [claude_conversation("u1")]})
        write_zip(self.path("conversations-001.zip"), {"conversations.json": [claude_conversation("u2")]})
        write_zip(self.path("memories-000.zip"), {"memories/a.json": {"conversations_memory": "m"}})
        manifest = self.write_manifest([
            {"category": "conversations", "filename": "conversations-001.zip", "export_url": export_url("a" * 32)},
            {"category": "conversations", "filename": "conversations-000.zip", "export_url": export_url("b" * 32)},
            {"category": "memories", "filename": "memories-000.zip", "export_url": export_url("c" * 32)},
            {"category": "projects", "filename": "../../etc/passwd", "export_url": "http://evil"},
        ])
        code, report = self.inspect(manifest)
        self.assertEqual(code, 0, report)
        self.assertEqual((report["conversations"], report["notes"]), (2, 1))
        report = self.import_ok(manifest)
        self.assertEqual((report["added"], report["notes_total"], report["sources"]), (2, 1, 3))

    def test_manifest_chosen_together_with_the_files_of_its_export(self):
        def export_folder(folder, parts):
            os.makedirs(self.path(folder))
            entries = [{"category": "conversations", "filename": f"conversations-00{i}.zip",
                        "export_url": export_url(str(i) * 32)} for i in range(parts)]
            entries += [{"category": "projects", "filename": "projects-000.zip", "export_url": export_url("e" * 32)},
                        {"category": "memories", "filename": "memories-000.zip", "export_url": export_url("d" * 32)}]
            return write_json(self.path(f"{folder}/manifest-abc.json"), {"version": "1.0", "data_files": entries})

        # Every file of the folder at once: the manifest, its parts and the other category ZIPs.
        manifest = export_folder("whole", 3)
        chosen = [manifest]
        for i in range(3):
            chosen.append(write_zip(self.path(f"whole/conversations-00{i}.zip"),
                                    {"conversations.json": [claude_conversation(f"w{i}")]}))
        chosen.append(write_zip(self.path("whole/projects-000.zip"),
                                {"projects/p1.json": {"uuid": "p1", "name": "Garden"}}))
        report = self.import_ok(*chosen)
        self.assertEqual((report["added"], report["sources"]), (3, 4))

        # Parts downloaded elsewhere under the browser's names, the manifest's folder holding none.
        manifest = export_folder("split", 2)
        os.makedirs(self.path("downloads"))
        first = write_zip(self.path("downloads/conversations-000.zip"),
                          {"conversations.json": [claude_conversation("s0")]})
        second = write_zip(self.path("downloads/conversations-001 (1).zip"),
                           {"conversations.json": [claude_conversation("s1"), claude_conversation("s0")]})
        report = self.import_ok(manifest, first, second)
        self.assertEqual((report["added"], report["sources"], report["duplicates_skipped"]), (2, 2, 1))

        # A part chosen twice, under its name and a download name, is a real duplicate; so is one file twice.
        copy = write_zip(self.path("downloads/conversations-000 (2).zip"),
                         {"conversations.json": [claude_conversation("s0")]})
        for paths in ([manifest, first, copy, second], [manifest, first, first, second], [first, first]):
            with self.subTest(paths=[os.path.basename(p) for p in paths]):
                self.import_fails(*paths, code="duplicate_source_file")
        # A part that is neither chosen nor beside the manifest is still required.
        self.import_fails(manifest, first, code="claude_manifest_download_required")

    def test_project_memory_notes_take_the_names_of_their_projects(self):
        older = write_zip(self.path("data-batch-0000.zip"), {
            "conversations.json": [claude_conversation("u1")],
            "projects.json": [{"uuid": "1b2c3d4e-aaaa", "name": "  Garden   plans "}, {"uuid": "unnamed", "name": ""},
                              "not a project"],
            "memories.json": [{"project_memories": {"1b2c3d4e-aaaa": "Tomatoes.", "unnamed": "U.",
                                                    "9f8e7d6c-bbbb": "Other."}}]})
        self.import_ok(older)
        self.assertEqual(sorted(n[1:3] for n in self.notes()), [
            ("Garden plans", "Memory of project 1b2c3d4e-aaaa"),
            ("Project memory 9f8e7d6c", "Memory of project 9f8e7d6c-bbbb"),
            ("Project memory unnamed", "Memory of project unnamed")])
        # Newer exports: the names come from another category ZIP of the same choice, read after the memory.
        memories = write_zip(self.path("memories-000.zip"), {"memories/acct.json": {
            "project_memories": {"5a5a5a5a-cccc": "Budget."}}})
        projects = write_zip(self.path("projects-000.zip"), {
            "projects/5a5a5a5a-cccc.json": {"uuid": "5a5a5a5a-cccc", "name": "Home budget", "docs": []},
            "projects/broken.json": "{not json"})
        self.import_ok(memories, projects)
        self.assertIn("Home budget", [n[1] for n in self.notes()])

    def test_manifest_refusals(self):
        write_zip(self.path("conversations-000.zip"), {"conversations.json": [claude_conversation("u1")]})
        with open(self.path("conversations-002.zip"), "wb") as handle:
            handle.write(b"PK\x01\x02not a zip start")
        os.symlink(self.path("conversations-000.zip"), self.path("conversations-003.zip"))
        good = {"category": "conversations", "filename": "conversations-000.zip", "export_url": export_url()}
        cases = [
            ("traversal", [dict(good, filename="../conversations-000.zip")], "invalid_claude_manifest"),
            ("absolute", [dict(good, filename="/tmp/conversations-000.zip")], "invalid_claude_manifest"),
            ("two digits", [dict(good, filename="conversations-00.zip")], "invalid_claude_manifest"),
            ("capital", [dict(good, filename="Conversations-000.zip")], "invalid_claude_manifest"),
            ("repeated", [good, dict(good)], "duplicate_claude_manifest_part"),
            ("plain http", [dict(good, export_url=export_url(scheme="http"))], "invalid_claude_manifest"),
            ("subdomain", [dict(good, export_url=export_url(host="x.claude.ai"))], "invalid_claude_manifest"),
            ("port", [dict(good, export_url=export_url(host="claude.ai:443"))], "invalid_claude_manifest"),
            ("query", [dict(good, export_url=export_url(suffix="?a=1"))], "invalid_claude_manifest"),
            ("slash", [dict(good, export_url=export_url(suffix="/"))], "invalid_claude_manifest"),
            ("no conversations", [{"category": "projects", "filename": "projects-000.zip"}],
             "claude_manifest_no_conversations"),
            ("missing part", [dict(good, filename="conversations-001.zip")], "claude_manifest_download_required"),
            ("not a zip", [dict(good, filename="conversations-002.zip")], "claude_manifest_download_required"),
            ("link part", [dict(good, filename="conversations-003.zip")], "claude_manifest_download_required"),
            ("not objects", [good, "conversations-001.zip"], "invalid_claude_manifest"),
            ("too many entries", [good] + [{"category": "other"}] * 128, "invalid_claude_manifest"),
        ]
        for name, entries, code in cases:
            with self.subTest(case=name):
                self.import_fails(self.write_manifest(entries), code=code)
        self.import_fails(self.write_manifest([good], version=1.0), code="invalid_claude_manifest")
        # A valid host in capitals is the same host.
        report = self.import_ok(self.write_manifest([dict(good, export_url=export_url(host="CLAUDE.AI"))]))
        self.assertEqual(report["added"], 1)


class GeminiTest(ImporterCase):
    def activity(self):
        # Newest first, as Takeout writes it.
        return [
            gemini_entry("and then?", ["<p>Then <b>this</b>.</p>"], "2026-05-01T10:10:00.000Z"),
            {"header": "Gemini Apps", "title": "Selected preferred draft", "time": "2026-05-01T10:06:00Z",
             "products": ["Gemini Apps"]},
            gemini_entry("hello", ["<p>First draft</p>", "<ul><li>Second</li><li>draft</li></ul>"],
                         "2026-05-01T10:05:00.000Z"),
            gemini_entry("other topic", ["<p>Other &amp; more</p>"], "2026-05-02T08:00:00Z"),
            gemini_entry("via link", ["<p>Linked</p>"], "2026-05-03T08:00:00Z",
                         url="https://gemini.google.com/app/abc123def"),
            gemini_entry("same link later", ["<p>Linked 2</p>"], "2026-05-04T08:00:00Z",
                         url="https://gemini.google.com/app/abc123def"),
        ]

    def test_takeout_zip_and_alone_with_stable_ids(self):
        takeout = write_zip(self.path("takeout-20260501T000000Z-001.zip"), {
            "Takeout/Moja aktywność/Aplikacje Gemini/MojaAktywność.json": self.activity(),
            "Takeout/Moja aktywność/YouTube/MojaAktywność.json": [{"header": "YouTube", "title": "Watched x",
                                                                    "time": "2026-01-01T00:00:00Z"}],
            "Takeout/archive_browser.html": "<html></html>",
        })
        report = self.import_ok(takeout)
        self.assertEqual((report["added"], report["provider_gemini"], report["skipped_entries"]), (3, 3, 1))
        ids = sorted(row[0] for row in self.catalogue())
        self.assertTrue(all(i.startswith("mn:gemini:") for i in ids))
        self.assertIn("mn:gemini:abc123def", ids)
        session = [i for i in ids if self.catalogue() and dict((r[0], r[1]) for r in self.catalogue())[i] == "hello"][0]
        self.assertEqual(self.branch(session), [("user", "hello"), ("assistant", "First draft"),
                                                ("user", "and then?"), ("assistant", "Then this.")])
        prompt = self.nodes(session)[0][0]
        variants = [n[3] for n in self.nodes(session) if n[1] == prompt]
        self.assertEqual(variants, ["First draft", "\u2022 Second\n\u2022 draft"])
        self.assertEqual(self.branch("mn:gemini:abc123def")[-1], ("assistant", "Linked 2"))
        # The same activity alone, re-imported: the same conversations, nothing changes.
        again = self.import_ok(write_json(self.path("MyActivity.json"), self.activity()))
        self.assertEqual((again["added"], again["updated"], again["unchanged"]), (0, 0, 3))

    def test_translated_prompt_prefix_is_learnt(self):
        entries = [gemini_entry(f"pytanie {i}", [f"<p>odpowiedź {i}</p>"], f"2026-05-0{i}T08:00:00Z",
                                prefix="Zapytano: ") for i in range(1, 4)]
        entries[0]["header"] = "Aplikacje Gemini"
        self.import_ok(write_json(self.path("activity.json"), entries))
        titles = sorted(row[1] for row in self.catalogue())
        self.assertEqual(titles, ["pytanie 1", "pytanie 2", "pytanie 3"])


class NodeRecordTest(ImporterCase):
    def test_every_provider_record_uses_the_reader_envelope(self):
        chat = write_json(self.path("chatgpt.json"), [chatgpt_conversation("c1", branch=True)])
        claude = write_zip(self.path("claude.zip"), {"conversations.json": [claude_conversation("u1")]})
        gemini = write_json(self.path("gemini.json"), GeminiTest.activity(None))
        self.import_ok(chat, claude, gemini)
        db = self.open_archive()
        rows = db.execute("SELECT conversation_id, role, raw_json FROM nodes").fetchall()
        db.close()
        providers = set()
        for conv_id, role, raw in rows:
            record = json.loads(raw)
            self.assertIsInstance(record, dict)
            providers.add(conv_id.split(":")[1] if conv_id.startswith("mn:") else "chatgpt")
            if role is None:
                self.assertNotIn("message", record)
                continue
            self.assertIn(role, ("user", "assistant"))
            parts = record["message"]["content"]["parts"]
            self.assertTrue(all(isinstance(p, str) for p in parts))
            self.assertNotEqual(display_text(record), FALLBACK_TEXT)
        self.assertEqual(providers, {"chatgpt", "claude", "gemini"})


if __name__ == "__main__":
    unittest.main()
