"""Incremental JSON reading: one array element (or object member) at a time.

Exports hold a top-level array of conversations that can be hundreds of MB.
`JsonStream` reads such a document from a binary stream (a file or a ZIP member)
in chunks and hands out one value at a time, so memory is bounded by the
largest single element, not by the document. Each value is parsed by the
standard decoder; the stream only finds where values begin and end.

Error codes (all refusals of the whole document):
- "incomplete_json_array": the document ends inside an array or inside a value;
- "invalid_array_separator": something other than ',' or ']' after an element,
  or a trailing comma before ']';
- "unexpected_trailing_data": anything but white space after the document;
- "invalid_json_record": a value that is not valid JSON;
- "invalid_json_nesting": a value nested too deeply for the decoder;
- "nonfinite_json_number": NaN, Infinity, or a number too large for a double;
- "source_unreadable_or_invalid_json": bytes that are not UTF-8, or a read error;
- "conversation_too_large": one value larger than MAX_RECORD_CHARS, or
  holding more than MAX_RECORD_VALUES values.
"""

import codecs
import json
import math
import re

from . import limits
from .failure import ImportFailure

_WS = re.compile(r"[ \t\n\r]*")
# A decode error this close to the end of the buffer may only mean that the
# value continues in the next chunk.
_NEAR_END = 64
_CLOSERS = re.compile(r"[,\]}]")
# What the end finder steps over: a whole string, a bracket, or the quote of a
# string the buffer cuts off.
_TOKENS = re.compile(r'"(?:[^"\\\n]|\\.)*"|[\[\]{}]|"')
# The same decisions, each by one match in C, nested at most a few dozen deep
# (deeper values, and anything else these do not match, are left to the count):
# - a closed value: an object or array whose brackets close (either kind closes
#   either, as in the count), strings stepped over whole;
# - a value cut off by the buffer's end: it runs to the end without closing,
#   possibly inside a string that has no line break so far.
# Possessive repeats: no backtracking, linear in the text.
_MATCH_DEPTH = 48
_CUT_MATCH_DEPTH = 16
_ITEM = r'"[^"\\\n]*+(?:\\.[^"\\\n]*+)*+"|[^"\[\]{}]++'
_CUT_STRING = r'"[^"\\\n]*+(?:\\.[^"\\\n]*+)*+\\?'


def _value_patterns():
    """(closed value, value cut off at the end) patterns, or (None, None) on an
    interpreter without possessive repeats: the count alone then."""
    closed = [r"[\[{](?:" + _ITEM + r")*+[\]}]"]
    cut = r"[\[{](?:" + _ITEM + r")*+(?:" + _CUT_STRING + r")?"
    while len(closed) < _MATCH_DEPTH:
        inner = closed[-1]
        if len(closed) < _CUT_MATCH_DEPTH:
            cut = r"[\[{](?:" + _ITEM + "|" + inner + r")*+(?:" + cut + "|" + _CUT_STRING + r")?"
        closed.append(r"[\[{](?:" + _ITEM + "|" + inner + r")*+[\]}]")
    try:
        return re.compile(closed[-1]), re.compile(cut + r"\Z")
    except re.error:
        return None, None


_CLOSED_VALUE, _CUT_VALUE = _value_patterns()


def _count_patterns():
    """The value count's steps, each one match in C: (text without brackets or
    commas, strings stepped over whole; text up to a string the end cuts off;
    one string). Without possessive repeats: some interpreters of the 3.11
    series match those wrongly in such alternations."""
    string = r'"[^"\\]*(?:\\.[^"\\]*)*"'
    return (re.compile(r'(?:[^"\[\]{},]+|%s)*' % string), re.compile(r'(?:[^"]+|%s)*' % string),
            re.compile(string))


_PLAIN_RUN, _WHOLE_STRINGS, _STRING = _count_patterns()
# The value count reads a known stretch this many characters at a time.
_COUNT_WINDOW = 1 << 20


def _reject_constant(name):
    raise ImportFailure("nonfinite_json_number", name)


def _finite_float(text):
    value = float(text)
    if math.isinf(value) or math.isnan(value):
        raise ImportFailure("nonfinite_json_number", text[:32])
    return value


_DECODER = json.JSONDecoder(parse_constant=_reject_constant, parse_float=_finite_float)


def loads_strict(text):
    """Parse a whole small document with the same rules as the stream."""
    try:
        value, end = _DECODER.raw_decode(text, _WS.match(text, 0).end())
    except RecursionError:
        raise ImportFailure("invalid_json_nesting") from None
    except (json.JSONDecodeError, ValueError):
        raise ImportFailure("source_unreadable_or_invalid_json") from None
    if _WS.match(text, end).end() != len(text):
        raise ImportFailure("unexpected_trailing_data")
    return value


class JsonStream:
    """Pull reader over one JSON document in a binary stream."""

    def __init__(self, binary, max_record_chars=None, chunk_bytes=None,
                 read_error_code="source_unreadable_or_invalid_json"):
        self._raw = binary
        self._decoder = codecs.getincrementaldecoder("utf-8")("strict")
        self._buf = ""
        self._pos = 0
        self._eof = False
        self._first = True
        self._chunk = chunk_bytes or limits.READ_CHUNK_BYTES
        # One value may span at most this many characters; the buffer never holds
        # more than one character beyond it while a value is incomplete.
        self._max = max_record_chars or limits.MAX_RECORD_CHARS
        # Decoding costs memory per value, tens of bytes even for an empty "{}":
        # one value may hold at most this many values (itself included).
        self._max_values = limits.MAX_RECORD_VALUES
        # The count of the value at the position, as far as it has gone:
        # [offset from the position (-1: counted to its end), bracket depth,
        # values], or None.
        self._counting = None
        self.bytes_read = 0
        self._largest = 0  # characters of the largest value read so far
        # What a failing read means: a damaged ZIP member or an unreadable file.
        self.read_error_code = read_error_code

    # -- buffer ---------------------------------------------------------------
    def _read_more(self, at_least, at_most=None):
        if self._eof:
            return False
        if self._pos:
            self._buf = self._buf[self._pos:]
            self._pos = 0
        want = max(self._chunk, at_least)
        if at_most is not None:
            want = max(1, min(want, at_most))
        got = 0
        pieces = [self._buf]
        while got < want and not self._eof:
            try:
                data = self._raw.read(want - got)
            except ImportFailure:
                raise
            except Exception as error:  # zipfile and zlib report damage with their own types
                raise ImportFailure(self.read_error_code, type(error).__name__) from None
            if not data:
                self._eof = True
            got += len(data)
            self.bytes_read += len(data)
            try:
                text = self._decoder.decode(data, final=self._eof)
            except UnicodeDecodeError:
                raise ImportFailure("source_unreadable_or_invalid_json", "not UTF-8") from None
            if self._first and text:
                self._first = False
                if text.startswith("\ufeff"):
                    text = text[1:]
            pieces.append(text)
        self._buf = "".join(pieces)
        return True

    def peek(self):
        """The next character that is not white space, or None at the end."""
        while True:
            self._pos = _WS.match(self._buf, self._pos).end()
            if self._pos < len(self._buf):
                return self._buf[self._pos]
            if not self._read_more(0):
                return None

    def _take(self, char):
        if self.peek() != char:
            raise ImportFailure("invalid_json_record", f"expected {char!r}")
        self._pos += 1

    # -- values ---------------------------------------------------------------
    def _complete_ahead(self):
        """Make sure the object or array at the position ends inside the buffer.

        Only a value that starts near the end of the buffer (within a chunk, or
        within twice the largest value so far) is expected to run past it; for such
        a value the brackets are counted (strings stepped over whole)
        and the buffer grown until the value closes, so that it is parsed once
        rather than once cut off and again in full. The two patterns above make
        the count's decisions in C where they can; they read exactly what the
        count would read. Gives up quietly (the parse
        then reports what is wrong) at the end of the input, at the size limit, or
        on text that is no object or array.
        """
        ahead = len(self._buf) - self._pos
        if ahead > max(self._chunk, 2 * self._largest) or self._buf[self._pos] not in "[{":
            return
        if self._eof:
            return  # the whole rest of the input is in the buffer
        while _CLOSED_VALUE is not None:
            if _CLOSED_VALUE.match(self._buf, self._pos):
                return
            if not _CUT_VALUE.match(self._buf, self._pos):
                break  # the count decides
            # Cut off: read on as the count would, and look again.
            pending = len(self._buf) - self._pos
            if self._eof or pending > self._max:
                return
            self._count_values(cut=True)
            self._read_more(pending, self._max + 1 - pending)
        depth = 0
        offset = 0  # relative to self._pos, which _read_more may move
        while True:
            start = self._pos + offset
            for token in _TOKENS.finditer(self._buf, start):
                text = token.group()
                if text == '"':
                    # A string cut off by the buffer's end runs to that end; one
                    # with a line break in it is wrong, which the parse reports.
                    if self._buf.find("\n", token.start()) != -1:
                        return
                    offset = token.start() - self._pos
                    break
                if text in "[{":
                    depth += 1
                elif text in "]}":
                    depth -= 1
                    if depth == 0:
                        return
                offset = token.end() - self._pos
            else:
                offset = len(self._buf) - self._pos
            pending = len(self._buf) - self._pos
            if self._eof or pending > self._max:
                return
            self._count_values(cut=True)
            self._read_more(pending, self._max + 1 - pending)

    def _count_values(self, cut=False):
        """Refuse the object or array at the position once it holds more than
        MAX_RECORD_VALUES values, before it is decoded or read any further.

        Every opening bracket and every comma outside strings begins a value.
        Nothing is counted while the buffer from the position is no longer
        than the limit (each value takes a character at least). Otherwise the
        value's extent (its closed form as the pattern finds it, or the rest of
        the buffer for a value the buffer cuts off) is first counted in C with
        its strings; only when that passes the limit is it counted again
        without them, a window at a time, going on from there once more is
        read. A value the patterns cannot measure (nested deeper than they
        reach) is counted token by token up to its end. The work is linear in
        the value and ends at the limit.
        """
        start, end, limit = self._pos, len(self._buf), self._max_values
        if end - start <= limit or self._buf[start] not in "[{":
            return
        if self._counting is not None and self._counting[0] < 0:
            return  # counted to its end
        buf = self._buf
        closed = None
        if not cut and _CLOSED_VALUE is not None:
            closed = _CLOSED_VALUE.match(buf, start)
            cut = closed is None and _CUT_VALUE.match(buf, start) is not None
        extent = closed.end() if closed is not None else end if cut else None
        if self._counting is None:
            if extent is not None and buf.count(",", start, extent) + buf.count("[", start, extent) \
                    + buf.count("{", start, extent) <= limit:
                if not cut:
                    self._counting = [-1, 0, 0]
                return
            self._counting = [0, 0, 0]
        offset, depth, values = self._counting
        at = start + offset
        if extent is not None:
            while at < extent:
                stop = _WHOLE_STRINGS.match(buf, at, min(extent, at + _COUNT_WINDOW)).end()
                if stop == at:
                    string = _STRING.match(buf, at, extent)  # one string longer than the window
                    if string is None:
                        break  # cut off by the buffer's end
                    at = string.end()
                    continue
                text = _STRING.sub("", buf[at:stop])
                opened = text.count("[") + text.count("{")
                values += opened + text.count(",")
                depth += opened - text.count("]") - text.count("}")
                at = stop
                if values > limit:
                    raise ImportFailure("conversation_too_large", "values")
            self._counting = [at - start, depth, values] if cut else [-1, 0, values]
            return
        plain = _PLAIN_RUN.match
        while True:
            at = plain(buf, at).end()
            if at >= end or buf[at] == '"':
                break  # the end of the buffer, or a string it cuts off
            char = buf[at]
            at += 1
            if char == ",":
                values += 1
            elif char in "[{":
                depth += 1
                values += 1
            else:
                depth -= 1
                if depth == 0:
                    self._counting = [-1, 0, values]
                    return
            if values > limit:
                raise ImportFailure("conversation_too_large", "values")
        self._counting = [at - start, depth, values]

    def read_value(self, incomplete_code="incomplete_json_array"):
        """Parse the next complete value and return it."""
        if self.peek() is None:
            raise ImportFailure(incomplete_code)
        self._counting = None
        self._complete_ahead()
        while True:
            self._count_values()
            try:
                value, end = _DECODER.raw_decode(self._buf, self._pos)
            except RecursionError:
                raise ImportFailure("invalid_json_nesting") from None
            except json.JSONDecodeError as error:
                unterminated = error.msg.startswith("Unterminated string")
                if self._eof:
                    # Cut off, or wrong? Cut off when nothing after the error closes a value.
                    if unterminated or not _CLOSERS.search(self._buf, error.pos):
                        raise ImportFailure(incomplete_code, error.msg) from None
                    raise ImportFailure("invalid_json_record", error.msg) from None
                if not unterminated and error.pos < len(self._buf) - _NEAR_END:
                    raise ImportFailure("invalid_json_record", error.msg) from None
                self._grow()
                continue
            except ValueError:
                # Integers beyond the interpreter's digit limit.
                raise ImportFailure("invalid_json_record", "number") from None
            if not self._eof and end > len(self._buf) - _NEAR_END and not isinstance(value, (dict, list, str)):
                # A number at the end of the buffer may go on ("-1.5" of "-1.5e3").
                self._grow()
                continue
            if end - self._pos > self._max:
                raise ImportFailure("conversation_too_large")
            self._largest = max(self._largest, end - self._pos)
            self._pos = end
            return value

    def _grow(self):
        """Read on for an incomplete value: doubling (so re-parsing stays linear), capped at the limit."""
        pending = len(self._buf) - self._pos
        if pending > self._max:
            raise ImportFailure("conversation_too_large")
        self._read_more(pending, self._max + 1 - pending)

    def iter_array(self):
        """Yield the elements of the array that starts at the next character."""
        self._take("[")
        char = self.peek()
        if char == "]":
            self._pos += 1
            return
        while True:
            if char is None:
                raise ImportFailure("incomplete_json_array")
            yield self.read_value()
            char = self.peek()
            if char == ",":
                self._pos += 1
                char = self.peek()
                if char == "]":
                    raise ImportFailure("invalid_array_separator", "trailing comma")
                continue
            if char == "]":
                self._pos += 1
                return
            if char is None:
                raise ImportFailure("incomplete_json_array")
            raise ImportFailure("invalid_array_separator")

    def iter_object(self):
        """Yield the member names of the object at the next character.

        After each name the caller must consume the member's value with
        `read_value()` or `iter_array()` before asking for the next name.
        """
        self._take("{")
        char = self.peek()
        if char == "}":
            self._pos += 1
            return
        while True:
            if char is None:
                raise ImportFailure("incomplete_json_array")
            key = self.read_value()
            if not isinstance(key, str):
                raise ImportFailure("invalid_json_record", "member name")
            self._take(":")
            yield key
            char = self.peek()
            if char == ",":
                self._pos += 1
                char = self.peek()
                if char == "}":
                    raise ImportFailure("invalid_json_record", "trailing comma")
                continue
            if char == "}":
                self._pos += 1
                return
            if char is None:
                raise ImportFailure("incomplete_json_array")
            raise ImportFailure("invalid_json_record", "member separator")

    def finish(self):
        """Require that nothing but white space follows the document."""
        if self.peek() is not None:
            raise ImportFailure("unexpected_trailing_data")
