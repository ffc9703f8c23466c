"""Claude conversations (`chat_messages`) and Claude memory into the neutral form."""

import json
import re

from .model import Conversation, Node, NodeIds, clean_text, short_title, to_epoch

ROOT_PARENT = "00000000-0000-4000-8000-000000000000"
ROLES = {"human": "user", "user": "user", "assistant": "assistant"}
NO_TEXT_BLOCKS = {"thinking", "redacted_thinking", "token_budget"}
HIDDEN_BLOCKS = {"injected_prompt_block"}
PREFIX = "mn:claude:"


def is_conversation(entry):
    return isinstance(entry.get("chat_messages"), list) and isinstance(entry.get("uuid"), str)


def is_memory(entry):
    return "conversations_memory" in entry or "project_memories" in entry or "memory_files" in entry


def _tool_text(block):
    name = block.get("name") if isinstance(block.get("name"), str) else "tool"
    payload = block.get("input")
    if payload is None:
        return f"[{name}]"
    try:
        rendered = json.dumps(payload, ensure_ascii=False, allow_nan=False)
    except (TypeError, ValueError):
        rendered = ""
    return f"[{name}] {rendered}"


def _result_text(block):
    content = block.get("content")
    if isinstance(content, str):
        return content
    pieces = []
    if isinstance(content, list):
        for item in content:
            if isinstance(item, dict) and isinstance(item.get("text"), str):
                pieces.append(item["text"])
            elif isinstance(item, str):
                pieces.append(item)
    return "\n".join(pieces)


def _message_parts(message):
    """(parts, hidden, content_type) of one Claude message."""
    blocks = message.get("content")
    pieces = []
    seen_block = False
    only_hidden = True
    if isinstance(blocks, list):
        for block in blocks:
            if not isinstance(block, dict):
                continue
            seen_block = True
            kind = block.get("type") if isinstance(block.get("type"), str) else None
            if kind in HIDDEN_BLOCKS:
                continue
            only_hidden = False
            if kind == "text" and isinstance(block.get("text"), str):
                pieces.append(block["text"])
            elif kind in NO_TEXT_BLOCKS:
                continue
            elif kind == "tool_use":
                pieces.append(_tool_text(block))
            elif kind == "tool_result":
                text = _result_text(block)
                if text:
                    pieces.append(text)
            elif kind == "voice_note":
                text = "\n".join(t for t in (block.get("title"), block.get("text")) if isinstance(t, str) and t)
                if text:
                    pieces.append(text)
            elif isinstance(block.get("text"), str):
                pieces.append(block["text"])
    if seen_block and only_hidden:
        return None, True, "injected_prompt_block"
    if not pieces and isinstance(message.get("text"), str):
        pieces.append(message["text"])
    return [clean_text(piece) for piece in pieces], False, "text"


def parse(entry, source_label):
    uuid = entry["uuid"].strip()
    if not uuid:
        return None
    conversation = Conversation(PREFIX + clean_text(uuid), "claude")
    conversation.source_file = source_label
    messages = [m for m in entry["chat_messages"] if isinstance(m, dict)]
    conversation.skipped_nodes = len(entry["chat_messages"]) - len(messages)
    linked = any("parent_message_uuid" in m for m in messages)
    ids = NodeIds()
    nodes = []
    previous = None
    for index, message in enumerate(messages):
        node_id = ids.claim(clean_text(message["uuid"]) if isinstance(message.get("uuid"), str) else None,
                            f"message-{index}")
        if linked:
            parent = message.get("parent_message_uuid")
            parent = clean_text(parent) if isinstance(parent, str) and parent and parent != ROOT_PARENT else None
        else:
            parent = previous
        sender = message.get("sender")
        role = (ROLES.get(sender) or clean_text(sender)) if isinstance(sender, str) else None
        parts, hidden, content_type = _message_parts(message)
        extra = None
        attachments = message.get("attachments")
        files = message.get("files")
        names = []
        for group, key in ((attachments, "file_name"), (files, "file_name")):
            if isinstance(group, list):
                names.extend(clean_text(item[key]) for item in group
                             if isinstance(item, dict) and isinstance(item.get(key), str))
        if names:
            extra = {"attachment_names": names}
        nodes.append(Node(node_id, parent, role, content_type, to_epoch(message.get("created_at")),
                          parts, hidden, extra))
        previous = node_id
    conversation.settle(nodes, None, entry.get("name"), entry.get("created_at"), entry.get("updated_at"))
    project = entry.get("project_uuid")
    if not isinstance(project, str) and isinstance(entry.get("project"), dict):
        project = entry["project"].get("uuid")
    conversation.project_id = clean_text(project) if isinstance(project, str) else None
    model = entry.get("model")
    conversation.model = clean_text(model) if isinstance(model, str) else None
    return conversation


# -- memory -----------------------------------------------------------------------

class Note:
    __slots__ = ("id", "title", "description", "content", "kind", "path", "updated_at", "source_file",
                 "project_id")

    def __init__(self, note_id, title, description, content, kind, path=None, updated_at=None,
                 source_file=None):
        self.id = clean_text(note_id)
        self.title = clean_text(title)
        self.description = clean_text(description)
        self.content = clean_text(content)
        self.kind = kind
        self.path = clean_text(path) if path else None
        self.updated_at = clean_text(updated_at) if isinstance(updated_at, str) else None
        self.source_file = clean_text(source_file) if source_file else None
        self.project_id = None  # a project memory's project, whose name may title it later


_HEADING = re.compile(r"^\s{0,3}#{1,6}\s+(.+?)\s*#*\s*$", re.MULTILINE)


def _markdown_title(path, content):
    match = _HEADING.search(content)
    if match:
        return short_title(match.group(1))
    base = path.rsplit("/", 1)[-1]
    return base[:-3] if base.lower().endswith(".md") else base


def memory_notes(entry, account, source_label):
    """Notes of one memory record (older `memories.json` element or newer account file).

    Returns (notes, problems): `problems` counts parts of the record whose
    shape was not understood, so that a record with nothing usable in it is
    reported instead of silently ignored.
    """
    notes, problems = [], 0
    scope = f"{account}:" if account else ""
    text = entry.get("conversations_memory")
    if isinstance(text, str):
        if text.strip():
            notes.append(Note(f"{PREFIX}memory:{scope}conversations", "Claude memory",
                              "Memory from conversations", text, "conversations_memory",
                              source_file=source_label))
    elif text is not None:
        problems += 1
    projects = entry.get("project_memories")
    if isinstance(projects, dict):
        for project, body in projects.items():
            if isinstance(body, str) and body.strip():
                note = Note(f"{PREFIX}memory:{scope}project:{project}", f"Project memory {project[:8]}",
                            f"Memory of project {project}", body, "project_memory",
                            source_file=source_label)
                note.project_id = project
                notes.append(note)
            elif not isinstance(body, str):
                problems += 1
    elif projects is not None:
        problems += 1
    files = entry.get("memory_files")
    if isinstance(files, list):
        for item in files:
            if not isinstance(item, dict) or not isinstance(item.get("path"), str) \
                    or not isinstance(item.get("content"), str):
                problems += 1
                continue
            path = item["path"]
            notes.append(Note(f"{PREFIX}memory:{scope}file:{path}", _markdown_title(path, item["content"]),
                              path, item["content"], "memory_file", path, item.get("updated_at"),
                              source_label))
    elif files is not None:
        problems += 1
    return notes, problems


def project_names(value):
    """(uuid, name) pairs of a projects file: `projects.json` (an array) or `projects/<uuid>.json`."""
    for entry in value if isinstance(value, list) else [value]:
        if isinstance(entry, dict) and isinstance(entry.get("uuid"), str) and isinstance(entry.get("name"), str):
            name = short_title(clean_text(entry["name"]))
            if name:
                yield entry["uuid"], name


def markdown_note(member_path, content, source_label):
    return Note(f"{PREFIX}memory:md:{member_path}", _markdown_title(member_path, content), member_path,
                content, "memory_file", member_path, None, source_label)
