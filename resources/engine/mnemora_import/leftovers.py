"""What an interrupted import leaves in the data folder, and its removal.

An import ended by kill -9, a crash or a power loss while it merges can leave:
- hot journals beside the databases its merge writes: SQLite rolls each back
  the next time the database is opened read-write and read;
- journals whose header was never written (the run was ended before it first
  synced them): SQLite never plays such a journal back, and nothing removes it;
- the merge's super-journal ("managed_messages.sqlite-mj" and nine hex
  digits), which SQLite deletes only when a rollback finds every journal it
  names gone;
- the staging database;
- attachment files copied into the store that no index entry names, and
  unfinished copies.

The functions here remove each kind; the writer (archive.py) applies them to
its files. Their caller holds the data folder's import lock, so no import and
no change of the attachment store is at work; the program's permanent delete
writes the archive without that lock, which is why a journal is only removed
while SQLite's write lock on its database is held here, and a super-journal
only when no journal it names would be played back. Only our own files are
touched, each checked not to be a link.
"""

import os
import re
import sqlite3
import stat

from . import limits, store
from .failure import ImportFailure

JOURNAL_SUFFIX = "-journal"
# SQLite names a super-journal after the main database of the connection:
# "-mj", six hex digits, a "9" and two hex digits.
_SUPER_JOURNAL_SUFFIX = re.compile(r"-mj[0-9A-F]{6}9[0-9A-F]{2}")
# A super-journal lists a few journal paths.
MAX_SUPER_JOURNAL_BYTES = 64 * 1024
# Another writer holding a database (the program's delete) is waited for this long.
BUSY_TIMEOUT_SECONDS = 2


def _own_regular_file(path):
    """True for a regular file of ours with one link (not a link itself); False otherwise."""
    try:
        info = os.lstat(path)
    except OSError:
        return False
    return stat.S_ISREG(info.st_mode) and info.st_nlink == 1 and info.st_uid == os.geteuid()


def _head(path, size):
    """The first `size` bytes of the file at `path` (not followed if a link), or None."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC | os.O_NONBLOCK)
    except OSError:
        return None
    try:
        return os.read(fd, size)
    except OSError:
        return None
    finally:
        os.close(fd)


def _played_back(journal):
    """Whether SQLite would play this journal back: its first byte is not zero."""
    return _head(journal, 1) not in (None, b"", b"\x00")


def settle_journal(database):
    """Roll back a hot journal beside `database`, then remove one SQLite would
    never play back. True when no journal is left beside it."""
    journal = database + JOURNAL_SUFFIX
    if not os.path.lexists(journal):
        return True
    if not _own_regular_file(database) or not _own_regular_file(journal):
        return False
    try:
        db = sqlite3.connect(store.sqlite_uri(database, mode="rw"), uri=True, isolation_level=None,
                             timeout=BUSY_TIMEOUT_SECONDS)
    except sqlite3.Error:
        return False
    try:
        # The first read of a read-write connection rolls a hot journal back and deletes it.
        db.execute("SELECT count(*) FROM sqlite_master").fetchone()
        if not os.path.lexists(journal):
            return True
        # While this connection holds the write lock, no writer owns the journal.
        db.execute("BEGIN IMMEDIATE")
        try:
            if _own_regular_file(journal) and not _played_back(journal):
                os.unlink(journal)
        finally:
            db.execute("ROLLBACK")
    except (sqlite3.Error, OSError):
        pass  # busy or unreadable: left for the next start
    finally:
        db.close()
    return not os.path.lexists(journal)


def _needed(super_journal):
    """Whether a journal this super-journal names would still be played back."""
    listing = _head(super_journal, MAX_SUPER_JOURNAL_BYTES + 1)
    if listing is None or len(listing) > MAX_SUPER_JOURNAL_BYTES:
        return True  # unreadable, or not one of SQLite's: left alone
    return any(_played_back(os.fsdecode(name)) for name in listing.split(b"\0") if name)


def clear_super_journals(folder, main_name):
    """Remove the super-journals of connections whose main database is
    `main_name` that no journal needs any more; how many went."""
    removed = 0
    try:
        names = [name for name in os.listdir(folder) if name.startswith(main_name)
                 and _SUPER_JOURNAL_SUFFIX.fullmatch(name, len(main_name))]
    except OSError:
        return 0
    for name in names:
        path = os.path.join(folder, name)
        if _own_regular_file(path) and not _needed(path):
            try:
                os.unlink(path)
                removed += 1
            except OSError:
                pass
    return removed


def remove_database(path):
    """Remove a database and its journal (one of a run that failed, or the staging)."""
    for leftover in (path, path + JOURNAL_SUFFIX):
        try:
            os.unlink(leftover)
        except FileNotFoundError:
            pass


def sweep_store(folder):
    """Remove what the attachment store holds that its index does not: unfinished
    copies, stored files no entry names, and the files of pending removals.
    How many files went."""
    root = store.files_root(folder)
    index = store.index_path(folder)
    lookup = None
    removed = 0
    try:
        if store.check_database_file(index):
            lookup = sqlite3.connect(store.sqlite_uri(index, mode="rw"), uri=True, isolation_level=None,
                                     timeout=limits.SQLITE_BUSY_TIMEOUT_MS / 1000)
            lookup.execute("BEGIN IMMEDIATE")
            store.clear_pending(lookup, root)
            lookup.execute("COMMIT")
        try:
            info = os.lstat(root)
        except FileNotFoundError:
            return 0
        if not stat.S_ISDIR(info.st_mode) or info.st_uid != os.geteuid():
            raise ImportFailure("unsafe_managed_directory", "media files")
        with os.scandir(root) as listing:
            names = [(entry.name, entry.is_dir(follow_symlinks=False)) for entry in listing]
        for name, is_dir in names:
            path = os.path.join(root, name)
            if name.endswith(store.INCOMING_SUFFIX) and not is_dir:
                removed += _unlink_quietly(path)
            elif is_dir and re.match(r"^[0-9a-f]{2}$", name):
                try:
                    with os.scandir(path) as shard:
                        digests = [entry.name for entry in shard if store.is_digest(entry.name)]
                except OSError:
                    continue
                for sha256 in digests:
                    if lookup is None or lookup.execute("SELECT 1 FROM entries WHERE sha256 = ?",
                                                        (sha256,)).fetchone() is None:
                        removed += _unlink_quietly(store.blob_path(root, sha256))
    except store.StoreError:
        raise ImportFailure("unsafe_managed_database", "media index") from None
    except sqlite3.DatabaseError:
        raise ImportFailure("unsafe_managed_database", "media index") from None
    except OSError:
        pass  # a folder that cannot be listed keeps its files for the next start
    finally:
        if lookup is not None:
            lookup.close()
    return removed


def _unlink_quietly(path):
    try:
        os.unlink(path)
        return 1
    except OSError:
        return 0
