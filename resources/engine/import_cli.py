"""The demonstration importer: a trial import of one synthetic JSON file.

    import_cli.py --synthetic-only <file.json> <working folder>

The file holds a JSON array of conversation records
{"id", "title", "created_at", "nodes": [{"id", "parent", "role", "text"}]}.
They are imported the way the demonstration archive imports its own records
(duplicates skipped, unusable records rejected) into "demo_import.sqlite" in
the working folder, which must already exist as a real folder. Nothing else is
read or written: never the user's archive. Prints one JSON object:
{"status": "ok", "synthetic_only": true, and the five counts} with exit status
0, or {"status": "error", "error": <code>, "synthetic_only": true} with exit
status 1.
"""

import json
import os
import stat
import sys

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))

from mnemora_service.demo_archive import DemoArchive  # noqa: E402

# A synthetic demonstration file is small; anything larger is not one.
MAX_INPUT_BYTES = 16 * 1024 * 1024
DATABASE_NAME = "demo_import.sqlite"


class Refusal(Exception):
    def __init__(self, code):
        super().__init__(code)
        self.code = code


def _record(value):
    """The archive's record form, or the value itself when it cannot be one (rejected later)."""
    if not isinstance(value, dict) or not isinstance(value.get("nodes"), list):
        return value
    nodes = []
    for node in value["nodes"]:
        if not isinstance(node, dict):
            return None
        nodes.append((node.get("id"), node.get("parent"), node.get("role"), node.get("text")))
    record = dict(value)
    record["nodes"] = nodes
    return record


def _read_source(path):
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError:
        raise Refusal("unreadable_file")
    with os.fdopen(fd, "rb") as handle:
        if not stat.S_ISREG(os.fstat(handle.fileno()).st_mode):
            raise Refusal("unreadable_file")
        data = handle.read(MAX_INPUT_BYTES + 1)
    if len(data) > MAX_INPUT_BYTES:
        raise Refusal("file_too_large")
    try:
        source = json.loads(data.decode("utf-8"))
    except (UnicodeDecodeError, ValueError, RecursionError):
        raise Refusal("invalid_json")
    if not isinstance(source, list):
        raise Refusal("not_a_demo_export")
    return [_record(item) for item in source]


def run(arguments):
    if len(arguments) != 3 or arguments[0] != "--synthetic-only":
        raise Refusal("usage")
    source_path, folder = arguments[1], arguments[2]
    try:
        folder_mode = os.lstat(folder).st_mode
    except OSError:
        raise Refusal("no_working_folder")
    if not stat.S_ISDIR(folder_mode):
        raise Refusal("no_working_folder")
    archive = DemoArchive(_read_source(source_path))
    target = os.path.join(folder, DATABASE_NAME)
    if os.path.lexists(target):
        raise Refusal("database_exists")
    # Written beside its final name and renamed, so no half-written database remains.
    partial = target + ".partial"
    try:
        fd = os.open(partial, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o600)
        os.close(fd)
        archive.save_to(partial)
        os.replace(partial, target)
    except OSError:
        if os.path.lexists(partial):
            os.unlink(partial)
        raise Refusal("write_failed")
    reply = {"status": "ok", "synthetic_only": True}
    reply.update(archive.report)
    return reply


def main():
    try:
        reply, code = run(sys.argv[1:]), 0
    except Refusal as refusal:
        reply, code = {"status": "error", "error": refusal.code, "synthetic_only": True}, 1
    sys.stdout.write(json.dumps(reply) + "\n")
    return code


if __name__ == "__main__":
    sys.exit(main())
