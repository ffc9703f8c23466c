"""Shared helpers of the importer suites: export builders, the script runner, and
the program's own ways of reading the archive (the catalogue's and the node
reader's statements, read from its source) and of writing it (the
permanent-delete engine's statements). The record's text and the branch walk
are the MCP server's, which the shared tables under tests/data keep in
agreement with the program's."""

import ast
import json
import os
import re
import sqlite3
import subprocess
import sys
import tempfile
import unittest
import urllib.parse
import zipfile

ENGINE_DIR = os.environ.get("MNEMORA_ENGINE_DIR") or os.path.normpath(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "engine"))
SCRIPT = os.path.join(ENGINE_DIR, "managed_import.py")
DATA_FOLDER = "pl.telvik.mnemora.beta"
SOURCE_ROOT = os.path.normpath(os.path.join(ENGINE_DIR, "..", ".."))
DELETE_ENGINE_SOURCE = os.path.join("Mnemora", "archive", "MNPermanentDeleteEngine.cpp")
CATALOG_SOURCE = os.path.join("Mnemora", "archive", "MNRealCatalogReader.cpp")
NODE_READER_SOURCE = os.path.join("Mnemora", "archive", "MNRealMessageReader.cpp")

sys.path.insert(0, ENGINE_DIR)
from mnemora_connections.archive_reader import NON_TEXT_FALLBACK as FALLBACK_TEXT  # noqa: E402
from mnemora_connections.archive_reader import default_branch, display_text  # noqa: E402

_C_STRING = r'"(?:[^"\\\n]|\\.)*"'


def program_statement(name, source=DELETE_ENGINE_SOURCE):
    """The SQL text of the program's `constexpr const char *name = "..." "...";`
    (or `const char *const Class::name = ...;`), read from its source, so a test
    runs the very statement the program runs."""
    with open(os.path.join(SOURCE_ROOT, source), encoding="utf-8") as handle:
        text = handle.read()
    found = re.search(r"(?:constexpr const char \*|const char \*const )%s =((?:\s*%s)+)\s*;"
                      % (re.escape(name), _C_STRING), text)
    if found is None:
        raise LookupError(f"{name} is not a string constant of {source}")
    return "".join(ast.literal_eval(literal) for literal in re.findall(_C_STRING, found.group(1)))


def delete_like_the_program(db, conversation_id):
    """One id of the permanent-delete engine's purge, with its own statements:
    the nodes, the conversation, then the registry entry counting the nodes."""
    nodes = db.execute(program_statement("deleteNodes"), (conversation_id,)).rowcount
    db.execute(program_statement("deleteConversation"), (conversation_id,))
    db.execute(program_statement("registryUpsert"), (conversation_id, nodes))


class ImporterCase(unittest.TestCase):
    """Each test gets a temporary folder for exports and its own XDG_DATA_HOME."""

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="mn-import-")
        self.root = self._tmp.name
        self.exports = os.path.join(self.root, "exports")
        os.mkdir(self.exports)
        self.xdg = os.path.join(self.root, "xdg")
        self.data = os.path.join(self.xdg, DATA_FOLDER)
        self.archive = os.path.join(self.data, "managed_messages.sqlite")
        self.notes_db = os.path.join(self.data, "claude-memory.sqlite")

    def tearDown(self):
        self._tmp.cleanup()

    def path(self, name):
        return os.path.join(self.exports, name)

    # -- running ----------------------------------------------------------------
    def env(self):
        env = dict(os.environ)
        env["XDG_DATA_HOME"] = self.xdg
        env["HOME"] = os.path.join(self.root, "home")
        return env

    def command(self, *args):
        return [sys.executable, "-B", "-I", SCRIPT, *args]

    def run_script(self, *args):
        result = subprocess.run(self.command(*args), env=self.env(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        text = result.stdout.decode("utf-8")
        self.assertEqual(text.count("\n"), 1, f"one line of output expected: {text!r} {result.stderr!r}")
        report = json.loads(text, parse_constant=lambda name: self.fail(f"non-finite {name}"))
        self.assertIsInstance(report, dict)
        for key, value in report.items():
            if isinstance(value, float):
                self.fail(f"{key} is not an integer: {value}")
        return result.returncode, report

    def import_ok(self, *paths, restore=False):
        args = ["--import-managed", *paths, "--i-consent-to-managed-import"]
        if restore:
            args.append("--restore-deleted-conversations")
        code, report = self.run_script(*args)
        self.assertEqual(code, 0, report)
        self.assertEqual(report["status"], "managed_import_completed")
        for key in ("added", "updated", "skipped_deleted", "restored_deleted", "nodes_written"):
            self.assertIsInstance(report[key], int)
            self.assertGreaterEqual(report[key], 0)
        return report

    def import_fails(self, *paths, code):
        exit_code, report = self.run_script("--import-managed", *paths, "--i-consent-to-managed-import")
        self.assertNotEqual(exit_code, 0, report)
        self.assertEqual(report.get("error_code"), code, report)
        self.assertNotEqual(report.get("status"), "managed_import_completed")
        return report

    def inspect(self, path):
        return self.run_script("--inspect-managed", path)

    # -- reading back as the program does -----------------------------------------
    def open_archive(self, path=None):
        uri = "file:" + urllib.parse.quote(path or self.archive) + "?mode=ro"
        db = sqlite3.connect(uri, uri=True)
        db.execute("PRAGMA query_only=ON")
        return db

    def catalogue(self):
        db = self.open_archive()
        try:
            return db.execute(program_statement("catalogStatement", CATALOG_SOURCE)).fetchall()
        finally:
            db.close()

    def nodes(self, conversation_id):
        """The node reader: (id, parent, role, text) in archive order."""
        db = self.open_archive()
        try:
            rows = db.execute(program_statement("nodesStatement", NODE_READER_SOURCE),
                              (conversation_id,)).fetchall()
        finally:
            db.close()
        result = []
        for node_id, parent, role, _, raw in rows:
            self.assertIsNotNone(node_id)
            record = json.loads(raw)
            self.assertIsInstance(record, dict, raw)
            result.append((node_id, parent, "unknown" if role is None else role, display_text(record)))
        return result

    def branch(self, conversation_id):
        """Texts of the default branch as the message sheet walks it (nodes with text only)."""
        nodes = self.nodes(conversation_id)
        return [(role, text) for _, _, role, text in walk(nodes) if text is not None]

    def notes(self):
        uri = "file:" + urllib.parse.quote(self.notes_db) + "?mode=ro&immutable=1"
        db = sqlite3.connect(uri, uri=True)
        try:
            return db.execute("SELECT id,title,description,content FROM memory_notes WHERE provider='claude' "
                              "ORDER BY title COLLATE NOCASE LIMIT 2000").fetchall()
        finally:
            db.close()

    def tree_snapshot(self):
        """Every file below the temporary root with its size and modification time."""
        found = {}
        for folder, dirs, files in os.walk(self.root):
            for name in dirs + files:
                full = os.path.join(folder, name)
                info = os.lstat(full)
                found[os.path.relpath(full, self.root)] = (info.st_mode, info.st_size, info.st_mtime_ns)
        return found


def walk(nodes):
    """The nodes of the default branch, walked by the engine's own branch walk."""
    by_id = {}
    for node in nodes:
        by_id.setdefault(node[0], node)
    return [by_id[node_id] for node_id in default_branch([(node[0], node[1]) for node in nodes])]


# -- export builders ----------------------------------------------------------

def chatgpt_message(node_id, role, text, time, content_type="text", **extra):
    content = extra.pop("content", None) or {"content_type": content_type, "parts": [text]}
    message = {"id": node_id, "author": {"role": role}, "create_time": time, "content": content,
               "metadata": extra.pop("metadata", {})}
    return message


def chatgpt_conversation(conv_id, title="Chat", turns=2, branch=False, current=True, children=True):
    """A conversation: root, then user/assistant turns; `branch` adds a retry
    of the first answer that is newer but not on the current path."""
    mapping = {"root": {"id": "root", "message": None, "parent": None}}
    parent = "root"
    time = 1700000000.0
    last = None
    for turn in range(turns):
        user_id, answer_id = f"{conv_id}-u{turn}", f"{conv_id}-a{turn}"
        mapping[user_id] = {"id": user_id, "parent": parent,
                            "message": chatgpt_message(user_id, "user", f"question {turn} of {conv_id}", time)}
        mapping[answer_id] = {"id": answer_id, "parent": user_id,
                              "message": chatgpt_message(answer_id, "assistant", f"answer {turn} of {conv_id}",
                                                         time + 1)}
        if branch and turn == 0:
            retry = f"{conv_id}-a0-retry"
            mapping[retry] = {"id": retry, "parent": user_id,
                              "message": chatgpt_message(retry, "assistant", "retried answer", time + 5000)}
        parent = last = answer_id
        time += 10
    if children:
        for node_id, node in mapping.items():
            node["children"] = [other for other, value in mapping.items() if value["parent"] == node_id]
    conversation = {"id": conv_id, "conversation_id": conv_id, "title": title,
                    "create_time": 1700000000.0, "update_time": time, "mapping": mapping}
    if current:
        conversation["current_node"] = last
    return conversation


def claude_conversation(uuid, name="Claude chat", messages=None):
    if messages is None:
        messages = [
            {"uuid": f"{uuid}-m1", "sender": "human", "text": "hello claude", "created_at": "2026-03-01T10:00:00Z",
             "content": [{"type": "text", "text": "hello claude"}],
             "parent_message_uuid": "00000000-0000-4000-8000-000000000000"},
            {"uuid": f"{uuid}-m2", "sender": "assistant", "text": "", "created_at": "2026-03-01T10:00:05Z",
             "content": [{"type": "thinking", "thinking": "hmm"}, {"type": "text", "text": "hello human"}],
             "parent_message_uuid": f"{uuid}-m1"},
        ]
    return {"uuid": uuid, "name": name, "created_at": "2026-03-01T10:00:00Z",
            "updated_at": "2026-03-01T10:00:05Z", "chat_messages": messages}


def gemini_entry(prompt, answers, time, url=None, prefix="Prompted "):
    entry = {"header": "Gemini Apps", "title": prefix + prompt, "time": time, "products": ["Gemini Apps"]}
    if answers:
        entry["safeHtmlItem"] = [{"html": answer} for answer in answers]
    if url:
        entry["titleUrl"] = url
    return entry


def write_zip(path, members, compression=zipfile.ZIP_DEFLATED):
    """`members`: name -> bytes, str or a JSON-able value."""
    with zipfile.ZipFile(path, "w", compression) as archive:
        for name, value in members.items():
            if isinstance(value, (bytes, bytearray)):
                data = bytes(value)
            elif isinstance(value, str):
                data = value.encode("utf-8")
            else:
                data = json.dumps(value).encode("utf-8")
            archive.writestr(name, data)
    return path


def write_json(path, value):
    with open(path, "w", encoding="utf-8") as handle:
        if isinstance(value, str):
            handle.write(value)
        else:
            json.dump(value, handle)
    return path


def chatgpt_conversation_with_files(conv_id, pointers=(), attachments=(), title="Chat with files"):
    """A conversation whose first question shows images (`pointers`: asset pointer texts)
    and carries uploads (`attachments`: (file id, name, MIME type))."""
    conversation = chatgpt_conversation(conv_id, title=title)
    question = conversation["mapping"][f"{conv_id}-u0"]["message"]
    parts = [{"content_type": "image_asset_pointer", "asset_pointer": pointer, "size_bytes": 10,
              "width": 4, "height": 3} for pointer in pointers]
    question["content"] = {"content_type": "multimodal_text", "parts": parts + [f"question 0 of {conv_id}"]}
    if attachments:
        question["metadata"] = {"attachments": [{"id": file_id, "name": name, "mime_type": mime, "size": 10}
                                                for file_id, name, mime in attachments]}
    return conversation
