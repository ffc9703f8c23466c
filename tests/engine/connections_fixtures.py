"""A copy of the program's resources laid out as installed, a HOME for the AI
clients, and the connections script run in them as a child process."""

import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest

ENGINE_DIR = os.path.abspath(os.environ.get(
    "MNEMORA_ENGINE_DIR",
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "engine")))
PYTHON = sys.executable


class Installation:
    """resources/engine (a link to the scripts) and runtime/bin/python3 in a
    folder of its own; the scripts see a temporary folder elsewhere, so this
    copy counts as installed in a stable place."""

    def __init__(self, root, engine=ENGINE_DIR):
        self.root = os.path.join(root, "share", "mnemora")
        os.makedirs(os.path.join(self.root, "runtime", "bin"))
        os.symlink(engine, os.path.join(self.root, "engine"))
        self.python = os.path.join(self.root, "runtime", "bin", "python3")
        os.symlink(PYTHON, self.python)
        with open(os.path.join(self.root, "runtime", "build-info.txt"), "w", encoding="utf-8") as out:
            out.write("9.8.7 (65)\n")
        self.script = os.path.join(self.root, "engine", "mcp_connections.py")

    @property
    def command(self):
        return self.python, ["-I", "-B", self.script, "serve"]


class ConnectionsCase(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.mkdtemp(prefix="mnemora-connections-")
        self.addCleanup(shutil.rmtree, self.temp, True)
        self.install = Installation(self.temp)
        self.home = os.path.join(self.temp, "home")
        self.bin = os.path.join(self.temp, "bin")
        os.makedirs(self.home)
        os.makedirs(self.bin)
        self.scratch = os.path.join(self.temp, "tmp")
        os.makedirs(self.scratch)
        self.data = os.path.join(self.home, ".local", "share", "pl.telvik.mnemora.beta")

    def env(self, **extra):
        env = {"HOME": self.home, "PATH": self.bin, "TMPDIR": self.scratch, "LANG": "C.UTF-8"}
        env.update(extra)
        return {key: value for key, value in env.items() if value is not None}

    def run_action(self, *arguments, env=None, python=None, umask=-1):
        """The one JSON object the action printed (run under `umask` when given)."""
        done = subprocess.run([python or self.install.python, "-I", "-B", self.install.script]
                              + list(arguments), stdin=subprocess.DEVNULL, capture_output=True,
                              env=env or self.env(), timeout=120, umask=umask)
        lines = done.stdout.decode("utf-8").splitlines()
        self.assertEqual(len(lines), 1, done.stdout)
        reply = json.loads(lines[0])
        self.assertIsInstance(reply, dict)
        self.assertIsInstance(reply.get("ok"), bool)
        return reply

    # -- files -------------------------------------------------------------

    def path(self, relative):
        return os.path.join(self.home, relative)

    def write(self, relative, text, mode=0o600):
        path = self.path(relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)
        os.chmod(path, mode)
        return path

    def read(self, relative):
        with open(self.path(relative), encoding="utf-8") as handle:
            return handle.read()

    def program(self, name):
        path = os.path.join(self.bin, name)
        with open(path, "w", encoding="utf-8") as out:
            out.write("#!/bin/sh\nexit 0\n")
        os.chmod(path, 0o755)

    def archive(self):
        """The archive database, created from the importer's own schema."""
        os.makedirs(self.data, mode=0o700, exist_ok=True)
        db = sqlite3.connect(os.path.join(self.data, "managed_messages.sqlite"))
        with open(os.path.join(ENGINE_DIR, "managed_messages.sql"), encoding="utf-8") as schema:
            db.executescript(schema.read())
        return db


CLEANUP_SOURCE = os.path.join("Mnemora", "archive", "MNCleanupStore.cpp")


def cleanup_decisions(folder, decisions):
    """Writes the program's cleanup decisions ({conversation id: "hidden",
    "trash" or None to restore}) with its own schema and statements."""
    from import_fixtures import program_statement

    db = sqlite3.connect(os.path.join(folder, "cleanup-decisions.sqlite"))
    try:
        db.executescript(program_statement("MNCleanupStore::setupScript", CLEANUP_SOURCE))
        for conversation_id, state in decisions.items():
            if state is None:
                db.execute(program_statement("deleteStatement", CLEANUP_SOURCE), (conversation_id,))
            else:
                db.execute(program_statement("upsertStatement", CLEANUP_SOURCE), (conversation_id, state))
        db.commit()
    finally:
        db.close()


def message_record(role, text=None, parts=None, hidden=False):
    """A node record of the importer's form."""
    if hidden:
        return json.dumps({"id": "x", "hidden_context": "user_editable_context", "author_role": role})
    content = {"content_type": "text"}
    if parts is not None:
        content["parts"] = parts
    if text is not None:
        content["text"] = text
    return json.dumps({"id": "x", "message": {"author": {"role": role}, "content": content}},
                      ensure_ascii=False)
