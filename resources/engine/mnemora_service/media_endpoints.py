"""The six attachment endpoints over the attachment store.

GET  /api/library                section, offset, limit, query -> one page of a section
POST /api/library/manual-link    {"asset_id", "conversation_id", "action": "assign"|"unassign"}
POST /api/library/trash          {"asset_ids": [...], "action": "trash"|"restore"|"purge"}
GET  /api/attachments            conversation_id -> the conversation's attachments
GET  /api/attachment-image       conversation_id, asset_id -> PNG or JPEG bytes
GET  /api/attachment-pdf         conversation_id, asset_id -> PDF bytes

Query values are read exactly as sent (percent escapes decoded, nothing
trimmed, "+" kept); "section" and "offset" are echoed as received. Every
refusal is an error object with a non-200 status and no data.
"""

import re

from .local_service import Response, error_response, json_response
from .media_library import LIBRARY_ID, SECTIONS, LibraryError, MediaLibrary

SOURCE_TAG = "isolated-media-index"
MAX_PAGE_SIZE = 500
MAX_QUERY_CHARACTERS = 1000
MAX_IDS_PER_CHANGE = 10_000
IMAGE_TYPES = {"PNG": "image/png", "JPEG": "image/jpeg"}
PDF_TYPES = {"PDF": "application/pdf"}

_DECIMAL = re.compile(r"^[0-9]{1,19}$")
_INT64_MAX = (1 << 63) - 1


def _decimal(text, minimum, maximum):
    if text is None or not _DECIMAL.match(text):
        return None
    value = int(text)
    return value if minimum <= value <= maximum else None


def _query(request, *names):
    """The exact values of the named query items; LibraryError 400 when one is missing or undecodable."""
    values = []
    for name in names:
        try:
            value = request.exact_query_value(name)
        except ValueError:
            raise LibraryError(400, "bad_request") from None
        if value is None:
            raise LibraryError(400, "missing_" + name)
        values.append(value)
    return values


def _guarded(handler):
    def run(request):
        try:
            return handler(request)
        except LibraryError as refusal:
            return error_response(refusal.status, refusal.code)

    return run


def register(router, library=None):
    library = library or MediaLibrary()

    def page(request):
        section, offset_text, limit_text = _query(request, "section", "offset", "limit")
        try:
            query = request.exact_query_value("query") or ""
        except ValueError:
            raise LibraryError(400, "bad_request") from None
        if section not in SECTIONS:
            raise LibraryError(400, "unknown_section")
        offset = _decimal(offset_text, 0, _INT64_MAX)
        limit = _decimal(limit_text, 1, MAX_PAGE_SIZE)
        if offset is None or limit is None:
            raise LibraryError(400, "bad_paging")
        if len(query) > MAX_QUERY_CHARACTERS:
            raise LibraryError(400, "query_too_long")
        total, counts, entries = library.page(section, offset, limit, query)
        return json_response({"source": SOURCE_TAG, "section": section, "offset": offset, "limit": limit,
                              "query": query, "total": total, "counts": counts, "attachments": entries})

    def attachments(request):
        (conversation_id,) = _query(request, "conversation_id")
        if not conversation_id or conversation_id == LIBRARY_ID:
            raise LibraryError(400, "bad_conversation_id")
        listed = library.conversation_assets(conversation_id)
        return json_response({"source": SOURCE_TAG, "conversation_id": conversation_id,
                              "link_count": len(listed), "attachments": listed})

    def asset_bytes(types):
        def serve(request):
            conversation_id, asset_id = _query(request, "conversation_id", "asset_id")
            tag, data = library.asset_bytes(conversation_id, asset_id, types)
            return Response(200, data, types[tag])

        return serve

    def body_object(request, members):
        body = request.json_body()
        if not isinstance(body, dict) or any(not isinstance(body.get(name), kind) for name, kind in members):
            raise LibraryError(400, "bad_request")
        return body

    def manual_link(request):
        body = body_object(request, (("asset_id", str), ("conversation_id", str), ("action", str)))
        if body["action"] not in ("assign", "unassign"):
            raise LibraryError(400, "unknown_action")
        library.manual_link(body["asset_id"], body["conversation_id"], body["action"])
        return json_response({"status": "ok"})

    def trash(request):
        body = body_object(request, (("asset_ids", list), ("action", str)))
        ids = body["asset_ids"]
        if body["action"] not in ("trash", "restore", "purge"):
            raise LibraryError(400, "unknown_action")
        if not ids or len(ids) > MAX_IDS_PER_CHANGE or any(not isinstance(i, str) or not i for i in ids):
            raise LibraryError(400, "bad_asset_ids")
        status = library.trash(list(dict.fromkeys(ids)), body["action"])
        return json_response({"status": status})

    router.add("GET", "/api/library", _guarded(page))
    router.add("POST", "/api/library/manual-link", _guarded(manual_link))
    router.add("POST", "/api/library/trash", _guarded(trash))
    router.add("GET", "/api/attachments", _guarded(attachments))
    router.add("GET", "/api/attachment-image", _guarded(asset_bytes(IMAGE_TYPES)))
    router.add("GET", "/api/attachment-pdf", _guarded(asset_bytes(PDF_TYPES)))
