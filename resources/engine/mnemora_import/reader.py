"""Walking the chosen sources and handing conversations and notes to a sink.

Sources are planned first (`plan_sources`): every file is opened, checked and
recognised, and a Claude manifest is replaced by the parts beside it, before
anything is read in earnest or written. `ExportReader` then streams each
source and calls `sink.conversation(conv)` / `sink.note(note)` once per item.

Which ZIP members are read:
- `conversations.json` and shards `conversations-NNN.json` (any folder, shards
  in numeric order, or in stored order inside a compressed inner ZIP): ChatGPT
  or Claude conversations, recognised per element;
- `memories.json` and `memories/<account>.json`: Claude memory; Markdown files
  under a folder or ZIP whose name mentions memories: Claude memory files;
- inner `*.zip` members of an outer ZIP (one level deep);
- any other JSON member, when its first element is Gemini Apps activity (the
  Takeout's names are translated, so they are not looked at);
- Claude's `projects.json` and `projects/<uuid>.json`: only the project names,
  which title the project memory notes;
- during an import, ChatGPT's attachment files and its two lists of them
  (`conversation_asset_file_names.json`, `library_files.json`), handed to the
  media pass (media.py), after everything else of their ZIP;
- other known side files (user data, feedback, login history) are never opened.
"""

import os
import re

from . import chatgpt, claude, gemini, limits, media
from .failure import ImportFailure
from .jsonstream import JsonStream
from .sources import (SafeZip, SourceFile, claude_manifest_listing, claude_manifest_parts, downloaded_name,
                      looks_like_claude_manifest, read_small_json)

_CONVERSATIONS_FILE = re.compile(r"^conversations(?:-(\d+))?\.json$", re.IGNORECASE)
_IGNORED = frozenset({
    "chat.html", "user.json", "users.json", "user_settings.json", "message_feedback.json",
    "shared_conversations.json", "library_files.json", "conversation_asset_file_names.json",
    "group_chats.json", "sora.json", "tool_messages.json", "login_history.json",
    "export_manifest.json",
})


def plan_sources(paths):
    """Open every path; returns SourceFile objects (manifests replaced by their parts).

    A manifest chosen together with files of its own export (under their listed
    names or the browser's duplicate-download names) takes those files as its
    parts, so the whole export folder can be chosen at once.
    """
    planned, identities = [], set()

    def add(source, group):
        # Parts of one Claude manifest are one export: a conversation they share is no overlap.
        source.group = group
        if source.identity in identities:
            source.close()
            raise ImportFailure("duplicate_source_file")
        identities.add(source.identity)
        planned.append(source)
        if source.kind == "zip":
            # The whole central directory is checked before anything is read or written.
            source.archive = SafeZip(source.rewind(), source.label, outer_fd=source.file.fileno())

    try:
        manifests = {}
        for index, path in enumerate(paths):
            head = _manifest_head(path)
            if head is not None:
                manifests[index] = (head, claude_manifest_listing(head))
        claims = _claimed_parts(paths, manifests)
        for group, path in enumerate(paths):
            if group in manifests:
                head = manifests[group][0]
                for part in claude_manifest_parts(head, path, claims.get(group)):
                    part_source = SourceFile(part)
                    if part_source.kind != "zip":
                        part_source.close()
                        raise ImportFailure("claude_manifest_download_required")
                    add(part_source, group)
            elif not any(path in chosen.values() for chosen in claims.values()):
                add(SourceFile(path), group)
    except BaseException:
        for source in planned:
            source.close()
        raise
    return planned


def _manifest_head(path):
    """The parsed manifest when the file at path is a Claude manifest, else None."""
    source = SourceFile(path)
    try:
        if source.kind != "json" or source.size > limits.MAX_MANIFEST_BYTES:
            return None
        try:
            head = read_small_json(source)
        except ImportFailure:
            return None
        return head if looks_like_claude_manifest(head) else None
    finally:
        source.close()


def _claimed_parts(paths, manifests):
    """For each manifest index, the chosen paths that are files of its export, by listed name.

    A file goes to the manifest in its own folder when there is one, else to the
    first manifest that lists its name. Two chosen files for one listed name are
    a real duplicate.
    """
    claims = {index: {} for index in manifests}
    for index, path in enumerate(paths):
        if index in manifests:
            continue
        name = downloaded_name(path)
        listing = [m for m, (_, (parts, others)) in manifests.items() if name in parts or name in others]
        if not listing:
            continue
        folder = os.path.dirname(os.path.abspath(path))
        same_folder = [m for m in listing if os.path.dirname(os.path.abspath(paths[m])) == folder]
        owner = (same_folder or listing)[0]
        if name in claims[owner]:
            raise ImportFailure("duplicate_source_file")
        claims[owner][name] = path
    return claims


class ExportReader:
    """Streams planned sources into a sink; keeps the counts of what it saw."""

    def __init__(self, sink, media_pass=None):
        self.sink = sink
        # The import's media pass (ChatGPT attachment files); None when inspecting.
        self.media = media_pass
        self.counts = {"conversations": 0, "notes": 0, "skipped_entries": 0, "duplicates_skipped": 0,
                       "provider_chatgpt": 0, "provider_claude": 0, "provider_gemini": 0}
        self.total_nodes = 0
        self.elements = 0
        self.saw_export = False
        self.saw_zip = False
        self._json_members = 0
        self._json_bytes = 0
        self._conversation_sources = {}
        self._note_ids = set()
        self._source_index = 0
        # Project memory notes wait for the whole choice to be read: the projects
        # file that names them may come in another part of the export.
        self._project_notes = []
        self._project_names = {}

    # -- sources ----------------------------------------------------------------
    def read(self, sources):
        for source in sources:
            self._source_index = source.group
            if source.kind == "zip":
                self.saw_zip = True
                self._read_zip(source.archive)
            else:
                self._read_document(source.rewind(), source.label, "file")
        for note in self._project_notes:
            name = self._project_names.get(note.project_id)
            if name:
                note.title = name
            self.sink.note(note)
        self._project_notes = []

    def finish(self):
        if self.counts["conversations"] or self.counts["notes"]:
            return
        if self.saw_export:
            raise ImportFailure("empty_export")
        if self.saw_zip:
            raise ImportFailure("no_conversations_json")
        raise ImportFailure("unsupported_provider_schema")

    def _read_zip(self, archive):
        conversations, memories, markdown, candidates, inner, projects = [], [], [], [], [], []
        files = []
        for info in archive.infos:
            name = info.filename.replace("\\", "/")
            base = name.rsplit("/", 1)[-1]
            lower = base.lower()
            folder = name.rsplit("/", 1)[0].lower() if "/" in name else ""
            if self.media is not None and (lower in media.SIDE_FILES or media.is_candidate_name(name)):
                files.append(info)
                continue
            if lower in _IGNORED:
                continue
            match = _CONVERSATIONS_FILE.match(base)
            if lower.endswith(".zip"):
                if archive.depth < limits.MAX_ZIP_NESTING:
                    inner.append(info)
            elif match:
                number = int(match.group(1)) if match.group(1) is not None else -1
                conversations.append(((folder, number, name), info))
            elif lower == "memories.json" or (folder.rsplit("/", 1)[-1] == "memories" and lower.endswith(".json")):
                memories.append(info)
            elif lower == "projects.json" or (folder.rsplit("/", 1)[-1] == "projects" and lower.endswith(".json")):
                projects.append(info)
            elif lower.endswith(".md") and ("memor" in folder or "memor" in archive.label.lower()):
                markdown.append(info)
            elif lower.endswith(".json"):
                candidates.append(info)
        if archive.streamed:
            # Only forward seeks through a decompressing stream, so that the cost
            # grows with its bytes and not with parts times size; for a real
            # export the stored order is the shards' numeric order anyway.
            conversations.sort(key=lambda item: item[1].header_offset)
            for group in (memories, markdown, candidates):
                group.sort(key=lambda info: info.header_offset)
        else:
            conversations.sort(key=lambda item: item[0])
        for _, info in conversations:
            self.saw_export = True
            self._read_member(archive, info, "conversations")
        for info in memories:
            self.saw_export = True
            account = info.filename.rsplit("/", 1)[-1][:-5] if "/" in info.filename else None
            self._read_member(archive, info, "memory", account)
        for info in markdown:
            self.saw_export = True
            self._read_markdown(archive, info)
        for info in candidates:
            self._read_member(archive, info, "candidate")
        for info in projects:
            self._read_project_names(archive, info)
        # Attachment files last, in stored order: forward only through a stream.
        for info in sorted(files, key=lambda info: info.header_offset):
            if info.filename.replace("\\", "/").rsplit("/", 1)[-1].lower() in media.SIDE_FILES:
                self.media.side_file(archive, info)
            else:
                self.media.member(archive, info)
        for info in sorted(inner, key=lambda i: i.filename):
            if archive.head(info) in (b"PK\x03\x04", b"PK\x05\x06"):
                self._read_zip(archive.open_inner(info))

    def _count_member(self, info):
        if info.file_size > limits.MAX_JSON_MEMBER_BYTES:
            raise ImportFailure("unsafe_json_member_size")
        self._json_members += 1
        if self._json_members > limits.MAX_JSON_MEMBERS:
            raise ImportFailure("too_many_json_members")
        self._json_bytes += info.file_size
        if self._json_bytes > limits.MAX_ZIP_JSON_TOTAL:
            raise ImportFailure("zip_json_total_too_large")

    def _read_member(self, archive, info, mode, account=None):
        self._count_member(info)
        with archive.open_member(info) as member:
            label = f"{archive.label}/{info.filename}"
            try:
                self._read_document(member, label, mode, account)
            except ImportFailure:
                raise
            except (OSError, EOFError, ValueError) as error:
                # zipfile reports a bad CRC or a cut stream this way.
                raise ImportFailure("invalid_archive", str(error)[:80]) from None

    def _read_project_names(self, archive, info):
        # Names are a courtesy: a projects file we cannot read leaves the default titles.
        self._count_member(info)
        with archive.open_member(info) as member:
            stream = JsonStream(member, read_error_code="invalid_archive")
            try:
                first = stream.peek()
                values = stream.iter_array() if first == "[" else [stream.read_value()] if first == "{" else []
                for value in values:
                    for project, name in claude.project_names(value):
                        self._project_names.setdefault(project, name)
            except (ImportFailure, OSError, EOFError, ValueError):
                return

    def _read_markdown(self, archive, info):
        if info.file_size > limits.MAX_MARKDOWN_MEMBER_BYTES:
            self.counts["skipped_entries"] += 1
            return
        self._count_member(info)
        with archive.open_member(info) as member:
            try:
                data = member.read(limits.MAX_MARKDOWN_MEMBER_BYTES + 1)
            except (OSError, EOFError, ValueError):
                raise ImportFailure("invalid_archive") from None
        try:
            text = data.decode("utf-8-sig")
        except UnicodeDecodeError:
            raise ImportFailure("claude_memory_invalid_markdown") from None
        if text.strip():
            self._note(claude.markdown_note(info.filename, text, archive.label))

    # -- documents --------------------------------------------------------------
    def _read_document(self, binary, label, mode, account=None):
        """mode: "file" (a chosen JSON file), "conversations", "memory" or "candidate"."""
        stream = JsonStream(binary, read_error_code="source_unreadable_or_invalid_json" if mode == "file"
                            else "invalid_archive")
        try:
            first = stream.peek()
        except ImportFailure:
            if mode == "candidate":
                return  # not an export file we know; its damage is not ours to report
            raise
        collector = gemini.Collector(label)
        if first == "[":
            if mode == "candidate":
                elements = stream.iter_array()
                try:
                    head = next(elements, None)
                except ImportFailure:
                    return  # not an export file we know; its damage is not ours to report
                if not (isinstance(head, dict) and gemini.is_activity(head)):
                    return
                self.saw_export = True
                self._route(head, label, collector)
            else:
                elements = stream.iter_array()
            if mode != "file":
                self.saw_export = True
            unknown = seen = 0
            for element in elements:
                seen += 1
                if not self._route(element, label, collector):
                    unknown += 1
            if mode == "file" and (seen == 0 or unknown < seen):
                self.saw_export = True
            stream.finish()
        elif first == "{":
            if mode == "candidate":
                return
            rest = {}
            wrapped = False
            for key in stream.iter_object():
                if key == "conversations" and stream.peek() == "[":
                    wrapped = True
                    self.saw_export = True
                    for element in stream.iter_array():
                        self._route(element, label, collector)
                else:
                    rest[key] = stream.read_value()
            stream.finish()
            if claude.is_memory(rest):
                self.saw_export = True
                self._memory(rest, account, label)
            elif not wrapped:
                if mode == "file" and looks_like_claude_manifest(rest):
                    raise ImportFailure("invalid_claude_manifest", "too large")
                if mode == "conversations":
                    raise ImportFailure("json_array_expected")
                if mode == "file":
                    raise ImportFailure("unsupported_provider_schema")
                if mode == "memory":
                    raise ImportFailure("claude_memory_unsupported_structure")
        elif first is None:
            raise ImportFailure("source_unreadable_or_invalid_json", "empty")
        else:
            raise ImportFailure("json_array_expected")
        for conversation in collector.conversations():
            self._conversation(conversation)
        self.counts["skipped_entries"] += collector.skipped

    def _route(self, element, label, collector):
        """Hand one array element on; False when it is of no known kind."""
        self.elements += 1
        if self.elements > limits.MAX_EXPORT_ELEMENTS:
            raise ImportFailure("too_many_conversations", "elements")
        if not isinstance(element, dict):
            raise ImportFailure("invalid_array_element")
        if not element:
            self.counts["skipped_entries"] += 1
            return True
        if chatgpt.is_conversation(element):
            self._conversation(chatgpt.parse(element, label))
        elif claude.is_conversation(element):
            self._conversation(claude.parse(element, label))
        elif gemini.is_activity(element):
            collector.add(element)
        elif claude.is_memory(element):
            self._memory(element, None, label)
        else:
            # Project folders and other records that hold no conversation.
            self.counts["skipped_entries"] += 1
            return False
        return True

    # -- items ------------------------------------------------------------------
    def _conversation(self, conversation):
        if conversation is None or not conversation.nodes:
            self.counts["skipped_entries"] += 1
            return
        owner = self._conversation_sources.get(conversation.id)
        if owner is not None:
            if owner != self._source_index:
                raise ImportFailure("duplicate_conversation_across_sources")
            self.counts["duplicates_skipped"] += 1
            return
        if len(conversation.nodes) > limits.MAX_NODES_PER_CONVERSATION:
            raise ImportFailure("conversation_too_large")
        self._conversation_sources[conversation.id] = self._source_index
        self.counts["conversations"] += 1
        if self.counts["conversations"] > limits.MAX_CONVERSATIONS:
            raise ImportFailure("too_many_conversations")
        self.total_nodes += len(conversation.nodes)
        if self.total_nodes > limits.MAX_TOTAL_NODES:
            raise ImportFailure("too_many_total_nodes")
        self.counts["provider_" + conversation.provider] += 1
        self.sink.conversation(conversation)
        if self.media is not None and conversation.media_refs:
            self.media.references(conversation.id, conversation.media_refs)

    def _memory(self, record, account, label):
        notes, problems = claude.memory_notes(record, account, label)
        if problems and not notes:
            raise ImportFailure("claude_memory_unsupported_structure")
        for note in notes:
            self._note(note)

    def _note(self, note):
        if note.id in self._note_ids:
            self.counts["duplicates_skipped"] += 1
            return
        self._note_ids.add(note.id)
        self.counts["notes"] += 1
        if self.counts["notes"] > limits.MAX_NOTES:
            raise ImportFailure("claude_memory_too_many_notes")
        if note.project_id is not None:
            self._project_notes.append(note)
        else:
            self.sink.note(note)


def close_all(sources):
    for source in sources:
        try:
            source.close()
        except OSError:
            pass

