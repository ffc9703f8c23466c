"""The importer's commit: checks in time that grows with the run, not with the archive."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from import_fixtures import chatgpt_conversation, write_zip  # noqa: E402
from test_managed_import_storage import InProcessCase  # noqa: E402
from mnemora_import.archive import ArchiveWriter  # noqa: E402


class TracingWriter(ArchiveWriter):
    """Records every statement run on the archive connection."""

    statements = []

    def connect_archive(self, path):
        db = super().connect_archive(path)
        db.set_trace_callback(TracingWriter.statements.append)
        return db


class ShortCopyWriter(ArchiveWriter):
    """Claims one node more than was staged: the copy check must refuse the run."""

    def _copy_nodes(self, seq, conv_id, node_count):
        super()._copy_nodes(seq, conv_id, node_count + 1)


class CommitCheckTest(InProcessCase):
    def test_no_whole_file_check_and_references_checked_as_written(self):
        self.import_ok(write_zip(self.path("first.zip"), {"conversations.json": [chatgpt_conversation("c1")]}))
        TracingWriter.statements = []
        export = write_zip(self.path("second.zip"), {"conversations.json": [chatgpt_conversation("c2", turns=3)]})
        report, error = self.run_in_process(TracingWriter, export)
        self.assertIsNone(error)
        self.assertEqual(report["added"], 1)
        traced = " ".join(TracingWriter.statements).lower()
        self.assertIn("pragma foreign_keys=on", traced)
        self.assertNotIn("integrity_check", traced)
        self.assertNotIn("foreign_key_check", traced)
        db = self.open_archive()
        self.assertEqual(db.execute("PRAGMA integrity_check").fetchall(), [("ok",)])
        self.assertEqual(db.execute("PRAGMA foreign_key_check").fetchall(), [])
        self.assertEqual(db.execute("SELECT count(*) FROM nodes WHERE conversation_id='c2'").fetchone()[0], 7)
        db.close()

    def test_a_node_lost_on_the_way_fails_the_run_and_changes_nothing(self):
        self.import_ok(write_zip(self.path("first.zip"), {"conversations.json": [chatgpt_conversation("c1")]}))
        before = self.catalogue()
        export = write_zip(self.path("second.zip"), {"conversations.json": [chatgpt_conversation("c2")]})
        self.assertEqual(self.import_in_process(ShortCopyWriter, export), "integrity_check_failed")
        self.assertEqual(self.catalogue(), before)


if __name__ == "__main__":
    unittest.main()
