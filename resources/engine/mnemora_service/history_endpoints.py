"""The demonstration history: the conversation list with a search, and one conversation's nodes.

"/api/history?q=<text>" lists the demonstration conversations whose title or
any message text holds the search text (case-insensitive); an empty or absent
"q" lists them all. "/api/history/<id>" gives every node of one conversation in
tree order. Both replies carry the source tag so the program can tell the
synthetic data from anything else.
"""

import unicodedata

from .demo_archive import SOURCE_TAG
from .local_service import error_response, json_response

# The program sends at most 100 user-perceived characters; a longer text is
# refused rather than scanned.
MAX_QUERY_CHARACTERS = 100

_ZWJ = 0x200D
_EXTENDING_CATEGORIES = frozenset({"Mn", "Me", "Mc"})


def _extends(code):
    """Joins the cluster before it: marks, joiners, variation selectors, skin tones, tags."""
    if code in (_ZWJ, 0x200C) or 0xFE00 <= code <= 0xFE0F or 0xE0020 <= code <= 0xE007F \
            or 0x1F3FB <= code <= 0x1F3FF or 0xE0100 <= code <= 0xE01EF:
        return True
    return unicodedata.category(chr(code)) in _EXTENDING_CATEGORIES


def _hangul(code):
    if 0x1100 <= code <= 0x115F or 0xA960 <= code <= 0xA97C:
        return "L"
    if 0x1160 <= code <= 0x11A7 or 0xD7B0 <= code <= 0xD7C6:
        return "V"
    if 0x11A8 <= code <= 0x11FF or 0xD7CB <= code <= 0xD7FB:
        return "T"
    if 0xAC00 <= code <= 0xD7A3:
        return "LV" if (code - 0xAC00) % 28 == 0 else "LVT"
    return None


_HANGUL_JOINS = {("L", "L"), ("L", "V"), ("L", "LV"), ("L", "LVT"), ("LV", "V"), ("LV", "T"),
                 ("V", "V"), ("V", "T"), ("LVT", "T"), ("T", "T")}


def grapheme_count(text):
    """User-perceived characters, counted the way the program counts them.

    Follows the extended grapheme cluster rules for what occurs in typed text
    (CR LF, combining marks, emoji joiner sequences and modifiers, flag pairs,
    Hangul syllables). Where it simplifies, it joins rather than splits, so it
    never counts more characters than the program does.
    """
    count = 0
    previous = None
    regional_run = 0
    for char in text:
        code = ord(char)
        regional = 0x1F1E6 <= code <= 0x1F1FF
        joins = previous is not None and (
            (previous == 0x0D and code == 0x0A)
            or _extends(code)
            or previous == _ZWJ
            or (regional and regional_run % 2 == 1)
            or (_hangul(previous), _hangul(code)) in _HANGUL_JOINS)
        if not joins:
            count += 1
        regional_run = regional_run + 1 if regional else 0
        previous = code
    return count


def _matches(archive, conversation, needle):
    if needle in conversation["title"].casefold():
        return True
    return any(needle in node["text"].casefold() for node in archive.nodes(conversation["id"]) or [])


def register(router, archive):
    def history(request):
        query = request.query_value("q") or ""
        if grapheme_count(query) > MAX_QUERY_CHARACTERS:
            return error_response(400, "query_too_long")
        needle = query.casefold()
        listed = [{"id": item["id"], "title": item["title"], "message_count": item["message_count"]}
                  for item in archive.conversations()
                  if not needle or _matches(archive, item, needle)]
        return json_response({"source": SOURCE_TAG, "conversations": listed})

    def conversation(request, conversation_id):
        nodes = archive.nodes(conversation_id)
        if nodes is None:
            return error_response(404, "not_found")
        return json_response({"source": SOURCE_TAG, "conversation_id": conversation_id,
                              "nodes": nodes})

    router.add("GET", "/api/history", history)
    router.add_prefix("GET", "/api/history/", conversation)
