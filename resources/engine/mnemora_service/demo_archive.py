"""The demonstration archive: three synthetic conversations in memory.

The synthetic source records are imported into an in-memory SQLite database
when the service starts, the same way a real import treats records: a record
whose id was already imported is skipped as a duplicate, a record that lacks a
usable id, title or message tree is rejected. The demonstration report gives
the true counts of that import, and every endpoint reads the database, never
the user's own archive.
"""

import sqlite3
import threading

SOURCE_TAG = "synthetic-sqlite"

# Message trees hold answer variants: several assistant children of one user
# message, the first of them the default answer.
SYNTHETIC_SOURCE = [
    {
        "id": "demo-001",
        "title": "Przykładowa rozmowa o projektach",
        "created_at": "2025-01-14T09:12:00Z",
        "nodes": [
            ("demo-001-m1", None, "user",
             "Pomóż mi uporządkować listę projektów na ten kwartał."),
            ("demo-001-m2", "demo-001-m1", "assistant",
             "Zacznij od podziału na projekty pilne i ważne. Każdemu nadaj jeden "
             "mierzalny cel i termin przeglądu."),
            ("demo-001-m3", "demo-001-m1", "assistant",
             "Proponuję tablicę z trzema kolumnami: do zrobienia, w toku, gotowe. "
             "Co tydzień przenoś karty i usuwaj te, które straciły sens."),
            ("demo-001-m4", "demo-001-m2", "user",
             "Jak często powinienem robić przegląd?"),
            ("demo-001-m5", "demo-001-m4", "assistant",
             "Krótki przegląd raz w tygodniu i dłuższy raz w miesiącu wystarczą "
             "większości zespołów."),
        ],
    },
    {
        "id": "demo-002",
        "title": "Przykładowa rozmowa o planowaniu",
        "created_at": "2025-02-03T17:40:00Z",
        "nodes": [
            ("demo-002-m1", None, "user",
             "Planuję tydzień urlopu w górach. Od czego zacząć?"),
            ("demo-002-m2", "demo-002-m1", "assistant",
             "Wybierz region i termin, sprawdź dostępność noclegów, a potem ułóż "
             "trasy od najłatwiejszej do najtrudniejszej."),
            ("demo-002-m3", "demo-002-m2", "user",
             "Co zabrać na jednodniowe wyjście?"),
            ("demo-002-m4", "demo-002-m3", "assistant",
             "Wodę, przekąski, kurtkę przeciwdeszczową, mapę, latarkę czołową i "
             "naładowany telefon."),
            ("demo-002-m5", "demo-002-m3", "assistant",
             "Plecak z wodą i jedzeniem, warstwę ciepłej odzieży, apteczkę oraz "
             "mapę offline w telefonie."),
            ("demo-002-m6", "demo-002-m3", "assistant",
             "Najważniejsze są woda, ochrona przed deszczem i informacja dla "
             "bliskich, dokąd idziesz."),
        ],
    },
    {
        "id": "demo-003",
        "title": "Przykładowa rozmowa o technologii",
        "created_at": "2025-03-21T11:05:00Z",
        "nodes": [
            ("demo-003-m1", None, "user",
             "Czym różni się kopia zapasowa od synchronizacji plików?"),
            ("demo-003-m2", "demo-003-m1", "assistant",
             "Synchronizacja utrzymuje te same pliki w kilku miejscach, więc "
             "usunięcie pliku znika wszędzie. Kopia zapasowa przechowuje wcześniejsze "
             "wersje, do których można wrócić."),
            ("demo-003-m3", "demo-003-m1", "assistant",
             "Kopia zapasowa chroni przed utratą danych, synchronizacja przed "
             "brakiem dostępu do najnowszej wersji. Warto mieć obie."),
            ("demo-003-m4", "demo-003-m3", "user",
             "Jak często robić kopię?"),
            ("demo-003-m5", "demo-003-m4", "assistant",
             "Automatycznie, codziennie, z jedną kopią poza domem."),
        ],
    },
]

_SCHEMA = """
CREATE TABLE conversations (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    created_at TEXT NOT NULL,
    position INTEGER NOT NULL
);
CREATE TABLE nodes (
    id TEXT NOT NULL,
    conversation_id TEXT NOT NULL REFERENCES conversations(id),
    parent TEXT,
    role TEXT NOT NULL,
    text TEXT NOT NULL,
    source_index INTEGER NOT NULL,
    -- Node ids are unique within their conversation only.
    PRIMARY KEY (conversation_id, id)
);
"""


def _usable_text(value):
    return isinstance(value, str) and value != ""


def _usable_record(record):
    if not isinstance(record, dict) or not _usable_text(record.get("id")):
        return False
    if not _usable_text(record.get("title")) or not isinstance(record.get("created_at"), str):
        return False
    nodes = record.get("nodes")
    if not isinstance(nodes, list) or not nodes:
        return False
    seen = set()
    for node in nodes:
        if not (isinstance(node, tuple) and len(node) == 4):
            return False
        node_id, parent, role, text = node
        if not (_usable_text(node_id) and (parent is None or _usable_text(parent))
                and _usable_text(role) and isinstance(text, str)):
            return False
        # A tree that names one node twice has no single shape.
        if node_id in seen:
            return False
        seen.add(node_id)
    return True


class DemoArchive:
    """The imported demonstration data; safe to read from many threads."""

    def __init__(self, source=SYNTHETIC_SOURCE):
        # One connection shared by the request threads, serialised by a lock:
        # the data are tiny and read-only after the import.
        self._lock = threading.Lock()
        self._db = sqlite3.connect(":memory:", check_same_thread=False)
        self._db.executescript(_SCHEMA)
        self.report = self._import(source)

    def _import(self, source):
        duplicates = 0
        rejected = 0
        with self._db:
            for position, record in enumerate(source):
                if not _usable_record(record):
                    rejected += 1
                    continue
                known = self._db.execute("SELECT 1 FROM conversations WHERE id = ?",
                                         (record["id"],)).fetchone()
                if known is not None:
                    duplicates += 1
                    continue
                self._db.execute(
                    "INSERT INTO conversations (id, title, created_at, position) "
                    "VALUES (?, ?, ?, ?)",
                    (record["id"], record["title"], record["created_at"], position))
                self._db.executemany(
                    "INSERT INTO nodes (id, conversation_id, parent, role, text, source_index) "
                    "VALUES (?, ?, ?, ?, ?, ?)",
                    [(node_id, record["id"], parent, role, text, index)
                     for index, (node_id, parent, role, text) in enumerate(record["nodes"])])
        conversations, messages = self._db.execute(
            "SELECT (SELECT COUNT(*) FROM conversations), (SELECT COUNT(*) FROM nodes)"
        ).fetchone()
        return {
            "source_conversations": len(source),
            "conversations": conversations,
            "messages": messages,
            "duplicates_skipped": duplicates,
            "rejected_records": rejected,
        }

    def save_to(self, path):
        """Writes the imported data to a new database file at path, in one step."""
        with self._lock:
            target = sqlite3.connect(path)
            try:
                self._db.backup(target)
            finally:
                target.close()

    def conversations(self):
        """Every conversation in source order: id, title, created_at, message_count."""
        with self._lock:
            rows = self._db.execute(
                "SELECT c.id, c.title, c.created_at, COUNT(n.id) FROM conversations c "
                "LEFT JOIN nodes n ON n.conversation_id = c.id "
                "GROUP BY c.id ORDER BY c.position").fetchall()
        return [{"id": row[0], "title": row[1], "created_at": row[2], "message_count": row[3]}
                for row in rows]

    def nodes(self, conversation_id):
        """The message nodes of one conversation in tree order, or None if unknown."""
        with self._lock:
            known = self._db.execute("SELECT 1 FROM conversations WHERE id = ?",
                                     (conversation_id,)).fetchone()
            if known is None:
                return None
            rows = self._db.execute(
                "SELECT id, parent, role, text FROM nodes WHERE conversation_id = ? "
                "ORDER BY source_index", (conversation_id,)).fetchall()
        return [{"id": row[0], "parent": row[1], "role": row[2], "text": row[3]} for row in rows]
