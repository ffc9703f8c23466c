"""The local service as a real child process: handshake, access, replies, lifetime."""

import concurrent.futures
import http.client
import json
import os
import resource
import select
import signal
import socket
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

ENGINE_DIR = os.environ.get(
    "MNEMORA_ENGINE_DIR",
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "engine"))
SCRIPT = os.path.join(ENGINE_DIR, "fixture_server.py")
sys.path.insert(0, ENGINE_DIR)

from mnemora_service.demo_archive import SYNTHETIC_SOURCE, DemoArchive  # noqa: E402

TITLES = {
    "demo-001": "Przykładowa rozmowa o projektach",
    "demo-002": "Przykładowa rozmowa o planowaniu",
    "demo-003": "Przykładowa rozmowa o technologii",
}


def process_gone(pid):
    """True once pid has exited (a zombie nobody reaps counts as gone)."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


def wait_until(predicate, seconds=10.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


class Service:
    """One running service with its handshake."""

    def __init__(self, env=None, file_limit=None):
        """file_limit: the (soft, hard) open-file limit the service starts with."""
        limit = None if file_limit is None else (
            lambda: resource.setrlimit(resource.RLIMIT_NOFILE, file_limit))
        self.process = subprocess.Popen([sys.executable, "-B", "-I", SCRIPT], env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        preexec_fn=limit)
        # The engine reads the handshake with one read: so does this.
        self.first_chunk = os.read(self.process.stdout.fileno(), 65536)
        handshake = json.loads(self.first_chunk)
        self.port = handshake["port"]
        self.token = handshake["token"]

    def request(self, path, token=None, host=None, method="GET", extra_headers=(), body=None):
        """(status, parsed JSON body) of one request on a fresh connection."""
        status, _, data = self.raw_request(path, token, host, method, extra_headers, body)
        return status, (json.loads(data) if data else None)

    def raw_request(self, path, token=None, host=None, method="GET", extra_headers=(), body=None):
        """(status, headers, body bytes) of one request on a fresh connection."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
            if host is not False:
                connection.putheader("Host", host or "127.0.0.1:%d" % self.port)
            if token is not False:
                connection.putheader("X-Mnemora-Token", self.token if token is None else token)
            for name, value in extra_headers:
                connection.putheader(name, value)
            if body is not None:
                connection.putheader("Content-Type", "application/json")
                connection.putheader("Content-Length", str(len(body)))
            connection.endheaders(body)
            response = connection.getresponse()
            return response.status, response.headers, response.read()
        finally:
            connection.close()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(10)
        self.process.stdout.close()


class ServiceTestCase(unittest.TestCase):
    """A running service whose data folder is a fresh temporary one (never the user's)."""

    def setUp(self):
        self._home = tempfile.TemporaryDirectory(prefix="mn-service-")
        self.addCleanup(self._home.cleanup)
        self.xdg = os.path.join(self._home.name, "xdg")
        self.data = os.path.join(self.xdg, "pl.telvik.mnemora.beta")
        self.start_service()

    def service_env(self):
        env = dict(os.environ)
        env["XDG_DATA_HOME"] = self.xdg
        env["HOME"] = os.path.join(self._home.name, "home")
        return env

    def start_service(self):
        self.service = Service(self.service_env())
        self.addCleanup(self.service.stop)


class HandshakeTest(ServiceTestCase):
    def test_handshake_is_one_line_in_one_write_and_nothing_follows(self):
        chunk = self.service.first_chunk
        self.assertTrue(chunk.endswith(b"\n"))
        self.assertEqual(chunk.count(b"\n"), 1)
        handshake = json.loads(chunk)
        self.assertEqual(set(handshake), {"port", "token"})
        self.assertIs(type(handshake["port"]), int)
        self.assertTrue(1 <= handshake["port"] <= 65535)
        self.assertIsInstance(handshake["token"], str)
        self.assertGreaterEqual(len(handshake["token"]), 32)
        self.assertEqual(self.service.request("/api/status")[0], 200)
        # Standard output is closed for good right after the handshake.
        self.assertEqual(os.read(self.service.process.stdout.fileno(), 65536), b"")
        self.assertIsNone(self.service.process.poll())

    def test_each_launch_has_its_own_port_and_token(self):
        other = Service()
        self.addCleanup(other.stop)
        self.assertNotEqual(other.token, self.service.token)
        self.assertNotEqual(other.port, self.service.port)
        self.assertEqual(self.service.request("/api/status", token=other.token)[0], 401)


class AccessTest(ServiceTestCase):
    def test_requests_without_the_right_token_get_no_data(self):
        token = self.service.token
        cases = {
            "missing": dict(token=False),
            "empty": dict(token=""),
            "wrong": dict(token="x" * len(token)),
            "prefix": dict(token=token[:-1]),
            "longer": dict(token=token + "a"),
            "other case": dict(token=token.swapcase()),
            "twice": dict(extra_headers=[("X-Mnemora-Token", token)]),
        }
        for path in ("/api/status", "/api/conversations", "/api/demo-report", "/api/none"):
            for name, arguments in cases.items():
                with self.subTest(path=path, case=name):
                    status, body = self.service.request(path, **arguments)
                    self.assertEqual(status, 401)
                    self.assertEqual(body, {"status": "error", "error": "unauthorized"})

    def test_foreign_host_header_is_refused_even_with_the_token(self):
        port = self.service.port
        for host in ("localhost:%d" % port, "127.0.0.1", "127.0.0.1:%d" % (port + 1),
                     "evil.example:%d" % port, "[::1]:%d" % port, False):
            with self.subTest(host=host):
                status, body = self.service.request("/api/demo-report", host=host)
                self.assertEqual(status, 403)
                self.assertEqual(body, {"status": "error", "error": "forbidden_host"})

    def test_unknown_paths_and_methods(self):
        self.assertEqual(self.service.request("/api/nothing-here")[0], 404)
        self.assertEqual(self.service.request("/api/status", method="POST")[0], 405)


class RepliesTest(ServiceTestCase):
    def test_status(self):
        status, body = self.service.request("/api/status")
        self.assertEqual(status, 200)
        self.assertEqual(body["status"], "ok")

    def test_conversations_lists_the_three_demo_conversations_with_string_members(self):
        status, body = self.service.request("/api/conversations")
        self.assertEqual(status, 200)
        self.assertEqual(body["source"], "synthetic-sqlite")
        conversations = body["conversations"]
        self.assertEqual([(c["id"], c["title"]) for c in conversations], list(TITLES.items()))
        for conversation in conversations:
            for value in conversation.values():
                self.assertIsInstance(value, str)

    def test_demo_report_counts_the_served_data(self):
        status, body = self.service.request("/api/demo-report")
        self.assertEqual(status, 200)
        self.assertEqual(body["status"], "demo-import-ok")
        self.assertIs(body["is_import_result"], True)
        self.assertIs(body["synthetic_only"], True)
        archive = DemoArchive()
        messages = sum(len(archive.nodes(c["id"])) for c in archive.conversations())
        expected = {"source_conversations": 3, "conversations": 3, "messages": messages,
                    "duplicates_skipped": 0, "rejected_records": 0}
        for key, value in expected.items():
            with self.subTest(key=key):
                self.assertIs(type(body[key]), int)
                self.assertEqual(body[key], value)

    def test_concurrent_requests_are_served_at_once(self):
        # A client that never finishes its request must not hold up the others.
        stalled = socket.create_connection(("127.0.0.1", self.service.port))
        self.addCleanup(stalled.close)
        stalled.sendall(b"GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n")
        paths = ["/api/status", "/api/conversations", "/api/demo-report"] * 17
        with concurrent.futures.ThreadPoolExecutor(max_workers=49) as pool:
            results = list(pool.map(lambda path: self.service.request(path)[0], paths[:49]))
        self.assertEqual(results, [200] * 49)


def open_file_limits(pid):
    """(soft, hard) "Max open files" of a running process."""
    with open("/proc/%d/limits" % pid) as limits:
        for line in limits:
            if line.startswith("Max open files"):
                soft, hard = line.split()[3:5]
                return int(soft), int(hard)
    raise AssertionError("no open-file limit listed")


class ConnectionLimitTest(unittest.TestCase):
    """Idle connections never starve the program, at the usual desktop file limit of 1024."""

    IDLE = 2000
    DESKTOP_LIMIT = (1024, 1024)
    # The engine's own time-out for its requests.
    PROGRAM_TIMEOUT = 3

    def setUp(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        needed = self.IDLE + 256
        if hard != resource.RLIM_INFINITY and hard < needed:
            self.skipTest("this process may not open %d files" % needed)
        if soft != resource.RLIM_INFINITY and soft < needed:
            resource.setrlimit(resource.RLIMIT_NOFILE, (needed, hard))
            self.addCleanup(resource.setrlimit, resource.RLIMIT_NOFILE, (soft, hard))

    def start(self, file_limit):
        service = Service(file_limit=file_limit)
        self.addCleanup(service.stop)
        return service

    def idle_connections(self, service, count, batch=50):
        """Connections opened and left without a byte sent, as fast as the service takes them in.

        They are opened a batch at a time, each batch waited for only briefly,
        so that a service that stops taking connections is flooded within
        seconds, well inside its idle time-out.
        """
        sockets = []
        self.addCleanup(lambda: [s.close() for s in sockets])
        while len(sockets) < count:
            waiting = select.poll()
            for _ in range(min(batch, count - len(sockets))):
                s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                s.setblocking(False)
                s.connect_ex(("127.0.0.1", service.port))
                sockets.append(s)
                waiting.register(s, select.POLLOUT)
            pending = batch
            deadline = time.monotonic() + 0.3
            while pending > 0 and time.monotonic() < deadline:
                for fd, _ in waiting.poll(50):
                    waiting.unregister(fd)
                    pending -= 1
        return sockets

    def program_request(self, service, connection=None):
        """The status of one request as the program sends it, or None when it was not answered in time."""
        own = connection is None
        connection = connection or http.client.HTTPConnection("127.0.0.1", service.port,
                                                              timeout=self.PROGRAM_TIMEOUT)
        try:
            connection.request("GET", "/api/status", headers={
                "Host": "127.0.0.1:%d" % service.port, "X-Mnemora-Token": service.token})
            response = connection.getresponse()
            response.read()
            return response.status
        except (OSError, http.client.HTTPException):
            return None
        finally:
            if own:
                connection.close()

    def test_two_thousand_idle_connections_leave_the_program_answered(self):
        service = self.start(self.DESKTOP_LIMIT)
        self.idle_connections(service, self.IDLE)
        answered = [self.program_request(service) for _ in range(5)]
        self.assertEqual(answered, [200] * 5)
        # The service holds well under its limit of descriptors.
        self.assertLess(len(os.listdir("/proc/%d/fd" % service.process.pid)), 700)

    def test_the_programs_own_idle_connection_outlives_a_flood_of_strangers(self):
        service = self.start(self.DESKTOP_LIMIT)
        kept = http.client.HTTPConnection("127.0.0.1", service.port, timeout=self.PROGRAM_TIMEOUT)
        self.addCleanup(kept.close)
        self.assertEqual(self.program_request(service, kept), 200)
        first_socket = kept.sock
        self.idle_connections(service, self.IDLE)
        self.assertEqual(self.program_request(service), 200)  # the flood has been taken in
        self.assertEqual(self.program_request(service, kept), 200)
        self.assertIs(kept.sock, first_socket)

    def test_the_soft_file_limit_is_raised_to_the_hard_one(self):
        service = self.start((256, 2048))
        self.assertEqual(open_file_limits(service.process.pid), (2048, 2048))


class DemoArchiveTest(unittest.TestCase):
    def test_every_conversation_has_answer_variants(self):
        archive = DemoArchive()
        for conversation in archive.conversations():
            nodes = archive.nodes(conversation["id"])
            self.assertEqual(conversation["message_count"], len(nodes))
            self.assertIsNone(nodes[0]["parent"])
            children = {}
            for node in nodes:
                children.setdefault(node["parent"], []).append(node)
            self.assertTrue(any(len(group) >= 2 and all(n["role"] == "assistant" for n in group)
                                for parent, group in children.items() if parent is not None),
                            conversation["id"])

    def test_import_counts_duplicates_and_rejected_records(self):
        broken = dict(SYNTHETIC_SOURCE[1], id="")
        archive = DemoArchive([SYNTHETIC_SOURCE[0], SYNTHETIC_SOURCE[0], broken, "not a record"])
        self.assertEqual(archive.report, {
            "source_conversations": 4, "conversations": 1,
            "messages": len(SYNTHETIC_SOURCE[0]["nodes"]),
            "duplicates_skipped": 1, "rejected_records": 2})
        self.assertIsNone(archive.nodes("demo-002"))


class LifetimeTest(unittest.TestCase):
    def test_sigterm_ends_the_service(self):
        service = Service()
        self.addCleanup(service.stop)
        service.process.send_signal(signal.SIGTERM)
        self.assertEqual(service.process.wait(10), 0)

    def test_sigterm_ends_the_service_while_it_is_busy(self):
        for _ in range(3):
            service = Service()
            self.addCleanup(service.stop)
            with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
                pending = [pool.submit(self._request_quietly, service) for _ in range(16)]
                service.process.send_signal(signal.SIGTERM)
                self.assertEqual(service.process.wait(10), 0)
                concurrent.futures.wait(pending)

    @staticmethod
    def _request_quietly(service):
        try:
            service.request("/api/demo-report")
        except (OSError, http.client.HTTPException, ValueError):
            pass  # cut off by the ending service

    def test_service_ends_when_its_parent_dies(self):
        parent_code = textwrap.dedent("""
            import os, subprocess, sys, time
            child = subprocess.Popen([sys.executable, "-B", "-I", sys.argv[1]],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            os.read(child.stdout.fileno(), 65536)
            print(child.pid, flush=True)
            time.sleep(120)
        """)
        parent = subprocess.Popen([sys.executable, "-B", "-I", "-c", parent_code, SCRIPT],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(parent.stdout.close)
        child_pid = int(parent.stdout.readline())
        self.addCleanup(lambda: process_gone(child_pid) or os.kill(child_pid, signal.SIGKILL))
        self.assertFalse(process_gone(child_pid))
        parent.kill()
        parent.wait(10)
        self.assertTrue(wait_until(lambda: process_gone(child_pid)))


if __name__ == "__main__":
    unittest.main()
