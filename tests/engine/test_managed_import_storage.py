"""Where the importer writes: owner-only modes whatever the umask, and a full
disk or a read-only folder reported as what it is, with the archive untouched."""

import hashlib
import json
import os
import shutil
import sqlite3
import stat
import subprocess
import sys
import unittest
from unittest import mock

from import_fixtures import ENGINE_DIR, SCRIPT, ImporterCase, chatgpt_conversation, claude_conversation, \
    write_json, write_zip

sys.path.insert(0, ENGINE_DIR)
import mnemora_data_folder  # noqa: E402
from mnemora_import import archive, cli  # noqa: E402
from mnemora_import.archive import ArchiveWriter  # noqa: E402
from mnemora_import.failure import ImportFailure  # noqa: E402


def digest(path):
    with open(path, "rb") as handle:
        return hashlib.sha256(handle.read()).hexdigest()


def big_export(path, count=60, size=20_000):
    chats = [chatgpt_conversation(f"big{i}", title="x" * size) for i in range(count)]
    return write_zip(path, {"conversations.json": chats})


class ModesTest(ImporterCase):
    def test_everything_created_is_owner_only_whatever_the_umask(self):
        home = os.path.join(self.root, "home")
        os.mkdir(home)
        os.chmod(home, 0o755)
        export = write_zip(self.path("e.zip"), {"conversations.json": [chatgpt_conversation("c1")]})
        env = dict(os.environ, HOME=home)
        env.pop("XDG_DATA_HOME", None)
        run = subprocess.run(self.command("--import-managed", export, "--i-consent-to-managed-import"),
                             env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, umask=0, timeout=120)
        self.assertEqual(run.returncode, 0, run.stdout)
        created = []
        for folder, dirs, files in os.walk(os.path.join(home, ".local")):
            created += [(os.path.join(folder, name), 0o700) for name in dirs]
            created += [(os.path.join(folder, name), 0o600) for name in files]
        created.append((os.path.join(home, ".local"), 0o700))
        names = {os.path.relpath(path, home) for path, _ in created}
        self.assertTrue({".local", ".local/share", ".local/share/pl.telvik.mnemora.beta",
                         ".local/share/pl.telvik.mnemora.beta/managed_messages.sqlite",
                         ".local/share/pl.telvik.mnemora.beta/claude-memory.sqlite",
                         ".local/share/pl.telvik.mnemora.beta/import.lock"} <= names, names)
        for path, mode in created:
            with self.subTest(path=os.path.relpath(path, home)):
                self.assertEqual(stat.S_IMODE(os.lstat(path).st_mode), mode)
        # A folder on the way that was there already is not the importer's to change.
        self.assertEqual(stat.S_IMODE(os.lstat(home).st_mode), 0o755)

    def test_folders_and_the_lock_are_owner_only_by_themselves(self):
        """The importer's own mode handling, without the umask the script sets for
        itself: 000 gives others everything, 0277 takes from the owner what the
        mode given to mkdir and open keeps, so only an explicit chmod restores it."""
        def mode(path):
            return stat.S_IMODE(os.lstat(path).st_mode)

        for mask in (0o000, 0o277):
            with self.subTest(umask=oct(mask)):
                root = os.path.join(self.root, f"umask{mask:o}")
                folder = os.path.join(root, ".local", "share", mnemora_data_folder.DATA_FOLDER_NAME)
                previous = os.umask(mask)
                try:
                    created = mnemora_data_folder.make_private_folders(folder)
                    mnemora_data_folder.ImportLock(folder, wait_seconds=0).release()
                finally:
                    os.umask(previous)
                self.assertTrue(created)
                for path in (root, os.path.join(root, ".local"), os.path.join(root, ".local", "share"), folder):
                    self.assertEqual(mode(path), 0o700, path)
                lock = os.path.join(folder, mnemora_data_folder.LOCK_NAME)
                self.assertEqual(mode(lock), 0o600)
                # A lock file left readable by others is made owner-only when taken.
                os.chmod(lock, 0o644)
                mnemora_data_folder.ImportLock(folder, wait_seconds=0).release()
                self.assertEqual(mode(lock), 0o600)



class LimitedWriter(ArchiveWriter):
    """A writer whose databases may not grow beyond a few pages: SQLite's own
    "database or disk is full", the error a full disk gives."""

    limit_staging = False
    limit_archive = False

    @staticmethod
    def _limit(db):
        pages = db.execute("PRAGMA page_count").fetchone()[0]
        db.execute(f"PRAGMA max_page_count={pages + 2}")
        return db

    def connect_staging(self, path):
        db = super().connect_staging(path)
        return self._limit(db) if self.limit_staging else db

    def connect_archive(self, path):
        db = super().connect_archive(path)
        return self._limit(db) if self.limit_archive else db


class InProcessCase(ImporterCase):
    def run_in_process(self, writer, *paths):
        """The import road in this process with `writer` as the sink: (report, error code)."""
        with mock.patch.dict(os.environ, {"XDG_DATA_HOME": self.xdg}), \
                mock.patch.object(cli, "ArchiveWriter", writer):
            try:
                return cli.run_import(list(paths), False), None
            except ImportFailure as failure:
                return None, failure.code

    def import_in_process(self, writer, *paths):
        return self.run_in_process(writer, *paths)[1]


class FullDiskTest(InProcessCase):
    def test_a_full_disk_is_reported_and_the_archive_stays_as_it_was(self):
        self.import_ok(write_zip(self.path("first.zip"), {"conversations.json": [chatgpt_conversation("c1")]}))
        index = os.path.join(self.data, "media-index.sqlite")
        before = (digest(self.archive), digest(self.notes_db), digest(index))
        export = big_export(self.path("big.zip"))
        for phase in ("limit_staging", "limit_archive"):
            with self.subTest(phase=phase):
                writer = type("Writer", (LimitedWriter,), {phase: True})
                self.assertEqual(self.import_in_process(writer, export), "archive_disk_full")
                self.assertEqual((digest(self.archive), digest(self.notes_db), digest(index)), before)
                self.assertEqual(sorted(os.listdir(self.data)),
                                 ["claude-memory.sqlite", "import.lock", "managed_messages.sqlite",
                                  "media-files", "media-index.sqlite"])
        db = self.open_archive()
        self.assertEqual(db.execute("PRAGMA integrity_check").fetchall(), [("ok",)])
        db.close()
        self.assertEqual(self.import_in_process(LimitedWriter, export), None)
        self.assertEqual(len(self.catalogue()), 61)

    def test_a_full_first_import_leaves_nothing(self):
        writer = type("Writer", (LimitedWriter,), {"limit_archive": True})
        self.assertEqual(self.import_in_process(writer, big_export(self.path("big.zip"))), "archive_disk_full")
        self.assertFalse(os.path.exists(self.data))



class NoteFailingWriter(ArchiveWriter):
    """Fails the merge right after the first note was written into it."""

    def _merge_note(self, note_id, values, source_file):
        super()._merge_note(note_id, values, source_file)
        raise ImportFailure("integrity_check_failed")


class FailedReimportTest(InProcessCase):
    def test_the_notes_stay_as_they_were(self):
        first = {"conversations.json": [claude_conversation("u1")],
                 "memories.json": [{"conversations_memory": "Likes tea.",
                                    "project_memories": {"p-1": "Project facts."}}]}
        self.import_ok(write_zip(self.path("first.zip"), first))
        notes = self.notes()
        self.assertEqual(sorted(note[3] for note in notes), ["Likes tea.", "Project facts."])
        before = (digest(self.archive), digest(self.notes_db))
        again = write_zip(self.path("again.zip"), {
            "conversations.json": [claude_conversation("u1"), claude_conversation("u2")],
            "memories.json": [{"conversations_memory": "Likes coffee now.",
                               "project_memories": {"p-1": "Other facts.", "p-2": "New project."}}]})
        truncated = write_json(self.path("bad.json"), '[{"id": "c9", "mapping": {}}, {"id": "c')
        failures = (
            ("a later source is bad", lambda: self.import_fails(again, truncated, code="incomplete_json_array")),
            ("the merge fails after a note", lambda: self.assertEqual(
                self.import_in_process(NoteFailingWriter, again), "integrity_check_failed")),
        )
        for name, fail in failures:
            with self.subTest(name):
                fail()
                self.assertEqual((digest(self.archive), digest(self.notes_db)), before)
                self.assertEqual(self.notes(), notes)



class TighteningTest(InProcessCase):
    def test_an_existing_folder_and_databases_open_to_others_are_owner_only_before_the_run_writes(self):
        self.import_ok(write_zip(self.path("e.zip"), {"conversations.json": [chatgpt_conversation("c1")]}))
        os.chmod(self.data, 0o755)
        for path in (self.archive, self.notes_db):
            os.chmod(path, 0o644)
        case = self
        seen = []

        class ProbingWriter(ArchiveWriter):
            def conversation(self, conversation):
                if not seen:
                    seen.append(case.modes())
                super().conversation(conversation)

        export = write_zip(self.path("e2.zip"), {"conversations.json": [chatgpt_conversation("c2")]})
        self.assertEqual(self.run_in_process(ProbingWriter, export)[1], None)
        owner_only = (0o700, 0o600, 0o600)
        self.assertEqual(seen, [owner_only])
        self.assertEqual(self.modes(), owner_only)

    def modes(self):
        return tuple(stat.S_IMODE(os.lstat(path).st_mode) for path in (self.data, self.archive, self.notes_db))


class StagingTest(InProcessCase):
    """The archive is free while the export is read: others read and delete
    meanwhile, and the final merge honours a delete made in between."""

    def test_the_archive_is_not_locked_while_the_export_is_read(self):
        first = [chatgpt_conversation("keep"), chatgpt_conversation("gone")]
        self.import_ok(write_zip(self.path("first.zip"), {"conversations.json": first}))
        case = self
        seen = []

        class ProbingWriter(ArchiveWriter):
            def conversation(self, conversation):
                super().conversation(conversation)
                if seen:
                    return
                seen.append(conversation.id)
                # What the program's permanent-delete engine does, with its busy time-out.
                other = sqlite3.connect(case.archive, isolation_level=None, timeout=5)
                try:
                    other.execute("PRAGMA foreign_keys=ON")
                    other.execute("BEGIN IMMEDIATE")
                    other.execute("DELETE FROM conversations WHERE id='gone'")
                    other.execute("INSERT INTO deleted_threads(thread_id, removed_nodes) VALUES ('gone', 5)")
                    other.execute("COMMIT")
                finally:
                    other.close()
                case.assertEqual(sorted(row[0] for row in case.catalogue()), ["keep"])

        again = first + [chatgpt_conversation("new")]
        export = write_zip(self.path("again.zip"), {"conversations.json": again})
        report, code = self.run_in_process(ProbingWriter, export)
        self.assertIsNone(code)
        self.assertEqual(seen, ["keep"])
        self.assertEqual({key: report[key] for key in ("added", "unchanged", "skipped_deleted")},
                         {"added": 1, "unchanged": 1, "skipped_deleted": 1})
        self.assertEqual(sorted(row[0] for row in self.catalogue()), ["keep", "new"])
        self.assertNotIn("import-staging.sqlite", os.listdir(self.data))


def _namespace_available():
    if not shutil.which("unshare") or not shutil.which("mount"):
        return False
    probe = subprocess.run(["unshare", "-r", "-m", "sh", "-c", "mount -t tmpfs -o size=64k tmpfs /mnt"],
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return probe.returncode == 0


@unittest.skipUnless(_namespace_available(), "needs user and mount namespaces for a small file system")
class RealFileSystemTest(ImporterCase):
    """A real small file system: a tmpfs of a few hundred KB, mounted in a
    private namespace of this test only, filled up and then made read-only."""

    def test_full_and_read_only_file_systems(self):
        small = write_zip(self.path("small.zip"), {"conversations.json": [chatgpt_conversation("c1")]})
        large = big_export(self.path("big.zip"), count=100, size=20_000)
        os.makedirs(self.xdg)
        run = subprocess.run(
            ["unshare", "-r", "-m", "sh", "-c",
             'mount -t tmpfs -o size=384k,mode=0700 tmpfs "$1" && exec "$2" -B "$3" --inside-namespace "$1" "$4" "$5"',
             "sh", self.xdg, sys.executable, os.path.abspath(__file__), small, large],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
        self.assertEqual(run.returncode, 0, run.stderr.decode(errors="replace"))
        steps = json.loads(run.stdout)
        self.assertEqual(steps["first"], [0, None])
        self.assertEqual(steps["full"], [1, "archive_disk_full"])
        self.assertTrue(steps["full_untouched"])
        self.assertEqual(steps["read_only"], [1, "archive_read_only"])
        self.assertTrue(steps["read_only_untouched"])
        self.assertEqual(steps["integrity"], "ok")


def _inside_namespace(xdg, small, large):
    """Runs in the private namespace with the tmpfs mounted at `xdg`; prints what happened."""
    data = os.path.join(xdg, "pl.telvik.mnemora.beta")
    archive = os.path.join(data, "managed_messages.sqlite")
    env = dict(os.environ, XDG_DATA_HOME=xdg, HOME=os.path.join(xdg, "home"))

    def run(path):
        done = subprocess.run([sys.executable, "-B", "-I", SCRIPT, "--import-managed", path,
                               "--i-consent-to-managed-import"], env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120)
        return [done.returncode, json.loads(done.stdout).get("error_code")]

    steps = {"first": run(small)}
    before = digest(archive)
    steps["full"] = run(large)
    steps["full_untouched"] = digest(archive) == before
    subprocess.run(["mount", "-o", "remount,ro", xdg], check=True)
    steps["read_only"] = run(small)
    steps["read_only_untouched"] = digest(archive) == before
    db = sqlite3.connect(f"file:{archive}?mode=ro", uri=True)
    steps["integrity"] = db.execute("PRAGMA integrity_check").fetchone()[0]
    db.close()
    print(json.dumps(steps))


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--inside-namespace":
        _inside_namespace(*sys.argv[2:])
    else:
        unittest.main()
