-- Schema of the message-search index "message_search_index.sqlite", a file of
-- its own beside the archive in the data folder (0600, journal mode DELETE),
-- never inside the archive. It is derived data: the program rebuilds it in the
-- background whenever it is not current, and deleting it loses nothing.
--
-- What it holds. One document per message position: the nodes of one
-- conversation (nodes.conversation_id) at one nodes.source_index whose role is
-- not NULL (normally one node). conversation_ref numbers the conversations,
-- node_ref maps each document's rowid to its conversation and source_index, and
-- node_text holds the document's text: every searched text of those nodes (each
-- "parts" string, each "text" string of a "parts" object, then the content's
-- own "text", as the message search tests them), each put in Unicode
-- normalisation form NFC and then through Unicode simple case folding
-- (CaseFolding.txt, statuses C and S: one code point for one, as Qt's
-- QString::toCaseFolded folds; in Python, str.casefold() of one character is
-- that fold when its result is a single character, and for the few characters
-- whose full fold is longer the simple fold is their status-S mapping or the
-- character itself), joined by line feeds. Positions without any such text have
-- no document. The FTS table is contentless and low-detail, so it stores no text
-- and no positions: it only answers which documents hold every one of a set of
-- trigrams (three code points of folded text). Conversation ids and source
-- indexes, not archive rowids, name the nodes, so a VACUUM of the archive does
-- not invalidate the index.

-- How a search uses it. The query is put through the same NFC and fold. A query
-- of fewer than three code points then, or one holding a NUL or an unpaired
-- surrogate, is answered by the scan. Otherwise each distinct trigram of the
-- folded query becomes one quoted term (inner '"' doubled), the terms are
-- joined by AND, and the documents that MATCH are only candidates: the search
-- reads the candidate nodes from the archive (by conversation_id and
-- source_index) and runs its exact matcher on them, so it returns exactly what
-- the scan returns.
--
-- Freshness rule. The index is current only when all of these hold, read
-- inside one read transaction on each file: index_state has its one row, its
-- format equals 1 and complete equals 1; and its archive_revision equals the
-- token in the archive's archive_revision table (renewed by the archive's
-- triggers on every change of conversations or node texts: an import, a
-- permanent delete). A missing file, one that SQLite cannot open or read, an
-- archive without archive_revision, or any other value means stale: the search
-- falls back to the scan until the index has been rebuilt. A builder reads the
-- token before and after reading the archive (in short read transactions, so
-- writers are never held up) and keeps its result only when both are equal; it
-- writes a temporary file in the data folder and renames it over this one.

PRAGMA journal_mode=DELETE;

CREATE TABLE IF NOT EXISTS index_state (
    id INTEGER PRIMARY KEY NOT NULL CHECK (id = 1),
    format INTEGER NOT NULL,
    complete INTEGER NOT NULL,
    archive_revision TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS conversation_ref (
    conversation INTEGER PRIMARY KEY NOT NULL,
    conversation_id TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS node_ref (
    doc INTEGER PRIMARY KEY NOT NULL,
    conversation INTEGER NOT NULL,
    source_index INTEGER NOT NULL
);

CREATE VIRTUAL TABLE IF NOT EXISTS node_text USING fts5(
    text,
    tokenize = 'trigram case_sensitive 1',
    content = '',
    detail = none,
    columnsize = 0
);
