#!/usr/bin/env python3
"""Reads during an import's merge: tool calls of the real MCP server while the
real importer updates every conversation of an archive, beside the same calls
while nothing is imported.

    python3 bench/merge_reads_bench.py [--conversations 4000] [--messages 50]

Prints, for each: the calls made, how many failed ("The archive cannot be read
right now.") and the slowest call. Not run by CI.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ENGINE = os.path.join(HERE, "..", "resources", "engine")
sys.path.insert(0, HERE)
import import_bench  # noqa: E402


class McpServer:
    def __init__(self, env):
        self.process = subprocess.Popen([sys.executable, "-I", "-B", os.path.join(ENGINE, "mcp_connections.py"),
                                         "serve"], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        self.next_id = 0
        self.request("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                    "clientInfo": {"name": "bench", "version": "1"}})
        self.send({"jsonrpc": "2.0", "method": "notifications/initialized"})

    def send(self, message):
        self.process.stdin.write(json.dumps(message).encode() + b"\n")
        self.process.stdin.flush()

    def request(self, method, params):
        self.next_id += 1
        self.send({"jsonrpc": "2.0", "id": self.next_id, "method": method, "params": params})
        return json.loads(self.process.stdout.readline())

    def close(self):
        self.process.stdin.close()
        self.process.wait()
        self.process.stdout.close()


def calls_while(server, running, at_least):
    """Tool calls every 0.1 s while running() (at least `at_least` of them): (calls, failed, slowest s)."""
    calls = failed = 0
    slowest = 0.0
    while running() or calls < at_least:
        start = time.monotonic()
        result = server.request("tools/call", {"name": "archive_status", "arguments": {}})["result"]
        slowest = max(slowest, time.monotonic() - start)
        calls += 1
        failed += bool(result.get("isError"))
        time.sleep(0.1)
    return calls, failed, slowest


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--conversations", type=int, default=4000)
    parser.add_argument("--messages", type=int, default=50)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="mn-merge-reads-")
    try:
        first_folder, second_folder = os.path.join(work, "first"), os.path.join(work, "second")
        os.makedirs(first_folder)
        os.makedirs(second_folder)
        # The same conversations with other texts: the second import updates every one.
        first, _ = import_bench.generate("chatgpt", first_folder, args.conversations, args.messages, 40)
        second, _ = import_bench.generate("chatgpt", second_folder, args.conversations, args.messages, 41)
        home = os.path.join(work, "home")
        os.makedirs(home)
        env = dict(os.environ, HOME=home)
        env.pop("XDG_DATA_HOME", None)
        script = os.path.join(ENGINE, "managed_import.py")
        subprocess.run([sys.executable, "-B", "-I", script, "--import-managed", first,
                        "--i-consent-to-managed-import"], env=env, stdout=subprocess.DEVNULL, check=True)
        server = McpServer(env)
        try:
            importer = subprocess.Popen([sys.executable, "-B", "-I", script, "--import-managed", second,
                                         "--i-consent-to-managed-import"], env=env, stdout=subprocess.PIPE)
            during = calls_while(server, lambda: importer.poll() is None, 1)
            report = json.loads(importer.stdout.read())
            importer.stdout.close()
            idle = calls_while(server, lambda: False, during[0])
        finally:
            server.close()
        print("case calls failed slowest_s | baseline calls failed slowest_s")
        print(f"during_merge_of_{report.get('nodes_written')}_nodes {during[0]} {during[1]} {during[2]:.1f} | "
              f"no_import {idle[0]} {idle[1]} {idle[2]:.1f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
