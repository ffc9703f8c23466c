"""Readers during an import's merge: the MCP server and the local service wait
for the merge to end instead of failing, for a bounded time; a database locked
without an import still fails after the read's own busy time-out.

The merge is played by a connection that holds the archive and the attachment
index exclusively while the import lock is held; the readers run in this
process with their busy time-outs made short, and the test counts their tries,
so nothing here waits on a clock."""

import fcntl
import os
import shutil
import sqlite3
import sys
import tempfile
import threading
import unittest
from unittest import mock

from connections_fixtures import ENGINE_DIR
from media_fixture import build
from test_mcp_server import ServerCase

sys.path.insert(0, ENGINE_DIR)
import mnemora_data_folder  # noqa: E402
from mnemora_connections import archive_reader, server  # noqa: E402
from mnemora_service import media_library  # noqa: E402


class Merge:
    """The import lock and write locks on the given databases, as a merge holds them."""

    def __init__(self, folder, databases, import_lock=True):
        self.lock = None
        if import_lock:
            self.lock = os.open(os.path.join(folder, "import.lock"), os.O_RDWR | os.O_CREAT, 0o600)
            fcntl.flock(self.lock, fcntl.LOCK_EX)
        self.connections = []
        for path in databases:
            db = sqlite3.connect(path, isolation_level=None)
            db.execute("BEGIN EXCLUSIVE")
            self.connections.append(db)

    def end(self):
        for db in self.connections:
            db.execute("ROLLBACK")
            db.close()
        self.connections = []
        if self.lock is not None:
            os.close(self.lock)
            self.lock = None


class Tries:
    """Counts calls of a function while it is in place; `reached(n)` waits for n."""

    def __init__(self, owner, name):
        self.count = 0
        self.changed = threading.Condition()
        original = getattr(owner, name)

        def counted(*args, **kwargs):
            with self.changed:
                self.count += 1
                self.changed.notify_all()
            return original(*args, **kwargs)
        self.patch = mock.patch.object(owner, name, counted)

    def __enter__(self):
        self.patch.start()
        return self

    def __exit__(self, *exc):
        self.patch.stop()

    def reached(self, count, thread):
        """Whether `count` calls were made; False once `thread` ended before."""
        with self.changed:
            while self.count < count and thread.is_alive():
                self.changed.wait(timeout=0.05)
            return self.count >= count


def in_thread(call):
    outcome = {}

    def run():
        try:
            outcome["value"] = call()
        except Exception as error:  # handed to the test
            outcome["error"] = error
    thread = threading.Thread(target=run)
    thread.start()
    return thread, outcome


class McpMergeWaitTest(ServerCase):
    def setUp(self):
        super().setUp()
        self.build()
        environment = mock.patch.dict(os.environ, {"HOME": self.home})
        environment.start()
        self.addCleanup(environment.stop)
        os.environ.pop("XDG_DATA_HOME", None)
        short = mock.patch.object(archive_reader, "BUSY_TIMEOUT_MS", 20)
        short.start()
        self.addCleanup(short.stop)

    def call_during(self, merge):
        with Tries(archive_reader.Archive, "__enter__") as tries:
            thread, outcome = in_thread(lambda: server.call_tool("list_conversations", {}))
            # Until the merge ends the read tries again, each time past its busy time-out.
            tries.reached(3, thread)
            merge.end()
            thread.join(timeout=30)
        self.assertNotIn("error", outcome)
        return outcome["value"], tries.count

    def test_a_tool_call_waits_for_the_merge_to_end(self):
        result, tries = self.call_during(Merge(self.data, [self.archive_path]))
        self.assertFalse(result.get("isError"), result)
        self.assertEqual(result["structuredContent"]["total"], 3)
        self.assertGreaterEqual(tries, 3)

    def test_without_an_import_a_locked_archive_fails_once(self):
        result, tries = self.call_during(Merge(self.data, [self.archive_path], import_lock=False))
        self.assertEqual(result["content"][0]["text"], "The archive cannot be read right now.")
        self.assertEqual(tries, 1)

    def test_the_wait_is_bounded(self):
        merge = Merge(self.data, [self.archive_path])
        try:
            with mock.patch.object(archive_reader, "MERGE_WAIT_SECONDS", 0.2):
                result = server.call_tool("list_conversations", {})
        finally:
            merge.end()
        self.assertEqual(result["content"][0]["text"], "The archive cannot be read right now.")


class ServiceMergeWaitTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="mnemora-merge-wait-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        build(self.folder, {"conversations": [{"id": "c1", "title": "Chat"}],
                            "entries": [{"name": "a.png", "kind": "png", "links": ["c1"]}]})
        self.library = media_library.MediaLibrary(self.folder)
        short = mock.patch.object(media_library, "BUSY_TIMEOUT_SECONDS", 0.02)
        short.start()
        self.addCleanup(short.stop)
        self.databases = [os.path.join(self.folder, name) for name in ("managed_messages.sqlite",
                                                                       "media-index.sqlite")]

    def page_during(self, merge):
        with Tries(media_library.MediaLibrary, "_open") as tries:
            thread, outcome = in_thread(lambda: self.library.page("linked", 0, 48, ""))
            tries.reached(3, thread)
            merge.end()
            thread.join(timeout=30)
        return outcome, tries.count

    def test_a_library_page_waits_for_the_merge_to_end(self):
        outcome, tries = self.page_during(Merge(self.folder, self.databases))
        self.assertNotIn("error", outcome)
        total, counts, entries = outcome["value"]
        self.assertEqual((total, [entry["name"] for entry in entries]), (1, ["a.png"]))
        self.assertGreaterEqual(tries, 3)

    def test_without_an_import_a_locked_index_fails_once(self):
        outcome, tries = self.page_during(Merge(self.folder, self.databases, import_lock=False))
        error = outcome.get("error")
        self.assertIsInstance(error, media_library.LibraryError)
        self.assertEqual((error.status, error.code), (503, "index_unreadable"))
        self.assertEqual(tries, 1)


class ImportRunningTest(unittest.TestCase):
    def test_the_lock_is_seen_held_only_while_it_is(self):
        folder = tempfile.mkdtemp(prefix="mnemora-lock-")
        self.addCleanup(shutil.rmtree, folder, True)
        self.assertFalse(mnemora_data_folder.import_running(folder))
        self.assertFalse(os.path.exists(os.path.join(folder, "import.lock")), "nothing is created")
        lock = mnemora_data_folder.ImportLock(folder, 0)
        self.assertTrue(mnemora_data_folder.import_running(folder))
        lock.release()
        self.assertFalse(mnemora_data_folder.import_running(folder))


if __name__ == "__main__":
    unittest.main()
