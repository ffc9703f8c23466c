"""The schema files the importer, the local service and the test fixtures share."""

import os
import sqlite3
import tempfile
import unittest

from import_fixtures import program_statement

ENGINE_DIR = os.environ.get("MNEMORA_ENGINE_DIR", os.path.join(os.path.dirname(__file__), "..", "..",
                                                                "resources", "engine"))

# The permanent-delete engine's registry upsert, read from the program's source.
REGISTRY_UPSERT = program_statement("registryUpsert")


def schema(name):
    with open(os.path.join(ENGINE_DIR, name), encoding="utf-8") as handle:
        return handle.read()


class SchemaCase(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.addCleanup(self.temp.cleanup)

    def create(self, name):
        db = sqlite3.connect(os.path.join(self.temp.name, name + ".sqlite"))
        self.addCleanup(db.close)
        db.executescript(schema(name + ".sql"))
        db.executescript(schema(name + ".sql"))  # safe to run again
        return db


class ArchiveSchemaTest(SchemaCase):
    def test_journal_mode_and_tables(self):
        db = self.create("managed_messages")
        self.assertEqual(db.execute("PRAGMA journal_mode").fetchone()[0], "delete")
        tables = {row[0] for row in db.execute("SELECT name FROM sqlite_master WHERE type='table'")}
        self.assertLessEqual({"conversations", "nodes", "deleted_threads"}, tables)

    def test_deleting_a_conversation_cascades_to_its_nodes(self):
        db = self.create("managed_messages")
        db.execute("PRAGMA foreign_keys=ON")
        db.execute("INSERT INTO conversations(id, provider, title) VALUES ('c1', 'chatgpt', NULL)")
        db.execute("INSERT INTO conversations(id, provider, title) VALUES ('c2', 'chatgpt', '')")
        for index, conversation in enumerate(["c1", "c1", "c2"]):
            db.execute("INSERT INTO nodes(conversation_id, id, parent, role, source_index, raw_json)"
                       " VALUES (?, ?, NULL, 'user', ?, '{}')", (conversation, "n%d" % index, index))
        db.execute("DELETE FROM conversations WHERE id='c1'")
        self.assertEqual(db.execute("SELECT conversation_id FROM nodes").fetchall(), [("c2",)])

    def test_catalogue_order_is_read_from_an_index(self):
        db = self.create("managed_messages")
        plan = " ".join(row[3] for row in db.execute(
            "EXPLAIN QUERY PLAN SELECT id, title FROM conversations ORDER BY title COLLATE NOCASE, id"))
        self.assertIn("COVERING INDEX conversations_by_title", plan)
        self.assertNotIn("TEMP B-TREE", plan)

    def test_revision_token_changes_with_the_content_only(self):
        db = self.create("managed_messages")
        token = lambda: db.execute("SELECT token FROM archive_revision").fetchone()[0]
        seen = [token()]
        for statement in ("INSERT INTO conversations(id, provider) VALUES ('c1', 'claude')",
                          "INSERT INTO nodes(conversation_id, id, role, source_index, raw_json)"
                          " VALUES ('c1', 'n', 'user', 0, '{}')",
                          "UPDATE nodes SET raw_json = '{\"message\": {}}'",
                          "UPDATE conversations SET title = 't'",
                          "DELETE FROM conversations WHERE id = 'c1'"):
            db.execute(statement)
            db.commit()
            seen.append(token())
        # A node insert comes with its conversation's insert or update.
        self.assertEqual(seen[1], seen[2])
        self.assertEqual(len({seen[0], seen[1], seen[3], seen[4], seen[5]}), 5)
        db.execute(REGISTRY_UPSERT, ("c1", 1))
        db.commit()
        self.assertEqual(token(), seen[5])

    def test_each_conversation_has_a_version_that_changes_with_it(self):
        db = self.create("managed_messages")
        versions = lambda: dict(db.execute("SELECT conversation_id, version FROM conversation_versions"))
        db.execute("INSERT INTO conversations(id, provider) VALUES ('c1', 'claude'), ('c2', 'gemini')")
        db.execute("INSERT INTO nodes(conversation_id, id, role, source_index, raw_json)"
                   " VALUES ('c1', 'n', 'user', 0, '{}'), ('c2', 'n', 'user', 0, '{}')")
        db.commit()
        first = versions()
        self.assertEqual(set(first), {"c1", "c2"})
        for statement, changed in (("UPDATE nodes SET raw_json = '{\"message\": {}}' WHERE conversation_id = 'c1'",
                                    {"c1"}),
                                   ("UPDATE conversations SET title = 't' WHERE id = 'c2'", {"c2"}),
                                   ("INSERT INTO deleted_threads(thread_id) VALUES ('c9')", set())):
            before = versions()
            db.execute(statement)
            db.commit()
            after = versions()
            self.assertEqual({key for key in before if before[key] != after[key]}, changed, statement)
        db.execute("PRAGMA foreign_keys=ON")
        db.execute("DELETE FROM conversations WHERE id = 'c1'")
        db.commit()
        self.assertEqual(set(versions()), {"c2"})

    def test_registry_upsert_adds_up(self):
        db = self.create("managed_messages")
        db.execute(REGISTRY_UPSERT, ("c1", 3))
        db.execute(REGISTRY_UPSERT, ("c1", 4))
        self.assertEqual(db.execute("SELECT thread_id, removed_nodes FROM deleted_threads").fetchall(),
                         [("c1", 7)])

    def test_empty_conversation_id_is_refused(self):
        db = self.create("managed_messages")
        with self.assertRaises(sqlite3.IntegrityError):
            db.execute("INSERT INTO conversations(id, provider) VALUES ('', 'claude')")


class NotesSchemaTest(SchemaCase):
    def test_notes_ids_unique_and_not_empty(self):
        db = self.create("claude_memory")
        self.assertEqual(db.execute("PRAGMA journal_mode").fetchone()[0], "delete")
        db.execute("INSERT INTO memory_notes(id, title, description, content) VALUES ('n1', 't', NULL, 'c')")
        self.assertEqual(db.execute("SELECT provider FROM memory_notes").fetchone()[0], "claude")
        for bad in ("n1", ""):
            with self.assertRaises(sqlite3.IntegrityError):
                db.execute("INSERT INTO memory_notes(id) VALUES (?)", (bad,))


class MediaIndexSchemaTest(SchemaCase):
    SHA = "ab" * 32

    def test_entries_are_stored_or_skipped_never_both(self):
        db = self.create("media_index")
        db.execute("PRAGMA foreign_keys=ON")
        self.assertEqual(db.execute("PRAGMA journal_mode").fetchone()[0], "delete")
        db.execute("INSERT INTO entries(id, name, format, size_bytes, sha256, previewable) "
                   "VALUES ('a-1', 'a.png', 'PNG', 3, ?, 1)", (self.SHA,))
        db.execute("INSERT INTO entries(id, name, format, size_bytes, skip_reason) "
                   "VALUES ('s-1', 'b.pdf', 'PDF', 13000000, 'file_size_limit')")
        refused = [
            ("s-2", "FILE", None, None, 0, 0),                    # neither a file nor a reason
            ("s-3", "FILE", self.SHA.upper(), None, 0, 0),        # not a lower-case digest
            ("s-4", "FILE", "cd" * 32, "file_size_limit", 0, 0),  # both
            ("s-5", "FILE", None, "too_big", 0, 0),               # unknown reason
            ("s-6", "FILE", None, "storage_limit", 0, 1),         # a skipped entry in the trash
            ("a-1", "FILE", "ef" * 32, None, 0, 0),               # id taken
            ("a-7", "FILE", self.SHA, None, 0, 0),                # content stored twice
        ]
        for entry_id, tag, sha256, reason, previewable, trashed in refused:
            with self.subTest(entry_id=entry_id):
                with self.assertRaises(sqlite3.IntegrityError):
                    db.execute("INSERT INTO entries(id, name, format, size_bytes, sha256, skip_reason, previewable, "
                               "trashed) VALUES (?, 'x', ?, 1, ?, ?, ?, ?)",
                               (entry_id, tag, sha256, reason, previewable, trashed))

    def test_links_one_manual_per_entry_and_removed_with_their_entry(self):
        db = self.create("media_index")
        db.execute("PRAGMA foreign_keys=ON")
        db.execute("INSERT INTO entries(id, name, format, size_bytes, sha256) VALUES ('a-1', 'a', 'PNG', 1, ?)",
                   (self.SHA,))
        db.execute("INSERT INTO links(entry_id, conversation_id, kind) VALUES ('a-1', 'c1', 'auto')")
        db.execute("INSERT INTO links(entry_id, conversation_id, kind) VALUES ('a-1', 'c1', 'manual')")
        for conversation, kind in (("c2", "manual"), ("c3", "guess"), ("", "auto")):
            with self.subTest(conversation=conversation, kind=kind):
                with self.assertRaises(sqlite3.IntegrityError):
                    db.execute("INSERT INTO links(entry_id, conversation_id, kind) VALUES ('a-1', ?, ?)",
                               (conversation, kind))
        with self.assertRaises(sqlite3.IntegrityError):
            db.execute("INSERT INTO links(entry_id, conversation_id, kind) VALUES ('a-9', 'c1', 'auto')")
        db.execute("DELETE FROM entries WHERE id = 'a-1'")
        self.assertEqual(db.execute("SELECT COUNT(*) FROM links").fetchone(), (0,))


if __name__ == "__main__":
    unittest.main()
