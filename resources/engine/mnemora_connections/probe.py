"""The local MCP test: start the server as a client would and ask it for its counts.

The server is started with the very command a registration holds, spoken to
over its standard input and output, asked to initialize, to list its tools and
to call "archive_status", and then its input is closed so it ends. Only the
counts leave this module; no conversation content is read.
"""

import json
import os
import selectors
import subprocess
import time

from . import install, server

TIMEOUT_SECONDS = 20
MAX_REPLY_BYTES = 1024 * 1024


class ProbeError(Exception):
    def __init__(self, code):
        super().__init__(code)
        self.code = code


class _Connection:
    def __init__(self, process, deadline):
        self.process = process
        self.deadline = deadline
        self.buffer = b""
        self.selector = selectors.DefaultSelector()
        self.selector.register(process.stdout, selectors.EVENT_READ)
        self.next_id = 1

    def send(self, message):
        try:
            self.process.stdin.write(json.dumps(message).encode("utf-8") + b"\n")
            self.process.stdin.flush()
        except OSError:
            raise ProbeError("bridge_not_responding") from None

    def _line(self):
        while b"\n" not in self.buffer:
            remaining = self.deadline - time.monotonic()
            if remaining <= 0 or not self.selector.select(remaining):
                raise ProbeError("bridge_not_responding")
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                raise ProbeError("bridge_not_responding")
            self.buffer += chunk
            if len(self.buffer) > MAX_REPLY_BYTES:
                raise ProbeError("bridge_test_failed")
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line

    def request(self, method, params):
        message_id = self.next_id
        self.next_id += 1
        self.send({"jsonrpc": "2.0", "id": message_id, "method": method, "params": params})
        while True:
            try:
                reply = json.loads(self._line())
            except ValueError:
                raise ProbeError("bridge_test_failed") from None
            if not isinstance(reply, dict):
                raise ProbeError("bridge_test_failed")
            if reply.get("id") == message_id:
                result = reply.get("result")
                if reply.get("jsonrpc") != "2.0" or not isinstance(result, dict):
                    raise ProbeError("bridge_test_failed")
                return result


def _count(value):
    if isinstance(value, bool) or not isinstance(value, int) or value < 0:
        raise ProbeError("bridge_test_failed")
    return value


def run():
    """(conversations, nodes) as the running server reports them."""
    if not install.runtime_present():
        raise ProbeError("bridge_not_responding")
    command, args = install.server_command()
    try:
        process = subprocess.Popen([command] + args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, close_fds=True)
    except OSError:
        raise ProbeError("bridge_not_responding") from None
    try:
        connection = _Connection(process, time.monotonic() + TIMEOUT_SECONDS)
        started = connection.request("initialize", {
            "protocolVersion": server.LATEST,
            "capabilities": {},
            "clientInfo": {"name": "mnemora-connection-test", "version": install.app_build()},
        })
        if started.get("protocolVersion") != server.LATEST:
            raise ProbeError("bridge_test_failed")
        connection.send({"jsonrpc": "2.0", "method": "notifications/initialized"})
        tools = connection.request("tools/list", {}).get("tools")
        names = {tool.get("name") for tool in tools if isinstance(tool, dict)} \
            if isinstance(tools, list) else set()
        if not {tool["name"] for tool in server.tools()} <= names:
            raise ProbeError("bridge_test_failed")
        called = connection.request("tools/call", {"name": "archive_status", "arguments": {}})
        status = called.get("structuredContent")
        if called.get("isError") or not isinstance(status, dict):
            raise ProbeError("bridge_test_failed")
        return _count(status.get("conversations")), _count(status.get("nodes"))
    finally:
        try:
            process.stdin.close()
        except OSError:
            pass
        try:
            process.wait(timeout=3)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        process.stdout.close()
