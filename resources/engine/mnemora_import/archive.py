"""Writing the archive ("managed_messages.sqlite") and the notes ("claude-memory.sqlite").

One import is one transaction over both files (the notes database is attached
to the archive connection, so SQLite commits both atomically or neither), taken
under an exclusive lock file in the data folder so that two imports never write
at once: the second waits for the first. Both databases are created only from
the schema files beside the scripts; a database this run created is removed
again when the run fails, so a failed first import leaves no archive behind.
"""

import fcntl
import hashlib
import os
import sqlite3
import stat
import time

from . import limits, store
from .failure import ImportFailure
from .model import clean_text, dumps

DATA_FOLDER_NAME = "pl.telvik.mnemora.beta"
ARCHIVE_NAME = "managed_messages.sqlite"
NOTES_NAME = "claude-memory.sqlite"
LOCK_NAME = "import.lock"
ENGINE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ARCHIVE_SCHEMA = os.path.join(ENGINE_DIR, "managed_messages.sql")
NOTES_SCHEMA = os.path.join(ENGINE_DIR, "claude_memory.sql")


def data_folder():
    """`$XDG_DATA_HOME` when set and absolute, else `$HOME/.local/share`; then the app's folder."""
    base = os.environ.get("XDG_DATA_HOME", "")
    if not base or not os.path.isabs(base):
        home = os.environ.get("HOME") or os.path.expanduser("~")
        base = os.path.join(home, ".local", "share")
    return os.path.join(base, DATA_FOLDER_NAME)


def _prepare_folder(folder):
    """Create or check the data folder; True when this call created it."""
    parent = os.path.dirname(folder)
    created = False
    try:
        os.makedirs(parent, mode=0o700, exist_ok=True)
        os.mkdir(folder, 0o700)
        created = True
    except FileExistsError:
        pass
    except OSError:
        raise ImportFailure("unsafe_managed_directory", "cannot create") from None
    info = os.lstat(folder)
    if stat.S_ISLNK(info.st_mode) or not stat.S_ISDIR(info.st_mode) or info.st_uid != os.geteuid():
        raise ImportFailure("unsafe_managed_directory")
    if stat.S_IMODE(info.st_mode) != 0o700:
        os.chmod(folder, 0o700, follow_symlinks=False)
    return created


class _Lock:
    """The data folder's exclusive lock; "archive_busy" after `wait_seconds`."""

    def __init__(self, folder, wait_seconds=None):
        path = os.path.join(folder, LOCK_NAME)
        try:
            self.fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
        except OSError:
            raise ImportFailure("unsafe_managed_directory", "lock") from None
        info = os.fstat(self.fd)
        if not stat.S_ISREG(info.st_mode) or info.st_nlink != 1:
            os.close(self.fd)
            raise ImportFailure("unsafe_managed_directory", "lock")
        os.fchmod(self.fd, 0o600)
        deadline = time.monotonic() + (limits.LOCK_WAIT_SECONDS if wait_seconds is None else wait_seconds)
        while True:
            try:
                fcntl.flock(self.fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                return
            except BlockingIOError:
                if time.monotonic() > deadline:
                    os.close(self.fd)
                    raise ImportFailure("archive_busy") from None
                time.sleep(0.05)

    def release(self):
        fcntl.flock(self.fd, fcntl.LOCK_UN)
        os.close(self.fd)


def _check_database(path):
    """True when the file exists and is safe to open; False when it does not exist."""
    try:
        return store.check_database_file(path)
    except store.StoreError:
        raise ImportFailure("unsafe_managed_database") from None


def _create_database(path):
    try:
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
    except OSError:
        raise ImportFailure("unsafe_managed_database", "create") from None
    os.fchmod(fd, 0o600)
    os.close(fd)


def _apply_schema(path, schema_path):
    try:
        with open(schema_path, "r", encoding="utf-8") as handle:
            script = handle.read()
    except OSError:
        raise ImportFailure("archive_schema_missing") from None
    connection = sqlite3.connect(path, isolation_level=None, timeout=limits.SQLITE_BUSY_TIMEOUT_MS / 1000)
    try:
        connection.executescript(script)
    except sqlite3.DatabaseError:
        raise ImportFailure("unsafe_managed_database", "schema") from None
    finally:
        connection.close()


class ArchiveWriter:
    """The sink that writes: `open()`, then `commit()` on success or `abort()` on any failure."""

    def __init__(self, restore_deleted):
        self.restore = restore_deleted
        self.counts = {"added": 0, "updated": 0, "unchanged": 0, "skipped_deleted": 0,
                       "restored_deleted": 0, "nodes_written": 0,
                       "notes_added": 0, "notes_updated": 0, "notes_unchanged": 0}
        self.folder = data_folder()
        self._created = []
        self._lock = None
        self._db = None
        self._folder_created = False

    # -- lifecycle --------------------------------------------------------------
    def open(self):
        self._folder_created = _prepare_folder(self.folder)
        self._lock = _Lock(self.folder)
        try:
            self.archive_path = os.path.join(self.folder, ARCHIVE_NAME)
            self.notes_path = os.path.join(self.folder, NOTES_NAME)
            for path, schema in ((self.archive_path, ARCHIVE_SCHEMA), (self.notes_path, NOTES_SCHEMA)):
                if not os.path.isfile(schema):
                    raise ImportFailure("archive_schema_missing")
                if not _check_database(path):
                    _create_database(path)
                    self._created.append(path)
                _apply_schema(path, schema)
            db = sqlite3.connect(self.archive_path, isolation_level=None,
                                 timeout=limits.SQLITE_BUSY_TIMEOUT_MS / 1000)
            self._db = db
            try:
                db.execute("ATTACH DATABASE ? AS mem", (self.notes_path,))
                for schema_name in ("main", "mem"):
                    mode = db.execute(f"PRAGMA {schema_name}.journal_mode=DELETE").fetchone()[0]
                    if str(mode).lower() != "delete":
                        raise ImportFailure("unsafe_managed_database", "journal mode")
                db.execute("PRAGMA foreign_keys=ON")
                db.execute("PRAGMA cache_size=-65536")
                db.execute("BEGIN IMMEDIATE")
                self._deleted = {row[0] for row in db.execute("SELECT thread_id FROM deleted_threads")}
            except sqlite3.DatabaseError:
                raise ImportFailure("unsafe_managed_database", "open") from None
        except BaseException:
            self._abandon()
            raise
        return self

    def commit(self):
        db = self._db
        try:
            for schema_name in ("main", "mem"):
                rows = db.execute(f"PRAGMA {schema_name}.integrity_check").fetchall()
                if rows != [("ok",)]:
                    raise ImportFailure("integrity_check_failed")
                if db.execute(f"PRAGMA {schema_name}.foreign_key_check").fetchall():
                    raise ImportFailure("foreign_key_check_failed")
            db.execute("COMMIT")
        except sqlite3.DatabaseError:
            self._abandon()
            raise ImportFailure("unsafe_managed_database", "commit") from None
        except BaseException:
            self._abandon()
            raise
        db.close()
        self._db = None
        for path in (self.archive_path, self.notes_path):
            os.chmod(path, 0o600, follow_symlinks=False)
        self._lock.release()
        self._lock = None

    def _abandon(self):
        if self._db is not None:
            try:
                if self._db.in_transaction:
                    self._db.execute("ROLLBACK")
            except sqlite3.DatabaseError:
                pass
            self._db.close()
            self._db = None
        for path in self._created:
            for leftover in (path, path + "-journal"):
                try:
                    os.unlink(leftover)
                except FileNotFoundError:
                    pass
        self._created = []
        if self._lock is not None:
            self._lock.release()
            self._lock = None
            if self._folder_created:
                # A failed first import leaves no data folder behind.
                try:
                    os.unlink(os.path.join(self.folder, LOCK_NAME))
                    os.rmdir(self.folder)
                except OSError:
                    pass

    def abort(self):
        self._abandon()

    # -- sink -------------------------------------------------------------------
    def conversation(self, conversation):
        db = self._db
        rows = []
        digest = hashlib.sha256()
        header = dumps([conversation.provider, conversation.title, conversation.create_time,
                        conversation.update_time, conversation.current_node, conversation.model,
                        conversation.project_id, conversation.is_archived, conversation.is_starred])
        digest.update(header.encode("utf-8"))
        conv_id = conversation.id
        for index, node in enumerate(conversation.nodes):
            raw = dumps(node.record())
            role = node.role if node.has_message else None
            rows.append((conv_id, node.id, node.parent, role, node.content_type, node.create_time, index, raw))
            # The record holds id, role, time and content; parent and the stored role are beside it.
            digest.update(f"\x00{node.parent}\x00{role}\x00{node.content_type}\x00{raw}".encode("utf-8"))
        fingerprint = digest.hexdigest()
        summary = conversation.summary_record()
        summary["fingerprint"] = fingerprint
        values = (conversation.provider, conversation.title, conversation.create_time, conversation.update_time,
                  conversation.current_node, conversation.model, conversation.project_id,
                  int(conversation.is_archived), int(conversation.is_starred),
                  clean_text(conversation.source_file or ""),
                  dumps(summary))
        try:
            if conv_id in self._deleted:
                if not self.restore:
                    self.counts["skipped_deleted"] += 1
                    return
                db.execute("DELETE FROM deleted_threads WHERE thread_id=?", (conv_id,))
                self._deleted.discard(conv_id)
                db.execute("DELETE FROM conversations WHERE id=?", (conv_id,))
                db.execute("DELETE FROM nodes WHERE conversation_id=?", (conv_id,))
                self._insert(conv_id, values, rows)
                self.counts["restored_deleted"] += 1
                return
            existing = db.execute("SELECT raw_json FROM conversations WHERE id=?", (conv_id,)).fetchone()
            if existing is None:
                self._insert(conv_id, values, rows)
                self.counts["added"] += 1
                return
            if _stored_fingerprint(existing[0]) == fingerprint:
                self.counts["unchanged"] += 1
                return
            db.execute("DELETE FROM nodes WHERE conversation_id=?", (conv_id,))
            db.execute("UPDATE conversations SET provider=?, title=?, create_time=?, update_time=?, current_node=?, "
                       "model=?, project_id=?, is_archived=?, is_starred=?, source_file=?, raw_json=?, "
                       "imported_at=CURRENT_TIMESTAMP WHERE id=?", values + (conv_id,))
            db.executemany("INSERT INTO nodes(conversation_id, id, parent, role, content_type, create_time, "
                           "source_index, raw_json) VALUES (?,?,?,?,?,?,?,?)", rows)
            self.counts["nodes_written"] += len(rows)
            self.counts["updated"] += 1
        except sqlite3.IntegrityError:
            raise ImportFailure("integrity_check_failed") from None
        except sqlite3.DatabaseError:
            raise ImportFailure("unsafe_managed_database", "write") from None

    def _insert(self, conv_id, values, rows):
        db = self._db
        db.execute("INSERT INTO conversations(id, provider, title, create_time, update_time, current_node, model, "
                   "project_id, is_archived, is_starred, source_file, raw_json) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)",
                   (conv_id,) + values)
        db.executemany("INSERT INTO nodes(conversation_id, id, parent, role, content_type, create_time, "
                       "source_index, raw_json) VALUES (?,?,?,?,?,?,?,?)", rows)
        self.counts["nodes_written"] += len(rows)

    def note(self, note):
        db = self._db
        values = (note.title, note.description, note.content, note.kind, note.path, note.updated_at)
        try:
            existing = db.execute("SELECT title, description, content, kind, path, updated_at "
                                  "FROM mem.memory_notes WHERE id=?", (note.id,)).fetchone()
            if existing is None:
                db.execute("INSERT INTO mem.memory_notes(id, title, description, content, provider, kind, path, "
                           "updated_at, source_file) VALUES (?,?,?,?,'claude',?,?,?,?)",
                           (note.id,) + values + (note.source_file,))
                self.counts["notes_added"] += 1
            elif tuple(existing) != values:
                db.execute("UPDATE mem.memory_notes SET title=?, description=?, content=?, kind=?, path=?, "
                           "updated_at=?, source_file=?, provider='claude', imported_at=CURRENT_TIMESTAMP "
                           "WHERE id=?", values + (note.source_file, note.id))
                self.counts["notes_updated"] += 1
            else:
                self.counts["notes_unchanged"] += 1
        except sqlite3.DatabaseError:
            raise ImportFailure("unsafe_managed_database", "write notes") from None


def _stored_fingerprint(raw):
    import json
    try:
        value = json.loads(raw) if isinstance(raw, str) else None
    except ValueError:
        return None
    return value.get("fingerprint") if isinstance(value, dict) else None


class Inspector:
    """The sink of a read-only inspection: counts only, writes nothing.

    - "conversations": conversations the import would bring (after the same
      skipping and de-duplication as an import);
    - "nodes": every node of their trees, bare roots and hidden context included;
    - "messages": nodes that carry a message the program shows;
    - "branch_points": nodes with more than one child (edits, retries, variants);
    - "nontext_messages": shown messages without any text (images, files only);
    - "notes": Claude memory notes.
    """

    def __init__(self):
        self.counts = {"nodes": 0, "messages": 0, "branch_points": 0, "nontext_messages": 0}

    def conversation(self, conversation):
        counts = self.counts
        children = {}
        for node in conversation.nodes:
            counts["nodes"] += 1
            if node.has_message:
                counts["messages"] += 1
                if not node.parts:
                    counts["nontext_messages"] += 1
            if node.parent is not None:
                children[node.parent] = children.get(node.parent, 0) + 1
        counts["branch_points"] += sum(1 for count in children.values() if count > 1)

    def note(self, note):
        pass
