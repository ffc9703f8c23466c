-- Schema of the conversation archive "managed_messages.sqlite".
--
-- This file is the one definition of the archive. The importer creates the
-- database by executing it (Python: sqlite3 executescript; C++: sqlite3_exec),
-- and every test fixture builds its archives from it too. Plain statements only,
-- each safe to run again on an existing database.
--
-- Contract with the program, which reads the archive read-only and deletes from
-- it only through its permanent-delete engine:
-- * conversations.id is the conversation's identity, never empty, compared as a
--   whole string: "mn:claude:..." for Claude, "mn:gemini:..." for Gemini, the
--   export's own id for ChatGPT. conversations.title may be NULL or empty.
-- * nodes holds every message node of a conversation. parent is NULL for a root
--   (or names a node that may be missing); role is the speaker or NULL for a node
--   without a message (such nodes are never searched).
-- * nodes.raw_json is one JSON object per node. For every provider the message
--   text sits at "message"."content"."parts" (an array of strings or of objects
--   with a "text" string) or at "message"."content"."text". A node without a
--   message has no "message" member.
-- * nodes.source_index gives one stable order within a conversation: a parent
--   comes before its children, and among siblings the first is the default answer.
-- * deleted_threads is the registry of permanently deleted conversations, one row
--   per id (thread_id is the upsert's conflict target); removed_nodes adds up.
--   The importer skips an id listed here, unless the user asked to restore
--   deleted conversations: then it imports it again and deletes its row in the
--   same transaction.
-- * Deleting a conversation deletes its nodes (ON DELETE CASCADE; connections
--   that delete set PRAGMA foreign_keys=ON, which is per connection).
-- * archive_revision holds one random token that every change of the archive's
--   content renews: the triggers below renew it whenever a conversations row is
--   inserted, updated or deleted, or a nodes row is updated (the writers never
--   change nodes without touching their conversation). Whatever is derived from
--   the content (the message-search index) records the token it was built from
--   and is current only while the archive still holds that same token.
-- * conversation_versions holds one random version per conversation, renewed by
--   the triggers below whenever that conversation's row is inserted or updated or
--   one of its nodes is updated, and removed with the conversation. What is
--   derived per conversation records the version it was made from, so that after
--   a change only the conversations whose version differs are made again. A
--   conversation imported before this table existed has no row until it changes.
-- * Journal mode DELETE, so read-only and immutable readers see committed data.
--   Files are 0600 in a 0700 data folder, a single hard link each.

PRAGMA journal_mode=DELETE;

CREATE TABLE IF NOT EXISTS conversations (
    id TEXT PRIMARY KEY NOT NULL CHECK (id <> ''),
    provider TEXT NOT NULL CHECK (provider IN ('chatgpt', 'claude', 'gemini')),
    title TEXT,
    create_time REAL,
    update_time REAL,
    current_node TEXT,
    model TEXT,
    project_id TEXT,
    is_archived INTEGER NOT NULL DEFAULT 0,
    is_starred INTEGER NOT NULL DEFAULT 0,
    source_file TEXT,
    imported_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    raw_json TEXT
);

-- Serves the catalogue's order (ORDER BY title COLLATE NOCASE, id) and holds
-- both columns it reads, so the catalogue is read from the index alone. The
-- importer runs this file on every import, so older archives gain it too.
CREATE INDEX IF NOT EXISTS conversations_by_title
    ON conversations(title COLLATE NOCASE, id);

CREATE TABLE IF NOT EXISTS nodes (
    conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
    id TEXT NOT NULL,
    parent TEXT,
    role TEXT,
    content_type TEXT,
    create_time REAL,
    source_index INTEGER NOT NULL,
    raw_json TEXT NOT NULL,
    PRIMARY KEY (conversation_id, id)
);

CREATE INDEX IF NOT EXISTS nodes_by_conversation_order
    ON nodes(conversation_id, source_index);

CREATE TABLE IF NOT EXISTS deleted_threads (
    thread_id TEXT PRIMARY KEY NOT NULL,
    removed_nodes INTEGER NOT NULL DEFAULT 0,
    deleted_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS archive_revision (
    id INTEGER PRIMARY KEY NOT NULL CHECK (id = 1),
    token TEXT NOT NULL
);

INSERT OR IGNORE INTO archive_revision(id, token) VALUES (1, lower(hex(randomblob(16))));

CREATE TRIGGER IF NOT EXISTS archive_revision_on_conversation_insert AFTER INSERT ON conversations
BEGIN
    UPDATE archive_revision SET token = lower(hex(randomblob(16))) WHERE id = 1;
END;

CREATE TRIGGER IF NOT EXISTS archive_revision_on_conversation_update AFTER UPDATE ON conversations
BEGIN
    UPDATE archive_revision SET token = lower(hex(randomblob(16))) WHERE id = 1;
END;

CREATE TRIGGER IF NOT EXISTS archive_revision_on_conversation_delete AFTER DELETE ON conversations
BEGIN
    UPDATE archive_revision SET token = lower(hex(randomblob(16))) WHERE id = 1;
END;

CREATE TRIGGER IF NOT EXISTS archive_revision_on_node_update AFTER UPDATE ON nodes
BEGIN
    UPDATE archive_revision SET token = lower(hex(randomblob(16))) WHERE id = 1;
END;

CREATE TABLE IF NOT EXISTS conversation_versions (
    conversation_id TEXT PRIMARY KEY NOT NULL,
    version TEXT NOT NULL
);

CREATE TRIGGER IF NOT EXISTS conversation_version_on_insert AFTER INSERT ON conversations
BEGIN
    INSERT OR REPLACE INTO conversation_versions(conversation_id, version)
        VALUES (NEW.id, lower(hex(randomblob(16))));
END;

CREATE TRIGGER IF NOT EXISTS conversation_version_on_update AFTER UPDATE ON conversations
BEGIN
    DELETE FROM conversation_versions WHERE conversation_id = OLD.id AND OLD.id IS NOT NEW.id;
    INSERT OR REPLACE INTO conversation_versions(conversation_id, version)
        VALUES (NEW.id, lower(hex(randomblob(16))));
END;

CREATE TRIGGER IF NOT EXISTS conversation_version_on_delete AFTER DELETE ON conversations
BEGIN
    DELETE FROM conversation_versions WHERE conversation_id = OLD.id;
END;

CREATE TRIGGER IF NOT EXISTS conversation_version_on_node_update AFTER UPDATE ON nodes
BEGIN
    INSERT OR REPLACE INTO conversation_versions(conversation_id, version)
        SELECT conversation_id, lower(hex(randomblob(16)))
        FROM (SELECT OLD.conversation_id AS conversation_id UNION SELECT NEW.conversation_id);
END;
