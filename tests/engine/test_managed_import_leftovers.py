"""What an import killed during its merge leaves behind, and who removes it:
the next import, and the clean-up form the program runs when it starts. Both
under the import lock, and never a journal that a live writer still owns."""

import fcntl
import hashlib
import json
import os
import sqlite3
import struct
import subprocess
import sys
import unittest

from import_fixtures import ImporterCase, chatgpt_conversation_with_files, write_zip
from media_fixture import png_bytes

CLEAN_UP = "--clean-up-interrupted-import"
JOURNAL_MAGIC = bytes.fromhex("d9d505f920a163d7")
SUPER_JOURNAL = "managed_messages.sqlite-mj1A2B3C9D4"

# A writer that changes the database past its page cache, so that SQLite has
# synced a real journal and written into the file, then waits to be killed.
_KILLED_WRITER = """
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("PRAGMA cache_size=2")
db.execute("BEGIN IMMEDIATE")
db.execute("CREATE TABLE half_written(x)")
db.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
           "INSERT INTO half_written SELECT randomblob(3000) FROM n")
print("spilled", flush=True)
time.sleep(120)
"""

# A writer at work: its change is still in its cache, its journal has no header yet.
_LIVE_WRITER = """
import sqlite3, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("BEGIN IMMEDIATE")
db.execute("CREATE TABLE still_writing(x)")
print("writing", flush=True)
sys.stdin.readline()
db.execute("COMMIT")
print("committed", flush=True)
"""


def super_journal_pointer(name, page_size=4096):
    """What SQLite appends to a journal of a transaction over several databases:
    the page number it reserves, the super-journal's name, its length, its
    checksum and the journal magic."""
    data = name.encode()
    return (struct.pack(">I", 0x40000000 // page_size + 1) + data + struct.pack(">II", len(data), sum(data))
            + JOURNAL_MAGIC)


class LeftoverCase(ImporterCase):
    def setUp(self):
        super().setUp()
        conversations = [chatgpt_conversation_with_files(f"c{i}", pointers=[f"sediment://file_{i:032x}"])
                         for i in range(2)]
        members = {"conversations.json": conversations}
        for i in range(2):
            members[f"file_{i:032x}-photo{i}.png"] = png_bytes(i)
        self.export = write_zip(self.path("export.zip"), members)
        self.import_ok(self.export)
        self.files_root = os.path.join(self.data, "media-files")
        self.kept_files = self.stored_files()
        self.archive_rows = self.rows(self.archive, "SELECT id, title FROM conversations ORDER BY id")
        self.assertEqual(len(self.kept_files), 2)

    def stored_files(self):
        found = []
        for folder, _, names in os.walk(self.files_root):
            found.extend(os.path.relpath(os.path.join(folder, name), self.files_root) for name in names)
        return sorted(found)

    def rows(self, path, sql):
        db = sqlite3.connect(path)
        try:
            return db.execute(sql).fetchall()
        finally:
            db.close()

    def killed_writer(self, database):
        """A writer of `database` ended by kill -9 after it wrote into the file: a hot journal."""
        writer = subprocess.Popen([sys.executable, "-c", _KILLED_WRITER, database], stdout=subprocess.PIPE,
                                  stdin=subprocess.DEVNULL)
        self.assertEqual(writer.stdout.readline(), b"spilled\n")
        writer.kill()
        writer.wait()
        writer.stdout.close()
        with open(database + "-journal", "rb") as journal:
            self.assertEqual(journal.read(8), JOURNAL_MAGIC)

    def leave_a_killed_merge(self):
        """What a merge ended by kill -9 during its commit leaves: the archive's
        hot journal, the index's journal whose header was never written but
        which already names the super-journal, the super-journal naming every
        database of the merge, the staging database, an unfinished copy and
        files copied into the store that the index never recorded."""
        self.killed_writer(self.archive)
        journals = [os.path.join(self.data, name + "-journal") for name in (
            "managed_messages.sqlite", "claude-memory.sqlite", "import-staging.sqlite", "media-index.sqlite")]
        super_path = os.path.join(self.data, SUPER_JOURNAL)
        with open(super_path, "wb") as handle:
            handle.write(b"".join(journal.encode() + b"\0" for journal in journals))
        with open(journals[3], "wb") as handle:
            handle.write(bytes(512) + bytes(4096 + 8) + super_journal_pointer(super_path))
        with open(os.path.join(self.data, "import-staging.sqlite"), "wb") as handle:
            handle.write(b"SQLite format 3\0")
        for seed in (7, 8, 9):
            data = png_bytes(seed)
            digest = hashlib.sha256(data).hexdigest()
            os.makedirs(os.path.join(self.files_root, digest[:2]), mode=0o700, exist_ok=True)
            with open(os.path.join(self.files_root, digest[:2], digest), "wb") as handle:
                handle.write(data)
        with open(os.path.join(self.files_root, ".0123456789abcdef01234567.part"), "wb") as handle:
            handle.write(b"unfinished")
        for name in os.listdir(self.data):
            if os.path.isfile(os.path.join(self.data, name)):
                os.chmod(os.path.join(self.data, name), 0o600)

    def assert_nothing_left(self):
        self.assertEqual(sorted(os.listdir(self.data)), ["claude-memory.sqlite", "import.lock",
                                                         "managed_messages.sqlite", "media-files",
                                                         "media-index.sqlite"])
        self.assertEqual(self.stored_files(), self.kept_files)
        self.assertEqual(self.rows(self.archive, "PRAGMA integrity_check"), [("ok",)])
        self.assertEqual(self.rows(self.archive, "SELECT id, title FROM conversations ORDER BY id"),
                         self.archive_rows)
        self.assertEqual(self.rows(self.archive, "SELECT name FROM sqlite_master WHERE name = 'half_written'"), [])


class LeftoverRemovalTest(LeftoverCase):
    def test_the_next_import_removes_everything_a_killed_merge_left(self):
        self.leave_a_killed_merge()
        self.import_ok(self.export)
        self.assert_nothing_left()

    def test_the_clean_up_form_removes_it_without_an_import(self):
        self.leave_a_killed_merge()
        code, report = self.run_script(CLEAN_UP)
        self.assertEqual((code, report["status"]), (0, "cleaned_up"), report)
        self.assertEqual({key: report[key] for key in ("journals_settled", "super_journals_removed",
                                                       "staging_removed", "store_files_removed")},
                         {"journals_settled": 2, "super_journals_removed": 1, "staging_removed": 1,
                          "store_files_removed": 4})
        self.assert_nothing_left()
        # Nothing left: a second clean-up changes nothing.
        before = self.tree_snapshot()
        code, report = self.run_script(CLEAN_UP)
        self.assertEqual(code, 0)
        self.assertEqual(self.tree_snapshot(), before)

    def test_a_running_import_is_left_alone(self):
        self.leave_a_killed_merge()
        before = self.tree_snapshot()
        lock = os.open(os.path.join(self.data, "import.lock"), os.O_RDWR)
        try:
            fcntl.flock(lock, fcntl.LOCK_EX)
            code, report = self.run_script(CLEAN_UP)
        finally:
            os.close(lock)
        self.assertEqual((code, report.get("error_code")), (1, "archive_busy"), report)
        self.assertEqual(self.tree_snapshot(), before)

    def test_a_live_writers_journal_stays(self):
        # The program deletes from the archive without the import lock: while its
        # transaction is open, its journal is its own.
        writer = subprocess.Popen([sys.executable, "-c", _LIVE_WRITER, self.archive], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE)
        try:
            self.assertEqual(writer.stdout.readline(), b"writing\n")
            journal = self.archive + "-journal"
            self.assertTrue(os.path.exists(journal))
            code, report = self.run_script(CLEAN_UP)
            self.assertEqual(code, 0, report)
            self.assertEqual(report["journals_settled"], 0)
            self.assertTrue(os.path.exists(journal))
            writer.stdin.write(b"\n")
            writer.stdin.flush()
            self.assertEqual(writer.stdout.readline(), b"committed\n")
        finally:
            writer.stdin.close()
            writer.wait()
            writer.stdout.close()
        self.assertEqual(self.rows(self.archive, "SELECT name FROM sqlite_master WHERE name = 'still_writing'"),
                         [("still_writing",)])
        self.assertFalse(os.path.exists(self.archive + "-journal"))

    def test_only_our_own_files_are_removed(self):
        # A super-journal of another database, a link where a journal would be,
        # and a file of an unknown name stay; so does a super-journal whose
        # journal would still be played back.
        other = os.path.join(self.data, "other.sqlite-mj1A2B3C9D4")
        unknown = os.path.join(self.data, "managed_messages.sqlite-mjnotours")
        target = os.path.join(self.root, "elsewhere")
        with open(target, "wb") as handle:
            handle.write(b"\0" * 512)
        os.symlink(target, os.path.join(self.data, "claude-memory.sqlite-journal"))
        hot = os.path.join(self.root, "hot-journal")
        with open(hot, "wb") as handle:
            handle.write(JOURNAL_MAGIC + bytes(504))
        needed = os.path.join(self.data, SUPER_JOURNAL)
        for path, content in ((other, b""), (unknown, b""), (needed, hot.encode() + b"\0")):
            with open(path, "wb") as handle:
                handle.write(content)
        before = self.tree_snapshot()
        code, report = self.run_script(CLEAN_UP)
        self.assertEqual(code, 0, report)
        self.assertEqual(self.tree_snapshot(), before)

    def test_nothing_is_created_without_a_data_folder(self):
        empty = os.path.join(self.root, "empty-xdg")
        env = dict(self.env(), XDG_DATA_HOME=empty)
        run = subprocess.run(self.command(CLEAN_UP), env=env, stdin=subprocess.DEVNULL, capture_output=True)
        self.assertEqual(run.returncode, 0)
        self.assertEqual(json.loads(run.stdout)["status"], "cleaned_up")
        self.assertFalse(os.path.exists(empty))


if __name__ == "__main__":
    unittest.main()
