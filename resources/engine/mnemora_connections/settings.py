"""The two settings formats of the AI clients, read and changed member by member.

JSON (Claude Desktop, Gemini CLI, Cursor): the servers sit in the object
"mcpServers"; the file is written back with the indentation it had, every
other member as it was. TOML (Codex): the servers are the tables
"[mcp_servers.<name>]"; only the text of our own table is added or taken out,
and the result must parse to exactly what was there with our entry added,
changed or removed, else nothing is written.
"""

import json
import math
import re

from .configfile import ConfigError


class _Duplicate(Exception):
    pass


def _pairs(pairs):
    result = {}
    for key, value in pairs:
        if key in result:
            raise _Duplicate()
        result[key] = value
    return result


def _finite(text):
    value = float(text)
    if not math.isfinite(value):
        raise _Duplicate()
    return value


class JsonSettings:
    SERVERS = "mcpServers"

    def parse(self, data):
        """The document (a dict); no file or an empty one is an empty document."""
        if data is None:
            return {}
        try:
            text = data.decode("utf-8-sig")
        except UnicodeDecodeError:
            raise ConfigError("invalid_json_config") from None
        if not text.strip():
            return {}
        try:
            document = json.loads(text, object_pairs_hook=_pairs, parse_float=_finite,
                                  parse_constant=self._constant)
        except _Duplicate:
            # Rewriting would drop a repeated member or change a number.
            raise ConfigError("unsafe_config") from None
        except (ValueError, RecursionError):
            raise ConfigError("invalid_json_config") from None
        if not isinstance(document, dict):
            raise ConfigError("invalid_json_config")
        return document

    @staticmethod
    def _constant(name):
        raise _Duplicate()

    def servers(self, document):
        servers = document.get(self.SERVERS)
        if servers is None:
            return {}
        if not isinstance(servers, dict):
            raise ConfigError("invalid_mcp_config")
        return servers

    def render(self, original, document):
        indent = _indentation(original)
        return (json.dumps(document, indent=indent, ensure_ascii=False) + "\n").encode("utf-8")

    def with_entry(self, data, name, entry):
        document = self.parse(data)
        servers = dict(self.servers(document))
        servers[name] = entry
        document[self.SERVERS] = servers
        return self.render(data, document)

    def without_entry(self, data, name):
        document = self.parse(data)
        servers = dict(self.servers(document))
        servers.pop(name, None)
        document[self.SERVERS] = servers
        return self.render(data, document)


def _indentation(data):
    """The indentation the file uses (two spaces when it shows none)."""
    if data:
        match = re.search(rb"\n([ \t]+)\S", data)
        if match:
            unit = match.group(1)
            return "\t" if unit.startswith(b"\t") else len(unit)
    return 2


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


class TomlSettings:
    SERVERS = "mcp_servers"

    def parse(self, data):
        import tomllib  # only the Codex actions need it

        if data is None:
            return {}
        try:
            return tomllib.loads(data.decode("utf-8"))
        except (UnicodeDecodeError, tomllib.TOMLDecodeError, RecursionError):
            raise ConfigError("invalid_mcp_config") from None

    def servers(self, document):
        servers = document.get(self.SERVERS)
        if servers is None:
            return {}
        if not isinstance(servers, dict):
            raise ConfigError("invalid_mcp_config")
        return servers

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

    def _checked(self, text, expected):
        data = text.encode("utf-8")
        try:
            written = self.parse(data)
        except ConfigError:
            # The file's own layout (an inline servers table, say) cannot take our table.
            raise ConfigError("unsafe_config") from None
        if _without_empty_servers(written) != _without_empty_servers(expected):
            raise ConfigError("unsafe_config")
        return data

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
        return self._checked(body, expected)

    def with_entry(self, data, name, entry):
        return self._changed(data, name, entry)

    def without_entry(self, data, name):
        return self._changed(data, name, None)


def _without_empty_servers(document):
    # A file whose only server was ours has no servers table once it is gone,
    # or an empty one when the file names the table itself: both are the same.
    if document.get(TomlSettings.SERVERS) == {}:
        document = dict(document)
        del document[TomlSettings.SERVERS]
    return document
