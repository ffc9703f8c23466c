"""The program's matching rules for search, in Python.

The program's own search compares texts after Unicode NFC on both sides and
with letter case ignored by simple (one character to one character) case
folding, so diacritics count and composed and decomposed forms are equal. A
query is at most 100 user-perceived characters (extended grapheme clusters).
The MCP server applies the same rules, so an assistant finds what the user
finds in the program.
"""

import re
import threading
import unicodedata

MAX_QUERY_GRAPHEMES = 100


def _simple_fold(ch):
    """The simple case folding of one character (C and S mappings)."""
    folded = ch.casefold()
    if len(folded) == 1:
        return folded
    # Characters whose full folding is several characters fold simply to their
    # single-character lower case where there is one (U+1E9E to U+00DF, the
    # Greek letters with ypogegrammeni), else to themselves (U+00DF, U+0130).
    lower = ch.lower()
    return lower if len(lower) == 1 else ch


def _build_table():
    # str.lower() does most of the work at C speed; this table mends the
    # characters whose simple folding differs from their own lower case (final
    # sigma, long s, Cherokee, the Greek symbol forms, ...). All of them lie in
    # the Basic Multilingual Plane.
    table = {}
    for code in range(0x10000):
        if 0xD800 <= code <= 0xDFFF:
            continue
        ch = chr(code)
        if ch.lower() == ch:
            folded = _simple_fold(ch)
            if folded != ch:
                table[code] = folded
    return table


_LOCK = threading.Lock()
_FOLD_TABLES = None


def _fold_tables():
    global _FOLD_TABLES
    with _LOCK:
        if _FOLD_TABLES is None:
            table = _build_table()
            _FOLD_TABLES = table, re.compile("[%s]" % "".join(re.escape(chr(code)) for code in table))
        return _FOLD_TABLES


def fold(text):
    """Simple case folding of a whole text; keeps its length in characters."""
    if text.isascii():
        return text.lower()
    if "\u0130" in text:
        # The one character whose lower case is two characters folds to itself.
        return "\u0130".join(fold(piece) for piece in text.split("\u0130"))
    table, needs_mending = _FOLD_TABLES or _fold_tables()
    lowered = text.lower()
    return lowered.translate(table) if needs_mending.search(lowered) else lowered


def normalized(text):
    """NFC, as the program normalizes both the query and the searched text."""
    if text.isascii() or unicodedata.is_normalized("NFC", text):
        return text
    return unicodedata.normalize("NFC", text)


def needle(query):
    """The form of a query that `contains` expects."""
    return fold(normalized(query))


def contains(text, query_needle):
    """True when the text holds the query, by the program's rule."""
    return query_needle in fold(normalized(text))


def find(text, query_needle):
    """(normalized text, index of the match) or None; the index is a character
    index into the normalized text, which folding keeps."""
    norm = normalized(text)
    index = fold(norm).find(query_needle)
    return None if index < 0 else (norm, index)


# -- a cheap test on the stored record -------------------------------------------
#
# A node's record is the JSON text the importer stored. Before a record is
# decoded, its bytes are tested for what any match must leave in them: each run
# of plain ASCII characters of the query (ignoring ASCII case), and for each
# other character one of the characters that normalize and fold to it, or a
# combining mark of their decomposed forms. A record that holds a "\\u" escape
# or one of the few characters that normalize or fold to ASCII is always decoded.
# The test only ever lets too much through: the exact rule decides.

_JSON_SPECIAL = frozenset('"\\/')
_SCAN_EXTRA = range(0x2F800, 0x2FA20)  # compatibility ideographs normalize into the BMP
_PREIMAGE_TABLES = None


def _preimage_tables():
    """(preimages by folded character, characters that normalize or fold to ASCII)."""
    global _PREIMAGE_TABLES
    _fold_tables()
    with _LOCK:
        if _PREIMAGE_TABLES is None:
            _PREIMAGE_TABLES = _build_preimages()
        return _PREIMAGE_TABLES


def warm():
    """Builds the tables ahead of the first search (a long-lived server calls
    this in the background once it has answered its client)."""
    _preimage_tables()


def _build_preimages():
    preimages = {}
    to_ascii = []
    is_normalized = unicodedata.is_normalized
    for code in list(range(0x80, 0x10000)) + list(_SCAN_EXTRA):
        if 0xD800 <= code <= 0xDFFF:
            continue
        ch = chr(code)
        composed = ch if is_normalized("NFC", ch) else unicodedata.normalize("NFC", ch)
        folded = "".join(_simple_fold(part) for part in composed)
        if not folded.isascii() and folded == ch and len(unicodedata.normalize("NFD", ch)) == 1:
            # Only itself: nothing to record beyond what every needle adds.
            continue
        if any(ord(part) < 0x80 for part in folded):
            to_ascii.append(ch)
        if len(folded) == 1:
            options = preimages.setdefault(folded, set())
            options.add(ch)
            options.update(unicodedata.normalize("NFD", ch)[1:])
    return preimages, to_ascii


class RecordFilter:
    """The cheap test of one query's needle: `wanted(raw)` on a record's bytes,
    `sql(column)` as an SQL condition on a plain text column."""

    def __init__(self, needle_text):
        self.ascii_runs = []   # texts every match holds, ignoring ASCII case
        self.others = []       # for each other character: texts one of which it holds
        run = []
        for ch in needle_text + "\0":
            if ch.isascii() and ch not in _JSON_SPECIAL and " " <= ch < "\x7f":
                run.append(ch)
                continue
            if run:
                self.ascii_runs.append("".join(run))
                run = []
            if not ch.isascii() and ord(ch) <= 0xFFFF:
                preimages = _preimage_tables()[0]
                self.others.append(tuple(sorted(preimages.get(ch, set()) | {ch})))
        self.to_ascii = tuple(_preimage_tables()[1]) if self.ascii_runs else ()
        self.useful = bool(self.ascii_runs or self.others)
        self._always = (b"\\u",) + tuple(ch.encode("utf-8") for ch in self.to_ascii)
        self._runs = [run.encode("ascii") for run in self.ascii_runs]
        self._others = [tuple(option.encode("utf-8") for option in options) for options in self.others]

    def wanted(self, raw):
        """False only for JSON record bytes whose texts cannot hold the needle."""
        for marker in self._always:
            if marker in raw:
                return True
        if self._runs:
            lowered = raw.lower()
            for run in self._runs:
                if run not in lowered:
                    return False
        for options in self._others:
            if not any(option in raw for option in options):
                return False
        return True

    def sql(self, column):
        """(condition, parameters) true for every plain text that may hold the
        needle; SQLite's LIKE ignores ASCII case only, as wanted here."""
        if not self.useful:
            return "1", ()
        required = []
        parameters = []
        for run in self.ascii_runs:
            required.append("%s LIKE ? ESCAPE '\\'" % column)
            escaped = run.replace("\\", "\\\\").replace("%", "\\%").replace("_", "\\_")
            parameters.append("%" + escaped + "%")
        for options in self.others:
            required.append("(" + " OR ".join("instr(%s, ?) > 0" % column for _ in options) + ")")
            parameters.extend(options)
        escape_hatch = ["instr(%s, ?) > 0" % column for _ in self.to_ascii] if self.ascii_runs else []
        condition = "(" + " AND ".join(required) + ")"
        if escape_hatch:
            condition = "(" + " OR ".join(escape_hatch + [condition]) + ")"
            parameters = list(self.to_ascii) + parameters
        return condition, tuple(parameters)


# -- grapheme clusters --------------------------------------------------------
#
# The Python standard library has no segmentation, so the boundaries follow the
# rules of Unicode's extended grapheme clusters with the properties taken from
# the character database: Extend is the non-spacing and enclosing marks plus
# the joiners, emoji modifiers and tag characters; SpacingMark the spacing
# marks; Extended_Pictographic the emoji blocks.

_CR, _LF, _CONTROL, _EXTEND, _ZWJ, _RI, _PREPEND, _SPACING, _L, _V, _T, _LV, _LVT, \
    _PICT, _OTHER = range(15)

_PREPEND_CHARS = frozenset(
    [0x0600, 0x0601, 0x0602, 0x0603, 0x0604, 0x0605, 0x06DD, 0x070F, 0x0890, 0x0891, 0x08E2,
     0x0D4E, 0x110BD, 0x110CD, 0x111C2, 0x111C3])


def _is_pictographic(code):
    if 0x1F000 <= code <= 0x1FAFF or 0x1FC00 <= code <= 0x1FFFD:
        return True
    if code in (0x00A9, 0x00AE, 0x203C, 0x2049, 0x2122, 0x2139, 0x3030, 0x303D, 0x3297, 0x3299):
        return True
    return (0x2190 <= code <= 0x21FF or 0x2300 <= code <= 0x23FF or 0x25A0 <= code <= 0x27BF
            or 0x2900 <= code <= 0x297F or 0x2B00 <= code <= 0x2BFF) \
        and unicodedata.category(chr(code)) == "So"


def _kind(ch):
    code = ord(ch)
    if code == 0x0D:
        return _CR
    if code == 0x0A:
        return _LF
    if code == 0x200D:
        return _ZWJ
    if 0x1F1E6 <= code <= 0x1F1FF:
        return _RI
    if 0x1100 <= code <= 0x115F or 0xA960 <= code <= 0xA97C:
        return _L
    if 0x1160 <= code <= 0x11A7 or 0xD7B0 <= code <= 0xD7C6:
        return _V
    if 0x11A8 <= code <= 0x11FF or 0xD7CB <= code <= 0xD7FB:
        return _T
    if 0xAC00 <= code <= 0xD7A3:
        return _LV if (code - 0xAC00) % 28 == 0 else _LVT
    if code in _PREPEND_CHARS:
        return _PREPEND
    if code == 0x200C or 0x1F3FB <= code <= 0x1F3FF or 0xE0020 <= code <= 0xE007F \
            or code in (0xFF9E, 0xFF9F):
        return _EXTEND
    category = unicodedata.category(ch)
    if category in ("Mn", "Me"):
        return _EXTEND
    if category == "Mc":
        return _SPACING
    if category in ("Cc", "Zl", "Zp") or (category == "Cf" and code != 0x200C):
        return _CONTROL
    if _is_pictographic(code):
        return _PICT
    return _OTHER


def _joins(prev, kind, regional_run, pictographic_zwj):
    """No boundary between a character of `prev` and one of `kind`."""
    if prev == _CR and kind == _LF:
        return True
    if prev in (_CONTROL, _CR, _LF) or kind in (_CONTROL, _CR, _LF):
        return False
    if prev == _L and kind in (_L, _V, _LV, _LVT):
        return True
    if prev in (_LV, _V) and kind in (_V, _T):
        return True
    if prev in (_LVT, _T) and kind == _T:
        return True
    if kind in (_EXTEND, _ZWJ, _SPACING):
        return True
    if prev == _PREPEND:
        return True
    if prev == _ZWJ and kind == _PICT and pictographic_zwj:
        return True
    if prev == _RI and kind == _RI:
        return regional_run % 2 == 1
    return False


def grapheme_count(text):
    """The number of user-perceived characters in a text."""
    if text.isascii():
        # Only CR LF joins among ASCII characters.
        return len(text) - text.count("\r\n")
    count = 0
    prev = None
    regional_run = 0          # regional indicators in a row so far
    in_pictographic = False   # the cluster so far is a pictograph with extends
    pictographic_zwj = False  # ... followed by a joiner
    for ch in text:
        kind = _kind(ch)
        if prev is None or not _joins(prev, kind, regional_run, pictographic_zwj):
            count += 1
            in_pictographic = kind == _PICT
            pictographic_zwj = False
        else:
            if kind == _PICT:
                in_pictographic = True
        if kind == _ZWJ:
            pictographic_zwj = in_pictographic
        elif kind != _EXTEND:
            pictographic_zwj = False
            if kind != _PICT:
                in_pictographic = False
        regional_run = regional_run + 1 if kind == _RI else 0
        prev = kind
    return count
