"""The importer's contract: forms, reports, the archive it writes, re-import,
deleted conversations, all-or-nothing, locking, and ChatGPT packagings."""

import fcntl
import os
import shutil
import sqlite3
import stat
import subprocess
import time
import unittest
import zipfile

from import_fixtures import FALLBACK_TEXT, ImporterCase, chatgpt_conversation, chatgpt_conversation_with_files, \
    chatgpt_message, delete_like_the_program, write_json, write_zip
from media_fixture import png_bytes


def open_files(process):
    """The paths `process` holds open now."""
    fds = f"/proc/{process.pid}/fd"
    found = set()
    try:
        names = os.listdir(fds)
    except OSError:
        return found
    for name in names:
        try:
            found.add(os.readlink(os.path.join(fds, name)))
        except OSError:
            continue
    return found


def voluntary_switches(process):
    """How often `process` has given up the processor by itself (each sleep once)."""
    with open(f"/proc/{process.pid}/status") as status:
        for line in status:
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    return 0


class CommandLineTest(ImporterCase):
    def test_without_consent_nothing_is_written(self):
        export = write_zip(self.path("export.zip"), {"conversations.json": [chatgpt_conversation("c1")]})
        before = self.tree_snapshot()
        code, report = self.run_script("--import-managed", export)
        self.assertNotEqual(code, 0)
        self.assertEqual(report["error_code"], "consent_required")
        self.assertEqual(self.tree_snapshot(), before)
        self.assertFalse(os.path.exists(self.xdg))

    def test_bad_argument_vectors_fail_with_one_json_object(self):
        export = write_zip(self.path("export.zip"), {"conversations.json": [chatgpt_conversation("c1")]})
        for args in ([], ["--import-managed", "--i-consent-to-managed-import"], ["--inspect-managed"],
                     ["--inspect-managed", export, export], ["--frobnicate", export],
                     ["--import-managed", *([export] * 65), "--i-consent-to-managed-import"]):
            with self.subTest(args=args[:3]):
                code, report = self.run_script(*args)
                self.assertNotEqual(code, 0)
                self.assertIsInstance(report.get("error_code"), str)
        self.assertFalse(os.path.exists(self.xdg))

    def test_data_folder_falls_back_to_home_when_xdg_is_relative(self):
        export = write_zip(self.path("export.zip"), {"conversations.json": [chatgpt_conversation("c1")]})
        env = dict(self.env(), XDG_DATA_HOME="relative/path")
        run = subprocess.run(self.command("--import-managed", export, "--i-consent-to-managed-import"), env=env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             cwd=self.root, timeout=60)
        self.assertEqual(run.returncode, 0, run.stdout)
        home_archive = os.path.join(env["HOME"], ".local", "share", "pl.telvik.mnemora.beta",
                                    "managed_messages.sqlite")
        self.assertTrue(os.path.isfile(home_archive))
        self.assertFalse(os.path.exists(os.path.join(self.root, "relative")))

    def test_missing_and_unrecognised_sources(self):
        text = self.path("notes.txt")
        with open(text, "w") as handle:
            handle.write("hello")
        for path, code in ((self.path("absent.zip"), "source_unreadable_or_invalid_json"),
                           (text, "unsupported_source_type"),
                           (self.exports, "source_not_regular")):
            with self.subTest(code=code):
                self.import_fails(path, code=code)
        self.assertFalse(os.path.exists(self.xdg))


class ChatGPTPackagingTest(ImporterCase):
    def expect_chats(self, report, ids):
        self.assertEqual(report["added"], len(ids))
        self.assertEqual(report["provider_chatgpt"], len(ids))
        self.assertEqual(sorted(row[0] for row in self.catalogue()), sorted(ids))
        for conv_id in ids:
            self.assertEqual(self.branch(conv_id),
                             [("user", f"question 0 of {conv_id}"), ("assistant", f"answer 0 of {conv_id}"),
                              ("user", f"question 1 of {conv_id}"), ("assistant", f"answer 1 of {conv_id}")])

    def test_packagings(self):
        one, two, three = (chatgpt_conversation(c, title=c.upper()) for c in ("c1", "c2", "c3"))
        inner_conv = write_zip(self.path("Conversations__a.zip"),
                               {"conversations-000.json": [one], "conversations-001.json": [two, three]})
        inner_files = write_zip(self.path("Files__a.zip"), {"file-abc.dat": b"\x89PNG...."})
        with open(inner_conv, "rb") as handle:
            inner_conv_bytes = handle.read()
        with open(inner_files, "rb") as handle:
            inner_files_bytes = handle.read()
        cases = {
            "single": [write_zip(self.path("single.zip"), {"conversations.json": [one, two, three],
                                                          "user.json": {"id": "u"}, "chat.html": "<html>"})],
            "sharded": [write_zip(self.path("sharded.zip"), {
                "conversations-000.json": [one], "conversations-001.json": [two],
                "conversations-002.json": [three],
                "export_manifest.json": {"version": 1, "logical_files": {}}})],
            "wrapped json file": [write_json(self.path("old.json"), {"conversations": [one, two, three]})],
            "plain json file": [write_json(self.path("conversations.json"), [one, two, three])],
            "several zips": [write_zip(self.path("part1.zip"), {"conversations.json": [one, two, three]}),
                             write_zip(self.path("part2.zip"), {"file-1.dat": b"data", "file_2.dat": b"more"})],
            "outer stored": [write_zip(self.path("outer-stored.zip"), {"Conversations__a.zip": inner_conv_bytes,
                                                                     "Files__a.zip": inner_files_bytes},
                                       zipfile.ZIP_STORED)],
            "outer deflated": [write_zip(self.path("outer-deflated.zip"), {"Conversations__a.zip": inner_conv_bytes,
                                                                         "Files__a.zip": inner_files_bytes})],
        }
        for name, paths in cases.items():
            with self.subTest(packaging=name):
                if os.path.exists(self.data):
                    shutil.rmtree(self.data)
                report = self.import_ok(*paths)
                self.expect_chats(report, ["c1", "c2", "c3"])
                self.assertEqual(report["sources"], len(paths))

    def test_shards_in_numeric_order_and_non_conversation_entries_skipped(self):
        export = write_zip(self.path("export.zip"), {
            "conversations-010.json": [chatgpt_conversation("late")],
            "conversations-002.json": [{}, {"id": "g-p-folder", "title": "A project"}, chatgpt_conversation("early"),
                                       chatgpt_conversation("__mn_local_library__"),
                                       chatgpt_conversation("mn:claude:forged")],
        })
        report = self.import_ok(export)
        self.assertEqual(report["added"], 2)
        self.assertEqual(report["skipped_entries"], 4)
        db = self.open_archive()
        order = [row[0] for row in db.execute("SELECT id FROM conversations ORDER BY rowid")]
        db.close()
        self.assertEqual(order, ["early", "late"])

    def test_current_node_branch_comes_first(self):
        with_current = chatgpt_conversation("cur", branch=True)
        without_current = chatgpt_conversation("newest", branch=True, current=False, children=False)
        dangling = chatgpt_conversation("dangling", branch=True, current=False)
        dangling["current_node"] = "no-such-node"
        self.import_ok(write_json(self.path("c.json"), [with_current, without_current, dangling]))
        self.assertEqual(self.branch("cur")[1], ("assistant", "answer 0 of cur"))
        # The retry is the newest leaf: without a usable current node it is the default.
        self.assertEqual(self.branch("newest"), [("user", "question 0 of newest"), ("assistant", "retried answer")])
        self.assertEqual(self.branch("dangling")[1], ("assistant", "retried answer"))
        siblings = [n for n in self.nodes("cur") if n[1] == "cur-u0"]
        self.assertEqual([n[0] for n in siblings], ["cur-a0", "cur-a0-retry"])

    def test_content_types_and_hidden_context(self):
        conv = chatgpt_conversation("types", turns=1)
        mapping = conv["mapping"]
        # Custom instructions sit between the root and the first question.
        mapping["ctx"] = {"id": "ctx", "parent": "root", "message": chatgpt_message(
            "ctx", "user", None, 1699999999, content_type="user_editable_context",
            content={"content_type": "user_editable_context", "user_profile": "secret profile"})}
        mapping["types-u0"]["parent"] = "ctx"
        extra = [
            ("code", {"content_type": "code", "language": "python", "text": "print(1)"}, "tool", "print(1)"),
            ("thoughts", {"content_type": "thoughts", "thoughts": [{"summary": "Plan", "content": "think"}]},
             "assistant", "Plan\nthink"),
            ("browse", {"content_type": "tether_browsing_display", "result": "plumbing"}, "tool", None),
            ("image", {"content_type": "multimodal_text", "parts": [
                {"content_type": "image_asset_pointer", "asset_pointer": "sediment://file_1"}]}, "user", FALLBACK_TEXT),
            ("cited", {"content_type": "text", "parts": ["See \ue200cite\ue202turn0\ue201 this\u30103\u2020source\u3011."]},
             "assistant", "See  this."),
            ("odd", {"content_type": "brand_new_type", "text": "generic"}, "assistant", "generic"),
        ]
        parent = "types-a0"
        for index, (node_id, content, role, _) in enumerate(extra):
            mapping[node_id] = {"id": node_id, "parent": parent, "message": chatgpt_message(
                node_id, role, None, 1700000100 + index, content_type=content["content_type"], content=content)}
            parent = node_id
        conv.pop("current_node")
        for node in mapping.values():
            node.pop("children", None)
        self.import_ok(write_json(self.path("c.json"), [conv]))
        nodes = {n[0]: n for n in self.nodes("types")}
        self.assertIsNone(nodes["root"][3])
        self.assertIsNone(nodes["ctx"][3])
        self.assertEqual(nodes["ctx"][2], "unknown")  # no message: no role, never searched
        self.assertEqual(nodes["types-u0"][1], "ctx")
        for node_id, _, role, text in extra:
            self.assertEqual(nodes[node_id][3], text, node_id)
        walked = [n[0] for n in self.nodes("types")]
        self.assertEqual(walked[:4], ["root", "ctx", "types-u0", "types-a0"])
        db = self.open_archive()
        self.assertEqual(db.execute("SELECT count(*) FROM nodes WHERE raw_json LIKE '%secret profile%'").fetchone()[0], 0)
        db.close()


class ArchiveWritingTest(ImporterCase):
    def test_files_modes_links_and_journal(self):
        self.import_ok(write_zip(self.path("e.zip"), {"conversations.json": [chatgpt_conversation("c1")]}))
        folder = os.lstat(self.data)
        self.assertTrue(stat.S_ISDIR(folder.st_mode))
        self.assertEqual(stat.S_IMODE(folder.st_mode), 0o700)
        for path in (self.archive, self.notes_db):
            info = os.lstat(path)
            self.assertTrue(stat.S_ISREG(info.st_mode))
            self.assertEqual(stat.S_IMODE(info.st_mode), 0o600)
            self.assertEqual(info.st_nlink, 1)
            db = sqlite3.connect(path)
            self.assertEqual(db.execute("PRAGMA journal_mode").fetchone()[0], "delete")
            db.close()
        leftovers = [name for name in os.listdir(self.data) if name.endswith(("-journal", "-wal", "-shm"))]
        self.assertEqual(leftovers, [])

    def test_reimport_changes_nothing_and_detects_updates(self):
        export = write_zip(self.path("e.zip"), {"conversations.json": [chatgpt_conversation("c1"),
                                                                       chatgpt_conversation("c2")]})
        first = self.import_ok(export)
        self.assertEqual((first["added"], first["nodes_written"]), (2, 10))
        db = self.open_archive()
        rows_before = db.execute("SELECT * FROM nodes ORDER BY conversation_id, source_index").fetchall()
        convs_before = db.execute("SELECT * FROM conversations ORDER BY id").fetchall()
        db.close()
        again = self.import_ok(export)
        self.assertEqual((again["added"], again["updated"], again["unchanged"], again["nodes_written"]), (0, 0, 2, 0))
        db = self.open_archive()
        self.assertEqual(db.execute("SELECT * FROM nodes ORDER BY conversation_id, source_index").fetchall(),
                         rows_before)
        self.assertEqual(db.execute("SELECT * FROM conversations ORDER BY id").fetchall(), convs_before)
        db.close()
        changed = chatgpt_conversation("c2", turns=3)
        report = self.import_ok(write_zip(self.path("e2.zip"), {"conversations.json": [chatgpt_conversation("c1"),
                                                                                       changed]}))
        self.assertEqual((report["added"], report["updated"], report["unchanged"], report["nodes_written"]),
                         (0, 1, 1, 7))
        self.assertEqual(len(self.nodes("c2")), 7)

    def register_deleted(self, conv_id):
        """What the program's permanent-delete engine does."""
        db = sqlite3.connect(self.archive)
        db.execute("PRAGMA foreign_keys=ON")
        with db:
            delete_like_the_program(db, conv_id)
        db.close()

    def test_deleted_conversations_are_skipped_unless_restored(self):
        export = write_zip(self.path("e.zip"), {"conversations.json": [chatgpt_conversation("c1"),
                                                                       chatgpt_conversation("c2")]})
        self.import_ok(export)
        self.register_deleted("c2")
        skipped = self.import_ok(export)
        self.assertEqual((skipped["skipped_deleted"], skipped["added"], skipped["unchanged"]), (1, 0, 1))
        self.assertEqual([row[0] for row in self.catalogue()], ["c1"])
        restored = self.import_ok(export, restore=True)
        self.assertEqual((restored["restored_deleted"], restored["skipped_deleted"], restored["nodes_written"]),
                         (1, 0, 5))
        self.assertEqual(sorted(row[0] for row in self.catalogue()), ["c1", "c2"])
        db = self.open_archive()
        self.assertEqual(db.execute("SELECT count(*) FROM deleted_threads").fetchone()[0], 0)
        db.close()
        self.assertEqual(len(self.branch("c2")), 4)

    def test_all_or_nothing_when_a_later_source_is_bad(self):
        good = write_zip(self.path("good.zip"), {"conversations.json": [chatgpt_conversation("c1")]})
        truncated = write_json(self.path("bad.json"), '[{"id": "c9", "mapping": {}}, {"id": "c')
        self.import_fails(good, truncated, code="incomplete_json_array")
        self.assertFalse(os.path.exists(self.data))
        self.import_ok(good)
        db = self.open_archive()
        before = db.execute("SELECT * FROM nodes").fetchall()
        db.close()
        other = write_zip(self.path("other.zip"), {"conversations.json": [chatgpt_conversation("c2")]})
        self.import_fails(other, truncated, code="incomplete_json_array")
        db = self.open_archive()
        self.assertEqual(db.execute("SELECT * FROM nodes").fetchall(), before)
        self.assertEqual([row[0] for row in self.catalogue()], ["c1"])
        db.close()
        self.assertEqual(sorted(os.listdir(self.data)), ["claude-memory.sqlite", "import.lock",
                                                         "managed_messages.sqlite", "media-files",
                                                         "media-index.sqlite"])

    def test_an_export_without_conversations_commits_none_of_its_files(self):
        # The reading is judged complete before anything is committed: files
        # copied from an export that brings no conversation are taken back.
        first = {"conversations.json": [chatgpt_conversation_with_files("c1", pointers=["sediment://file_1"])],
                 "file_1-photo.png": png_bytes(1)}
        self.import_ok(write_zip(self.path("first.zip"), first))
        index = os.path.join(self.data, "media-index.sqlite")

        def store_state():
            db = sqlite3.connect(index)
            try:
                entries = db.execute("SELECT id, name FROM entries ORDER BY id").fetchall()
            finally:
                db.close()
            return entries, sorted(files for _, _, files in os.walk(os.path.join(self.data, "media-files")))

        before = store_state()
        files_only = write_zip(self.path("files-only.zip"), {"conversations.json": [],
                                                             "file_2-other.png": png_bytes(2)})
        self.import_fails(files_only, code="empty_export")
        self.assertEqual(store_state(), before)

    def test_overlapping_sources_are_refused(self):
        one = write_zip(self.path("one.zip"), {"conversations.json": [chatgpt_conversation("c1")]})
        copy = write_zip(self.path("copy.zip"), {"conversations.json": [chatgpt_conversation("c1")]})
        self.import_fails(one, one, code="duplicate_source_file")
        self.import_fails(one, copy, code="duplicate_conversation_across_sources")
        self.assertFalse(os.path.exists(self.data))

    def test_empty_exports_fail(self):
        for name, members, code in (
                ("empty.zip", {"conversations.json": [{}, {"id": "g-p-x", "title": "folder"}]}, "empty_export"),
                ("nothing.zip", {"user.json": {"id": "u"}, "chat.html": "<html>"}, "no_conversations_json"),
                ("empty-array.zip", {"conversations.json": []}, "empty_export")):
            with self.subTest(name=name):
                self.import_fails(write_zip(self.path(name), members), code=code)
        self.import_fails(write_json(self.path("random.json"), [{"foo": 1}]), code="unsupported_provider_schema")
        self.assertFalse(os.path.exists(self.data))

    def test_unsafe_archive_file_is_refused(self):
        export = write_zip(self.path("e.zip"), {"conversations.json": [chatgpt_conversation("c1")]})
        self.import_ok(export)
        os.link(self.archive, os.path.join(self.root, "second-link"))
        self.import_fails(export, code="unsafe_managed_database")
        os.unlink(os.path.join(self.root, "second-link"))
        os.rename(self.archive, os.path.join(self.root, "moved.sqlite"))
        os.symlink(os.path.join(self.root, "moved.sqlite"), self.archive)
        self.import_fails(export, code="unsafe_managed_database")

    def test_two_imports_serialise(self):
        first = write_zip(self.path("a.zip"), {"conversations.json": [chatgpt_conversation("a")]})
        second = write_zip(self.path("b.zip"), {"conversations.json": [chatgpt_conversation("b")]})
        self.import_ok(first)
        # While another import holds the lock, a new one waits instead of writing.
        lock = os.open(os.path.join(self.data, "import.lock"), os.O_RDWR)
        fcntl.flock(lock, fcntl.LOCK_EX)
        waiting = subprocess.Popen(self.command("--import-managed", second, "--i-consent-to-managed-import"),
                                   env=self.env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
        # It reaches the lock (holds the lock file open), then tries it again and
        # again, sleeping between tries, and goes no further meanwhile: it opens
        # neither the archive nor a staging database.
        lock_path = os.path.join(self.data, "import.lock")
        deadline = time.monotonic() + 60
        while lock_path not in open_files(waiting):
            self.assertIsNone(waiting.poll())
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.01)
        tries = voluntary_switches(waiting) + 5
        while voluntary_switches(waiting) < tries:
            self.assertIsNone(waiting.poll())
            self.assertNotIn(self.archive, open_files(waiting))
            self.assertFalse(os.path.exists(os.path.join(self.data, "import-staging.sqlite")))
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.01)
        self.assertEqual([row[0] for row in self.catalogue()], ["a"])
        fcntl.flock(lock, fcntl.LOCK_UN)
        os.close(lock)
        out, _ = waiting.communicate(timeout=60)
        self.assertEqual(waiting.returncode, 0, out)
        # Two at once, both real processes: both complete, nothing lost.
        third = write_zip(self.path("c.zip"), {"conversations.json": [chatgpt_conversation(f"c{i}")
                                                                     for i in range(50)]})
        fourth = write_zip(self.path("d.zip"), {"conversations.json": [chatgpt_conversation(f"d{i}")
                                                                      for i in range(50)]})
        runs = [subprocess.Popen(self.command("--import-managed", path, "--i-consent-to-managed-import"),
                                 env=self.env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL) for path in (third, fourth)]
        for run in runs:
            run.communicate(timeout=60)
            self.assertEqual(run.returncode, 0)
        self.assertEqual(len(self.catalogue()), 102)


class InspectionTest(ImporterCase):
    def test_inspection_writes_nothing_and_counts(self):
        conv = chatgpt_conversation("c1", branch=True)
        conv["mapping"]["img"] = {"id": "img", "parent": "c1-a1", "message": chatgpt_message(
            "img", "user", None, 1700000500, content_type="multimodal_text",
            content={"content_type": "multimodal_text", "parts": [{"asset_pointer": "sediment://file_1"}]})}
        export = write_zip(self.path("e.zip"), {"conversations.json": [conv, {}]})
        before = self.tree_snapshot()
        code, report = self.inspect(export)
        self.assertEqual(code, 0, report)
        self.assertEqual(report["status"], "validated_only")
        self.assertIs(report["archive_connected"], False)
        self.assertEqual({k: report[k] for k in ("conversations", "nodes", "messages", "branch_points",
                                                   "nontext_messages", "notes")},
                         {"conversations": 1, "nodes": 7, "messages": 6, "branch_points": 1,
                          "nontext_messages": 1, "notes": 0})
        self.assertEqual(self.tree_snapshot(), before)
        self.assertFalse(os.path.exists(self.xdg))

    def test_failed_inspection_reports_code(self):
        bad = write_json(self.path("bad.json"), "[{\"id\": NaN}]")
        code, report = self.inspect(bad)
        self.assertNotEqual(code, 0)
        self.assertEqual(report["error_code"], "nonfinite_json_number")
        self.assertIs(report["archive_connected"], False)
        self.assertNotEqual(report["status"], "validated_only")
        self.assertFalse(os.path.exists(self.xdg))


if __name__ == "__main__":
    unittest.main()
