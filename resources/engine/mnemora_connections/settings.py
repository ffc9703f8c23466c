"""The two settings formats of the AI clients, read and changed member by member.

JSON (Claude Desktop, Gemini CLI, Cursor): the servers sit in the object
"mcpServers". Only the bytes of our own member are added, replaced or cut
(jsonedit); every other byte of the file stays as it was, and the result must
read back as exactly what was there with our entry added, changed or
removed, else nothing is written. Each client's file is read as the client
reads it: Gemini CLI accepts comments, the others strict JSON. TOML (Codex):
the servers are the tables "[mcp_servers.<name>]"; only the text of our own
table is added or taken out, with the same check.
"""

import contextlib
import json
import re

from . import jsonedit
from .configfile import ConfigError


class _Settings:
    SERVERS = None  # the member or table that holds the servers

    def servers(self, document):
        servers = document.get(self.SERVERS)
        if servers is None:
            return {}
        if not isinstance(servers, dict):
            raise ConfigError("invalid_mcp_config")
        return servers

    def _checked(self, data, expected):
        """`data`, once it reads back as `expected`."""
        try:
            written = self.parse(data)
        except ConfigError:
            # The file's own layout (an inline servers table, say) cannot take our entry.
            raise ConfigError("unsafe_config") from None
        if _without_empty(written, self.SERVERS) != _without_empty(expected, self.SERVERS):
            raise ConfigError("unsafe_config")
        return data


class JsonSettings(_Settings):
    SERVERS = "mcpServers"

    def __init__(self, comments=False, bom=True):
        # comments: `//` and `/* */` comments, where the client reads them;
        # bom: a UTF-8 byte order mark before the object.
        self.comments = comments
        self.bom = bom

    def _document(self, data):
        try:
            return jsonedit.parse(data, comments=self.comments, bom=self.bom)
        except jsonedit.SyntaxProblem:
            raise ConfigError("invalid_json_config") from None
        except (jsonedit.LimitError, jsonedit.DuplicateMember):
            # Too large or deep to edit safely, or a repeated member name
            # that clients read differently.
            raise ConfigError("unsafe_config") from None

    def parse(self, data):
        """The document (a dict); no file, or one with nothing in it, is an empty one."""
        if data is None:
            return {}
        return self._document(data).value

    def with_entry(self, data, name, entry):
        document = self._document(data or b"")
        expected = dict(document.value)
        expected[self.SERVERS] = dict(self.servers(document.value), **{name: entry})
        root = document.root
        try:
            if root is None:
                text = jsonedit.new_document(self.SERVERS, {name: entry})
                kept = document.data
                if not kept[document.content_start:].strip():
                    kept = kept[:document.content_start]
                elif not kept.endswith(b"\n"):
                    kept += b"\n"
                return self._checked(kept + text, expected)
            servers = root.member(self.SERVERS)
            if servers is None:
                changed = jsonedit.insert_member(document, root, self.SERVERS, {name: entry},
                                                 self.comments)
            elif servers.node is None:  # "mcpServers": null
                changed = jsonedit.replace_value(document, root, servers, {name: entry})
            else:
                ours = servers.node.member(name)
                if ours is None:
                    changed = jsonedit.insert_member(document, servers.node, name, entry,
                                                     self.comments)
                else:
                    changed = jsonedit.replace_value(document, servers.node, ours, entry)
        except jsonedit.LimitError:
            raise ConfigError("unsafe_config") from None
        return self._checked(changed, expected)

    def without_entry(self, data, name, previous=None):
        """`data` without our member. `previous` is the file as it was before
        the latest edit: when that edit was our connect and nothing changed
        since (connecting `previous` again gives `data` byte for byte), it is
        the exact file to go back to, whether or not it named an (empty)
        servers object of its own."""
        document = self._document(data or b"")
        expected = dict(document.value)
        servers = dict(self.servers(expected))
        entry = servers.pop(name, None)
        expected[self.SERVERS] = servers
        if previous is not None and entry is not None:
            with contextlib.suppress(ConfigError):
                if name not in self.servers(self.parse(previous)) \
                        and self.with_entry(previous, name, entry) == data:
                    return self._checked(previous, expected)
        root = document.root
        member = root.member(self.SERVERS) if root is not None else None
        ours = member.node.member(name) if member is not None and member.node is not None else None
        if ours is None:
            return data
        changed = jsonedit.remove_member(document, member.node, ours)
        # A servers object left with nothing in it, not even a comment, goes too:
        # the file then reads as it did before we first added it.
        after = self._document(changed)
        member = after.root.member(self.SERVERS)
        if member is not None and member.node is not None and not member.node.members \
                and not changed[member.node.start + 1:member.node.end - 1].strip():
            changed = jsonedit.remove_member(after, after.root, member)
        return self._checked(changed, expected)


# -- TOML -------------------------------------------------------------------------

_KEY = r'(?:[A-Za-z0-9_-]+|"(?:[^"\\\n]|\\.)*"|\'[^\'\n]*\')'
_HEADER = re.compile(r'^\s*\[\[?\s*(%s(?:\s*\.\s*%s)*)\s*\]\]?\s*(?:#.*)?$' % (_KEY, _KEY))
_KEY_PART = re.compile(_KEY)


def _header_keys(line):
    match = _HEADER.match(line)
    if not match:
        return None
    keys = []
    for part in _KEY_PART.findall(match.group(1)):
        if part.startswith('"'):
            try:
                part = json.loads(part)
            except ValueError:
                return None
        elif part.startswith("'"):
            part = part[1:-1]
        keys.append(part)
    return keys


def _toml_string(text):
    # JSON's escapes are a subset of TOML's basic-string escapes.
    try:
        text.encode("utf-8")
    except UnicodeEncodeError:
        raise ConfigError("unsafe_config") from None
    return json.dumps(text, ensure_ascii=False)


def _toml_key(key):
    return key if re.fullmatch(r"[A-Za-z0-9_-]+", key) else _toml_string(key)


class TomlSettings(_Settings):
    SERVERS = "mcp_servers"

    def parse(self, data):
        import tomllib  # only the Codex actions need it

        if data is None:
            return {}
        try:
            return tomllib.loads(data.decode("utf-8"))
        except (UnicodeDecodeError, tomllib.TOMLDecodeError, RecursionError):
            raise ConfigError("invalid_mcp_config") from None

    @staticmethod
    def table_text(name, entry):
        lines = ["[%s.%s]" % (TomlSettings.SERVERS, _toml_key(name))]
        for key, value in entry.items():
            if isinstance(value, str):
                rendered = _toml_string(value)
            elif isinstance(value, list):
                rendered = "[" + ", ".join(_toml_string(item) for item in value) + "]"
            else:
                rendered = "{ " + ", ".join("%s = %s" % (_toml_key(k), _toml_string(v))
                                           for k, v in value.items()) + " }"
            lines.append("%s = %s" % (_toml_key(key), rendered))
        return "\n".join(lines) + "\n"

    def _lines_without(self, text, name):
        """The text's lines without our table and its sub-tables, and whether
        any line was taken out."""
        lines = text.splitlines(keepends=True)
        kept = []
        inside = False
        removed = False
        for line in lines:
            keys = _header_keys(line)
            if keys is not None:
                inside = keys[:2] == [self.SERVERS, name]
            if inside:
                removed = True
                continue
            kept.append(line)
        while removed and kept and not kept[-1].strip():
            kept.pop()
        return kept, removed

    def _changed(self, data, name, entry):
        document = self.parse(data)
        kept, _ = self._lines_without(data.decode("utf-8") if data else "", name)
        expected = dict(document)
        servers = dict(self.servers(document))
        servers.pop(name, None)
        if entry is not None:
            servers[name] = entry
        expected[self.SERVERS] = servers
        body = "".join(kept)
        if entry is not None:
            if body and not body.endswith("\n"):
                body += "\n"
            if body.strip():
                body += "\n"
            body += self.table_text(name, entry)
        return self._checked(body.encode("utf-8"), expected)

    def with_entry(self, data, name, entry):
        return self._changed(data, name, entry)

    def without_entry(self, data, name, previous=None):
        # Cutting our table gives the text back as it was; `previous` is not needed.
        return self._changed(data, name, None)


def _without_empty(document, servers):
    # A file whose only server was ours has no servers member once it is gone,
    # or an empty one when the file names it itself: both are the same.
    if document.get(servers) == {}:
        document = dict(document)
        del document[servers]
    return document
