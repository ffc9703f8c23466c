"""Writing the archive ("managed_messages.sqlite"), the notes ("claude-memory.sqlite")
and the attachment store (index "media-index.sqlite" and its stored files).

An import runs under an exclusive lock file in the data folder, so two imports
never write at once (the second waits for the first), and in two phases:

1. Everything the export brings is written to a staging database beside the
   archive ("import-staging.sqlite"), which nobody else reads. The archive is
   only read meanwhile, one short read at a time, to leave out what it already
   holds unchanged: the program goes on reading it and may delete from it.
   Attachment files are copied into the store's folder meanwhile (media.py);
   the store's index is only read.
2. One short transaction on the archive, with the notes database and the
   attachment index attached so that SQLite commits all three atomically or
   none, merges the staged rows: it decides per conversation against the
   archive as it is at that moment (the deletion registry included), writes
   the attachment entries and links, checks the databases and commits.

Both databases are created only from the schema files beside the scripts; a
database this run created is removed again when the run fails, so a failed
first import leaves no archive behind, the staging database never outlives
its run, and neither does a stored file the run added. A failure to write because the disk is full or the folder is read-only
is reported as such; the archive is then left as it was. What a run ended by
kill -9 or a crash leaves (journals, the merge's super-journal, the staging
database, copied files the index never recorded) is removed under the lock by
the next import, or by the clean-up form the program runs when it starts
(`clean_up`, leftovers.py).
"""

import hashlib
import os
import sqlite3
import stat

from mnemora_data_folder import ARCHIVE_NAME, LOCK_NAME, NOTES_NAME, FolderFailure, ImportLock, data_folder, \
    make_private_folders, os_failure, restrict_folder

from . import leftovers, limits, store
from .failure import ImportFailure
from .media import MediaPass
from .model import clean_text, dumps

STAGING_NAME = "import-staging.sqlite"
ENGINE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ARCHIVE_SCHEMA = os.path.join(ENGINE_DIR, "managed_messages.sql")
NOTES_SCHEMA = os.path.join(ENGINE_DIR, "claude_memory.sql")

# The staging database of one run: the rows as they will go into the archive,
# in reading order (seq), with each conversation's fingerprint and node count.
# A conversation's nodes are one run of rowids (first_node..last_node), staged
# in source_index order, so the merge reads them without an index.
STAGING_SCHEMA = """
PRAGMA journal_mode=DELETE;
PRAGMA synchronous=OFF;
CREATE TABLE conversations (
    seq INTEGER PRIMARY KEY,
    id TEXT NOT NULL UNIQUE,
    provider TEXT, title TEXT, create_time REAL, update_time REAL, current_node TEXT, model TEXT,
    project_id TEXT, is_archived INTEGER, is_starred INTEGER, source_file TEXT, raw_json TEXT,
    fingerprint TEXT NOT NULL,
    node_count INTEGER NOT NULL,
    nodes_staged INTEGER NOT NULL,  -- 0: found unchanged or deleted in the archive, nodes left out
    first_node INTEGER,
    last_node INTEGER
);
CREATE TABLE nodes (
    conversation_seq INTEGER NOT NULL,
    id TEXT NOT NULL, parent TEXT, role TEXT, content_type TEXT, create_time REAL,
    source_index INTEGER NOT NULL,
    raw_json TEXT NOT NULL
);
CREATE TABLE notes (
    seq INTEGER PRIMARY KEY,
    id TEXT NOT NULL UNIQUE,
    title TEXT, description TEXT, content TEXT, kind TEXT, path TEXT, updated_at TEXT, source_file TEXT
);
"""

def storage_failure(error, code, detail=""):
    """The failure for an error of the file system or of SQLite while writing.

    A full disk (or quota) is "archive_disk_full", a read-only file system or a
    folder we may not write is "archive_read_only"; anything else keeps `code`.
    """
    if isinstance(error, OSError):
        return _import_failure(os_failure(error, code, detail))
    primary = (getattr(error, "sqlite_errorcode", None) or 0) & 0xFF
    if primary == sqlite3.SQLITE_FULL:
        return ImportFailure("archive_disk_full", detail)
    if primary == sqlite3.SQLITE_READONLY:
        return ImportFailure("archive_read_only", detail)
    return ImportFailure(code, detail)


def _import_failure(failure):
    """The data folder's refusal as the importer reports it: the same code and detail."""
    return ImportFailure(failure.code, failure.detail)


def _prepare_folder(folder):
    """Create or check the data folder; True when this call created it."""
    try:
        created = make_private_folders(folder)
        info = os.lstat(folder)
        if stat.S_ISLNK(info.st_mode) or not stat.S_ISDIR(info.st_mode) or info.st_uid != os.geteuid():
            raise ImportFailure("unsafe_managed_directory")
        restrict_folder(folder)
    except FolderFailure as failure:
        raise _import_failure(failure) from None
    except OSError as error:
        raise storage_failure(error, "unsafe_managed_directory", "folder") from None
    return created


def _take_lock(folder, wait_seconds=None):
    try:
        return ImportLock(folder, limits.LOCK_WAIT_SECONDS if wait_seconds is None else wait_seconds)
    except FolderFailure as failure:
        raise _import_failure(failure) from None


def _check_database(path):
    """True when the file exists and is safe to open; False when it does not exist."""
    try:
        return store.check_database_file(path)
    except store.StoreError:
        raise ImportFailure("unsafe_managed_database") from None
    except OSError as error:
        raise storage_failure(error, "unsafe_managed_database", "mode") from None


def _create_database(path):
    try:
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
    except OSError as error:
        raise storage_failure(error, "unsafe_managed_database", "create") from None
    os.fchmod(fd, 0o600)
    os.close(fd)


def _connect(path):
    return sqlite3.connect(path, isolation_level=None, timeout=limits.SQLITE_BUSY_TIMEOUT_MS / 1000)


def _apply_schema(path, schema_path):
    try:
        with open(schema_path, "r", encoding="utf-8") as handle:
            script = handle.read()
    except OSError:
        raise ImportFailure("archive_schema_missing") from None
    connection = _connect(path)
    try:
        connection.executescript(script)
    except sqlite3.DatabaseError as error:
        raise storage_failure(error, "unsafe_managed_database", "schema") from None
    finally:
        connection.close()


LEFTOVER_COUNTS = ("journals_settled", "super_journals_removed", "staging_removed", "store_files_removed")


def clear_leftovers(folder):
    """Remove what an interrupted run left in the data folder (leftovers.py);
    the caller holds its import lock. The counts of what went.

    Journals first: a stored file is then judged by the index as it stands
    after any rollback, and a super-journal by the journals that remain.
    """
    counts = dict.fromkeys(LEFTOVER_COUNTS, 0)
    for name in (ARCHIVE_NAME, NOTES_NAME, store.INDEX_NAME):
        database = os.path.join(folder, name)
        if os.path.lexists(database + leftovers.JOURNAL_SUFFIX) and leftovers.settle_journal(database):
            counts["journals_settled"] += 1
    # The merge's connection has the archive as its main database.
    counts["super_journals_removed"] = leftovers.clear_super_journals(folder, ARCHIVE_NAME)
    staging = os.path.join(folder, STAGING_NAME)
    if os.path.lexists(staging) or os.path.lexists(staging + leftovers.JOURNAL_SUFFIX):
        leftovers.remove_database(staging)
        counts["staging_removed"] = 1
    counts["store_files_removed"] = leftovers.sweep_store(folder)
    return counts


def clean_up(wait_seconds=0):
    """The clean-up form on its own (the program runs it once it has started):
    under the import lock, taken at once or not at all, so that a running import
    is left alone. Creates nothing where there is no data folder yet."""
    folder = data_folder()
    try:
        info = os.lstat(folder)
    except FileNotFoundError:
        return dict.fromkeys(LEFTOVER_COUNTS, 0)
    except OSError as error:
        raise storage_failure(error, "unsafe_managed_directory", "folder") from None
    if stat.S_ISLNK(info.st_mode) or not stat.S_ISDIR(info.st_mode) or info.st_uid != os.geteuid():
        raise ImportFailure("unsafe_managed_directory")
    lock = _take_lock(folder, wait_seconds)
    try:
        return clear_leftovers(folder)
    finally:
        lock.release()


class ArchiveWriter:
    """The sink that writes: `open()`, then `commit()` on success or `abort()` on any failure."""

    def __init__(self, restore_deleted):
        self.restore = restore_deleted
        self.counts = {"added": 0, "updated": 0, "unchanged": 0, "skipped_deleted": 0,
                       "restored_deleted": 0, "nodes_written": 0,
                       "notes_added": 0, "notes_updated": 0, "notes_unchanged": 0}
        self.folder = data_folder()
        self.archive_path = os.path.join(self.folder, ARCHIVE_NAME)
        self.notes_path = os.path.join(self.folder, NOTES_NAME)
        self.staging_path = os.path.join(self.folder, STAGING_NAME)
        self._created = []
        self._lock = None
        self._stage = None
        self._db = None
        self._lookup = None
        self._deleted = set()
        self._staged_nodes = 0  # rowid of the last node staged
        self._folder_created = False
        self.index_path = store.index_path(self.folder)
        self.media = None

    # -- lifecycle --------------------------------------------------------------
    def open(self):
        """Lock, check the databases that exist, and start staging; the archive is not opened yet."""
        self._folder_created = _prepare_folder(self.folder)
        self._lock = _take_lock(self.folder)
        try:
            for path, schema in ((self.archive_path, ARCHIVE_SCHEMA), (self.notes_path, NOTES_SCHEMA),
                                 (self.index_path, store.INDEX_SCHEMA)):
                if not os.path.isfile(schema):
                    raise ImportFailure("archive_schema_missing")
                _check_database(path)
            # Whatever an interrupted run left is ours to remove: we hold the lock.
            clear_leftovers(self.folder)
            if os.path.lexists(self.archive_path):
                self._open_lookup()
            if os.path.lexists(self.index_path):
                _apply_schema(self.index_path, store.INDEX_SCHEMA)  # an older index gains new tables
            self.media = MediaPass(self.folder)
            _create_database(self.staging_path)
            self._stage = self.connect_staging(self.staging_path)
            try:
                self._stage.executescript(STAGING_SCHEMA)
                self._stage.execute("BEGIN")
            except sqlite3.DatabaseError as error:
                raise storage_failure(error, "unsafe_managed_database", "staging") from None
        except BaseException:
            self._abandon()
            raise
        return self

    def _open_lookup(self):
        """Autocommit reads of the archive while staging; every read runs to its end,
        so no lock outlives it. A hot journal an interrupted run left is rolled
        back by SQLite here, as the first read of a read-write connection does."""
        try:
            self._lookup = _connect(self.archive_path)
            self._deleted = {row[0] for row in self._lookup.execute("SELECT thread_id FROM deleted_threads")
                             .fetchall()}
        except sqlite3.DatabaseError as error:
            raise storage_failure(error, "unsafe_managed_database", "read") from None

    def _archived_fingerprint(self, conv_id):
        if self._lookup is None:
            return None
        try:
            rows = self._lookup.execute("SELECT raw_json FROM conversations WHERE id=?", (conv_id,)).fetchall()
        except sqlite3.DatabaseError as error:
            raise storage_failure(error, "unsafe_managed_database", "read") from None
        return _stored_fingerprint(rows[0][0]) if rows else None

    # Connections, one place each, so that a test can set SQLite's own limits on them.
    def connect_staging(self, path):
        return _connect(path)

    def connect_archive(self, path):
        return _connect(path)

    def commit(self):
        try:
            self._finish_staging()
            self.media.flush()
            self._merge()
        except sqlite3.DatabaseError as error:
            self._abandon()
            raise storage_failure(error, "unsafe_managed_database", "commit") from None
        except BaseException:
            self._abandon()
            raise
        leftovers.remove_database(self.staging_path)
        for path in (self.archive_path, self.notes_path, self.index_path):
            os.chmod(path, 0o600, follow_symlinks=False)
        self.media.committed()
        self._lock.release()
        self._lock = None

    def _finish_staging(self):
        self._stage.execute("COMMIT")
        self._stage.close()
        self._stage = None
        if self._lookup is not None:
            self._lookup.close()
            self._lookup = None
        self.media.close_lookup()

    def _open_archive(self):
        for path, schema in ((self.archive_path, ARCHIVE_SCHEMA), (self.notes_path, NOTES_SCHEMA),
                             (self.index_path, store.INDEX_SCHEMA)):
            if not _check_database(path):
                _create_database(path)
                self._created.append(path)
            _apply_schema(path, schema)
        db = self.connect_archive(self.archive_path)
        self._db = db
        try:
            db.execute("ATTACH DATABASE ? AS mem", (self.notes_path,))
            db.execute("ATTACH DATABASE ? AS stg", (self.staging_path,))
            db.execute("ATTACH DATABASE ? AS media", (self.index_path,))
            for schema_name in ("main", "mem", "media"):
                mode = db.execute(f"PRAGMA {schema_name}.journal_mode=DELETE").fetchone()[0]
                if str(mode).lower() != "delete":
                    raise ImportFailure("unsafe_managed_database", "journal mode")
            db.execute("PRAGMA foreign_keys=ON")
            # The commit relies on SQLite checking each reference as it is written.
            if db.execute("PRAGMA foreign_keys").fetchone() != (1,):
                raise ImportFailure("unsafe_managed_database", "foreign keys")
            db.execute("PRAGMA cache_size=-65536")
            db.execute("BEGIN IMMEDIATE")
        except sqlite3.DatabaseError as error:
            raise storage_failure(error, "unsafe_managed_database", "open") from None
        return db

    def _merge(self):
        """The one archive transaction: staged rows in, checks, commit."""
        db = self._open_archive()
        # Read inside the transaction: a permanent delete made during staging counts.
        self._deleted = {row[0] for row in db.execute("SELECT thread_id FROM deleted_threads")}
        staged = db.execute("SELECT seq, id, provider, title, create_time, update_time, current_node, model, "
                            "project_id, is_archived, is_starred, source_file, raw_json, fingerprint, node_count, "
                            "nodes_staged FROM stg.conversations ORDER BY seq")
        try:
            for row in staged:
                self._merge_conversation(row[0], row[1], row[2:13], row[13], row[14], row[15])
            for row in db.execute("SELECT id, title, description, content, kind, path, updated_at, source_file "
                                  "FROM stg.notes ORDER BY seq"):
                self._merge_note(row[0], tuple(row[1:7]), row[7])
        except sqlite3.IntegrityError:
            raise ImportFailure("integrity_check_failed") from None
        self.media.finish(db, "media")
        # No whole-file integrity_check or foreign_key_check: their time grows with
        # the archive, not with the run, and they add nothing for what this
        # transaction wrote. SQLite checked every row it wrote, statement by
        # statement (NOT NULL, CHECK, PRIMARY KEY and UNIQUE, and with
        # foreign_keys on the references of each node to its conversation); a
        # damaged page the writes touched fails them; and COMMIT makes all of it
        # durable or none of it. The run's own check is in _copy_nodes.
        db.execute("COMMIT")
        db.close()
        self._db = None

    def _abandon(self):
        if self.media is not None:
            # Still under the lock and before any rollback: nobody has seen these files.
            self.media.abandon()
            self.media = None
        for name in ("_stage", "_lookup", "_db"):
            connection = getattr(self, name)
            if connection is None:
                continue
            try:
                if connection.in_transaction:
                    connection.execute("ROLLBACK")
            except sqlite3.DatabaseError:
                pass
            connection.close()
            setattr(self, name, None)
        for path in self._created:
            leftovers.remove_database(path)
        self._created = []
        if self._lock is not None:
            leftovers.remove_database(self.staging_path)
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

    # -- sink: staging ------------------------------------------------------------
    def conversation(self, conversation):
        rows = []
        digest = hashlib.sha256()
        header = dumps([conversation.provider, conversation.title, conversation.create_time,
                        conversation.update_time, conversation.current_node, conversation.model,
                        conversation.project_id, conversation.is_archived, conversation.is_starred])
        digest.update(header.encode("utf-8"))
        for index, node in enumerate(conversation.nodes):
            raw = dumps(node.record())
            role = node.role if node.has_message else None
            rows.append((node.id, node.parent, role, node.content_type, node.create_time, index, raw))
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
        # Nodes the merge cannot need are not staged: a conversation skipped as
        # deleted, or one the archive holds unchanged (the merge looks again).
        if conversation.id in self._deleted:
            needed = self.restore
        else:
            needed = self._archived_fingerprint(conversation.id) != fingerprint
        stage = self._stage
        first = self._staged_nodes + 1
        last = self._staged_nodes + len(rows) if needed else first - 1
        try:
            seq = stage.execute("INSERT INTO conversations(id, provider, title, create_time, update_time, "
                                "current_node, model, project_id, is_archived, is_starred, source_file, raw_json, "
                                "fingerprint, node_count, nodes_staged, first_node, last_node) "
                                "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                                (conversation.id,) + values + (fingerprint, len(rows), int(needed), first, last)
                                ).lastrowid
            if needed:
                stage.executemany("INSERT INTO nodes(rowid, conversation_seq, id, parent, role, content_type, "
                                  "create_time, source_index, raw_json) VALUES (?,?,?,?,?,?,?,?,?)",
                                  ((rowid, seq) + row for rowid, row in enumerate(rows, first)))
                self._staged_nodes = last
        except sqlite3.DatabaseError as error:
            raise storage_failure(error, "unsafe_managed_database", "staging") from None

    def note(self, note):
        try:
            self._stage.execute("INSERT INTO notes(id, title, description, content, kind, path, updated_at, "
                                "source_file) VALUES (?,?,?,?,?,?,?,?)",
                                (note.id, note.title, note.description, note.content, note.kind, note.path,
                                 note.updated_at, note.source_file))
        except sqlite3.DatabaseError as error:
            raise storage_failure(error, "unsafe_managed_database", "staging") from None

    # -- merge --------------------------------------------------------------------
    def _merge_conversation(self, seq, conv_id, values, fingerprint, node_count, nodes_staged):
        db = self._db
        if conv_id in self._deleted:
            # Without staged nodes it was deleted while the export was read: the later decision stands.
            if not self.restore or not nodes_staged:
                self.counts["skipped_deleted"] += 1
                return
            db.execute("DELETE FROM deleted_threads WHERE thread_id=?", (conv_id,))
            self._deleted.discard(conv_id)
            db.execute("DELETE FROM conversations WHERE id=?", (conv_id,))
            db.execute("DELETE FROM nodes WHERE conversation_id=?", (conv_id,))
            self._insert(seq, conv_id, values, node_count)
            self.counts["restored_deleted"] += 1
            return
        existing = db.execute("SELECT raw_json FROM conversations WHERE id=?", (conv_id,)).fetchone()
        if not nodes_staged:
            # Unchanged when it was read; only the program's delete changes the archive
            # besides an import, and that leaves the id in the registry.
            self.counts["unchanged" if existing is not None else "skipped_deleted"] += 1
            return
        if existing is None:
            self._insert(seq, conv_id, values, node_count)
            self.counts["added"] += 1
            return
        if _stored_fingerprint(existing[0]) == fingerprint:
            self.counts["unchanged"] += 1
            return
        db.execute("DELETE FROM nodes WHERE conversation_id=?", (conv_id,))
        db.execute("UPDATE conversations SET provider=?, title=?, create_time=?, update_time=?, current_node=?, "
                   "model=?, project_id=?, is_archived=?, is_starred=?, source_file=?, raw_json=?, "
                   "imported_at=CURRENT_TIMESTAMP WHERE id=?", values + (conv_id,))
        self._copy_nodes(seq, conv_id, node_count)
        self.counts["updated"] += 1

    def _insert(self, seq, conv_id, values, node_count):
        self._db.execute("INSERT INTO conversations(id, provider, title, create_time, update_time, current_node, "
                         "model, project_id, is_archived, is_starred, source_file, raw_json) "
                         "VALUES (?,?,?,?,?,?,?,?,?,?,?,?)", (conv_id,) + values)
        self._copy_nodes(seq, conv_id, node_count)

    def _copy_nodes(self, seq, conv_id, node_count):
        # The conversation's run of staged rows; staged in source_index order.
        cursor = self._db.execute("INSERT INTO main.nodes(conversation_id, id, parent, role, content_type, "
                                  "create_time, source_index, raw_json) SELECT ?, id, parent, role, content_type, "
                                  "create_time, source_index, raw_json FROM stg.nodes "
                                  "WHERE rowid BETWEEN (SELECT first_node FROM stg.conversations WHERE seq=?2) "
                                  "AND (SELECT last_node FROM stg.conversations WHERE seq=?2) "
                                  "AND conversation_seq=?2 ORDER BY rowid", (conv_id, seq))
        # The run's check, in time that grows with what it writes: every node read
        # for the conversation reached the archive.
        if cursor.rowcount != node_count:
            raise ImportFailure("integrity_check_failed")
        self.counts["nodes_written"] += node_count

    def _merge_note(self, note_id, values, source_file):
        db = self._db
        existing = db.execute("SELECT title, description, content, kind, path, updated_at "
                              "FROM mem.memory_notes WHERE id=?", (note_id,)).fetchone()
        if existing is None:
            db.execute("INSERT INTO mem.memory_notes(id, title, description, content, provider, kind, path, "
                       "updated_at, source_file) VALUES (?,?,?,?,'claude',?,?,?,?)",
                       (note_id,) + values + (source_file,))
            self.counts["notes_added"] += 1
        elif tuple(existing) != values:
            db.execute("UPDATE mem.memory_notes SET title=?, description=?, content=?, kind=?, path=?, "
                       "updated_at=?, source_file=?, provider='claude', imported_at=CURRENT_TIMESTAMP "
                       "WHERE id=?", values + (source_file, note_id))
            self.counts["notes_updated"] += 1
        else:
            self.counts["notes_unchanged"] += 1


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
