"""The provider-neutral form of a conversation, and the rules every provider shares.

A `Conversation` holds its nodes already in archive order (`source_index` is the
position in `nodes`): a parent before its children, and among siblings the one
on the branch the user last saw first, so the program's "first child" walk
shows that branch by default.

Each node's stored record (`Node.record()`) is one JSON object in a single
envelope for every provider: the text sits at "message"."content"."parts" as a
list of strings; a node that shows nothing (a bare root, hidden context,
tool plumbing) has no "message" member at all.
"""

import datetime
import json
import math
import re

RESERVED_IDS = frozenset({"__mn_local_library__"})
TITLE_LENGTH = 80

_SPACES = re.compile(r"\s+")
_SURROGATE = re.compile("[\ud800-\udfff]")


class Node:
    __slots__ = ("id", "parent", "role", "content_type", "create_time", "parts", "hidden",
                 "extra", "order_hint")

    def __init__(self, node_id, parent, role, content_type, create_time, parts, hidden=False,
                 extra=None):
        self.id = node_id
        self.parent = parent
        self.role = role
        self.content_type = content_type
        self.create_time = create_time
        # None: the node has no message to show; a list: its text pieces.
        self.parts = parts
        self.hidden = hidden
        self.extra = extra
        self.order_hint = 0

    @property
    def has_message(self):
        return self.parts is not None and not self.hidden

    def record(self):
        record = {"id": self.id}
        if self.has_message:
            message = {
                "id": self.id,
                "author": {"role": self.role},
                "create_time": self.create_time,
                "content": {"content_type": self.content_type or "text", "parts": self.parts},
            }
            if self.extra:
                message["metadata"] = self.extra
            record["message"] = message
        else:
            if self.hidden:
                record["hidden_context"] = self.content_type or "hidden"
            if self.role:
                record["author_role"] = self.role
        return record


class Conversation:
    __slots__ = ("id", "provider", "title", "create_time", "update_time", "current_node", "model",
                 "project_id", "is_archived", "is_starred", "nodes", "source_file", "skipped_nodes",
                 "media_refs")

    def __init__(self, conv_id, provider):
        self.id = conv_id
        self.provider = provider
        self.title = None
        self.create_time = None
        self.update_time = None
        self.current_node = None
        self.model = None
        self.project_id = None
        self.is_archived = False
        self.is_starred = False
        self.nodes = []
        self.source_file = None
        self.skipped_nodes = 0
        # (file id, node position, name, MIME type) of each file its messages name.
        self.media_refs = ()

    def settle(self, nodes, preferred_leaf, title, created, updated):
        """Fix the tree order, the title (the export's, else the first prompt) and the times."""
        self.current_node = order_tree(nodes, preferred_leaf)
        self.nodes = nodes
        self.title = clean_text(title) if isinstance(title, str) and title.strip() else first_prompt_title(nodes)
        self.create_time = to_epoch(created)
        self.update_time = to_epoch(updated)

    def summary_record(self):
        return {
            "id": self.id,
            "provider": self.provider,
            "title": self.title,
            "current_node": self.current_node,
            "node_count": len(self.nodes),
        }


# -- values -----------------------------------------------------------------------

def to_epoch(value):
    """Epoch seconds from seconds, milliseconds or ISO 8601 text; None when unusable."""
    if isinstance(value, bool) or value is None:
        return None
    if isinstance(value, (int, float)):
        number = float(value)
    elif isinstance(value, str):
        text = value.strip()
        if not text:
            return None
        try:
            number = float(text)
        except ValueError:
            try:
                moment = datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))
            except ValueError:
                return None
            if moment.tzinfo is None:
                moment = moment.replace(tzinfo=datetime.timezone.utc)
            try:
                return moment.timestamp()
            except (OverflowError, OSError, ValueError):
                return None
    else:
        return None
    if not math.isfinite(number) or number <= 0:
        return None
    if number > 1e11:
        number /= 1000.0
    return number


def clean_text(text):
    """Text safe for UTF-8: unpaired surrogates become U+FFFD."""
    try:
        text.encode("utf-8")
        return text
    except UnicodeEncodeError:
        return _SURROGATE.sub("\ufffd", text)


def short_title(text):
    flat = _SPACES.sub(" ", text).strip()
    if len(flat) <= TITLE_LENGTH:
        return flat
    return flat[:TITLE_LENGTH - 1].rstrip() + "\u2026"


def first_prompt_title(nodes):
    for node in nodes:
        if node.role == "user" and node.has_message:
            joined = " ".join(part for part in node.parts if part)
            if joined.strip():
                return short_title(joined)
    return None


_ENCODER = json.JSONEncoder(ensure_ascii=False, separators=(",", ":"), allow_nan=False)


def dumps(value):
    """Compact JSON text of `value`, safe for UTF-8."""
    return clean_text(_ENCODER.encode(value))


# -- tree order -------------------------------------------------------------------

def order_tree(nodes, preferred_leaf=None):
    """Put `nodes` (unique ids, export order) into archive order, in place.

    Parents that name no node of the conversation become NULL (the node is a
    root); a cycle of parent links is broken at its first node in export order.
    The branch through `preferred_leaf` comes first; when that leaf is missing
    the newest leaf (by creation time, then export order) is used.
    """
    by_id = {}
    for index, node in enumerate(nodes):
        node.order_hint = index
        by_id[node.id] = node
    for node in nodes:
        if node.parent is not None and (node.parent not in by_id or node.parent == node.id):
            node.parent = None

    children = {}
    for node in nodes:
        if node.parent is not None:
            children.setdefault(node.parent, []).append(node)

    def sibling_key(node):
        return (node.create_time is None, node.create_time or 0.0, node.order_hint)

    for group in children.values():
        group.sort(key=sibling_key)

    # Every node must be reachable from a root; anything left is on a cycle.
    reached = set()
    roots = [node for node in nodes if node.parent is None]

    def reach(start):
        stack = [start]
        while stack:
            node = stack.pop()
            if node.id in reached:
                continue
            reached.add(node.id)
            stack.extend(children.get(node.id, ()))

    for root in roots:
        reach(root)
    if len(reached) < len(nodes):
        for node in nodes:
            if node.id not in reached:
                children[node.parent].remove(node)
                node.parent = None
                roots.append(node)
                reach(node)

    leaf = by_id.get(preferred_leaf) if preferred_leaf is not None else None
    if leaf is None:
        best = None
        for node in nodes:
            if node.id in children and children[node.id]:
                continue
            key = (node.create_time if node.create_time is not None else -math.inf, node.order_hint)
            if best is None or key > best[0]:
                best = (key, node)
        leaf = best[1] if best else None
    on_path = set()
    walker = leaf
    while walker is not None and walker.id not in on_path:
        on_path.add(walker.id)
        walker = by_id.get(walker.parent) if walker.parent is not None else None

    def first_on_path(group):
        for position, node in enumerate(group):
            if node.id in on_path:
                if position:
                    group.insert(0, group.pop(position))
                break
        return group

    roots.sort(key=sibling_key)
    first_on_path(roots)
    ordered = []
    stack = list(reversed(roots))
    while stack:
        node = stack.pop()
        ordered.append(node)
        group = children.get(node.id)
        if group:
            stack.extend(reversed(first_on_path(group)))
    nodes[:] = ordered
    return leaf.id if leaf is not None else None


class NodeIds:
    """The node ids of one conversation, each given out once.

    Exports occasionally repeat message ids: a repeated id becomes its first
    free form "<id>~2", "<id>~3", ... Ids are only ever taken, never given
    back, so the first free suffix of an id can only move forward: each id
    remembers where its search stopped and the next repeat starts there.
    n repeats of one id then cost about n look-ups, not n * n / 2, and every
    id comes out as the search from "~2" would have made it.
    """

    __slots__ = ("_taken", "_next_suffix")

    def __init__(self):
        self._taken = set()
        self._next_suffix = {}

    def claim(self, candidate, fallback):
        base = candidate if isinstance(candidate, str) and candidate else fallback
        taken = self._taken
        node_id, counter = base, self._next_suffix.get(base, 1)
        if counter > 1:
            node_id = f"{base}~{counter}"
        while node_id in taken:
            counter += 1
            node_id = f"{base}~{counter}"
        taken.add(node_id)
        self._next_suffix[base] = counter + 1
        return node_id
