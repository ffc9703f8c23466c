"""The demonstration importer as a child process, on synthetic files only."""

import json
import os
import sqlite3
import subprocess
import sys
import tempfile
import unittest

ENGINE_DIR = os.environ.get(
    "MNEMORA_ENGINE_DIR",
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "engine"))
SCRIPT = os.path.join(ENGINE_DIR, "import_cli.py")


def record(conversation_id, nodes=None):
    return {"id": conversation_id, "title": "T " + conversation_id, "created_at": "2025-01-01T00:00:00Z",
            "nodes": nodes if nodes is not None else [
                {"id": conversation_id + "-1", "parent": None, "role": "user", "text": "Q"},
                {"id": conversation_id + "-2", "parent": conversation_id + "-1",
                 "role": "assistant", "text": "A"}]}


class ImportCliTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.addCleanup(self.temp.cleanup)
        self.folder = os.path.join(self.temp.name, "work")
        os.mkdir(self.folder)

    def run_cli(self, content, *extra, arguments=None):
        source = os.path.join(self.temp.name, "demo.json")
        with open(source, "w", encoding="utf-8") as handle:
            handle.write(content if isinstance(content, str) else json.dumps(content))
        argv = arguments if arguments is not None else ["--synthetic-only", source, self.folder]
        done = subprocess.run([sys.executable, "-B", "-I", SCRIPT] + argv,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60)
        return done.returncode, json.loads(done.stdout)

    def test_counts_imports_duplicates_and_rejections_into_the_working_folder(self):
        source = [record("a"), record("b"), record("a"), {"id": "x"}, record("c", nodes=[])]
        code, reply = self.run_cli(source)
        self.assertEqual(code, 0)
        self.assertEqual(reply, {"status": "ok", "synthetic_only": True, "source_conversations": 5,
                                 "conversations": 2, "messages": 4, "duplicates_skipped": 1,
                                 "rejected_records": 2})
        database = os.path.join(self.folder, "demo_import.sqlite")
        self.assertEqual(os.listdir(self.folder), ["demo_import.sqlite"])
        self.assertEqual(os.stat(database).st_mode & 0o777, 0o600)
        with sqlite3.connect(database) as db:
            self.assertEqual(db.execute("SELECT COUNT(*) FROM conversations").fetchone()[0], 2)

    def test_node_ids_repeat_across_conversations_but_not_within_one(self):
        shared = [{"id": "u", "parent": None, "role": "user", "text": "Q"},
                  {"id": "a", "parent": "u", "role": "assistant", "text": "A"}]
        twice = shared + [{"id": "a", "parent": "u", "role": "assistant", "text": "again"}]
        code, reply = self.run_cli([record("one", nodes=shared), record("two", nodes=shared),
                                    record("three", nodes=twice)])
        self.assertEqual(code, 0)
        self.assertEqual((reply["conversations"], reply["messages"], reply["rejected_records"]), (2, 4, 1))
        with sqlite3.connect(os.path.join(self.folder, "demo_import.sqlite")) as db:
            rows = db.execute("SELECT conversation_id, id, parent FROM nodes ORDER BY conversation_id, id")
            self.assertEqual(rows.fetchall(), [("one", "a", "u"), ("one", "u", None),
                                               ("two", "a", "u"), ("two", "u", None)])

    def test_bad_input_is_an_error_with_nothing_written(self):
        cases = {
            "not json": ("{nope", None),
            "an object": ({"conversations": []}, None),
            "no flag": ([record("a")], ["demo.json", self.folder]),
            "missing folder": ([record("a")], ["--synthetic-only", "demo.json",
                                               os.path.join(self.temp.name, "none")]),
        }
        for name, (content, arguments) in cases.items():
            with self.subTest(case=name):
                if arguments is not None:
                    arguments = [os.path.join(self.temp.name, a) if a == "demo.json" else a
                                 for a in arguments]
                code, reply = self.run_cli(content, arguments=arguments)
                self.assertEqual(code, 1)
                self.assertEqual(reply["status"], "error")
                self.assertEqual(os.listdir(self.folder), [])


if __name__ == "__main__":
    unittest.main()
