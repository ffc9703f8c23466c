-- Schema of the message-search index "message_search_index.sqlite", a file of
-- its own beside the archive in the data folder (0600, journal mode DELETE),
-- never inside the archive. It is derived data: the program keeps it up to date
-- in the background, and deleting it loses nothing.
--
-- What it holds. conversation_ref has one row per conversation of the archive:
-- its number (conversation), its id, the archive's conversation_versions.version
-- it was read at (NULL when the archive had none for it), its folded title, and
-- the count of blocks it owns: the numbers conversation to conversation +
-- blocks - 1, none of them another conversation's. node_store has one row per
-- message position: the nodes of one conversation at one source_index whose
-- role is not NULL (normally one node); its doc is the conversation's number
-- times 256 plus the position's ordinal in source_index order (so doc / 256 is
-- one of the conversation's blocks), and its text is every searched text of
-- those nodes (each "parts" string, each "text" string of a "parts" object,
-- then the content's own "text", as the message search tests them) in folded
-- form, joined by the separator U+FFFF. Positions without any such text have no
-- row. node_text holds each node_store text again under its doc, and title_text
-- each folded title that is not empty under its conversation's number; both
-- are contentless trigram tables (no text, no positions: they only tell which
-- rows hold every one of a set of trigrams). Conversation ids and source
-- indexes, not archive rowids, name the nodes, so a VACUUM of the archive does
-- not invalidate the index.
--
-- The folded form. Each text is put in Unicode normalisation form NFC (where,
-- as in Qt's normalisation, an unpaired surrogate becomes U+FFFD), then through
-- Unicode simple case folding (CaseFolding.txt, statuses C and S: one code
-- point for one, as Qt's QString::toCaseFolded folds; in Python, str.casefold()
-- of one character is that fold when its result is a single character, and for
-- the few characters whose full fold is longer the simple fold is their
-- status-S mapping or the character itself). Then every U+0000 becomes the
-- separator U+FFFF. Folding keeps a text's length in code points, so a folded
-- text holds the folded query exactly where the text holds the query by the
-- search's rule (letter case ignored, diacritics kept, composed and decomposed
-- forms equal).
--
-- How a search uses it. The query is put through NFC and the same fold. A query
-- holding U+0000 or U+FFFF is answered by the scan of the archive. Otherwise a
-- conversation matches when one of its node_store texts contains the folded
-- query, which is exactly the scan's answer, since no query reaches across a
-- separator. A text is tested with SQLite's GLOB (case-sensitive) against "*",
-- the folded query with each "*", "?" and "[" written as "[*]", "[?]" and "[[]",
-- and "*". With three or more code points only the texts node_text names for
-- the query's trigrams (each distinct trigram quoted, inner '"' doubled, joined
-- by AND) are tested; for a query of exactly one trigram the names alone
-- decide. The MCP server's title search is the same rule on
-- conversation_ref.title, with title_text in the role of node_text.
--
-- Freshness rule. The index is current only when all of these hold, read
-- inside one read transaction on each file: index_state has its one row, its
-- format equals 2 and complete equals 1; and its archive_revision equals the
-- token in the archive's archive_revision table (renewed by the archive's
-- triggers on every change of conversations or node texts: an import, a
-- permanent delete). A missing file, one that SQLite cannot open or read, an
-- archive without archive_revision, or any other value means stale: the search
-- falls back to the scan until the index is brought up to date.
--
-- Trust rule. The index is used only while it is trusted: while the file's
-- device, inode, size, modification time and change time equal what
-- "message_search_index.check" beside it records, in the form
-- "mnemora-search-index-check 1 <device> <inode> <size> <mtime ns> <ctime ns>"
-- and a line feed. The program writes that record after a full check of the
-- index (PRAGMA quick_check) found it sound, after it built the index, and after
-- each of its own commits to an index it trusted. Any other write to the file
-- changes its change time and so ends the trust until the program has checked
-- the file again (rebuilding it when the check fails). A search that meets a
-- read error in the index answers by the scan.
--
-- Keeping it current. A build reads the archive in short read transactions (so
-- writers are never held up), writes a temporary file in the data folder and
-- renames it over this one; it records the token it began with. Afterwards only
-- what changed is read again: the conversations whose version in the archive
-- differs from conversation_ref.version, or that one of the two lacks, are
-- replaced or removed, and the token read at the start of that comparison is
-- recorded. An archive changed meanwhile leaves the index stale, and the next
-- update compares again. versioned records whether the archive kept
-- conversation_versions when the index's content was read; without it, only a
-- full build can bring the index up to date.

PRAGMA journal_mode=DELETE;

CREATE TABLE IF NOT EXISTS index_state (
    id INTEGER PRIMARY KEY NOT NULL CHECK (id = 1),
    format INTEGER NOT NULL,
    complete INTEGER NOT NULL,
    archive_revision TEXT NOT NULL,
    versioned INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS conversation_ref (
    conversation INTEGER PRIMARY KEY NOT NULL,
    conversation_id TEXT NOT NULL UNIQUE,
    version TEXT,
    title TEXT,
    blocks INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS node_store (
    doc INTEGER PRIMARY KEY NOT NULL,
    source_index INTEGER NOT NULL,
    text TEXT NOT NULL
);

CREATE VIRTUAL TABLE IF NOT EXISTS node_text USING fts5(
    text,
    tokenize = 'trigram case_sensitive 1',
    content = '',
    detail = none,
    columnsize = 0
);

CREATE VIRTUAL TABLE IF NOT EXISTS title_text USING fts5(
    title,
    tokenize = 'trigram case_sensitive 1',
    content = '',
    detail = none,
    columnsize = 0
);
