"""The read-only MCP server of the archive ("mcp_connections.py serve").

The Model Context Protocol over standard input and output: JSON-RPC 2.0, one
message per line in UTF-8. Nothing but protocol messages is ever written to
standard output; the server logs nothing. It answers `initialize` (choosing
the client's protocol revision when it is one of ours, else the newest),
`ping`, `tools/list` and `tools/call`, and ends when its input ends.

Every tool only reads. Replies are bounded: pages of at most 100 rows, texts
cut at a fixed length with a note that says so, and a conversation's messages
served page by page.
"""

import importlib
import json
import math
import sys

from . import install


class _OnFirstUse:
    """A module of this package imported when one of its names is first used:
    a client waits for the answer to `initialize` at every start, and that
    answer needs neither the archive reader nor the matching rules."""

    def __init__(self, name):
        self._name = __package__ + "." + name

    def __getattr__(self, attribute):
        module = sys.modules.get(self._name) or importlib.import_module(self._name)
        return getattr(module, attribute)


archive_reader = _OnFirstUse("archive_reader")
textmatch = _OnFirstUse("textmatch")

SERVER_NAME = "mnemora"
# Newest first. Clients still send every one of these.
PROTOCOL_VERSIONS = ("2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05", "2024-10-07")
LATEST = PROTOCOL_VERSIONS[0]

PARSE_ERROR = -32700
INVALID_REQUEST = -32600
METHOD_NOT_FOUND = -32601
INVALID_PARAMS = -32602
INTERNAL_ERROR = -32603

MAX_LINE_BYTES = 4 * 1024 * 1024
OFFSET_MAX = 1_000_000_000  # far beyond any archive; keeps every value a 64-bit integer
PAGE_DEFAULT = 20
PAGE_MAX = 100
MESSAGES_DEFAULT = 50
MESSAGES_MAX = 200
TEXT_CAP = 20_000           # characters of one message or note
REPLY_CAP = 200_000         # characters of all texts in one reply

INSTRUCTIONS = (
    "Read-only access to the user's local Mnemora archive of conversations with AI "
    "assistants (ChatGPT, Claude, Gemini) and of Claude memory notes. Search with "
    "search_conversations, browse with list_conversations, then read one with "
    "read_conversation. Conversations the user hid or moved to the trash are never shown.")

_PAGING = {
    "limit": {"type": "integer", "minimum": 1, "maximum": PAGE_MAX, "default": PAGE_DEFAULT,
              "description": "Rows per page."},
    "offset": {"type": "integer", "minimum": 0, "maximum": OFFSET_MAX, "default": 0,
               "description": "Rows to skip; use next_offset of the previous page."},
}


def _definitions():
    """The tools as this server defines them, newest revision's fields included."""
    _PROVIDER = {"type": "string", "enum": list(archive_reader.PROVIDERS),
                 "description": "Only conversations from this provider."}
    return [
        {
            "name": "archive_status",
            "title": "Archive status",
            "description": "Counts of the conversations, message nodes and Claude memory notes "
                           "the archive makes available.",
            "inputSchema": {"type": "object", "properties": {}, "additionalProperties": False},
        },
        {
            # The check the ChatGPT setup guide asks for once the tunnel is added.
            "name": "get_sync_status",
            "title": "Sync status",
            "description": "The conversation and message node counts of the archive: a quick "
                           "check that the connection to Mnemora works.",
            "inputSchema": {"type": "object", "properties": {}, "additionalProperties": False},
        },
        {
            "name": "list_conversations",
            "title": "List conversations",
            "description": "Conversations in the archive, most recently updated first.",
            "inputSchema": {"type": "object", "properties": dict(provider=_PROVIDER, **_PAGING),
                            "additionalProperties": False},
        },
        {
            "name": "search_conversations",
            "title": "Search conversations",
            "description": "Conversations whose title or message texts contain the query. Letter "
                           "case is ignored, diacritics are not. Most recently updated first, "
                           "each with an excerpt of the first matching message.",
            "inputSchema": {
                "type": "object",
                "properties": dict(query={"type": "string", "minLength": 1,
                                          "description": "Text to find, at most %d characters."
                                                         % textmatch.MAX_QUERY_GRAPHEMES},
                                   provider=_PROVIDER, **_PAGING),
                "required": ["query"],
                "additionalProperties": False,
            },
        },
        {
            "name": "read_conversation",
            "title": "Read a conversation",
            "description": "The messages of one conversation along its default answer branch, "
                           "with roles and times, page by page.",
            "inputSchema": {
                "type": "object",
                "properties": {
                    "conversation_id": {"type": "string", "minLength": 1,
                                        "description": "An id from list_conversations or "
                                                       "search_conversations."},
                    "offset": {"type": "integer", "minimum": 0, "maximum": OFFSET_MAX, "default": 0,
                               "description": "Messages to skip; use next_offset of the previous page."},
                    "limit": {"type": "integer", "minimum": 1, "maximum": MESSAGES_MAX,
                              "default": MESSAGES_DEFAULT, "description": "Messages per page."},
                },
                "required": ["conversation_id"],
                "additionalProperties": False,
            },
        },
        {
            "name": "read_memory_notes",
            "title": "Read Claude memory notes",
            "description": "The Claude memory notes imported into the archive, optionally only "
                           "those that contain a text.",
            "inputSchema": {
                "type": "object",
                "properties": dict(query={"type": "string",
                                          "description": "Only notes whose title, description or "
                                                         "content contain this text."},
                                   **_PAGING),
                "additionalProperties": False,
            },
        },
    ]


_READ_ONLY = {"readOnlyHint": True, "destructiveHint": False, "idempotentHint": True,
              "openWorldHint": False}


class ToolError(Exception):
    """A failure the assistant should see as the tool's result."""


class ProtocolError(Exception):
    def __init__(self, code, message):
        super().__init__(message)
        self.code = code
        self.message = message


def _at_least(version, revision):
    # Revisions are dates, so their text order is their time order.
    return version >= revision


_TOOLS = None


def tools():
    """The tool definitions, made at their first use (they name the reader's
    providers and the matching rules' query limit)."""
    global _TOOLS
    if _TOOLS is None:
        _TOOLS = _definitions()
    return _TOOLS


def tool_list(version):
    tools_listed = []
    for tool in tools():
        entry = {"name": tool["name"], "description": tool["description"],
                 "inputSchema": tool["inputSchema"]}
        if _at_least(version, "2025-03-26"):
            entry["annotations"] = dict(_READ_ONLY, title=tool["title"])
        if _at_least(version, "2025-06-18"):
            entry["title"] = tool["title"]
        tools_listed.append(entry)
    return tools_listed


# -- arguments ------------------------------------------------------------------

def _integer(name, rule, value):
    """The argument as an integer within its rule's range. JSON numbers such as
    5.0 count; fractions, infinities, NaN, Booleans and other types do not."""
    allowed = ToolError("%s must be an integer from %d to %d." % (name, rule["minimum"], rule["maximum"]))
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise allowed
    if isinstance(value, float):
        if not math.isfinite(value) or not value.is_integer():
            raise allowed
        value = int(value)
    if not rule["minimum"] <= value <= rule["maximum"]:
        raise allowed
    return value


def _text(name, rule, value):
    if not isinstance(value, str):
        raise ToolError("%s must be a string." % name)
    try:
        value.encode("utf-8")
    except UnicodeEncodeError:
        # A lone surrogate escape ("\ud800") decodes to no character at all.
        raise ToolError("%s must be Unicode text; an unpaired surrogate (\\ud800 to "
                        "\\udfff) is not a character." % name) from None
    if "enum" in rule and value not in rule["enum"]:
        raise ToolError("%s must be one of: %s." % (name, ", ".join(rule["enum"])))
    if len(value) < rule.get("minLength", 0):
        raise ToolError("%s must not be empty." % name)
    return value


def _check_arguments(tool, arguments):
    schema = tool["inputSchema"]
    properties = schema["properties"]
    for name in arguments:
        if name not in properties:
            raise ToolError("Unknown argument: %s." % name)
    for name in schema.get("required", ()):
        if name not in arguments:
            raise ToolError("Missing argument: %s." % name)
    values = {}
    for name, rule in properties.items():
        if name not in arguments:
            values[name] = rule.get("default")
        elif rule["type"] == "integer":
            values[name] = _integer(name, rule, arguments[name])
        else:
            values[name] = _text(name, rule, arguments[name])
    return values


def _cap(text, limit=TEXT_CAP):
    """(text, cut) with the text shortened to `limit` characters."""
    if len(text) <= limit:
        return text, False
    return text[:limit] + "…", True


def _page(total, offset, count):
    page = {"total": total, "offset": offset}
    if offset + count < total:
        page["next_offset"] = offset + count
    return page


# -- tools ----------------------------------------------------------------------

def _list_conversations(args):
    total, rows = archive_reader.list_conversations(args["provider"], args["limit"], args["offset"])
    return dict(_page(total, args["offset"], len(rows)), conversations=rows)


def _search_conversations(args):
    query = args["query"]
    if not query.strip():
        raise ToolError("query must not be empty.")
    if textmatch.grapheme_count(query) > textmatch.MAX_QUERY_GRAPHEMES:
        raise ToolError("query must be at most %d characters." % textmatch.MAX_QUERY_GRAPHEMES)
    offset, limit = args["offset"], args["limit"]
    total, hits = archive_reader.search(query, args["provider"], offset, limit)
    rows = []
    for summary, matched, excerpt in hits:
        row = dict(summary, matched_in=matched)
        if excerpt is not None:
            row["excerpt"] = excerpt
        rows.append(row)
    return dict(_page(total, offset, len(rows)), query=query, conversations=rows)


def _read_conversation(args):
    try:
        found = archive_reader.read_conversation(args["conversation_id"])
    except archive_reader.ConversationTooLarge:
        raise ToolError("This conversation has too many nodes to be read.") from None
    if found is None:
        raise ToolError("No conversation with this id.")
    summary, messages = found
    offset, limit = args["offset"], args["limit"]
    page = []
    used = 0
    cut = False
    for index in range(offset, min(len(messages), offset + limit)):
        role, text, created = messages[index]
        text, text_cut = _cap(text)
        if page and used + len(text) > REPLY_CAP:
            break
        used += len(text)
        cut = cut or text_cut
        entry = {"index": index, "role": role, "text": text, "created_at": created}
        if text_cut:
            entry["truncated"] = True
        page.append(entry)
    result = dict(summary, **_page(len(messages), offset, len(page)))
    result["total_messages"] = result.pop("total")
    result["messages"] = page
    notes = []
    if cut:
        notes.append("Messages longer than %d characters were cut; they end with \"…\"." % TEXT_CAP)
    if "next_offset" in result:
        notes.append("More messages follow: call again with offset %d." % result["next_offset"])
    if notes:
        result["note"] = " ".join(notes)
    return result


def _read_memory_notes(args):
    notes = archive_reader.memory_notes(args.get("query") or None)
    offset, limit = args["offset"], args["limit"]
    page = []
    used = 0
    cut = False
    for note in notes[offset:offset + limit]:
        content, content_cut = _cap(note["content"])
        if page and used + len(content) > REPLY_CAP:
            break
        used += len(content)
        entry = dict(note, content=content)
        if content_cut:
            entry["truncated"] = True
            cut = True
        page.append(entry)
    result = dict(_page(len(notes), offset, len(page)), notes=page)
    if cut:
        result["note"] = "Notes longer than %d characters were cut; they end with \"…\"." % TEXT_CAP
    return result


def _sync_status():
    status = archive_reader.status()
    return {"conversations": status["conversations"], "nodes": status["nodes"]}


_HANDLERS = {
    "archive_status": lambda args: archive_reader.status(),
    "get_sync_status": lambda args: _sync_status(),
    "list_conversations": _list_conversations,
    "search_conversations": _search_conversations,
    "read_conversation": _read_conversation,
    "read_memory_notes": _read_memory_notes,
}


def call_tool(name, arguments, version=LATEST):
    """The CallToolResult of one call; raises ProtocolError for an unknown tool."""
    tool = {tool["name"]: tool for tool in tools()}.get(name)
    if tool is None:
        raise ProtocolError(INVALID_PARAMS, "Unknown tool: %s" % name)
    try:
        checked = _check_arguments(tool, arguments)
        result = archive_reader.waiting_out_imports(lambda: _HANDLERS[name](checked))
    except ToolError as error:
        return {"content": [{"type": "text", "text": str(error)}], "isError": True}
    except archive_reader.ArchiveError:
        return {"content": [{"type": "text", "text": "The archive cannot be read right now."}],
                "isError": True}
    reply = {"content": [{"type": "text",
                          "text": json.dumps(result, ensure_ascii=False, separators=(",", ":"))}]}
    if _at_least(version, "2025-06-18"):
        reply["structuredContent"] = result
    return reply


# -- the session ----------------------------------------------------------------

class Session:
    def __init__(self):
        self.version = None

    def initialize(self, params):
        if self.version is not None:
            raise ProtocolError(INVALID_REQUEST, "Already initialized")
        requested = params.get("protocolVersion")
        if not isinstance(requested, str):
            raise ProtocolError(INVALID_PARAMS, "protocolVersion must be a string")
        self.version = requested if requested in PROTOCOL_VERSIONS else LATEST
        info = {"name": SERVER_NAME, "version": install.app_build()}
        if _at_least(self.version, "2025-06-18"):
            info["title"] = "Mnemora"
        return {"protocolVersion": self.version,
                "capabilities": {"tools": {"listChanged": False}},
                "serverInfo": info,
                "instructions": INSTRUCTIONS}

    def request(self, method, params):
        if method == "initialize":
            return self.initialize(params)
        if method == "ping":
            return {}
        if method in ("tools/list", "tools/call"):
            if self.version is None:
                raise ProtocolError(INVALID_REQUEST, "Not initialized")
            if method == "tools/list":
                cursor = params.get("cursor")
                if cursor is not None and not isinstance(cursor, str):
                    raise ProtocolError(INVALID_PARAMS, "cursor must be a string")
                return {"tools": tool_list(self.version)}
            name = params.get("name")
            arguments = params.get("arguments", {})
            if not isinstance(name, str):
                raise ProtocolError(INVALID_PARAMS, "name must be a string")
            if arguments is None:
                arguments = {}
            if not isinstance(arguments, dict):
                raise ProtocolError(INVALID_PARAMS, "arguments must be an object")
            return call_tool(name, arguments, self.version)
        raise ProtocolError(METHOD_NOT_FOUND, "Method not found: %s" % method)

    def message(self, message):
        """The response to one decoded message, or None (notifications, responses)."""
        if not isinstance(message, dict):
            return _error(None, INVALID_REQUEST, "Invalid Request")
        has_id = "id" in message
        message_id = message.get("id")
        valid_id = isinstance(message_id, str) or (
            isinstance(message_id, int) and not isinstance(message_id, bool))
        method = message.get("method")
        if method is None and ("result" in message or "error" in message):
            return None  # a response; this server sends no requests
        if message.get("jsonrpc") != "2.0" or not isinstance(method, str) or (has_id and not valid_id):
            return _error(message_id if valid_id else None, INVALID_REQUEST, "Invalid Request")
        params = message.get("params", {})
        if params is None:
            params = {}
        if not has_id:
            return None  # notifications/initialized, notifications/cancelled, ...
        if not isinstance(params, dict):
            return _error(message_id, INVALID_PARAMS, "params must be an object")
        try:
            return {"jsonrpc": "2.0", "id": message_id, "result": self.request(method, params)}
        except ProtocolError as error:
            return _error(message_id, error.code, error.message)
        except Exception:  # noqa: BLE001 - one failed request must not end the session
            return _error(message_id, INTERNAL_ERROR, "Internal error")

    def line(self, raw):
        """The response text to one input line, or None."""
        try:
            decoded = json.loads(raw.decode("utf-8"))
        except (UnicodeDecodeError, ValueError, RecursionError):
            return _encode(_error(None, PARSE_ERROR, "Parse error"))
        if isinstance(decoded, list):
            # Batches exist only in the 2025-03-26 revision.
            if not decoded or self.version != "2025-03-26":
                return _encode(_error(None, INVALID_REQUEST, "Invalid Request"))
            replies = [reply for reply in (self.message(item) for item in decoded) if reply]
            return _encode(replies) if replies else None
        reply = self.message(decoded)
        return _encode(reply) if reply else None


def _error(message_id, code, text):
    return {"jsonrpc": "2.0", "id": message_id, "error": {"code": code, "message": text}}


def _encode(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8") + b"\n"


def serve(stdin=None, stdout=None):
    stdin = stdin or sys.stdin.buffer
    stdout = stdout or sys.stdout.buffer
    # Nothing else may reach the protocol stream: whatever a library prints
    # goes to standard error.
    sys.stdout = sys.stderr
    session = Session()
    while True:
        raw = stdin.readline(MAX_LINE_BYTES + 1)
        if not raw:
            return 0
        if len(raw) > MAX_LINE_BYTES and not raw.endswith(b"\n"):
            # Skip the rest of an over-long message, then report it.
            while raw and not raw.endswith(b"\n"):
                raw = stdin.readline(MAX_LINE_BYTES + 1)
            reply = _encode(_error(None, INVALID_REQUEST, "Message too large"))
        elif not raw.strip():
            continue
        else:
            reply = session.line(raw)
        if reply:
            try:
                stdout.write(reply)
                stdout.flush()
            except (BrokenPipeError, OSError):
                return 0
