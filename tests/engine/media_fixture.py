"""Attachment-store fixtures built through the store's own definitions.

A data folder with an archive ("managed_messages.sqlite" from its schema), an
attachment index ("media-index.sqlite" from "media_index.sql") and stored
files written by the importer's own store code. Used by the Python suites and,
as a command, by the program's C++ tests, which then start the real local
service on that folder:

    python3 -B -I media_fixture.py <data folder>   < spec.json   > ids.json

The spec is one JSON object:
    {"conversations": [{"id": "c1", "title": "Chat"}, ...],
     "entries": [{"name": "a.png", "kind": "png" | "jpeg" | "pdf" | "text",
                  "seed": 1,                      (varies the bytes; default 0)
                  "links": ["c1", ...],           (automatic links)
                  "manual": "c2",                 (a manual link)
                  "trashed": true,
                  "skipped": "file_size_limit",   (a skipped entry: no file)
                  "size_bytes": 13000000}, ...]}  (size of a skipped entry)
The reply lists the entry ids in spec order: {"ids": ["a-...", ...]}.
"""

import json
import os
import sqlite3
import struct
import sys
import zlib

ENGINE_DIR = os.environ.get("MNEMORA_ENGINE_DIR") or os.path.normpath(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "engine"))
if ENGINE_DIR not in sys.path:
    sys.path.insert(0, ENGINE_DIR)

from mnemora_import import store  # noqa: E402

# An 8 x 8 baseline JPEG that image readers decode; a comment segment after the
# start marker varies it.
_JPEG = bytes.fromhex(
    "ffd8ffe000104a46494600010100000100010000ffdb0043000503040404030504040405050506070c08070707070f0b"
    "0b090c110f1212110f111113161c1713141a1511111821181a1d1d1f1f1f13172224221e241c1e1f1effdb0043010505"
    "050706070e08080e1e1411141e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e"
    "1e1e1e1e1e1e1e1e1e1e1e1e1e1effc00011080008000803012200021101031101ffc400150001010000000000000000"
    "0000000000000005ffc40014100100000000000000000000000000000000ffc400140101000000000000000000000000"
    "00000007ffc40014110100000000000000000000000000000000ffda000c03010002110311003f009201687effd9")


def png_bytes(seed=0, width=4, height=3):
    """A valid RGB PNG whose colour follows `seed`."""
    colour = bytes(((seed * 67) % 256, (seed * 29 + 80) % 256, (seed * 13 + 160) % 256))
    raw = b"".join(b"\x00" + colour * width for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def jpeg_bytes(seed=0):
    comment = f"mnemora fixture {seed}".encode("ascii")
    return _JPEG[:2] + b"\xff\xfe" + struct.pack(">H", len(comment) + 2) + comment + _JPEG[2:]


def pdf_bytes(seed=0):
    """A one-page PDF with a correct cross-reference table."""
    text = f"Fixture page {seed}".encode("ascii")
    stream = b"BT /F1 18 Tf 20 50 Td (" + text + b") Tj ET"
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length " + str(len(stream)).encode() + b" >>\nstream\n" + stream + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += str(number).encode() + b" 0 obj\n" + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 " + str(len(objects) + 1).encode() + b"\n0000000000 65535 f \n"
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size " + str(len(objects) + 1).encode() + b" /Root 1 0 R >>\nstartxref\n"
    out += str(xref).encode() + b"\n%%EOF\n"
    return bytes(out)


def sample_bytes(kind, seed=0):
    if kind == "png":
        return png_bytes(seed)
    if kind == "jpeg":
        return jpeg_bytes(seed)
    if kind == "pdf":
        return pdf_bytes(seed)
    if kind == "text":
        return f"plain text file {seed}\n".encode("utf-8")
    raise ValueError(f"unknown sample kind {kind!r}")


def _schema(name):
    with open(os.path.join(ENGINE_DIR, name), encoding="utf-8") as handle:
        return handle.read()


def _database(path, schema):
    if not os.path.exists(path):
        os.close(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600))
    db = sqlite3.connect(path, isolation_level=None)
    db.executescript(schema)
    db.execute("PRAGMA foreign_keys=ON")
    return db


def store_bytes(folder, data):
    """Store `data` as the importer does; returns its digest."""
    root = store.files_root(folder)
    store.ensure_directory(root)
    incoming = store.IncomingFile(root)
    try:
        incoming.write(data)
        sha256, _ = incoming.place()
    except BaseException:
        incoming.discard()
        raise
    return sha256


def add_entry(db, folder, name, data=None, links=(), manual=None, trashed=False, skipped=None,
              size_bytes=0, position=0):
    """One index entry (a stored file, or a skipped one); returns its id."""
    if skipped is not None:
        entry_id = store.skipped_entry_id(f"{name}|{size_bytes}")
        tag = store.extension_tag(name) or "FILE"
        db.execute("INSERT INTO entries(id, name, format, size_bytes, skip_reason) VALUES (?,?,?,?,?)",
                   (entry_id, name, tag, size_bytes, skipped))
    else:
        sha256 = store_bytes(folder, data)
        entry_id = store.stored_entry_id(sha256)
        tag, previewable, _ = store.classify(data[:store.HEAD_BYTES], name)
        db.execute("INSERT INTO entries(id, name, format, size_bytes, sha256, previewable, trashed) "
                   "VALUES (?,?,?,?,?,?,?)",
                   (entry_id, name, tag, len(data), sha256, int(previewable), int(bool(trashed))))
    for index, conversation_id in enumerate(links):
        db.execute("INSERT INTO links(entry_id, conversation_id, kind, position) VALUES (?,?,'auto',?)",
                   (entry_id, conversation_id, position + index))
    if manual is not None:
        db.execute("INSERT INTO links(entry_id, conversation_id, kind, position) VALUES (?,?,'manual',?)",
                   (entry_id, manual, 1 << 62))
    return entry_id


def add_conversations(folder, conversations):
    db = _database(os.path.join(folder, "managed_messages.sqlite"), _schema("managed_messages.sql"))
    try:
        db.execute("BEGIN")
        for item in conversations:
            db.execute("INSERT INTO conversations(id, provider, title) VALUES (?, 'chatgpt', ?)",
                       (item["id"], item.get("title", item["id"])))
            db.execute("INSERT INTO nodes(conversation_id, id, parent, role, source_index, raw_json) "
                       "VALUES (?, 'root', NULL, NULL, 0, '{\"id\":\"root\"}')", (item["id"],))
        db.execute("COMMIT")
    finally:
        db.close()


def build(folder, spec):
    """Build the data folder `folder` from a spec (see the module text); returns the entry ids."""
    os.makedirs(folder, mode=0o700, exist_ok=True)
    os.chmod(folder, 0o700)
    add_conversations(folder, spec.get("conversations", []))
    db = _database(store.index_path(folder), _schema("media_index.sql"))
    ids = []
    try:
        db.execute("BEGIN")
        for position, item in enumerate(spec.get("entries", [])):
            data = None if item.get("skipped") else sample_bytes(item.get("kind", "png"), item.get("seed", 0))
            ids.append(add_entry(db, folder, item["name"], data, item.get("links", ()), item.get("manual"),
                                 item.get("trashed", False), item.get("skipped"), item.get("size_bytes", 0),
                                 position * 10))
        db.execute("COMMIT")
    finally:
        db.close()
    return ids


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.stderr.write("usage: media_fixture.py <data folder> < spec.json\n")
        sys.exit(2)
    print(json.dumps({"ids": build(sys.argv[1], json.load(sys.stdin))}))
