"""The program's matching rules for search, in Python.

The program's own search compares texts after Unicode NFC on both sides and
with letter case ignored by simple (one character to one character) case
folding, so diacritics count and composed and decomposed forms are equal. A
query is at most 100 user-perceived characters (extended grapheme clusters).
The MCP server applies the same rules, so an assistant finds what the user
finds in the program.
"""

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


_AFTER_LOWER = None


def fold(text):
    """Simple case folding of a whole text; keeps its length in characters."""
    if text.isascii():
        return text.lower()
    global _AFTER_LOWER
    if _AFTER_LOWER is None:
        _AFTER_LOWER = _build_table()
    if "\u0130" in text:
        # The one character whose lower case is two characters folds to itself.
        return "\u0130".join(fold(piece) for piece in text.split("\u0130"))
    return text.lower().translate(_AFTER_LOWER)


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
