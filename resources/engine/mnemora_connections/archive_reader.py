"""Read-only access to the user's archive for the MCP server.

Every operation opens its own read-only connection ("mode=ro", then
query_only) and closes it before it returns. The archive is
"managed_messages.sqlite" in the program's data folder; the program's cleanup
decisions ("cleanup-decisions.sqlite": hidden and trashed conversations) are
attached read-only, and nothing they name is ever listed, searched, counted or
read. When the decisions cannot be read, nothing is served at all: an assistant
must never see what the user put away.
"""

import bisect
import datetime
import json
import os
import sqlite3
import stat
import urllib.parse

from mnemora_data_folder import ARCHIVE_NAME, NOTES_NAME, data_folder, locked_database, retry_while_importing

from . import textmatch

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
            index = os.path.join(self.folder, INDEX_NAME)
            try:
                if _regular_file(index):
                    self.db.execute("ATTACH DATABASE ? AS msindex", (_uri(index),))
                    self.indexed = True
            except (ArchiveError, sqlite3.Error):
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


INDEX_NAME = "message_search_index.sqlite"
INDEX_FORMAT = 1


def _index_current(db):
    """The message-search index's freshness rule, inside the caller's read
    transaction: complete, of our format, and made from the archive's present
    revision."""
    try:
        state = db.execute("SELECT format, complete, archive_revision FROM msindex.index_state "
                           "WHERE id = 1").fetchone()
        token = db.execute("SELECT token FROM archive_revision WHERE id = 1").fetchone()
    except sqlite3.Error:
        return False
    return bool(state and token and state[0] == INDEX_FORMAT and state[1] == 1
                and state[2] and state[2] == token[0])


def _match_expression(needle):
    """The index's query for a folded needle: each distinct trigram quoted,
    joined by AND; None when the index cannot serve it."""
    if len(needle) < 3 or "\0" in needle or any(0xD800 <= ord(ch) <= 0xDFFF for ch in needle):
        return None
    trigrams = []
    for start in range(len(needle) - 2):
        trigram = needle[start:start + 3]
        if trigram not in trigrams:
            trigrams.append(trigram)
    return " AND ".join('"%s"' % trigram.replace('"', '""') for trigram in trigrams)


def _first_match(raw, needle):
    for text in search_texts(_parse(raw)):
        found = textmatch.find(text, needle)
        if found:
            return _excerpt(found[0], found[1], len(needle))
    return None


def _indexed_messages(db, needle, expression, record_filter):
    """Message matches through the index. Each conversation's first candidate
    message is tested with the exact rule; a conversation whose first candidate
    was a false alarm of the trigrams has its later messages tested too."""
    excerpts = {}
    missed = {}
    for conversation_id, source_index, raw in db.execute(
            "WITH first AS (SELECT n.conversation AS conversation, min(n.source_index) AS source_index "
            "FROM msindex.node_text JOIN msindex.node_ref n ON n.doc = node_text.rowid "
            "WHERE node_text MATCH ? GROUP BY n.conversation) "
            "SELECT r.conversation_id, first.source_index, nd.raw_json FROM first "
            "JOIN msindex.conversation_ref r ON r.conversation = first.conversation "
            "JOIN nodes nd ON nd.conversation_id = r.conversation_id "
            "AND nd.source_index = first.source_index AND nd.role IS NOT NULL", (expression,)):
        excerpt = _first_match(raw, needle) if raw is not None else None
        if excerpt is not None:
            excerpts[conversation_id] = excerpt
        else:
            missed[conversation_id] = source_index
    test = record_filter.wanted if record_filter.useful else None
    for conversation_id, after in missed.items():
        db.text_factory = bytes
        try:
            rows = db.execute(
                "SELECT raw_json FROM nodes WHERE conversation_id = ? AND source_index > ? "
                "AND role IS NOT NULL ORDER BY source_index", (conversation_id, after)).fetchall()
        finally:
            db.text_factory = str
        for (raw,) in rows:
            if raw is None or (test is not None and not test(raw)):
                continue
            excerpt = _first_match(raw, needle)
            if excerpt is not None:
                excerpts[conversation_id] = excerpt
                break
    return excerpts


def _scanned_messages(db, needle, record_filter):
    """Message matches by reading every node with a role, as the program's scan
    does; a cheap test on the stored bytes spares decoding most records."""
    test = record_filter.wanted if record_filter.useful else None
    excerpts = {}
    # Rows as bytes: ids are compared as stored, and records are tested before
    # they are decoded.
    db.text_factory = bytes
    try:
        for conversation_id, raw in db.execute(
                "SELECT conversation_id, raw_json FROM nodes WHERE role IS NOT NULL"):
            if raw is None or conversation_id in excerpts:
                continue
            if test is not None and not test(raw):
                continue
            excerpt = _first_match(raw, needle)
            if excerpt is not None:
                excerpts[conversation_id] = excerpt
    finally:
        db.text_factory = str
    return {key.decode("utf-8", "surrogateescape"): value for key, value in excerpts.items()}


def _chunks(items, size=500):
    # SQLite limits the number of bound parameters of one statement.
    items = list(items)
    for start in range(0, len(items), size):
        yield items[start:start + size]


# The folded titles of the archive last searched, kept while its revision
# token stays the same: (archive folder, token, ids, start of each title in
# the joined text, the titles joined by NUL).
_TITLES = None


def _revision(db):
    try:
        row = db.execute("SELECT token FROM archive_revision WHERE id = 1").fetchone()
    except sqlite3.Error:
        return None
    return row[0] if row and row[0] else None


def _folded_titles(archive):
    global _TITLES
    token = _revision(archive.db)
    if token is None:
        return None
    cached = _TITLES
    if cached and cached[0] == archive.folder and cached[1] == token:
        return cached
    ids, starts, folded = [], [], []
    position = 0
    for conversation_id, title in archive.db.execute(
            "SELECT id, title FROM conversations WHERE title IS NOT NULL AND title <> ''"):
        text = textmatch.fold(textmatch.normalized(title))
        ids.append(conversation_id)
        starts.append(position)
        folded.append(text)
        position += len(text) + 1
    cached = (archive.folder, token, ids, starts, "\0".join(folded))
    _TITLES = cached
    return cached


def warm_titles(folder=None):
    """Folds the titles ahead of the first search."""
    with Archive(folder) as archive:
        if archive.db is not None:
            _folded_titles(archive)


def _title_hits(archive, needle, record_filter):
    """Conversations (visible or not) whose title holds the needle."""
    titles = _folded_titles(archive) if "\0" not in needle else None
    if titles is None:
        condition, params = record_filter.sql("title")
        return {conversation_id for conversation_id, title in archive.db.execute(
            "SELECT id, title FROM conversations WHERE title IS NOT NULL AND " + condition, params)
            if textmatch.contains(title, needle)}
    _, _, ids, starts, joined = titles
    hits = set()
    position = joined.find(needle)
    while position >= 0:
        index = bisect.bisect_right(starts, position) - 1
        hits.add(ids[index])
        following = starts[index + 1] if index + 1 < len(starts) else len(joined)
        position = joined.find(needle, following)
    return hits


def search(query, provider=None, offset=0, limit=20, folder=None):
    """Visible conversations whose title or message texts hold the query, by the
    program's matching rules, most recently updated first: (total, page), the
    page being [(summary, matched_in, excerpt)].

    Matches are found first and filtered afterwards: what is hidden, trashed or
    of another provider is dropped before anything is returned."""
    needle = textmatch.needle(query)
    record_filter = textmatch.RecordFilter(needle)
    with Archive(folder) as archive:
        if archive.db is None:
            return 0, []
        db = archive.db
        title_hits = _title_hits(archive, needle, record_filter)

        expression = _match_expression(needle) if archive.indexed else None
        if expression is not None and _index_current(db):
            excerpts = _indexed_messages(db, needle, expression, record_filter)
        else:
            excerpts = _scanned_messages(db, needle, record_filter)

        wanted, provider_params = _provider_condition(provider)
        found = title_hits | set(excerpts)
        kept = {}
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
        for conversation_id, updated in rows:
            kept[conversation_id] = updated if isinstance(updated, (int, float)) else None

        hits = sorted(kept, key=lambda key: (kept[key] is None, -(kept[key] or 0), key))
        page = []
        for conversation_id in hits[offset:offset + limit]:
            row = db.execute("SELECT %s FROM conversations c WHERE c.id = ?" % _SUMMARY_COLUMNS,
                             (conversation_id,)).fetchone()
            matched = (["title"] if conversation_id in title_hits else []) \
                + (["messages"] if conversation_id in excerpts else [])
            page.append((_summary(row), matched, excerpts.get(conversation_id)))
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
