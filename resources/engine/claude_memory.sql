-- Schema of the notes database "claude-memory.sqlite".
--
-- This file is the one definition of the notes database. The importer creates
-- the database by executing it (Python: sqlite3 executescript; C++: sqlite3_exec),
-- and every test fixture builds its databases from it too. Plain statements only,
-- each safe to run again on an existing database.
--
-- Contract with the program, which opens the file read-only and immutable:
-- * memory_notes holds one row per note; id is unique and never empty.
-- * title, description and content are text; NULL reads as the empty string.
-- * provider names the source; the program lists only rows whose provider is
--   'claude', ordered by title (NOCASE), at most 2000.
-- * Journal mode DELETE and one committed transaction per import. While that
--   transaction writes, a journal lies beside the file and the import lock is
--   held: an immutable reader counts a read only when no journal was there and
--   the file did not change during it. The file is 0600.

PRAGMA journal_mode=DELETE;

CREATE TABLE IF NOT EXISTS memory_notes (
    id TEXT PRIMARY KEY NOT NULL CHECK (id <> ''),
    title TEXT,
    description TEXT,
    content TEXT,
    provider TEXT NOT NULL DEFAULT 'claude',
    kind TEXT,
    path TEXT,
    updated_at TEXT,
    source_file TEXT,
    imported_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE INDEX IF NOT EXISTS memory_notes_by_provider_title
    ON memory_notes(provider, title COLLATE NOCASE);
