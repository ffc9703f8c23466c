"""The demonstration endpoints the engine reads once the service is healthy."""

from .demo_archive import SOURCE_TAG
from .local_service import json_response


def register(router, archive):
    def status(request):
        return json_response({"status": "ok", "source": SOURCE_TAG})

    def conversations(request):
        # The engine accepts only string members here; counts belong to the
        # history endpoints.
        listed = [{"id": item["id"], "title": item["title"], "created_at": item["created_at"]}
                  for item in archive.conversations()]
        return json_response({"source": SOURCE_TAG, "conversations": listed})

    def demo_report(request):
        reply = {"status": "demo-import-ok", "is_import_result": True, "synthetic_only": True,
                 "source": SOURCE_TAG}
        reply.update(archive.report)
        return json_response(reply)

    router.add("GET", "/api/status", status)
    router.add("GET", "/api/conversations", conversations)
    router.add("GET", "/api/demo-report", demo_report)
