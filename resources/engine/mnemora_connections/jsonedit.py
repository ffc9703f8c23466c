"""JSON settings files read with the byte offsets of their members, and
changed one member at a time.

`parse` reads the bytes of a settings file as the client's own reader does:
strict JSON (RFC 8259), or JSON with `//` and `/* */` comments for a client
that accepts them, optionally after a UTF-8 byte order mark. Every object
records where each member's key and value begin and end, so an edit splices
in, replaces or cuts the bytes of one member and leaves every other byte of
the file as it was. The reader is bounded: nesting depth and the number of
values have limits (`LimitError`), and it never recurses.

Values come out as Python values (dict, list, str, int, float, bool, None),
with the strings decoded; a repeated member name anywhere is refused, since
clients disagree on which of the two counts.
"""

MAX_DEPTH = 512
MAX_VALUES = 500_000
_MAX_INT_DIGITS = 4000

BOM = b"\xef\xbb\xbf"
_SPACE = frozenset(b" \t\n\r")
_DIGITS = frozenset(b"0123456789")
_HEX = frozenset(b"0123456789abcdefABCDEF")
_ESCAPES = {"\"": "\"", "\\": "\\", "/": "/", "b": "\b", "f": "\f", "n": "\n", "r": "\r",
            "t": "\t"}
_CONTROL = bytes(range(32))
_NOT_CONTROL = bytes(range(32, 256))


class SyntaxProblem(ValueError):
    """The bytes are not a document the client would read."""


class LimitError(ValueError):
    """The document is deeper or larger than an edit takes on."""


class DuplicateMember(ValueError):
    """An object holds the same member name twice."""


class Member:
    """One member of an object: its key, where it starts and where its value
    lies; `node` is the value's Container when it is an object or array."""

    __slots__ = ("key", "key_start", "colon", "value_start", "value_end", "node", "comma_before")

    def __init__(self, key_start, comma_before):
        self.key = None
        self.key_start = key_start
        self.colon = self.value_start = self.value_end = -1
        self.node = None
        self.comma_before = comma_before  # the comma after the previous member, or -1


class Container:
    """An object or an array: where it starts (its opening bracket) and ends
    (just past its closing one), its Python value and, for an object, its
    members in file order."""

    __slots__ = ("start", "end", "value", "members", "pending")

    def __init__(self, start, value):
        self.start = start
        self.end = -1
        self.value = value
        self.members = [] if isinstance(value, dict) else None
        self.pending = None

    def member(self, key):
        for member in self.members:
            if member.key == key:
                return member
        return None


class Document:
    """A parsed file: its bytes, where its content begins (after a byte order
    mark) and its top-level object (None for a file with nothing in it)."""

    def __init__(self, data, root, content_start):
        self.data = data
        self.root = root
        self.content_start = content_start

    @property
    def value(self):
        return {} if self.root is None else self.root.value


class _Reader:
    def __init__(self, data, comments):
        self.data = data
        self.comments = comments
        self.pos = 0
        self.values = 0

    def fail(self):
        raise SyntaxProblem("invalid JSON at byte %d" % self.pos)

    def skip(self):
        """Past white space, and comments where they are accepted."""
        data, pos, end = self.data, self.pos, len(self.data)
        while pos < end:
            byte = data[pos]
            if byte in _SPACE:
                pos += 1
            elif byte == 0x2F and self.comments and pos + 1 < end and data[pos + 1] in (0x2F, 0x2A):
                if data[pos + 1] == 0x2F:
                    newline = data.find(b"\n", pos + 2)
                    pos = end if newline < 0 else newline + 1
                else:
                    close = data.find(b"*/", pos + 2)
                    if close < 0:
                        self.pos = pos
                        self.fail()
                    pos = close + 2
            else:
                break
        self.pos = pos

    def count(self):
        self.values += 1
        if self.values > MAX_VALUES:
            raise LimitError("too many values")

    def string(self):
        data, start = self.data, self.pos
        search = start + 1
        while True:
            quote = data.find(b"\"", search)
            if quote < 0:
                self.fail()
            backslashes = 0
            while data[quote - 1 - backslashes] == 0x5C:
                backslashes += 1
            if backslashes % 2 == 0:
                break
            search = quote + 1
        raw = data[start + 1:quote]
        if raw.translate(None, _NOT_CONTROL):
            self.pos = start + 1 + len(raw.split(b"\n")[0])
            self.fail()  # control characters must be escaped
        text = raw.decode("utf-8")
        self.pos = quote + 1
        return _unescape(text) if "\\" in text else text

    def digits(self, pos):
        """Past the one or more digits at pos."""
        data, end = self.data, len(self.data)
        if not (pos < end and data[pos] in _DIGITS):
            self.pos = pos
            self.fail()
        while pos < end and data[pos] in _DIGITS:
            pos += 1
        return pos

    def number(self):
        data, start, end = self.data, self.pos, len(self.data)
        pos = start + 1 if data[start] == 0x2D else start
        # No leading zeros: "0" stands alone before a fraction or exponent.
        pos = pos + 1 if pos < end and data[pos] == 0x30 else self.digits(pos)
        integral = True
        if pos < end and data[pos] == 0x2E:
            integral = False
            pos = self.digits(pos + 1)
        if pos < end and data[pos] in (0x45, 0x65):
            integral = False
            pos += 1
            if pos < end and data[pos] in (0x2B, 0x2D):
                pos += 1
            pos = self.digits(pos)
        self.pos = pos
        text = data[start:pos]
        if integral and len(text) <= _MAX_INT_DIGITS:
            return int(text)
        return float(text)

    def word(self):
        for literal, value in ((b"true", True), (b"false", False), (b"null", None)):
            if self.data.startswith(literal, self.pos):
                self.pos += len(literal)
                return value
        self.fail()

    def key(self, container, comma_before=-1):
        """Reads `"name":` and opens the member it begins."""
        self.skip()
        if self.data[self.pos:self.pos + 1] != b"\"":
            self.fail()
        member = Member(self.pos, comma_before)
        member.key = self.string()
        if member.key in container.value:
            raise DuplicateMember(member.key)
        self.skip()
        if self.data[self.pos:self.pos + 1] != b":":
            self.fail()
        member.colon = self.pos
        self.pos += 1
        container.pending = member

    def document(self):
        """The top-level value: its Container, or None for nothing but space
        and comments."""
        data, end = self.data, len(self.data)
        stack = []
        self.skip()
        if self.pos == end:
            return None
        while True:
            # One value begins here.
            self.skip()
            start = self.pos
            if start >= end:
                self.fail()
            byte = data[start]
            self.count()
            if byte in (0x7B, 0x5B):  # { [
                if len(stack) >= MAX_DEPTH:
                    raise LimitError("nested too deeply")
                container = Container(start, {} if byte == 0x7B else [])
                self.pos += 1
                self.skip()
                closer = 0x7D if byte == 0x7B else 0x5D
                if self.pos < end and data[self.pos] == closer:
                    self.pos += 1
                    container.end = self.pos
                    done, value = container, container.value
                else:
                    stack.append(container)
                    if byte == 0x7B:
                        self.key(container)
                    continue
            elif byte == 0x22:
                done, value = None, self.string()
            elif byte == 0x2D or byte in _DIGITS:
                done, value = None, self.number()
            else:
                done, value = None, self.word()
            # The value ends here: hand it to the containers it closes.
            while True:
                if not stack:
                    if done is None:
                        self.pos = start
                        self.fail()  # a settings file is an object or an array
                    self.skip()
                    if self.pos != end:
                        self.fail()
                    return done
                parent = stack[-1]
                if parent.members is not None:
                    member = parent.pending
                    member.value_start, member.value_end, member.node = start, self.pos, done
                    parent.members.append(member)
                    parent.value[member.key] = value
                else:
                    parent.value.append(value)
                self.skip()
                following = data[self.pos:self.pos + 1]
                if following == b",":
                    self.pos += 1
                    if parent.members is not None:
                        self.key(parent, self.pos - 1)
                    break
                if following != (b"}" if parent.members is not None else b"]"):
                    self.fail()
                self.pos += 1
                parent.end = self.pos
                done = stack.pop()
                start, value = done.start, done.value


def _unescape(text):
    out = []
    units = []  # UTF-16 code units of a run of \u escapes

    def flush():
        if units:
            out.append(_from_units(units))
            units.clear()

    pos = 0
    while True:
        backslash = text.find("\\", pos)
        if backslash < 0:
            flush()
            out.append(text[pos:])
            return "".join(out)
        if backslash > pos:
            flush()
            out.append(text[pos:backslash])
        kind = text[backslash + 1:backslash + 2]
        if kind == "u":
            digits = text[backslash + 2:backslash + 6]
            if len(digits) != 4 or not all(ord(ch) in _HEX for ch in digits):
                raise SyntaxProblem("bad \\u escape")
            units.append(int(digits, 16))
            pos = backslash + 6
        elif kind in _ESCAPES:
            flush()
            out.append(_ESCAPES[kind])
            pos = backslash + 2
        else:
            raise SyntaxProblem("bad escape")


def _from_units(units):
    """Code units to text: pairs become one character, a lone surrogate stays
    as it is (JSON readers keep them)."""
    chars = []
    index = 0
    while index < len(units):
        unit = units[index]
        if 0xD800 <= unit < 0xDC00 and index + 1 < len(units) and 0xDC00 <= units[index + 1] < 0xE000:
            chars.append(chr(0x10000 + ((unit - 0xD800) << 10) + (units[index + 1] - 0xDC00)))
            index += 2
        else:
            chars.append(chr(unit))
            index += 1
    return "".join(chars)


def parse(data, comments=False, bom=False):
    """The Document of `data`. Raises SyntaxProblem for what the client would
    not read, LimitError and DuplicateMember for what an edit must not touch."""
    content_start = 0
    if data.startswith(BOM):
        if not bom:
            raise SyntaxProblem("byte order mark")
        content_start = len(BOM)
    try:
        data.decode("utf-8")
    except UnicodeDecodeError:
        raise SyntaxProblem("not UTF-8") from None
    reader = _Reader(data, comments)
    reader.pos = content_start
    root = reader.document()
    if root is not None and not isinstance(root.value, dict):
        raise SyntaxProblem("not an object")
    return Document(data, root, content_start)


# -- the layout of the file ---------------------------------------------------------


def _line_start(data, pos):
    return data.rfind(b"\n", 0, pos) + 1


def _indent(data, pos):
    """The white space that begins the line holding pos."""
    start = index = _line_start(data, pos)
    while index < len(data) and data[index] in (0x20, 0x09):
        index += 1
    return data[start:min(index, pos)]


def _begins_line(data, pos):
    start = _line_start(data, pos)
    return not data[start:pos].strip(b" \t")


def _newline(data):
    return b"\r\n" if b"\r\n" in data else b"\n"


def _newline_before(data, line_start):
    """Where the line break that ends at line_start begins."""
    return line_start - 2 if data[line_start - 2:line_start] == b"\r\n" else line_start - 1


class _Style:
    """How the file lays out an object: its members one per line (with an
    indentation unit), or on one line with its own separators."""

    def __init__(self, multiline, unit=b"  ", item=b", ", colon=b": "):
        self.multiline = multiline
        self.unit = unit
        self.item = item
        self.colon = colon


def _unit(data, container, member_indent, fallback):
    base = _indent(data, container.start)
    if member_indent.startswith(base) and len(member_indent) > len(base):
        return member_indent[len(base):]
    return fallback


def _file_unit(document):
    """The indentation step the file uses, from its first member that begins a
    line (two spaces when none does)."""
    data = document.data
    root = document.root
    if root is not None:
        for member in root.members:
            if _begins_line(data, member.key_start):
                unit = _indent(data, member.key_start)
                if unit:
                    return unit
    return b"\t" if b"\n\t" in data else b"  "


def _style(document, container):
    data = document.data
    members = container.members
    if members:
        last = members[-1]
        if _begins_line(data, last.key_start):
            indent = _indent(data, last.key_start)
            return _Style(True, _unit(data, container, indent, _file_unit(document)))
        colon = b": " if data[last.colon + 1:last.colon + 2] in (b" ", b"\t") else b":"
        if len(members) > 1:
            gap = data[last.comma_before + 1:last.key_start]
            item = b"," + (gap if not gap.strip(b" \t") else b" ")
        else:
            item = b", " if colon == b": " else b","
        return _Style(False, item=item, colon=colon)
    return _Style(b"\n" in data, _file_unit(document))



# -- rendering our values -------------------------------------------------------------


def _scalar(value):
    import json

    text = json.dumps(value, ensure_ascii=False)
    try:
        return text.encode("utf-8")
    except UnicodeEncodeError:
        raise LimitError("text that UTF-8 cannot hold") from None


def render(value, style, indent, newline):
    """`value` (dicts, lists and strings) as the file would write it, its first
    line placed at `indent`."""
    if isinstance(value, dict):
        if not value:
            return b"{}"
        if style.multiline:
            inner = indent + style.unit
            lines = [inner + _scalar(key) + b": " + render(item, style, inner, newline)
                     for key, item in value.items()]
            return b"{" + newline + (b"," + newline).join(lines) + newline + indent + b"}"
        return b"{" + style.item.join(_scalar(key) + style.colon + render(item, style, indent, newline)
                                      for key, item in value.items()) + b"}"
    if isinstance(value, list):
        separator = b", " if style.multiline else style.item
        return b"[" + separator.join(render(item, style, indent, newline) for item in value) + b"]"
    return _scalar(value)


# -- edits ------------------------------------------------------------------------


def _splice(data, edits):
    """`data` with each (start, end, replacement) applied; spans must not
    overlap, and insertions at one place keep their order."""
    pieces = []
    done = 0
    for start, end, replacement in sorted(edits, key=lambda edit: edit[0]):
        pieces += [data[done:start], replacement]
        done = max(done, end)
    pieces.append(data[done:])
    return b"".join(pieces)


def _line_end_after(data, pos, comments):
    """Where a member placed after the value ending at pos goes so that what
    follows the value on its line (spaces, comments) stays with that value: the
    end of the line when nothing but those follows, else pos itself."""
    index, end = pos, len(data)
    while index < end:
        byte = data[index]
        if byte in (0x20, 0x09):
            index += 1
        elif comments and data.startswith(b"//", index):
            newline = data.find(b"\n", index)
            index = end if newline < 0 else newline
            break
        elif comments and data.startswith(b"/*", index):
            close = data.find(b"*/", index + 2)
            if close < 0 or b"\n" in data[index:close]:
                return pos
            index = close + 2
        else:
            break
    if index >= end:
        return end
    if data[index] == 0x0A:
        return index - 1 if index > pos and data[index - 1] == 0x0D else index
    if data.startswith(b"\r\n", index):
        return index
    return pos


def insert_member(document, container, key, value, comments):
    """The file's bytes with `key: value` added as the last member of `container`."""
    data = document.data
    newline = _newline(data)
    style = _style(document, container)
    members = container.members
    if members:
        last = members[-1]
        if style.multiline:
            indent = _indent(data, last.key_start)
            text = newline + indent + _scalar(key) + b": " + render(value, style, indent, newline)
            place = _line_end_after(data, last.value_end, comments)
            return _splice(data, [(last.value_end, last.value_end, b","), (place, place, text)])
        text = b"," + style.item[1:] + _scalar(key) + style.colon + render(value, style, b"", newline)
        return _splice(data, [(last.value_end, last.value_end, text)])
    opening = container.start + 1
    if style.multiline:
        indent = _indent(data, container.start)
        inner = indent + style.unit
        text = newline + inner + _scalar(key) + b": " + render(value, style, inner, newline)
        if data[opening:container.end - 1].strip(b" \t") == b"":
            # An empty object written as {} or { }: close it on a line of its own.
            return _splice(data, [(opening, container.end - 1, text + newline + indent)])
        return _splice(data, [(opening, opening, text)])
    text = _scalar(key) + style.colon + render(value, style, b"", newline)
    return _splice(data, [(opening, container.end - 1, text)])


def replace_value(document, container, member, value):
    """The file's bytes with the member's value replaced by `value`."""
    data = document.data
    newline = _newline(data)
    style = _style(document, container)
    indent = _indent(data, member.key_start)
    if not style.multiline and b"\n" in data[member.value_start:member.value_end]:
        style = _Style(True, _file_unit(document))
    return _splice(data, [(member.value_start, member.value_end,
                           render(value, style, indent, newline))])


def remove_member(document, container, member):
    """The file's bytes without `member` (and the separator that came with it)."""
    data = document.data
    members = container.members
    index = members.index(member)
    own_line = _begins_line(data, member.key_start)
    if len(members) == 1:
        inside = data[container.start + 1:member.key_start] + data[member.value_end:container.end - 1]
        if not inside.strip(b" \t\r\n"):
            return _splice(data, [(container.start + 1, container.end - 1, b"")])
        if own_line:
            line = _line_start(data, member.key_start)
            return _splice(data, [(_newline_before(data, line), member.value_end, b"")])
        return _splice(data, [(member.key_start, member.value_end, b"")])
    if index > 0:
        comma = member.comma_before
        line = _line_start(data, member.key_start)
        if own_line and line > comma + 1:
            return _splice(data, [(comma, comma + 1, b""),
                                  (_newline_before(data, line), member.value_end, b"")])
        return _splice(data, [(comma, member.value_end, b"")])
    following = members[1]
    if own_line and _begins_line(data, following.key_start):
        return _splice(data, [(_line_start(data, member.key_start),
                               _line_start(data, following.key_start), b"")])
    return _splice(data, [(member.key_start, following.key_start, b"")])


def new_document(key, value):
    """A whole file holding one member, in the common two-space layout."""
    style = _Style(True)
    return b"{\n  " + _scalar(key) + b": " + render(value, style, b"  ", b"\n") + b"\n}\n"
