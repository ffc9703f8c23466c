"""The loopback HTTP server of the local service: access check and routing.

Every request must name this server in its Host header (127.0.0.1 with the
bound port) and carry the access token in "X-Mnemora-Token". Both are checked
before anything else is read or routed; a request that fails either gets a
short error object and no data. Endpoints are plain functions registered on a
Router, so new ones slot in without touching the server.

Any local program can open connections to the port, so the server holds only
a bounded number of them, well under its open-file limit: a connection beyond
the bound closes an idle one first (one that never sent an authenticated
request before one that did, the longest unused first), so that a flood of
idle connections can neither exhaust the descriptors nor keep the program out.
"""

import errno
import hmac
import http.server
import itertools
import json
import re
import resource
import secrets
import socket
import socketserver
import threading
import time
import urllib.parse

TOKEN_HEADER = "X-Mnemora-Token"
LOOPBACK = "127.0.0.1"
# Request bodies (JSON objects of a few members) are small; anything larger is
# refused before it is read, and one nested deeper than this is no request of ours.
MAX_BODY_BYTES = 1024 * 1024
MAX_BODY_DEPTH = 32
# Descriptors kept free of connections for what requests open (databases,
# journals, stored files), and the most connections held whatever the limit.
RESERVED_FILES = 128
MAX_CONNECTIONS = 1024
MIN_CONNECTIONS = 16
# After a failed accept (no descriptor free), a pause before the next try
# instead of a busy loop on a listening socket that stays readable.
ACCEPT_RETRY_SECONDS = 0.05


class Request:
    """One authenticated request, as the endpoints see it."""

    def __init__(self, method, path, query, headers, body, raw_query=""):
        self.method = method
        self.path = path          # percent-decoded path without the query
        self.query = query        # name -> list of values, blank values kept
        self.raw_query = raw_query  # the query as sent, still percent-encoded
        self.headers = headers
        self.body = body          # bytes; empty for requests without a body

    def query_value(self, name):
        """The first value of a query item, or None when the item is absent."""
        values = self.query.get(name)
        return values[0] if values else None

    def exact_query_value(self, name):
        """The first value of a query item read as a URL query carries it, or None when absent.

        Only percent escapes are decoded: a "+" stays a plus sign, as a client
        that percent-encodes its values means it. Raises ValueError for an
        escape that is not UTF-8.
        """
        for item in self.raw_query.split("&") if self.raw_query else ():
            key, _, value = item.partition("=")
            if urllib.parse.unquote(key, errors="strict") == name:
                return urllib.parse.unquote(value, errors="strict")
        return None

    def json_body(self):
        """The body as a JSON value, or None when it is not valid UTF-8 JSON or nested too deep."""
        try:
            text = self.body.decode("utf-8")
            if _nesting_exceeds(text, MAX_BODY_DEPTH):
                return None
            return json.loads(text)
        except (UnicodeDecodeError, ValueError, RecursionError):
            return None


_STRING_OR_BRACKET = re.compile(r'"(?:[^"\\]|\\.)*"?|[\[\]{}]')


def _nesting_exceeds(text, limit):
    """True when the brackets outside strings nest deeper than `limit`; stops at the first one too deep."""
    depth = 0
    for match in _STRING_OR_BRACKET.finditer(text):
        token = match.group()
        if token in ("[", "{"):
            depth += 1
            if depth > limit:
                return True
        elif token in ("]", "}"):
            depth -= 1
    return False


class Response:
    def __init__(self, status, body=b"", content_type="application/json"):
        self.status = status
        self.body = body
        self.content_type = content_type


def json_response(value, status=200):
    body = json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
    return Response(status, body, "application/json; charset=utf-8")


def error_response(status, code):
    return json_response({"status": "error", "error": code}, status)


class Router:
    """Exact paths and path prefixes ("/api/history/" + id) per method."""

    def __init__(self):
        self._exact = {}
        self._prefixes = []

    def add(self, method, path, handler):
        """handler(request) -> Response for exactly this path."""
        self._exact[(method, path)] = handler

    def add_prefix(self, method, prefix, handler):
        """handler(request, rest) -> Response for prefix + a non-empty rest."""
        self._prefixes.append((method, prefix, handler))

    def dispatch(self, request):
        handler = self._exact.get((request.method, request.path))
        if handler is not None:
            return handler(request)
        for method, prefix, prefix_handler in self._prefixes:
            if (method == request.method and request.path.startswith(prefix)
                    and len(request.path) > len(prefix)):
                return prefix_handler(request, request.path[len(prefix):])
        if any(path == request.path for _, path in self._exact):
            return error_response(405, "method_not_allowed")
        return error_response(404, "not_found")


def raise_file_limit():
    """Raises the soft open-file limit to the hard one; returns the soft limit now in force."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    # The kernel refuses an unlimited count of descriptors; ask for its usual ceiling then.
    wanted = (1 << 20) if hard == resource.RLIM_INFINITY else hard
    if soft != resource.RLIM_INFINITY and soft < wanted:
        try:
            resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))
        except (ValueError, OSError):
            pass
    return resource.getrlimit(resource.RLIMIT_NOFILE)[0]


def connection_cap(file_limit):
    """How many connections the server holds at an open-file limit: well under half of it."""
    if file_limit == resource.RLIM_INFINITY:
        return MAX_CONNECTIONS
    return max(MIN_CONNECTIONS, min(MAX_CONNECTIONS, (file_limit - RESERVED_FILES) // 2))


class _Connection:
    """What the server knows of one open connection (changed only under the table's lock)."""

    def __init__(self, sock, order):
        self.sock = sock
        self.last_used = order     # accepted, or the end of its last request
        self.authenticated = False
        self.busy = False          # a request is being answered
        self.closing = False


class _ConnectionTable:
    """The open connections, bounded: making room closes idle ones, strangers first."""

    def __init__(self, cap):
        self.cap = cap
        self._lock = threading.Lock()
        self._open = {}
        self._clock = itertools.count()

    def admit(self, sock):
        """Registers a new connection, closing idle ones to stay within the cap.

        False when every connection is answering a request: the new one is then
        refused (the caller closes it) rather than the cap passed.
        """
        with self._lock:
            while sum(not c.closing for c in self._open.values()) >= self.cap:
                if not self._close_one_idle():
                    return False
            self._open[sock] = _Connection(sock, next(self._clock))
            return True

    def free_one(self):
        """Closes one idle connection, for a descriptor that is needed now."""
        with self._lock:
            return self._close_one_idle()

    def _close_one_idle(self):
        idle = [c for c in self._open.values() if not c.busy and not c.closing]
        if not idle:
            return False
        victim = min(idle, key=lambda c: (c.authenticated, c.last_used))
        victim.closing = True
        # Wakes its thread, blocked reading the next request, which then closes it.
        try:
            victim.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        return True

    def begin_request(self, sock, authenticated):
        """Marks a request as being answered; False when the connection is already being closed."""
        with self._lock:
            connection = self._open.get(sock)
            if connection is None or connection.closing:
                return False
            connection.busy = True
            connection.authenticated = connection.authenticated or authenticated
            return True

    def end_request(self, sock):
        with self._lock:
            connection = self._open.get(sock)
            if connection is not None:
                connection.busy = False
                connection.last_used = next(self._clock)

    def forget(self, sock):
        with self._lock:
            self._open.pop(sock, None)


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    # A library page opens dozens of connections at once; the default backlog
    # of 5 would make the kernel drop and retry some of them.
    request_queue_size = 128

    def __init__(self, address, handler, connection_cap):
        self.connections = _ConnectionTable(connection_cap)
        super().__init__(address, handler)

    def server_bind(self):
        # HTTPServer.server_bind resolves the host name, which can stall
        # start-up on a machine without working name resolution.
        socketserver.TCPServer.server_bind(self)
        self.server_name = LOOPBACK
        self.server_port = self.server_address[1]

    def get_request(self):
        try:
            return super().get_request()
        except OSError as error:
            if error.errno in (errno.EMFILE, errno.ENFILE, errno.ENOBUFS, errno.ENOMEM):
                self.connections.free_one()
                time.sleep(ACCEPT_RETRY_SECONDS)
            raise

    def process_request(self, request, client_address):
        if not self.connections.admit(request):
            self.shutdown_request(request)
            return
        try:
            super().process_request(request, client_address)
        except BaseException:
            self.connections.forget(request)
            raise

    def process_request_thread(self, request, client_address):
        try:
            super().process_request_thread(request, client_address)
        finally:
            self.connections.forget(request)

    def handle_error(self, request, client_address):
        # Logging is off: a broken connection concerns only its own client.
        pass


def _make_handler(service):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        server_version = "MnemoraLocalService"
        sys_version = ""
        # Idle keep-alive connections are closed so they do not hold threads.
        timeout = 30

        def log_message(self, format, *args):
            pass

        def _handle(self):
            connections = self.server.connections
            authenticated = service.is_authenticated(self)
            if not connections.begin_request(self.connection, authenticated):
                self.close_connection = True
                return
            try:
                self._send(service.respond(self))
            finally:
                connections.end_request(self.connection)

        do_GET = _handle
        do_POST = _handle

        def _send(self, response):
            self.send_response(response.status)
            self.send_header("Content-Type", response.content_type)
            self.send_header("Content-Length", str(len(response.body)))
            self.send_header("Cache-Control", "no-store")
            if response.status >= 400:
                # The body of a refused request may not have been read.
                self.send_header("Connection", "close")
                self.close_connection = True
            self.end_headers()
            if response.body:
                self.wfile.write(response.body)

    return Handler


class LocalService:
    """Binds 127.0.0.1 on a port the system chooses, with a fresh token."""

    def __init__(self, router):
        self.router = router
        self.token = secrets.token_urlsafe(32)
        self._token_bytes = self.token.encode("ascii")
        self._server = _Server((LOOPBACK, 0), _make_handler(self), connection_cap(raise_file_limit()))
        self.port = self._server.server_address[1]
        self._expected_host = ("%s:%d" % (LOOPBACK, self.port)).encode("ascii")
        self._thread = None

    def serve_in_background(self):
        self._thread = threading.Thread(target=self._server.serve_forever,
                                        kwargs={"poll_interval": 0.2},
                                        name="local-service", daemon=True)
        self._thread.start()

    def shutdown(self):
        if self._thread is not None:
            self._server.shutdown()
            self._thread.join()
        self._server.server_close()

    def handshake_line(self):
        return (json.dumps({"port": self.port, "token": self.token}) + "\n").encode("ascii")

    def _host_is_ours(self, headers):
        hosts = headers.get_all("Host") or []
        return len(hosts) == 1 and hmac.compare_digest(
            hosts[0].strip().encode("latin-1", "replace"), self._expected_host)

    def _token_is_ours(self, headers):
        tokens = headers.get_all(TOKEN_HEADER) or []
        # Header values arrive decoded as Latin-1; compare them as the bytes sent.
        return len(tokens) == 1 and hmac.compare_digest(
            tokens[0].encode("latin-1", "replace"), self._token_bytes)

    def is_authenticated(self, handler):
        """The request names this server and carries its token."""
        return self._host_is_ours(handler.headers) and self._token_is_ours(handler.headers)

    def respond(self, handler):
        """The response to one request; access is checked before anything else."""
        if not self._host_is_ours(handler.headers):
            return error_response(403, "forbidden_host")
        if not self._token_is_ours(handler.headers):
            return error_response(401, "unauthorized")

        body = b""
        if handler.headers.get("Transfer-Encoding"):
            return error_response(411, "length_required")
        length_text = handler.headers.get("Content-Length")
        if length_text is not None:
            if not length_text.isdigit() or int(length_text) > MAX_BODY_BYTES:
                return error_response(413, "body_too_large")
            body = handler.rfile.read(int(length_text))

        target = urllib.parse.urlsplit(handler.path)
        try:
            path = urllib.parse.unquote(target.path, errors="strict")
            query = urllib.parse.parse_qs(target.query, keep_blank_values=True,
                                          errors="strict")
        except UnicodeDecodeError:
            return error_response(400, "bad_request")
        request = Request(handler.command, path, query, handler.headers, body, target.query)
        try:
            return self.router.dispatch(request)
        except Exception:
            return error_response(500, "internal_error")
