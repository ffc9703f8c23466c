-- Schema of the attachment store's index "media-index.sqlite".
--
-- The attachment store is two things in the data folder, kept apart from the
-- archive "managed_messages.sqlite":
-- * this index database, and
-- * the folder "media-files" of stored files, one file per distinct content,
--   named by the SHA-256 of its bytes: media-files/<first two hex>/<64 hex>.
--   A file is written beside its final name ("*.part") and renamed; folders
--   are 0700, files 0600 with a single link.
--
-- This file is the one definition of the index. The importer creates the
-- database by executing it, the local service opens what the importer made,
-- and every test fixture builds its index from it too. Plain statements only,
-- each safe to run again on an existing database.
--
-- Writers: the importer (inside its import transaction, the index attached to
-- the archive connection, so both commit together) and the local service
-- (manual links and trash), each only while holding the exclusive lock
-- "import.lock" of the data folder, so an import and a library change never
-- interleave. Connections that write set PRAGMA foreign_keys=ON.
--
-- * entries: one library entry per distinct stored content, or one per export
--   file that could not be stored. id is stable: "a-" and 32 hex digits of the
--   content's SHA-256 for a stored file, "s-" and 32 hex digits of a digest of
--   the export file's name, size and checksum for a skipped one, so a later
--   import of the same export finds the same entries again.
--   sha256 names the stored file; it is NULL exactly for skipped entries,
--   which carry skip_reason instead (one of the six codes below).
--   format is the type identified from the content ("PNG", "JPEG", "GIF",
--   "WEBP", "PDF", ...) or, for content without a signature, the original
--   name's extension in capitals; previewable is 1 only for PNG or JPEG
--   content of at most 12,582,912 bytes. trashed marks an entry moved to the
--   trash; skipped entries are never trashed.
-- * links: entry <-> conversation. kind 'auto' comes from the export (a file
--   id named in the conversation's messages, or the generating conversation
--   of a library file); kind 'manual' was made by hand in the library, at
--   most one per entry. position orders a conversation's attachments (the
--   node order of the first mention; manual links last). A link counts only
--   while its conversation is in the archive: a permanently deleted
--   conversation's links stay here but count for nothing.
-- * origins: which export file (file id or member name, size and checksum)
--   holds which stored entry, so a later import of the same export neither
--   copies the file again nor lists it as skipped when a limit would refuse it.
-- * tombstones: contents purged from the library. An import never stores or
--   lists such content again.
-- * pending_removals: stored files whose entry is gone but whose file could
--   not be removed yet; the next purge or import removes them.
--
-- Journal mode DELETE, so read-only readers see committed data only.

PRAGMA journal_mode=DELETE;

CREATE TABLE IF NOT EXISTS entries (
    id TEXT PRIMARY KEY NOT NULL CHECK (id <> ''),
    name TEXT NOT NULL,
    format TEXT NOT NULL,
    size_bytes INTEGER NOT NULL CHECK (size_bytes >= 0),
    sha256 TEXT UNIQUE CHECK (sha256 IS NULL OR
                              (length(sha256) = 64 AND sha256 NOT GLOB '*[^0-9a-f]*')),
    previewable INTEGER NOT NULL DEFAULT 0 CHECK (previewable IN (0, 1)),
    skip_reason TEXT CHECK (skip_reason IN ('file_size_limit', 'unsafe_compression',
                                            'storage_limit', 'incomplete_content',
                                            'unsupported_or_unsafe_format',
                                            'insufficient_disk_space')),
    trashed INTEGER NOT NULL DEFAULT 0 CHECK (trashed IN (0, 1)),
    added_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    CHECK ((sha256 IS NULL) <> (skip_reason IS NULL)),
    CHECK (skip_reason IS NULL OR (trashed = 0 AND previewable = 0))
);

CREATE INDEX IF NOT EXISTS entries_by_name ON entries(name COLLATE NOCASE, id);

CREATE TABLE IF NOT EXISTS links (
    entry_id TEXT NOT NULL REFERENCES entries(id) ON DELETE CASCADE,
    conversation_id TEXT NOT NULL CHECK (conversation_id <> ''),
    kind TEXT NOT NULL CHECK (kind IN ('auto', 'manual')),
    position INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (entry_id, conversation_id, kind)
);

CREATE UNIQUE INDEX IF NOT EXISTS links_one_manual_per_entry ON links(entry_id) WHERE kind = 'manual';
CREATE INDEX IF NOT EXISTS links_by_conversation ON links(conversation_id, position);

CREATE TABLE IF NOT EXISTS origins (
    origin TEXT PRIMARY KEY NOT NULL,
    entry_id TEXT NOT NULL REFERENCES entries(id) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS origins_by_entry ON origins(entry_id);

CREATE TABLE IF NOT EXISTS tombstones (
    sha256 TEXT PRIMARY KEY NOT NULL,
    entry_id TEXT NOT NULL,
    purged_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS pending_removals (
    sha256 TEXT PRIMARY KEY NOT NULL
);
