"""The local service's view of the attachment store: reads, manual links, trash.

Reads open the index read-only, with the archive attached read-only so that
links to conversations no longer in the archive count for nothing. Changes
take the data folder's exclusive import lock first (an import and a library
change never interleave), then one transaction on the index; the archive is
never written. Every value that arrived in a request is a bound parameter.
"""

import contextlib
import os
import sqlite3
import stat

from mnemora_data_folder import ARCHIVE_NAME, FolderFailure, ImportLock, data_folder, locked_database, \
    retry_while_importing
from mnemora_import import store

SECTIONS = ("linked", "unassigned", "skipped", "trash")
LIBRARY_ID = "__mn_local_library__"
# The importer may hold the lock for a long import; a library change waits a
# little, then reports the store busy instead of outliving the client's 30 s.
WRITE_LOCK_WAIT_SECONDS = 8
BUSY_TIMEOUT_SECONDS = 10
# A read that meets an import's merge (which holds the index and the archive
# locked) waits for it this long in all, within the program's 25 s for a reply.
MERGE_WAIT_SECONDS = 20
# Manual links sort after every link found in the export.
MANUAL_POSITION = 1 << 62


class LibraryError(Exception):
    """A refused request: `status` is the HTTP status, `code` the reply's error word."""

    def __init__(self, status, code):
        super().__init__(code)
        self.status = status
        self.code = code


# An entry's section: skipped (no file), else in the trash, else linked while a
# link reaches a conversation still in the archive, else unassigned. "arc" is
# the archive's conversation table (an empty stand-in when there is no archive
# yet). Each section is a condition on the entry itself, so the counts are one
# scan and a page walks the name index, never building every entry's row.
_PRESENT = ("EXISTS (SELECT 1 FROM links l WHERE l.entry_id = e.id "
            # "+": look the entry's links up by entry, then test each conversation,
            # instead of probing every conversation of the archive for each entry.
            "AND +l.conversation_id IN (SELECT id FROM arc.conversations))")
_IN_SECTION = {
    "skipped": "e.skip_reason IS NOT NULL",
    "trash": "e.skip_reason IS NULL AND e.trashed",
    "linked": f"e.skip_reason IS NULL AND NOT e.trashed AND {_PRESENT}",
    "unassigned": f"e.skip_reason IS NULL AND NOT e.trashed AND NOT {_PRESENT}",
}
_MATCHES = "(?1 = '' OR instr(mn_fold(e.name), ?1) > 0)"
# One CASE per entry, so the link lookup runs once for each.
_COUNTS = f"""
SELECT CASE WHEN e.skip_reason IS NOT NULL THEN 'skipped'
            WHEN e.trashed THEN 'trash'
            WHEN {_PRESENT} THEN 'linked'
            ELSE 'unassigned' END AS section, COUNT(*)
  FROM entries e WHERE {_MATCHES} GROUP BY section
"""
_PAGE = """
SELECT e.id, e.name, e.format, e.size_bytes, e.previewable, e.skip_reason,
       (SELECT COUNT(DISTINCT l.conversation_id) FROM links l
         WHERE l.entry_id = e.id AND +l.conversation_id IN (SELECT id FROM arc.conversations)),
       (SELECT l.conversation_id FROM links l WHERE l.entry_id = e.id AND l.kind = 'manual')
  FROM (SELECT e.id FROM entries e WHERE {matches} AND {section}
         ORDER BY e.name COLLATE NOCASE, e.id LIMIT ?2 OFFSET ?3) AS shown
  JOIN entries e ON e.id = shown.id
 ORDER BY e.name COLLATE NOCASE, e.id
"""


def _fold(text):
    return text.casefold() if isinstance(text, str) else ""


class MediaLibrary:
    def __init__(self, folder=None):
        self.folder = folder or data_folder()
        self.index = store.index_path(self.folder)
        self.archive = os.path.join(self.folder, ARCHIVE_NAME)
        self.root = store.files_root(self.folder)

    # -- connections ------------------------------------------------------------
    def _attach_archive(self, db):
        try:
            present = store.check_database_file(self.archive, fix_mode=False)
        except store.StoreError:
            raise LibraryError(503, "archive_unsafe") from None
        if present:
            db.execute("ATTACH DATABASE ? AS arc", (store.sqlite_uri(self.archive, mode="ro"),))
        else:
            db.execute("ATTACH DATABASE ':memory:' AS arc")
            db.execute("CREATE TABLE arc.conversations (id TEXT PRIMARY KEY)")

    def _open(self, writable, busy_seconds=BUSY_TIMEOUT_SECONDS):
        """A connection to the index with the archive attached; None without an index."""
        try:
            folder = os.lstat(self.folder)
        except FileNotFoundError:
            return None
        except OSError:
            raise LibraryError(503, "unsafe_folder") from None
        if stat.S_ISLNK(folder.st_mode) or not stat.S_ISDIR(folder.st_mode) or folder.st_uid != os.geteuid():
            raise LibraryError(503, "unsafe_folder")
        try:
            if not store.check_database_file(self.index):
                return None
        except (store.StoreError, OSError):
            raise LibraryError(503, "index_unsafe") from None
        uri = store.sqlite_uri(self.index, mode="rw" if writable else "ro")
        try:
            db = sqlite3.connect(uri, uri=True, isolation_level=None, timeout=busy_seconds,
                                 check_same_thread=False)
        except sqlite3.Error:
            raise LibraryError(503, "index_unreadable") from None
        try:
            db.create_function("mn_fold", 1, _fold, deterministic=True)
            self._attach_archive(db)
            if writable:
                db.execute("PRAGMA foreign_keys=ON")
                mode = db.execute("PRAGMA main.journal_mode=DELETE").fetchone()[0]
                if str(mode).lower() != "delete":
                    raise LibraryError(503, "index_unsafe")
            else:
                db.execute("PRAGMA query_only=ON")
        except sqlite3.Error as error:
            db.close()
            if locked_database(error):
                raise  # a reader waits out an import's merge (_read)
            raise LibraryError(503, "index_unreadable") from None
        except BaseException:
            db.close()
            raise
        return db

    def _read(self, action):
        """action(db) in one read transaction, waiting out an import's merge."""
        try:
            return retry_while_importing(lambda left: self._read_once(action, min(BUSY_TIMEOUT_SECONDS, left)),
                                         self.folder, MERGE_WAIT_SECONDS, locked_database)
        except sqlite3.Error:
            raise LibraryError(503, "index_unreadable") from None

    def _read_once(self, action, busy_seconds):
        db = self._open(writable=False, busy_seconds=busy_seconds)
        if db is None:
            return action(None)
        try:
            db.execute("BEGIN")
            try:
                return action(db)
            finally:
                db.execute("COMMIT")
        finally:
            db.close()

    @contextlib.contextmanager
    def _locked(self):
        """A writable index connection, held with the import lock."""
        if not os.path.isdir(self.folder) or not os.path.exists(self.index):
            raise LibraryError(404, "not_found")
        try:
            lock = ImportLock(self.folder, wait_seconds=WRITE_LOCK_WAIT_SECONDS)
        except FolderFailure as failure:
            raise LibraryError(503, "busy" if failure.code == "archive_busy" else "unsafe_folder") from None
        try:
            db = self._open(writable=True)
            if db is None:
                raise LibraryError(404, "not_found")
            try:
                yield db
            except sqlite3.Error:
                raise LibraryError(503, "index_unwritable") from None
            finally:
                db.close()
        finally:
            lock.release()

    # -- reads ------------------------------------------------------------------
    def page(self, section, offset, limit, query):
        """(total, counts, entries) of one page of a section; every count honours the search."""
        needle = _fold(query)

        def read(db):
            if db is None:
                return 0, dict.fromkeys(SECTIONS, 0), []
            counts = dict.fromkeys(SECTIONS, 0)
            counts.update(db.execute(_COUNTS, (needle,)).fetchall())
            rows = db.execute(_PAGE.format(matches=_MATCHES, section=_IN_SECTION[section]),
                              (needle, limit, offset)).fetchall()
            entries = []
            for entry_id, name, tag, size, previewable, reason, linked, manual in rows:
                entries.append({"id": entry_id, "name": name, "format": tag, "size_bytes": size,
                                "previewable": bool(previewable), "manual": manual is not None,
                                "reason": reason, "conversation_count": linked,
                                "manual_conversation_id": manual})
            return counts[section], counts, entries

        return self._read(read)

    def conversation_assets(self, conversation_id):
        """The stored, untrashed attachments of a conversation in the archive, in conversation order."""

        def read(db):
            if db is None:
                return []
            rows = db.execute(
                "SELECT e.id, e.format, e.size_bytes, e.previewable, e.name, MIN(l.position) AS first "
                "  FROM links l JOIN entries e ON e.id = l.entry_id "
                " WHERE l.conversation_id = ?1 AND e.sha256 IS NOT NULL AND e.trashed = 0 "
                "   AND ?1 IN (SELECT id FROM arc.conversations) "
                " GROUP BY e.id ORDER BY first, e.name COLLATE NOCASE, e.id",
                (conversation_id,)).fetchall()
            return [{"id": entry_id, "format": tag, "size_bytes": size, "previewable": bool(previewable),
                     "name": name} for entry_id, tag, size, previewable, name, _ in rows]

        return self._read(read)

    def asset_bytes(self, conversation_id, asset_id, formats):
        """(format, bytes) of a stored entry in `formats` that the conversation may show.

        The library's reserved id reaches every stored entry (trashed ones
        included, their cards show a thumbnail); a conversation reaches only
        the untrashed entries linked to it while it is in the archive.
        """

        def read(db):
            if db is None:
                return None
            if conversation_id == LIBRARY_ID:
                return db.execute("SELECT format, size_bytes, sha256 FROM entries "
                                  "WHERE id = ? AND sha256 IS NOT NULL", (asset_id,)).fetchone()
            return db.execute(
                "SELECT e.format, e.size_bytes, e.sha256 FROM entries e "
                " WHERE e.id = ?1 AND e.sha256 IS NOT NULL AND e.trashed = 0 "
                "   AND EXISTS (SELECT 1 FROM links l WHERE l.entry_id = e.id AND l.conversation_id = ?2) "
                "   AND ?2 IN (SELECT id FROM arc.conversations)",
                (asset_id, conversation_id)).fetchone()

        row = self._read(read)
        if row is None or row[0] not in formats or not 0 <= row[1] <= store.MAX_FILE_BYTES:
            raise LibraryError(404, "not_found")
        try:
            data = store.read_blob(self.root, row[2], row[1])
        except store.StoreMismatch:
            raise LibraryError(409, "stored_file_changed") from None
        except store.StoreError:
            raise LibraryError(404, "not_found") from None
        if store.content_format(data[:store.HEAD_BYTES]) != row[0]:
            raise LibraryError(409, "stored_file_changed")
        return row[0], data

    # -- changes ----------------------------------------------------------------
    def manual_link(self, asset_id, conversation_id, action):
        def change(db):
            entry = db.execute("SELECT sha256, trashed FROM entries WHERE id = ?", (asset_id,)).fetchone()
            if entry is None:
                raise LibraryError(404, "not_found")
            if action == "unassign":
                removed = db.execute("DELETE FROM links WHERE entry_id = ? AND conversation_id = ? "
                                     "AND kind = 'manual'", (asset_id, conversation_id)).rowcount
                if removed != 1:
                    raise LibraryError(404, "link_not_found")
                return
            if entry[0] is None or entry[1]:
                raise LibraryError(409, "not_linkable")
            if not conversation_id or db.execute("SELECT 1 FROM arc.conversations WHERE id = ?",
                                                 (conversation_id,)).fetchone() is None:
                raise LibraryError(404, "conversation_not_found")
            db.execute("DELETE FROM links WHERE entry_id = ? AND kind = 'manual'", (asset_id,))
            db.execute("INSERT INTO links(entry_id, conversation_id, kind, position) VALUES (?, ?, 'manual', ?)",
                       (asset_id, conversation_id, MANUAL_POSITION))

        with self._locked() as db:
            _transaction(db, change)

    def trash(self, asset_ids, action):
        """Apply `action` to every id or to none; "partial" when a purged file is still on disk.

        Trash takes entries that are neither skipped nor in the trash; restore
        and purge take only entries in the trash, so a stale page can never
        purge what was not trashed.
        """

        def change(db):
            wanted = 0 if action == "trash" else 1
            shas = {}
            for asset_id in asset_ids:
                row = db.execute("SELECT sha256, trashed FROM entries WHERE id = ?", (asset_id,)).fetchone()
                if row is None or row[0] is None or row[1] != wanted:
                    raise LibraryError(409, "conflict")
                shas[asset_id] = row[0]
            if action != "purge":
                db.executemany("UPDATE entries SET trashed = ? WHERE id = ?",
                               [(1 - wanted, asset_id) for asset_id in asset_ids])
                return
            for asset_id, sha256 in shas.items():
                db.execute("INSERT OR IGNORE INTO tombstones(sha256, entry_id) VALUES (?, ?)", (sha256, asset_id))
                db.execute("INSERT OR IGNORE INTO pending_removals(sha256) VALUES (?)", (sha256,))
                db.execute("DELETE FROM entries WHERE id = ?", (asset_id,))

        with self._locked() as db:
            _transaction(db, change)
            if action == "purge" and _transaction(db, lambda db: store.clear_pending(db, self.root)):
                return "partial"
        return "ok"


def _transaction(db, action):
    db.execute("BEGIN IMMEDIATE")
    try:
        result = action(db)
        db.execute("COMMIT")
        return result
    except BaseException:
        if db.in_transaction:
            db.execute("ROLLBACK")
        raise
