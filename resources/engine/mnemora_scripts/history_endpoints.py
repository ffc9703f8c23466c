"""The demonstration history: the conversation list with a search, and one conversation's nodes.

"/api/history?q=<text>" lists the demonstration conversations whose title or
any message text holds the search text (case-insensitive); an empty or absent
"q" lists them all. "/api/history/<id>" gives every node of one conversation in
tree order. Both replies carry the source tag so the program can tell the
synthetic data from anything else.
"""

from .demo_archive import SOURCE_TAG
from .local_service import error_response, json_response

# The program sends at most 100 characters; a longer text is refused rather
# than scanned.
MAX_QUERY_CHARACTERS = 100


def _matches(archive, conversation, needle):
    if needle in conversation["title"].casefold():
        return True
    return any(needle in node["text"].casefold() for node in archive.nodes(conversation["id"]) or [])


def register(router, archive):
    def history(request):
        query = request.query_value("q") or ""
        if len(query) > MAX_QUERY_CHARACTERS:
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
