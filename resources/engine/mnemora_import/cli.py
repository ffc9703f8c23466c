"""The two command-line forms and their one-object JSON reports."""

import json
import os
import sys

from . import limits
from .archive import ArchiveWriter, Inspector, clean_up
from .failure import ImportFailure
from .reader import ExportReader, close_all, plan_sources

IMPORT = "--import-managed"
INSPECT = "--inspect-managed"
CONSENT = "--i-consent-to-managed-import"
RESTORE = "--restore-deleted-conversations"
CLEAN_UP = "--clean-up-interrupted-import"

EXIT_FAILED = 1
EXIT_USAGE = 2


def _emit(stream, report):
    stream.write(json.dumps(report, allow_nan=False, sort_keys=True))
    stream.write("\n")
    stream.flush()


def run_import(paths, restore):
    sources = plan_sources(paths)
    try:
        writer = ArchiveWriter(restore).open()
        try:
            reader = ExportReader(writer, writer.media)
            reader.read(sources)
            reader.finish()
            media = writer.media
            writer.commit()
        except BaseException:
            writer.abort()
            raise
    finally:
        close_all(sources)
    report = {"status": "managed_import_completed", "sources": len(sources),
              "conversations_total": reader.counts["conversations"],
              "notes_total": reader.counts["notes"]}
    for key in ("provider_chatgpt", "provider_claude", "provider_gemini", "skipped_entries",
                "duplicates_skipped"):
        report[key] = reader.counts[key]
    for key in ("added", "updated", "unchanged", "skipped_deleted", "restored_deleted", "nodes_written",
                "notes_added", "notes_updated"):
        report[key] = writer.counts[key]
    report.update(media.counts)
    report["media_status"] = media.status()
    return report


def run_inspection(path):
    sources = plan_sources([path])
    try:
        inspector = Inspector()
        reader = ExportReader(inspector)
        reader.read(sources)
        reader.finish()
    finally:
        close_all(sources)
    report = {"status": "validated_only", "archive_connected": False,
              "conversations": reader.counts["conversations"], "notes": reader.counts["notes"]}
    report.update(inspector.counts)
    for key in ("provider_chatgpt", "provider_claude", "provider_gemini", "skipped_entries",
                "duplicates_skipped"):
        report[key] = reader.counts[key]
    return report


def _parse(argv):
    if len(argv) >= 2 and argv[0] == INSPECT:
        if len(argv) != 2:
            raise ImportFailure("invalid_arguments")
        return "inspect", argv[1:], False
    if argv == [CLEAN_UP]:
        return "clean-up", [], False
    if argv and argv[0] == IMPORT:
        rest = argv[1:]
        consent = CONSENT in rest
        restore = RESTORE in rest
        paths = [arg for arg in rest if arg not in (CONSENT, RESTORE)]
        if not consent:
            raise ImportFailure("consent_required")
        if not 1 <= len(paths) <= limits.MAX_SOURCES:
            raise ImportFailure("invalid_arguments")
        return "import", paths, restore
    raise ImportFailure("invalid_arguments")


def main(argv):
    # Everything this process creates (folders, databases, SQLite's own journals)
    # is the user's alone, whatever umask it was started with.
    os.umask(0o077)
    out = sys.stdout
    # Whatever else might print goes to standard error: standard output is the report only.
    sys.stdout = sys.stderr
    inspecting = bool(argv) and argv[0] == INSPECT
    failed = {"status": "inspection_failed", "archive_connected": False} if inspecting \
        else {"status": "clean_up_failed"} if argv == [CLEAN_UP] else {"status": "managed_import_failed"}
    try:
        form, paths, restore = _parse(argv)
    except ImportFailure as failure:
        _emit(out, dict(failed, error_code=failure.code))
        return EXIT_USAGE
    try:
        if form == "clean-up":
            report = dict(clean_up(), status="cleaned_up")
        else:
            report = run_inspection(paths[0]) if form == "inspect" else run_import(paths, restore)
    except ImportFailure as failure:
        _emit(out, dict(failed, error_code=failure.code))
        return EXIT_FAILED
    except MemoryError:
        _emit(out, dict(failed, error_code="importer_out_of_memory"))
        return EXIT_FAILED
    except Exception as error:  # never a traceback on standard output
        print(f"managed_import: unexpected {type(error).__name__}: {error}", file=sys.stderr)
        _emit(out, dict(failed, error_code="importer_internal_error"))
        return EXIT_FAILED
    _emit(out, report)
    return 0
