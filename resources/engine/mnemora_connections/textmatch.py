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


_LOCK = threading.RLock()
_FOLD_TABLES = None
# Until a scan has needed the whole table, the characters of the texts folded
# so far, each with its simple folding where that differs from it: an excerpt
# or two should not cost a session the table of the whole plane.
_MET_FOLDS = {}


def _mending(lowered):
    """{code: folding} for the characters of a lower-cased text whose simple
    folding differs from them, as `_build_table` has them."""
    table = {}
    for ch in set(lowered):
        if ch < "\x80" or ch > "\uffff":
            continue
        folded = _MET_FOLDS.get(ch)
        if folded is None:
            folded = _MET_FOLDS[ch] = _simple_fold(ch) if ch.lower() == ch else ch
        if folded != ch:
            table[ord(ch)] = folded
    return table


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
    # Full and simple folding differ only where the full one gives several
    # characters for one: a text that keeps its length has none of those.
    folded = text.casefold()
    if len(folded) == len(text):
        return folded
    if "\u0130" in text:
        # The one character whose lower case is two characters folds to itself.
        return "\u0130".join(fold(piece) for piece in text.split("\u0130"))
    lowered = text.lower()
    if _FOLD_TABLES is None:
        table = _mending(lowered)
        return lowered.translate(table) if table else lowered
    table, needs_mending = _FOLD_TABLES
    return lowered.translate(table) if needs_mending.search(lowered) else lowered


_SURROGATE = re.compile("[\ud800-\udfff]")


def without_surrogates(text):
    """The text with each unpaired surrogate (a Python text holds no other) made
    U+FFFD, as the program's normalisation has them. Only a JSON escape puts one
    into a decoded text."""
    return _SURROGATE.sub("\ufffd", text)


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
    text = normalized(text)
    if text.isascii():
        return query_needle in text.lower()
    if "\u0130" in text:
        return query_needle in fold(text)
    # Folding differs from lower case only at characters a folded needle never
    # holds, so a match in the lower case is one in the folding; without such a
    # character (which would change under case folding) there is no other.
    lowered = text.lower()
    if query_needle in lowered:
        return True
    if lowered.casefold() == lowered:
        return False
    return query_needle in fold(text)


def find(text, query_needle):
    """(normalized text, index of the match) or None; the index is a character
    index into the normalized text, which folding keeps."""
    norm = normalized(text)
    index = fold(norm).find(query_needle)
    return None if index < 0 else (norm, index)


# -- a cheap test on the stored record -------------------------------------------
#
# A node's record is the JSON text the importer stored. Before a record is
# decoded, SQLite tests its text for what any match must leave in it: each run
# of plain ASCII characters of the query (ignoring ASCII case), and for each
# other character one of the characters that normalize and fold to it, or a
# combining mark of their decomposed forms. A record that holds a "\\u" escape
# or one of the few characters that normalize or fold to an ASCII character of
# the query is always decoded. The test only ever lets too much through: the
# exact rule decides.

_JSON_SPECIAL = frozenset('"\\/')
_SCAN_EXTRA = range(0x2F800, 0x2FA20)  # compatibility ideographs normalize into the BMP
_PREIMAGES = None
_TO_ASCII = None
_FOLDED_CANDIDATES = None


def _candidates():
    codes = [code for code in range(0x80, 0x10000) if not 0xD800 <= code <= 0xDFFF]
    return [chr(code) for code in codes + list(_SCAN_EXTRA)]


def _folded_forms(chars):
    """fold(NFC(ch)) of each character, computed over one joined text (NFC
    neither composes nor reorders across U+0000, and folding keeps lengths)."""
    _fold_tables()
    normalize = unicodedata.normalize
    return fold("\0".join(normalize("NFC", ch) for ch in chars)).split("\0")


def _folded_candidates():
    """(candidates, their folded forms), for the two tables below: made once and
    dropped when both are made."""
    global _FOLDED_CANDIDATES
    if _FOLDED_CANDIDATES is None:
        chars = _candidates()
        _FOLDED_CANDIDATES = chars, _folded_forms(chars)
    made = _FOLDED_CANDIDATES
    if _TO_ASCII is not None or _PREIMAGES is not None:
        _FOLDED_CANDIDATES = None  # the other table is being made now
    return made


def _to_ascii():
    """{ASCII character: the other characters that normalize or fold to text
    holding it}."""
    global _TO_ASCII
    with _LOCK:
        if _TO_ASCII is None:
            table = {}
            for ch, folded in zip(*_folded_candidates()):
                for part in folded:
                    if part < "\x80":
                        table.setdefault(part, set()).add(ch)
            _TO_ASCII = table
        return _TO_ASCII


def _preimages():
    """{folded character: the characters that normalize and fold to it, with
    the combining marks of their decomposed forms}."""
    global _PREIMAGES
    with _LOCK:
        if _PREIMAGES is None:
            chars, folded_forms = _folded_candidates()
            normalize = unicodedata.normalize
            table = {}
            for ch, folded in zip(chars, folded_forms):
                decomposed = normalize("NFD", ch)
                if len(folded) != 1 or (folded == ch and len(decomposed) == 1):
                    continue  # only itself: every needle adds that
                options = table.get(folded)
                if options is None:
                    options = table[folded] = set()
                options.add(ch)
                options.update(decomposed[1:])
            _PREIMAGES = table
        return _PREIMAGES


class RecordFilter:
    """The cheap test of one query's needle as an SQL condition on a text column
    (a stored record or a title): `sql(column)`."""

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
                self.others.append(tuple(sorted(_preimages().get(ch, set()) | {ch})))
        hatches = set()
        if self.ascii_runs:
            table = _to_ascii()
            for ch in set("".join(self.ascii_runs).lower()) | set("".join(self.ascii_runs).upper()):
                hatches |= table.get(ch, set())
        self.to_ascii = tuple(sorted(hatches))
        self.useful = bool(self.ascii_runs or self.others)
        self._other_bytes = [tuple(option.encode("utf-8") for option in options) for options in self.others]

    def sql(self, column):
        """(condition, parameters) true for every text that may hold the needle;
        SQLite's LIKE ignores ASCII case only, as wanted here."""
        return self._condition(column)

    def sql_ascii(self, column):
        """The same condition on the needle's ASCII runs alone, which SQLite
        tests fast; `wanted_others` tests the other characters on the fetched
        bytes, faster than SQLite can."""
        return self._condition(column, with_others=False)

    def wanted_others(self, raw):
        """False only for record bytes that lack every option of one of the
        needle's other characters and hold no escape that might spell one."""
        if b"\\u" in raw:
            return True
        holds = raw.__contains__
        for options in self._other_bytes:
            if not any(map(holds, options)):
                return False
        return True

    def _condition(self, column, with_others=True):
        required = []
        parameters = []
        for run in self.ascii_runs:
            required.append("%s LIKE ? ESCAPE '\\'" % column)
            escaped = run.replace("\\", "\\\\").replace("%", "\\%").replace("_", "\\_")
            parameters.append("%" + escaped + "%")
        # The runs first: LIKE finds a run fast, and instr runs only on what passed.
        for options in self.others if with_others else ():
            required.append("(" + " OR ".join("instr(%s, ?) > 0" % column for _ in options) + ")")
            parameters.extend(options)
        if not required:
            return "1", ()
        escape_hatch = ["instr(%s, ?) > 0" % column for _ in self.to_ascii]
        escape_hatch.append("%s LIKE '%%\\u%%'" % column)
        condition = "(" + " OR ".join(escape_hatch + ["(" + " AND ".join(required) + ")"]) + ")"
        return condition, tuple(self.to_ascii) + tuple(parameters)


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
