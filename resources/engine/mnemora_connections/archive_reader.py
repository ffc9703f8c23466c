"""Read-only access to the user's archive for the MCP server.

Every operation opens its own read-only connection ("mode=ro", then
query_only) and closes it before it returns. The archive is
"managed_messages.sqlite" in the program's data folder; the program's cleanup
decisions ("cleanup-decisions.sqlite": hidden and trashed conversations) are
attached read-only, and nothing they name is ever listed, searched, counted or
read. When the decisions cannot be read, nothing is served at all: an assistant
must never see what the user put away.
"""

import datetime
import json
import os
import sqlite3
import stat
import threading
import urllib.parse

from mnemora_data_folder import ARCHIVE_NAME, NOTES_NAME, data_folder, locked_database, retry_while_importing

from . import message_index, textmatch

CLEANUP_NAME = "cleanup-decisions.sqlite"
PROVIDERS = ("chatgpt", "claude", "gemini")
BUSY_TIMEOUT_MS = 3000
# A read that meets an import's merge waits for it this long in all before the
# tool reports the archive unreadable: within the minute assistant clients give
# a tool call.
MERGE_WAIT_SECONDS = 50
# The message sheet's text for a message whose content holds no text.
NON_TEXT_FALLBACK = "[Treść nietekstowa lub niedostępna w podglądzie]"
# A conversation's nodes are walked in memory; beyond this many the archive
# row count alone would make a reply meaningless.
MAX_CONVERSATION_NODES = 200_000
EXCERPT_BEFORE = 80
EXCERPT_AFTER = 160

_HIDDEN = "SELECT thread_id FROM cleanup.decisions WHERE state IN ('hidden', 'trash')"


class ArchiveError(Exception):
    """The archive or the cleanup decisions cannot be read safely; `locked`
    when a writer kept the database locked past the busy time-out."""

    def __init__(self, reason, locked=False):
        super().__init__(reason)
        self.locked = locked


def _database_error(error, reason):
    return ArchiveError(reason, locked=locked_database(error))


def waiting_out_imports(read, folder=None):
    """`read()`, waiting out an import's merge (mnemora_data_folder) for up to
    MERGE_WAIT_SECONDS instead of failing while it runs."""
    return retry_while_importing(lambda left: read(), folder or data_folder(), MERGE_WAIT_SECONDS,
                                 lambda error: isinstance(error, ArchiveError) and error.locked)


def _regular_file(path):
    """True for a regular file, False when nothing is there; raises for a link
    or anything else at the path."""
    try:
        info = os.lstat(path)
    except FileNotFoundError:
        return False
    except OSError:
        raise ArchiveError("unreadable") from None
    if not stat.S_ISREG(info.st_mode):
        raise ArchiveError("not a regular file")
    return True


def _uri(path):
    return "file:" + urllib.parse.quote(path) + "?mode=ro"


class Archive:
    """One read-only connection, for the length of a `with` block. Without an
    archive file (nothing imported yet) `db` is None and every read is empty."""

    def __init__(self, folder=None):
        self.folder = folder or data_folder()
        self.db = None
        self.filtered = False
        self.indexed = False

    def __enter__(self):
        archive = os.path.join(self.folder, ARCHIVE_NAME)
        cleanup = os.path.join(self.folder, CLEANUP_NAME)
        try:
            has_cleanup = _regular_file(cleanup)
            if not _regular_file(archive):
                return self
            self.db = sqlite3.connect(_uri(archive), uri=True, isolation_level=None,
                                      check_same_thread=False)
            self.db.execute("PRAGMA busy_timeout=%d" % BUSY_TIMEOUT_MS)
            self.db.execute("PRAGMA query_only=ON")
            if has_cleanup:
                self.db.execute("ATTACH DATABASE ? AS cleanup", (_uri(cleanup),))
                self.db.execute("SELECT count(*) FROM cleanup.decisions").fetchone()
                self.filtered = True
            try:
                if message_index.trusted(self.folder):
                    self.db.execute("ATTACH DATABASE ? AS msindex", (_uri(message_index.path(self.folder)),))
                    self.indexed = True
            except sqlite3.Error:
                pass  # derived data: without it the search scans
            # One read transaction: every statement of the operation sees the
            # same committed state.
            self.db.execute("BEGIN")
        except sqlite3.Error as error:
            self.close()
            raise _database_error(error, "database") from None
        return self

    def __exit__(self, *exc):
        self.close()
        if exc[0] is not None and issubclass(exc[0], sqlite3.Error):
            raise _database_error(exc[1], "database") from exc[1]
        return False

    def close(self):
        if self.db is not None:
            self.db.close()
            self.db = None

    @property
    def path(self):
        return os.path.join(self.folder, ARCHIVE_NAME)

    def visible(self, column):
        """SQL condition that keeps the rows of visible conversations."""
        return "%s NOT IN (%s)" % (column, _HIDDEN) if self.filtered else "1"

    def hidden_ids(self):
        if not self.filtered:
            return frozenset()
        return frozenset(row[0] for row in self.db.execute(_HIDDEN))


def iso_time(value):
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        return None
    try:
        moment = datetime.datetime.fromtimestamp(value, tz=datetime.timezone.utc)
    except (OverflowError, OSError, ValueError):
        return None
    return moment.strftime("%Y-%m-%dT%H:%M:%SZ")


def _provider_condition(provider):
    return ("provider = ?", (provider,)) if provider else ("1", ())


def status(folder=None):
    """Counts of what the server serves."""
    with Archive(folder) as archive:
        result = {"conversations": 0, "nodes": 0,
                  "providers": {name: 0 for name in PROVIDERS}, "memory_notes": 0}
        if archive.db is not None:
            db = archive.db
            for provider, count in db.execute(
                    "SELECT provider, count(*) FROM conversations WHERE %s GROUP BY provider"
                    % archive.visible("id")):
                result["providers"][provider] = count
                result["conversations"] += count
            result["nodes"] = db.execute(
                "SELECT count(*) FROM nodes WHERE %s" % archive.visible("conversation_id")
            ).fetchone()[0]
    result["memory_notes"] = memory_note_count(folder)
    return result


def _summary(row):
    conversation_id, title, provider, created, updated, nodes = row
    return {
        "id": conversation_id,
        "title": title if title else None,
        "provider": provider,
        "created_at": iso_time(created),
        "updated_at": iso_time(updated),
        "node_count": nodes,
    }


_SUMMARY_COLUMNS = (
    "c.id, c.title, c.provider, c.create_time, c.update_time, "
    "(SELECT count(*) FROM nodes n WHERE n.conversation_id = c.id)")
# Most recently updated first; conversations without times last.
_ORDER = "ORDER BY c.update_time IS NULL, c.update_time DESC, c.id"


def list_conversations(provider=None, limit=20, offset=0, folder=None):
    with Archive(folder) as archive:
        if archive.db is None:
            return 0, []
        condition, params = _provider_condition(provider)
        where = "WHERE %s AND %s" % (archive.visible("c.id"), condition.replace("provider", "c.provider"))
        total = archive.db.execute("SELECT count(*) FROM conversations c " + where, params).fetchone()[0]
        rows = archive.db.execute(
            "SELECT %s FROM conversations c %s %s LIMIT ? OFFSET ?" % (_SUMMARY_COLUMNS, where, _ORDER),
            params + (limit, offset)).fetchall()
        return total, [_summary(row) for row in rows]


def _content(record):
    if not isinstance(record, dict):
        return None
    message = record.get("message")
    if not isinstance(message, dict):
        return None
    content = message.get("content")
    return content if isinstance(content, dict) else False


def _part_texts(content):
    parts = content.get("parts")
    texts = []
    if isinstance(parts, list):
        for part in parts:
            if isinstance(part, str):
                texts.append(part)
            elif isinstance(part, dict) and isinstance(part.get("text"), str):
                texts.append(part["text"])
    return texts


def search_texts(record):
    """The texts the program's search tests: each part's text, then the
    content's own "text"."""
    content = _content(record)
    if not content:
        return []
    texts = _part_texts(content)
    if isinstance(content.get("text"), str):
        texts.append(content["text"])
    return texts


def display_text(record):
    """The text the program's message sheet shows; None for a node without a
    message (hidden context, bare roots)."""
    content = _content(record)
    if content is None:
        return None
    if content is False:
        return NON_TEXT_FALLBACK
    parts = _part_texts(content)
    if parts:
        return "\n".join(parts)
    if isinstance(content.get("text"), str):
        return content["text"]
    return NON_TEXT_FALLBACK


def _excerpt(text, index, length):
    start = max(0, index - EXCERPT_BEFORE)
    end = min(len(text), index + length + EXCERPT_AFTER)
    return ("…" if start else "") + text[start:end] + ("…" if end < len(text) else "")


def _parse(raw):
    try:
        return json.loads(raw)
    except ValueError:
        return None


def _record_holds(raw, needle):
    """Whether one of the record's searched texts holds the needle."""
    escaped = (b"\\u" if isinstance(raw, bytes) else "\\u") in raw
    for text in search_texts(_parse(raw)):
        if escaped:
            text = textmatch.without_surrogates(text)
        if textmatch.contains(text, needle):
            return True
    return False


def _first_match(raw, needle):
    """The excerpt of the record's first text that holds the needle, or None."""
    escaped = (b"\\u" if isinstance(raw, bytes) else "\\u") in raw
    for text in search_texts(_parse(raw)):
        if escaped:
            text = textmatch.without_surrogates(text)
        found = textmatch.find(text, needle)
        if found:
            return _excerpt(found[0], found[1], len(needle))
    return None


def _chunks(items, size=500):
    # SQLite limits the number of bound parameters of one statement.
    items = list(items)
    for start in range(0, len(items), size):
        yield items[start:start + size]


# -- the scan: every node with a role, as the program's scan reads them ---------
#
# The cheap test on the stored record comes first: its ASCII runs in SQLite
# (LIKE finds them fast), the query's other characters on the fetched bytes
# (faster there than SQLite's instr), and only the records that pass are
# decoded. Two ways to the same answer, chosen by how many records the runs let
# through in a sample: for a rare query the node table is read in order; for a
# common one, each conversation's first node that passes is looked up, so that
# most nodes of a conversation already found are never read. On several
# processors the rows are read in as many shares at once, each on its own
# connection.

# Below this many rows the scan stays on the caller's thread.
_SCAN_SHARE_ROWS = 50_000
_MAX_SCAN_THREADS = 4
_SAMPLE_ROWS = 2000
# A share of passing records above which the common-query way is taken.
_COMMON_SHARE = 0.2


def _revision(db):
    row = db.execute("SELECT token FROM archive_revision WHERE id = 1").fetchone()
    return row[0] if row else None


def _read_rows(db, needle, test, low, high):
    """{conversation id: rowid of its first matching node} for the node rows
    from low to high."""
    condition, params = test.sql_ascii("raw_json")
    others = test.wanted_others if test.others else None
    found = {}
    for rowid, conversation_id, raw in db.execute(
            "SELECT rowid, conversation_id, raw_json FROM nodes WHERE rowid BETWEEN ? AND ?"
            " AND role IS NOT NULL AND " + condition, (low, high) + params):
        if raw is None or conversation_id in found or (others is not None and not others(raw)):
            continue
        if _record_holds(raw, needle):
            found[conversation_id] = rowid
    return found


def _first_candidates(db, needle, test, low, high):
    """The same for the conversations with rowids from low to high, through each
    one's first node (in source order) that passes the runs in SQLite; only a
    conversation whose first candidate does not hold the needle has its other
    candidates read."""
    condition, params = test.sql_ascii("n.raw_json")
    others = test.wanted_others if test.others else None
    holds = lambda raw: raw is not None and (others is None or others(raw)) and _record_holds(raw, needle)
    found = {}
    missed = []
    for conversation_id, rowid, raw in db.execute(
            "SELECT c.id, n.rowid, n.raw_json FROM conversations AS c JOIN nodes AS n ON n.rowid ="
            " (SELECT n.rowid FROM nodes AS n WHERE n.conversation_id = c.id AND n.role IS NOT NULL AND "
            + condition + " ORDER BY n.source_index LIMIT 1) WHERE c.rowid BETWEEN ? AND ?",
            params + (low, high)):
        if holds(raw):
            found[conversation_id] = rowid
        else:
            missed.append((conversation_id, rowid))
    for conversation_id, first in missed:
        for rowid, raw in db.execute(
                "SELECT n.rowid, n.raw_json FROM nodes AS n WHERE n.conversation_id = ? AND n.role IS NOT NULL"
                " AND n.rowid <> ? AND " + condition + " ORDER BY n.source_index", (conversation_id, first) + params):
            if holds(raw):
                found[conversation_id] = rowid
                break
    return found


def _share(archive, token, reader, arguments, results, index):
    """One thread's share, on a connection of its own that sees the same archive
    as the caller's (whose read transaction keeps writers out)."""
    try:
        db = sqlite3.connect(_uri(archive.path), uri=True, isolation_level=None, check_same_thread=False)
        try:
            db.text_factory = bytes
            db.execute("PRAGMA busy_timeout=%d" % BUSY_TIMEOUT_MS)
            db.execute("PRAGMA query_only=ON")
            db.execute("BEGIN")
            if _revision(db) == token.encode("utf-8"):
                results[index] = reader(db, *arguments)
        finally:
            db.close()
    except sqlite3.Error:
        pass  # the caller reads this share itself


def _in_shares(archive, table, reader, arguments):
    """The reader's results over the table's rowids, in shares read at once,
    merged so that the earliest share's find stands."""
    db = archive.db
    low, high = db.execute("SELECT min(rowid), max(rowid) FROM " + table).fetchone()
    if low is None:
        return {}
    try:
        threads = min(len(os.sched_getaffinity(0)), _MAX_SCAN_THREADS)
    except OSError:
        threads = 1
    if threads < 2 or high - low < _SCAN_SHARE_ROWS:
        threads = 1
    token = _revision(db)
    step = (high - low) // threads + 1
    shares = [(low + k * step, min(high, low + (k + 1) * step - 1)) for k in range(threads)]
    results = [None] * threads
    workers = [threading.Thread(target=_share, args=(archive, token, reader, arguments + share, results, k),
                                daemon=True) for k, share in enumerate(shares[1:], 1)]
    for worker in workers:
        worker.start()
    db.text_factory = bytes
    try:
        results[0] = reader(db, *(arguments + shares[0]))
        for worker in workers:
            worker.join()
        found = {}
        for share, result in zip(shares, results):
            if result is None:
                result = reader(db, *(arguments + share))
            for conversation_id, rowid in result.items():
                found.setdefault(conversation_id, rowid)
    finally:
        db.text_factory = str
    return found


def _scanned_messages(archive, needle):
    """{conversation id: rowid of its first matching node}, by reading the nodes
    with a role."""
    db = archive.db
    test = textmatch.RecordFilter(needle)
    condition, params = test.sql_ascii("raw_json")
    sampled, passed = db.execute(
        "SELECT count(*), total(%s) FROM (SELECT raw_json FROM nodes WHERE role IS NOT NULL LIMIT %d)"
        % (condition, _SAMPLE_ROWS), params).fetchone()
    if test.ascii_runs and sampled and passed > _COMMON_SHARE * sampled:
        found = _in_shares(archive, "conversations", _first_candidates, (needle, test))
    else:
        found = _in_shares(archive, "nodes", _read_rows, (needle, test))
    return {key.decode("utf-8", "surrogateescape"): value for key, value in found.items()}


def _scanned_titles(archive, needle):
    """Conversations (visible or not) whose title holds the needle."""
    condition, params = textmatch.RecordFilter(needle).sql("title")
    return {conversation_id for conversation_id, title in archive.db.execute(
        "SELECT id, title FROM conversations WHERE title IS NOT NULL AND title <> '' AND " + condition, params)
        if textmatch.contains(title, needle)}


def _indexed_page(archive, needle, provider, offset, limit):
    """(total, [(conversation id, in title, where in its messages)]) by the
    program's index, the last item a source index or None,
    or None when it cannot answer: untrusted, stale, a query it cannot serve,
    or a read that fails part-way (a damaged file: the scan answers then). The
    index's answer is filtered, ordered and paged inside SQLite, so only the
    page's rows reach Python."""
    if not archive.indexed or not message_index.can_serve(needle):
        return None
    db = archive.db
    try:
        if not message_index.current(db, "msindex"):
            return None
        hits, parameters = message_index.hits_statement(needle)
        wanted = "c.provider = :provider" if provider else "1"
        where = "c.id IN (%s) AND %s AND %s" % (hits, archive.visible("c.id"), wanted)
        rows = db.execute("SELECT c.id, count(*) OVER () FROM conversations AS c WHERE %s %s LIMIT :limit OFFSET :offset"
                          % (where, _ORDER), dict(parameters, provider=provider, limit=limit, offset=offset)).fetchall()
        if rows:
            total = rows[0][1]
        else:
            total = db.execute("SELECT count(*) FROM conversations AS c WHERE " + where,
                               dict(parameters, provider=provider)).fetchone()[0]
        page = []
        for conversation_id, _ in rows:
            page.append((conversation_id, message_index.title_holds(db, conversation_id, needle),
                         message_index.first_match(db, conversation_id, needle)))
        return total, page
    except sqlite3.Error:
        return None


def _excerpt_of(archive, conversation_id, needle, source_index, rowid):
    """The excerpt of the conversation's first message that holds the needle,
    found at the source index the index names or at the scan's rowid."""
    db = archive.db
    try:
        if source_index is not None:
            rows = db.execute("SELECT raw_json FROM nodes WHERE conversation_id = ? AND source_index = ?"
                              " AND role IS NOT NULL", (conversation_id, source_index)).fetchall()
        else:
            rows = db.execute("SELECT raw_json FROM nodes WHERE rowid = ?", (rowid,)).fetchall()
    except sqlite3.Error:
        rows = []
    for (raw,) in rows:
        excerpt = _first_match(raw, needle) if raw is not None else None
        if excerpt is not None:
            return excerpt
    # Where the index and this interpreter's Unicode tables part (a character
    # newer than one of them), the conversation is read as the scan reads it.
    for (raw,) in db.execute("SELECT raw_json FROM nodes WHERE conversation_id = ? AND role IS NOT NULL"
                             " ORDER BY source_index", (conversation_id,)):
        excerpt = _first_match(raw, needle) if raw is not None else None
        if excerpt is not None:
            return excerpt
    return None


def search(query, provider=None, offset=0, limit=20, folder=None):
    """Visible conversations whose title or message texts hold the query, by the
    program's matching rules, most recently updated first: (total, page), the
    page being [(summary, matched_in, excerpt)].

    Matches are found first and filtered afterwards: what is hidden, trashed or
    of another provider is dropped before anything is returned. Excerpts are
    made for the page's rows only."""
    needle = textmatch.needle(query)
    with Archive(folder) as archive:
        if archive.db is None:
            return 0, []
        db = archive.db
        indexed = _indexed_page(archive, needle, provider, offset, limit)
        total, rows = indexed if indexed is not None else _scanned_page(archive, needle, provider, offset, limit)
        page = []
        for conversation_id, in_title, where in rows:
            row = db.execute("SELECT %s FROM conversations c WHERE c.id = ?" % _SUMMARY_COLUMNS,
                             (conversation_id,)).fetchone()
            matched = (["title"] if in_title else []) + (["messages"] if where is not None else [])
            excerpt = None
            if where is not None:
                excerpt = _excerpt_of(archive, conversation_id, needle, *(
                    (where, None) if indexed is not None else (None, where)))
            page.append((_summary(row), matched, excerpt))
        return total, page


def _scanned_page(archive, needle, provider, offset, limit):
    """(total, [(conversation id, in title, rowid of its first matching node or
    None)]) by reading the archive itself."""
    db = archive.db
    title_hits = _scanned_titles(archive, needle)
    first_rows = _scanned_messages(archive, needle)
    found = title_hits | set(first_rows)
    wanted, provider_params = _provider_condition(provider)
    if len(found) > 2000:
        # Most of the archive: one pass over the catalogue is cheaper than lookups.
        rows = db.execute("SELECT id, update_time FROM conversations WHERE %s AND %s"
                          % (archive.visible("id"), wanted), provider_params)
        rows = [row for row in rows if row[0] in found]
    else:
        rows = []
        for chunk in _chunks(found):
            rows += db.execute(
                "SELECT id, update_time FROM conversations WHERE id IN (%s) AND %s AND %s"
                % (",".join("?" * len(chunk)), archive.visible("id"), wanted),
                tuple(chunk) + provider_params).fetchall()
    kept = {conversation_id: updated if isinstance(updated, (int, float)) else None
            for conversation_id, updated in rows}
    hits = sorted(kept, key=lambda key: (kept[key] is None, -(kept[key] or 0), key))
    page = [(conversation_id, conversation_id in title_hits, first_rows.get(conversation_id))
            for conversation_id in hits[offset:offset + limit]]
    return len(hits), page


def default_branch(nodes):
    """The node ids of the default answer branch, from the root down.

    `nodes` are (id, parent) pairs in archive order. The root is the first node
    whose parent is absent or not in the conversation; each node is followed by
    its first child; a cycle ends the walk."""
    loaded = set()
    children = {}
    root = None
    for node_id, parent in nodes:
        loaded.add(node_id)
    for node_id, parent in nodes:
        if root is None and (parent is None or parent not in loaded):
            root = node_id
        if parent is not None:
            children.setdefault(parent, node_id)
    branch = []
    seen = set()
    current = root
    while current is not None and current not in seen:
        branch.append(current)
        seen.add(current)
        current = children.get(current)
    return branch


class ConversationTooLarge(Exception):
    pass


def read_conversation(conversation_id, folder=None):
    """(summary, messages) of a visible conversation, or None when there is no
    such visible conversation. Messages are (role, text, created) along the
    default branch, nodes without a message left out."""
    with Archive(folder) as archive:
        if archive.db is None:
            return None
        db = archive.db
        row = db.execute(
            "SELECT %s FROM conversations c WHERE c.id = ? AND %s"
            % (_SUMMARY_COLUMNS, archive.visible("c.id")), (conversation_id,)).fetchone()
        if row is None:
            return None
        nodes = db.execute(
            "SELECT id, parent FROM nodes WHERE conversation_id = ? ORDER BY source_index LIMIT ?",
            (conversation_id, MAX_CONVERSATION_NODES + 1)).fetchall()
        if len(nodes) > MAX_CONVERSATION_NODES:
            raise ConversationTooLarge()
        branch = default_branch(nodes)
        position = {node_id: index for index, node_id in enumerate(branch)}
        found = [None] * len(branch)
        for node_id, role, created, raw in db.execute(
                "SELECT id, role, create_time, raw_json FROM nodes WHERE conversation_id = ?",
                (conversation_id,)):
            index = position.get(node_id)
            if index is None:
                continue
            text = display_text(_parse(raw)) if raw is not None else None
            if text is not None:
                found[index] = (role or "unknown", text, iso_time(created))
        return _summary(row), [message for message in found if message is not None]


def _notes_db(folder):
    path = os.path.join(folder or data_folder(), NOTES_NAME)
    if not _regular_file(path):
        return None
    db = sqlite3.connect(_uri(path), uri=True, isolation_level=None)
    db.execute("PRAGMA busy_timeout=%d" % BUSY_TIMEOUT_MS)
    db.execute("PRAGMA query_only=ON")
    return db


def memory_note_count(folder=None):
    try:
        db = _notes_db(folder)
        if db is None:
            return 0
        try:
            return db.execute("SELECT count(*) FROM memory_notes WHERE provider = 'claude'").fetchone()[0]
        finally:
            db.close()
    except sqlite3.Error as error:
        raise _database_error(error, "notes") from None


def memory_notes(query=None, folder=None):
    """Claude memory notes in the notes page's order, filtered like its search
    (caseless containment in title, description or content)."""
    try:
        db = _notes_db(folder)
        if db is None:
            return []
        try:
            rows = db.execute(
                "SELECT id, title, description, content FROM memory_notes WHERE provider = 'claude' "
                "ORDER BY title COLLATE NOCASE").fetchall()
        finally:
            db.close()
    except sqlite3.Error as error:
        raise _database_error(error, "notes") from None
    needle = textmatch.needle(query) if query else None
    notes = []
    for note_id, title, description, content in rows:
        fields = [title or "", description or "", content or ""]
        if needle and not any(textmatch.contains(field, needle) for field in fields):
            continue
        notes.append({"id": note_id, "title": fields[0], "description": fields[1], "content": fields[2]})
    return notes
