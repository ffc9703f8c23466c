"""The program's message-search index, read by the MCP server.

"message_search_index.sql" writes down the index's schema, its freshness rule
and its trust rule; the program keeps the index up to date, this server only
reads it. The statements below are the program's own (a test compares them
with its source), so the server finds exactly what the program finds.
"""

import os
import stat

INDEX_NAME = "message_search_index.sqlite"
CHECK_NAME = "message_search_index.check"
INDEX_FORMAT = 2
# Stands between two texts and for every code point no query may hold.
SEPARATOR = "\uffff"
MAX_TERMS = 32
_MAX_CHECK_RECORD_BYTES = 256

# The statements of the program's search. ?1 is the match expression, ?2 the
# GLOB pattern of the folded query; a stored text's doc is its conversation's
# number times 256 plus its ordinal, so doc >> 8 is one of the conversation's
# blocks, from its number up.
MESSAGES_BY_TRIGRAM = (
    "SELECT conversation_id FROM conversation_ref WHERE conversation IN (SELECT (SELECT conversation"
    " FROM conversation_ref WHERE conversation <= block ORDER BY conversation DESC LIMIT 1)"
    " FROM (SELECT DISTINCT rowid >> 8 AS block FROM node_text WHERE node_text MATCH ?1))")
MESSAGES_BY_TRIGRAMS = (
    "WITH candidate(block, doc) AS MATERIALIZED (SELECT rowid >> 8, rowid FROM node_text"
    " WHERE node_text MATCH ?1),"
    " first(block, doc) AS MATERIALIZED (SELECT block, min(doc) FROM candidate GROUP BY block),"
    " confirmed(block) AS MATERIALIZED (SELECT block FROM first"
    " WHERE (SELECT text FROM node_store WHERE doc = first.doc) GLOB ?2),"
    " found(block) AS (SELECT block FROM confirmed UNION SELECT block FROM candidate"
    " WHERE block NOT IN confirmed AND (SELECT text FROM node_store WHERE doc = candidate.doc) GLOB ?2)"
    " SELECT conversation_id FROM conversation_ref WHERE conversation IN (SELECT (SELECT conversation"
    " FROM conversation_ref WHERE conversation <= block ORDER BY conversation DESC LIMIT 1) FROM found)")
MESSAGES_BY_TEXTS = (
    "SELECT conversation_id FROM conversation_ref AS r WHERE EXISTS (SELECT 1 FROM node_store"
    " WHERE doc BETWEEN r.conversation << 8 AND ((r.conversation + r.blocks) << 8) - 1 AND text GLOB ?2)")

# The same rule on the folded titles (the program matches titles itself).
_TITLES_BY_TRIGRAMS = (
    "SELECT conversation_id FROM conversation_ref WHERE conversation IN"
    " (SELECT rowid FROM title_text WHERE title_text MATCH ?1) AND (?3 OR title GLOB ?2)")
_TITLES_BY_TEXTS = "SELECT conversation_id FROM conversation_ref WHERE title GLOB ?2"

# The first text of a conversation that holds the query: where its excerpt is.
_FIRST_MATCH = (
    "SELECT s.source_index FROM conversation_ref AS r JOIN node_store AS s"
    " ON s.doc BETWEEN r.conversation << 8 AND ((r.conversation + r.blocks) << 8) - 1"
    " WHERE r.conversation_id = ? AND s.text GLOB ? ORDER BY s.doc LIMIT 1")


def path(folder):
    return os.path.join(folder, INDEX_NAME)


def check_record(info):
    """The check record's line for a file with these attributes."""
    return "mnemora-search-index-check 1 %d %d %d %d %d\n" % (
        info.st_dev, info.st_ino, info.st_size, info.st_mtime_ns, info.st_ctime_ns)


def trusted(folder):
    """The trust rule: the index is a regular file whose identity equals the
    one its check record holds."""
    try:
        info = os.lstat(path(folder))
        if not stat.S_ISREG(info.st_mode):
            return False
        descriptor = os.open(os.path.join(folder, CHECK_NAME), os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
        try:
            record = os.read(descriptor, _MAX_CHECK_RECORD_BYTES + 1)
        finally:
            os.close(descriptor)
    except OSError:
        return False
    return record == check_record(info).encode("ascii")


def current(db, schema):
    """The freshness rule, inside the caller's read transaction: complete, of
    our format, and made from the archive's present revision. The archive is
    the connection's main database and the index attached as `schema`."""
    state = db.execute("SELECT format, complete, archive_revision FROM %s.index_state WHERE id = 1"
                       % schema).fetchone()
    token = db.execute("SELECT token FROM archive_revision WHERE id = 1").fetchone()
    return bool(state and token and state[0] == INDEX_FORMAT and state[1] == 1
                and state[2] and state[2] == token[0])


def can_serve(needle):
    return bool(needle) and "\0" not in needle and SEPARATOR not in needle


def match_expression(needle):
    """The FTS5 expression for a folded query: each distinct trigram quoted,
    joined by AND (an even spread of 32 of them for a longer query); None for
    fewer than three code points."""
    trigrams = []
    for start in range(len(needle) - 2):
        trigram = needle[start:start + 3]
        if trigram not in trigrams:
            trigrams.append(trigram)
    if not trigrams:
        return None
    if len(trigrams) > MAX_TERMS:
        trigrams = [trigrams[k * (len(trigrams) - 1) // (MAX_TERMS - 1)] for k in range(MAX_TERMS)]
    return " AND ".join('"%s"' % trigram.replace('"', '""') for trigram in trigrams)


def glob_pattern(needle):
    """The GLOB pattern a text matches exactly when it holds the folded query."""
    return "*" + "".join("[%s]" % ch if ch in "*?[" else ch for ch in needle) + "*"


def _named(statement):
    """The statement with its parameters named, to be part of a larger one."""
    return statement.replace("?1", ":expression").replace("?2", ":pattern").replace("?3", ":one_trigram")


def hits_statement(needle):
    """(statement, parameters): the ids of the conversations whose titles or
    messages hold the folded query, by the index; the caller has checked that
    it is trusted, current and able to serve the query. Parameters are named."""
    expression = match_expression(needle)
    if expression is None:
        messages, titles = MESSAGES_BY_TEXTS, _TITLES_BY_TEXTS
    elif len(needle) == 3:
        messages, titles = MESSAGES_BY_TRIGRAM, _TITLES_BY_TRIGRAMS
    else:
        messages, titles = MESSAGES_BY_TRIGRAMS, _TITLES_BY_TRIGRAMS
    # The messages' part first: its WITH, when it has one, leads the whole.
    statement = _named(messages) + " UNION " + _named(titles)
    return statement, {"expression": expression, "pattern": glob_pattern(needle),
                       "one_trigram": len(needle) == 3}


def title_holds(db, conversation_id, needle):
    return db.execute("SELECT 1 FROM conversation_ref WHERE conversation_id = ? AND title GLOB ?",
                      (conversation_id, glob_pattern(needle))).fetchone() is not None


def first_match(db, conversation_id, needle):
    """The source index of the conversation's first message that holds the
    query, or None."""
    row = db.execute(_FIRST_MATCH, (conversation_id, glob_pattern(needle))).fetchone()
    return row[0] if row else None
