"""The importer's media pass: a ChatGPT export's files into the attachment store.

Candidates are the ZIP members that ChatGPT names as files: a base name that
starts with a file id ("file-<id>...", "file_<hex>...": the 2026 ".dat"
payloads, older "file-<id>-<name>", "dalle-generations/file-...",
"user-<id>/file_...") and anything in a "dalle-generations/" or "user-<id>/"
folder. Each is copied from the ZIP in chunks into the store (never held
whole in memory), deduplicated by content, or listed as skipped with its
reason when a limit refuses it. "conversation_asset_file_names.json" and
"library_files.json" give original names; "library_files.json" also names
the conversation that generated a file.

A file is linked to a conversation only through a file id that the
conversation's messages name (image pointers, message attachments) or that
the library file list ties to it, and only when that id belongs to exactly one
file of the export. Files nobody names stay in the library unlinked.

The index rows are written inside the import's merge transaction (the index
is attached to the archive connection as "media"); files this run placed in
the store are removed again when the import fails.

Report keys (this import's export only):
- "media_candidates": candidate files found in the export's ZIPs;
- "media_files": of these, distinct contents held in the store after the import
  (stored now or already there);
- "media_stored_bytes": bytes newly written to the store;
- "media_limited": candidates listed as skipped, whatever the reason;
- "media_no_disk_space": of these, skipped for want of free disk space;
- "media_references": distinct file ids named by the conversations;
- "media_matched": of these, ids that belong to exactly one file of the export;
- "media_missing": of these, ids with no file in the export;
- "media_dat_members": ".dat" payloads among the candidates;
- "media_dat_matched" / "media_dat_unlinked": ".dat" payloads whose id is, or
  is not, matched by a conversation;
- "media_source_zips": ZIP archives (inner ones included) that held candidates;
- "attachments": links between a file and a conversation in the archive that
  this export makes.
"media_status": "none" without candidates, "partial" when any candidate was
skipped, else "complete".
"""

import os
import re
import sqlite3
import zipfile
import zlib

from . import limits, store
from .failure import ImportFailure
from .jsonstream import JsonStream
from .model import clean_text

REPORT_KEYS = ("attachments", "media_files", "media_missing", "media_limited", "media_candidates",
               "media_references", "media_matched", "media_dat_members", "media_dat_matched",
               "media_dat_unlinked", "media_source_zips", "media_stored_bytes", "media_no_disk_space")
SIDE_FILES = frozenset({"conversation_asset_file_names.json", "library_files.json"})

_FILE_ID = re.compile(r"^(file[-_][A-Za-z0-9]+)")
_WHOLE_FILE_ID = re.compile(r"^file[-_][A-Za-z0-9]+$")
_POINTER = re.compile(r"^(?:sediment|file-service)://(file[-_][A-Za-z0-9]+)$")
_USER_FOLDER = re.compile(r"^user-[A-Za-z0-9]+$")
_TAG = re.compile(r"^[0-9A-Fa-f-]+$")
_CONTROL = re.compile(r"[\x00-\x1f\x7f]")
MAX_NAME_CHARACTERS = 255
# Links from the library file list come after every link from a message.
LIBRARY_POSITION = 1 << 40


def is_candidate_name(name):
    parts = name.replace("\\", "/").split("/")
    if not parts[-1]:
        return False
    if _FILE_ID.match(parts[-1]):
        return True
    return any(part == "dalle-generations" or _USER_FOLDER.match(part) for part in parts[:-1])


def file_id_of(text):
    """The file id an export's pointer or attachment id names, or None."""
    if not isinstance(text, str):
        return None
    match = _POINTER.match(text)
    if match:
        return match.group(1)
    return text if _WHOLE_FILE_ID.match(text) else None


def _plain_name(value):
    """A file name fit to show: no folders, no control characters, bounded; None when empty."""
    if not isinstance(value, str):
        return None
    name = _CONTROL.sub("", clean_text(value)).replace("\\", "/").rsplit("/", 1)[-1].strip()
    if not name or name in (".", ".."):
        return None
    return name[:MAX_NAME_CHARACTERS]


def message_references(message):
    """(file id, name, MIME type) of every file one ChatGPT message names."""
    found = []
    content = message.get("content")
    parts = content.get("parts") if isinstance(content, dict) else None
    for part in parts if isinstance(parts, list) else ():
        if not isinstance(part, dict):
            continue
        # Pointers sit on the part itself or one level down (audio and video parts).
        for holder in [part] + [value for value in part.values() if isinstance(value, dict)]:
            file_id = file_id_of(holder.get("asset_pointer"))
            if file_id:
                found.append((file_id, None, None))
    metadata = message.get("metadata")
    attachments = metadata.get("attachments") if isinstance(metadata, dict) else None
    for attachment in attachments if isinstance(attachments, list) else ():
        if isinstance(attachment, dict):
            file_id = file_id_of(attachment.get("id"))
            if file_id:
                mime = attachment.get("mime_type")
                found.append((file_id, _plain_name(attachment.get("name")), mime if isinstance(mime, str) else None))
    return found


def _name_from_member(base, file_id):
    """The original name an older member name carries after its id ("file-<id>-<name>").

    A suffix that is only a hex or UUID tag ("file_<hex>-<uuid>.png") or a
    ".dat" payload name is no original name.
    """
    if file_id and base.startswith(file_id + "-"):
        rest = base[len(file_id) + 1:]
        stem = rest.rsplit(".", 1)[0] if "." in rest else rest
        if rest and not rest.lower().endswith(".dat") and not _TAG.match(stem):
            return _plain_name(rest)
    return None


class _Content:
    __slots__ = ("sha256", "size", "head", "members", "created", "known")

    def __init__(self, sha256, size, head, known):
        self.sha256, self.size, self.head, self.known = sha256, size, head, known
        self.members = []
        self.created = False


class MediaPass:
    """Collects and stores one import's media; `finish()` writes the index rows.

    While the export is read the index is only looked up, one short read at a
    time on a connection of its own (the local service reads it meanwhile);
    `finish()` writes on the import's merge connection, where it is attached.
    The caller holds the data folder's lock throughout.
    """

    def __init__(self, folder):
        self.db = None
        self.s = "main"
        self.root = store.files_root(folder)
        self._lookup = None
        self.counts = dict.fromkeys(REPORT_KEYS, 0)
        self._created = []          # digests of files this run placed in the store
        self._contents = {}         # digest -> _Content
        self._skipped = {}          # origin -> (member name, file id, size, reason)
        self._targets = {}          # file id -> {("a", digest) | ("s", origin) | ("t", digest)}
        self._references = {}       # file id -> {conversation id: position}
        self._reference_count = 0
        self._hints = {}            # file id -> (name, MIME type) from messages and the library list
        self._asset_names = {}      # member name -> original name
        self._generated_in = {}     # file id -> conversation id (library list)
        self._dat_ids = []          # file id (or None) of each ".dat" candidate
        self._zips = set()
        self._made_root = not os.path.lexists(self.root)
        try:
            store.ensure_directory(self.root)
        except (store.StoreError, OSError):
            raise ImportFailure("unsafe_managed_directory", "media files") from None
        index = store.index_path(folder)
        if os.path.lexists(index):
            try:
                self._lookup = sqlite3.connect(index, isolation_level=None,
                                               timeout=limits.SQLITE_BUSY_TIMEOUT_MS / 1000)
            except sqlite3.DatabaseError:
                raise ImportFailure("unsafe_managed_database", "media index") from None
        row = self._one("SELECT COALESCE(SUM(size_bytes), 0) FROM entries WHERE sha256 IS NOT NULL")
        self._stored_total = row[0] if row else 0

    def _one(self, sql, parameters=()):
        """The first row of a lookup in the index as it stands (None without an index)."""
        if self._lookup is None:
            return None
        try:
            rows = self._lookup.execute(sql, parameters).fetchall()
        except sqlite3.DatabaseError:
            raise ImportFailure("unsafe_managed_database", "media index") from None
        return rows[0] if rows else None

    def close_lookup(self):
        if self._lookup is not None:
            self._lookup.close()
            self._lookup = None

    # -- reading ----------------------------------------------------------------
    def member(self, archive, info):
        """Store one candidate member of `archive`, or list it as skipped."""
        self.counts["media_candidates"] += 1
        self._zips.add(id(archive))
        name = info.filename.replace("\\", "/")
        base = name.rsplit("/", 1)[-1]
        match = _FILE_ID.match(base)
        file_id = match.group(1) if match else None
        if base.lower().endswith(".dat"):
            self._dat_ids.append(file_id)
        origin = f"{file_id or name}|{info.file_size}|{info.CRC:08x}"
        known = self._one("SELECT e.sha256, e.size_bytes FROM origins o JOIN entries e ON e.id = o.entry_id "
                          "WHERE o.origin = ?", (origin,))
        if known is not None and self._blob_present(known[0], known[1]):
            self._add_content(known[0], known[1], b"", True, (name, file_id, origin))
            return
        reason = self._refusal(archive, info)
        if reason is None:
            reason = self._copy(archive, info, (name, file_id, origin))
        if reason is not None:
            self._skip(origin, name, file_id, info.file_size, reason)

    def _blob_present(self, sha256, size):
        try:
            return os.lstat(store.blob_path(self.root, sha256)).st_size == size
        except (OSError, store.StoreError):
            return False

    def _refusal(self, archive, info):
        # A bomb is named as such even when it also claims to be large.
        if info.filename in archive.ratio_refused or (
                info.file_size >= limits.MEDIA_RATIO_CHECK_FLOOR
                and info.file_size > limits.MAX_MEDIA_COMPRESSION_RATIO * max(info.compress_size, 1)):
            return "unsafe_compression"
        if info.file_size > limits.MAX_MEDIA_FILE_BYTES:
            return "file_size_limit"
        if self._stored_total + info.file_size > limits.MAX_MEDIA_STORE_BYTES:
            return "storage_limit"
        try:
            if store.free_bytes(self.root) < info.file_size + limits.MEDIA_FREE_SPACE_RESERVE:
                return "insufficient_disk_space"
        except OSError:
            return "insufficient_disk_space"
        return None

    def _copy(self, archive, info, member_key):
        """Copy the member into the store; its skip reason, or None when it is held.

        `member_key` is (member name, file id, origin).
        """
        file_id = member_key[1]
        try:
            incoming = store.IncomingFile(self.root)
        except OSError as error:
            return "insufficient_disk_space" if store.is_disk_full(error) else "incomplete_content"
        try:
            try:
                with archive.open_member(info) as member:
                    while True:
                        chunk = member.read(limits.READ_CHUNK_BYTES)
                        if not chunk:
                            break
                        if incoming.size + len(chunk) > limits.MAX_MEDIA_FILE_BYTES:
                            return "file_size_limit"
                        incoming.write(chunk)
            except ImportFailure:
                return "incomplete_content"
            except OSError as error:
                # zipfile reports a bad checksum or a cut stream as these too.
                return "insufficient_disk_space" if store.is_disk_full(error) else "incomplete_content"
            except (zipfile.BadZipFile, EOFError, ValueError, zlib.error, NotImplementedError):
                return "incomplete_content"
            if incoming.size != info.file_size:
                return "incomplete_content"
            sha256 = incoming.sha256
            if self._one("SELECT 1 FROM tombstones WHERE sha256 = ?", (sha256,)) is not None:
                self._target(file_id, ("t", sha256))
                return None
            head, size = incoming.head, incoming.size
            try:
                sha256, created = incoming.place(durable=False)
            except OSError as error:
                return "insufficient_disk_space" if store.is_disk_full(error) else "incomplete_content"
            except store.StoreError:
                raise ImportFailure("unsafe_managed_directory", "media files") from None
            if created:
                self._created.append(sha256)
                self.counts["media_stored_bytes"] += size
                self._stored_total += size
            content = self._add_content(sha256, size, head, False, member_key)
            content.created = content.created or created
            return None
        finally:
            incoming.discard()

    def _add_content(self, sha256, size, head, known, member_key):
        content = self._contents.get(sha256)
        if content is None:
            content = self._contents[sha256] = _Content(sha256, size, head, known)
        elif not content.head and head:
            content.head = head
        content.members.append(member_key)
        self._target(member_key[1], ("a", sha256))
        return content

    def _skip(self, origin, name, file_id, size, reason):
        self._skipped.setdefault(origin, (name, file_id, size, reason))
        self._target(file_id, ("s", origin))

    def _target(self, file_id, target):
        if file_id:
            self._targets.setdefault(file_id, set()).add(target)

    def side_file(self, archive, info):
        """Names (and generating conversations) from the export's two attachment lists."""
        base = info.filename.replace("\\", "/").rsplit("/", 1)[-1].lower()
        try:
            with archive.open_member(info) as member:
                stream = JsonStream(member, read_error_code="invalid_archive")
                first = stream.peek()
                if base == "conversation_asset_file_names.json" and first == "{":
                    for key in stream.iter_object():
                        value = stream.read_value()
                        original = _plain_name(value)
                        if original and len(self._asset_names) < limits.MAX_MEDIA_NAMES:
                            self._asset_names.setdefault(key.replace("\\", "/"), original)
                elif base == "library_files.json" and first == "[":
                    for record in stream.iter_array():
                        self._library_record(record)
        except (ImportFailure, OSError, EOFError, ValueError, zipfile.BadZipFile, zlib.error):
            return  # names are a courtesy: a list we cannot read leaves the files' own names

    def _library_record(self, record):
        if not isinstance(record, dict) or len(self._hints) >= limits.MAX_MEDIA_NAMES:
            return
        file_id = file_id_of(record.get("file_id"))
        if not file_id:
            return
        mime = record.get("mime_type")
        self._hints.setdefault(file_id, (_plain_name(record.get("file_name")), mime if isinstance(mime, str) else None))
        thread = record.get("origination_thread_id")
        if isinstance(thread, str) and thread:
            self._generated_in.setdefault(file_id, clean_text(thread))

    def references(self, conversation_id, found):
        """The file ids one conversation names: (file id, position, name, MIME type)."""
        for file_id, position, name, mime in found:
            if name and file_id not in self._hints:
                self._hints[file_id] = (name, mime)
            positions = self._references.setdefault(file_id, {})
            if conversation_id not in positions:
                if self._reference_count >= limits.MAX_MEDIA_REFERENCES:
                    continue
                self._reference_count += 1
                positions[conversation_id] = position

    # -- writing ----------------------------------------------------------------
    def _name(self, members):
        """The best original name of a content from its members: lists, messages, member names."""
        ranked = []
        for name, file_id, *_ in members:
            base = name.rsplit("/", 1)[-1]
            hint = self._hints.get(file_id) if file_id else None
            for rank, candidate in ((0, self._asset_names.get(name) or self._asset_names.get(base)),
                                    (1, hint[0] if hint else None),
                                    (2, _name_from_member(base, file_id)),
                                    (3, _plain_name(base))):
                if candidate:
                    ranked.append((rank, candidate))
                    break
        ranked.sort(key=lambda item: item[0])
        return ranked[0][1] if ranked else "file"

    def _mime(self, members):
        for _, file_id, *_ in members:
            hint = self._hints.get(file_id) if file_id else None
            if hint and hint[1]:
                return hint[1]
        return None

    def finish(self, db, schema):
        """Write this import's entries and links on `db`, where the index is attached as `schema`,
        inside the import's merge transaction."""
        self.close_lookup()
        self.db, self.s = db, schema
        try:
            self._write()
        except sqlite3.IntegrityError:
            raise ImportFailure("integrity_check_failed", "media index") from None
        # Other database errors reach the merge, which tells a full disk from damage.

    def _write(self):
        db, s = self.db, self.s
        entry_of = {}  # ("a", digest) or ("s", origin) -> entry id
        for sha256, content in self._contents.items():
            entry_id = store.stored_entry_id(sha256)
            if db.execute(f"SELECT 1 FROM {s}.entries WHERE id = ?", (entry_id,)).fetchone() is None:
                name = self._name(content.members)
                tag, previewable, refused = store.classify(content.head, name, self._mime(content.members))
                if refused:
                    self._refuse(content)
                    continue
                db.execute(f"INSERT INTO {s}.entries(id, name, format, size_bytes, sha256, previewable) "
                           f"VALUES (?, ?, ?, ?, ?, ?)", (entry_id, name, tag, content.size, sha256, int(previewable)))
            self.counts["media_files"] += 1
            entry_of[("a", sha256)] = entry_id
            for _, _, origin in content.members:
                # The export file that holds this entry: a later import finds it without a copy.
                db.execute(f"INSERT INTO {s}.origins(origin, entry_id) VALUES (?, ?) "
                           f"ON CONFLICT(origin) DO UPDATE SET entry_id = excluded.entry_id", (origin, entry_id))
                db.execute(f"DELETE FROM {s}.entries WHERE id = ?", (store.skipped_entry_id(origin),))
        for origin, (member, file_id, size, reason) in self._skipped.items():
            entry_id = store.skipped_entry_id(origin)
            name = self._name([(member, file_id)])
            db.execute(f"INSERT INTO {s}.entries(id, name, format, size_bytes, skip_reason) VALUES (?, ?, ?, ?, ?) "
                       f"ON CONFLICT(id) DO UPDATE SET skip_reason = excluded.skip_reason",
                       (entry_id, name, store.extension_tag(name) or "FILE", size, reason))
            entry_of[("s", origin)] = entry_id
            self.counts["media_limited"] += 1
            if reason == "insufficient_disk_space":
                self.counts["media_no_disk_space"] += 1
        self._link(entry_of)
        self.counts["media_source_zips"] = len(self._zips)

    def _refuse(self, content):
        """A content that claims to be an image or a PDF and is not: kept nowhere, listed as skipped."""
        if content.created:
            store.remove_blob(self.root, content.sha256)
            _rmdir_quietly(os.path.dirname(store.blob_path(self.root, content.sha256)))
            self._created.remove(content.sha256)
            self.counts["media_stored_bytes"] -= content.size
        for member, file_id, origin in content.members:
            self._skip(origin, member, file_id, content.size, "unsupported_or_unsafe_format")
            self._targets.get(file_id, set()).discard(("a", content.sha256))

    def _link(self, entry_of):
        db, s = self.db, self.s
        links = {}
        for file_id, targets in self._targets.items():
            if len(targets) != 1:
                continue  # no file, or several different files under one id: never a guess
            (target,) = targets
            entry_id = entry_of.get(target)
            if entry_id is None:
                continue
            positions = dict(self._references.get(file_id, {}))
            thread = self._generated_in.get(file_id)
            if thread and thread not in positions:
                positions[thread] = LIBRARY_POSITION
            for conversation_id, position in positions.items():
                key = (entry_id, conversation_id)
                links[key] = min(position, links.get(key, position))
        db.executemany(f"INSERT INTO {s}.links(entry_id, conversation_id, kind, position) VALUES (?, ?, 'auto', ?) "
                       f"ON CONFLICT(entry_id, conversation_id, kind) DO UPDATE SET "
                       f"position = MIN(position, excluded.position)",
                       [(entry_id, conversation_id, position) for (entry_id, conversation_id), position in links.items()])
        in_archive = "SELECT 1 FROM main.conversations WHERE id = ?"
        self.counts["attachments"] = sum(
            1 for (entry_id, conversation_id) in links
            if not entry_id.startswith("s-") and db.execute(in_archive, (conversation_id,)).fetchone() is not None)
        referenced = set(self._references) | set(self._generated_in)
        self.counts["media_references"] = len(referenced)
        self.counts["media_matched"] = sum(1 for f in referenced if len(self._targets.get(f, ())) == 1)
        self.counts["media_missing"] = sum(1 for f in referenced if not self._targets.get(f))
        matched = sum(1 for f in self._dat_ids if f in referenced and len(self._targets.get(f, ())) == 1)
        self.counts["media_dat_members"] = len(self._dat_ids)
        self.counts["media_dat_matched"] = matched
        self.counts["media_dat_unlinked"] = len(self._dat_ids) - matched

    def status(self):
        if not self.counts["media_candidates"]:
            return "none"
        return "partial" if self.counts["media_limited"] else "complete"

    def flush(self):
        """Make every file this run stored durable before the index that names them commits."""
        try:
            store.sync_files(self.root, self._created)
        except OSError as error:
            code = "archive_disk_full" if store.is_disk_full(error) else "unsafe_managed_directory"
            raise ImportFailure(code, "media files") from None

    def committed(self):
        self._created = []

    def abandon(self):
        """Remove every file this run placed in the store (the transaction is being rolled back)."""
        try:
            if self._lookup is not None and self._lookup.in_transaction:
                self._lookup.execute("ROLLBACK")
        except sqlite3.DatabaseError:
            pass
        self.close_lookup()
        for sha256 in self._created:
            store.remove_blob(self.root, sha256)
            _rmdir_quietly(os.path.dirname(store.blob_path(self.root, sha256)))
        self._created = []
        if self._made_root:
            _rmdir_quietly(self.root)


def _rmdir_quietly(path):
    try:
        os.rmdir(path)
    except OSError:
        pass  # not empty: it holds files of earlier imports
