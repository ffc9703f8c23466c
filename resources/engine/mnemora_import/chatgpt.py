"""ChatGPT conversations (`mapping` trees) into the neutral form."""

import re

from .media import message_references
from .model import Conversation, Node, RESERVED_IDS, NodeIds, clean_text, to_epoch

TEXT_TYPES = {"text", "multimodal_text"}
CODE_TYPES = {"code", "execution_output"}
# Shown nowhere: the node keeps its place in the tree but carries no message.
PLUMBING_TYPES = {"tether_browsing_display", "tether_browsing_code", "sonic_webpage", "system_error"}
HIDDEN_CONTEXT_TYPES = {"user_editable_context", "model_editable_context"}

_CITATION_MARK = re.compile("\ue200[^\ue201]*\ue201")
_SOURCE_PLACEHOLDER = re.compile("\u3010[^\u3011]{0,80}\u2020[^\u3011]{0,80}\u3011")
# One marker with no other marker's opener inside: what a reference names.
_SINGLE_MARKER = re.compile("\ue200[^\ue200\ue201]*\ue201|\u3010[^\u3010\u3011]{0,80}\u2020[^\u3010\u3011]{0,80}\u3011")
# References whose matched text is not one whole marker are replaced one scan of
# the text each; only this many, so a hostile list costs a bounded number of scans.
MAX_COMPOSITE_REFERENCES = 16


def _as_list(value):
    return value if isinstance(value, list) else ()


def is_conversation(entry):
    return isinstance(entry.get("mapping"), dict)


def _replacements(metadata):
    """(whole-marker texts -> alt, other matched texts in order); the first reference of a text wins."""
    markers, composite, seen = {}, [], set()
    refs = metadata.get("content_references") if isinstance(metadata, dict) else None
    for ref in _as_list(refs):
        if not isinstance(ref, dict):
            continue
        matched = ref.get("matched_text")
        if not isinstance(matched, str) or not matched or matched in seen:
            continue
        seen.add(matched)
        alt = ref.get("alt")
        alt = alt if isinstance(alt, str) else ""
        if _SINGLE_MARKER.fullmatch(matched):
            markers[matched] = alt
        elif len(composite) < MAX_COMPOSITE_REFERENCES:
            composite.append((matched, alt))
    return markers, composite


def resolve_citations(text, metadata):
    """Citation markers replaced by their references' "alt" texts, other markers removed.

    Linear in the text plus the references: each marker found in the text is
    looked up once, instead of the text being scanned again for every reference.
    """
    if "\ue200" not in text and "\u3010" not in text:
        return text
    markers, composite = _replacements(metadata)
    for matched, alt in composite:
        text = text.replace(matched, alt)

    if markers:
        text = _SINGLE_MARKER.sub(lambda match: markers.get(match.group(0), match.group(0)), text)
    # Whatever is left of the markers goes. A marker needs its closing character;
    # cutting the text after the last one keeps an opener without a closer from
    # making every later opener rescan the rest of the text.
    end = text.rfind("\ue201") + 1
    if end:
        text = _CITATION_MARK.sub("", text[:end]) + text[end:]
    return _SOURCE_PLACEHOLDER.sub("", text)


def _parts(content, metadata):
    """The text pieces of a message content, or None for a node that shows nothing."""
    kind = content.get("content_type")
    if not isinstance(kind, str):
        kind = None
    pieces = []
    if kind in PLUMBING_TYPES:
        return kind, None
    if kind in TEXT_TYPES or (kind not in CODE_TYPES and isinstance(content.get("parts"), list)):
        for part in _as_list(content.get("parts")):
            if isinstance(part, str):
                pieces.append(part)
            elif isinstance(part, dict) and isinstance(part.get("text"), str):
                pieces.append(part["text"])
        if not pieces and isinstance(content.get("text"), str):
            pieces.append(content["text"])
    elif kind in CODE_TYPES:
        if isinstance(content.get("text"), str):
            pieces.append(content["text"])
    elif kind == "thoughts":
        for thought in _as_list(content.get("thoughts")):
            if isinstance(thought, dict):
                text = "\n".join(t for t in (thought.get("summary"), thought.get("content"))
                                 if isinstance(t, str) and t)
                if text:
                    pieces.append(text)
    elif kind == "reasoning_recap":
        if isinstance(content.get("content"), str):
            pieces.append(content["content"])
    elif kind == "tether_quote":
        text = content.get("text") if isinstance(content.get("text"), str) else ""
        url = content.get("url") if isinstance(content.get("url"), str) else ""
        joined = "\n".join(t for t in (text, url) if t)
        if joined:
            pieces.append(joined)
    else:
        for key in ("text", "content", "result"):
            if isinstance(content.get(key), str):
                pieces.append(content[key])
                break
    return kind, [clean_text(resolve_citations(piece, metadata)) for piece in pieces]


def parse(entry, source_label):
    """A `Conversation`, or None when the entry is no usable conversation."""
    conv_id = entry.get("id")
    if not isinstance(conv_id, str) or not conv_id:
        conv_id = entry.get("conversation_id")
    if not isinstance(conv_id, str) or not conv_id.strip() or conv_id in RESERVED_IDS \
            or conv_id.startswith("mn:"):
        return None
    mapping = entry["mapping"]
    conversation = Conversation(clean_text(conv_id), "chatgpt")
    conversation.source_file = source_label
    ids = NodeIds()
    nodes = []
    files = {}  # node id -> the files its message names
    renamed = {}
    for key, raw in mapping.items():
        if not isinstance(raw, dict):
            conversation.skipped_nodes += 1
            continue
        raw_id = raw.get("id") if isinstance(raw.get("id"), str) and raw.get("id") else key
        node_id = ids.claim(clean_text(raw_id), f"node-{len(nodes)}")
        renamed.setdefault(raw_id, node_id)
        renamed.setdefault(key, node_id)
        parent = raw.get("parent")
        parent = clean_text(parent) if isinstance(parent, str) and parent else None
        message = raw.get("message")
        role, content_type, create_time, parts, hidden, extra = None, None, None, None, False, None
        if isinstance(message, dict):
            author = message.get("author")
            role = author.get("role") if isinstance(author, dict) else None
            role = clean_text(role) if isinstance(role, str) else None
            create_time = to_epoch(message.get("create_time"))
            metadata = message.get("metadata") if isinstance(message.get("metadata"), dict) else {}
            named = message_references(message)
            if named:
                files[node_id] = named
            content = message.get("content")
            if isinstance(content, dict):
                content_type, parts = _parts(content, metadata)
                if content_type in PLUMBING_TYPES:
                    hidden = True
            else:
                parts = []
            if content_type in HIDDEN_CONTEXT_TYPES or metadata.get("is_visually_hidden_from_conversation") is True \
                    or metadata.get("is_user_system_message") is True:
                hidden = True
            extra = {}
            if isinstance(author, dict) and isinstance(author.get("name"), str):
                extra["author_name"] = clean_text(author["name"])
            if isinstance(metadata.get("model_slug"), str):
                extra["model_slug"] = metadata["model_slug"]
            if isinstance(message.get("recipient"), str) and message["recipient"] != "all":
                extra["recipient"] = message["recipient"]
            attachments = metadata.get("attachments")
            if isinstance(attachments, list) and attachments:
                extra["attachments"] = attachments
        node = Node(node_id, parent, role, clean_text(content_type) if isinstance(content_type, str) else None,
                    create_time, parts, hidden, extra or None)
        nodes.append(node)
    for node in nodes:
        if node.parent is not None:
            node.parent = renamed.get(node.parent, node.parent)
    current = entry.get("current_node")
    current = renamed.get(current) if isinstance(current, str) else None
    conversation.settle(nodes, current, entry.get("title"), entry.get("create_time"), entry.get("update_time"))
    if files:
        conversation.media_refs = [(file_id, position, name, mime) for position, node in enumerate(nodes)
                                   for file_id, name, mime in files.get(node.id, ())]
    model = entry.get("default_model_slug")
    conversation.model = clean_text(model) if isinstance(model, str) else None
    gizmo = entry.get("gizmo_id")
    conversation.project_id = clean_text(gizmo) if isinstance(gizmo, str) and gizmo.startswith("g-p-") else None
    conversation.is_archived = entry.get("is_archived") is True
    conversation.is_starred = entry.get("is_starred") is True
    return conversation
