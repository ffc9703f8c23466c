"""The loopback HTTP server of the local service: access check and routing.

Every request must name this server in its Host header (127.0.0.1 with the
bound port) and carry the access token in "X-Mnemora-Token". Both are checked
before anything else is read or routed; a request that fails either gets a
short error object and no data. Endpoints are plain functions registered on a
Router, so new ones slot in without touching the server.
"""

import hmac
import http.server
import json
import secrets
import socketserver
import threading
import urllib.parse

TOKEN_HEADER = "X-Mnemora-Token"
LOOPBACK = "127.0.0.1"
# Request bodies (JSON objects of a few members) are small; anything larger is
# refused before it is read.
MAX_BODY_BYTES = 1024 * 1024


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
        """The body as a JSON value, or None when it is not valid UTF-8 JSON."""
        try:
            return json.loads(self.body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            return None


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


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    # A library page opens dozens of connections at once; the default backlog
    # of 5 would make the kernel drop and retry some of them.
    request_queue_size = 128

    def server_bind(self):
        # HTTPServer.server_bind resolves the host name, which can stall
        # start-up on a machine without working name resolution.
        socketserver.TCPServer.server_bind(self)
        self.server_name = LOOPBACK
        self.server_port = self.server_address[1]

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
            response = service.respond(self)
            self._send(response)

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
        self._server = _Server((LOOPBACK, 0), _make_handler(self))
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

    def respond(self, handler):
        """The response to one request; access is checked before anything else."""
        hosts = handler.headers.get_all("Host") or []
        if len(hosts) != 1 or not hmac.compare_digest(
                hosts[0].strip().encode("latin-1", "replace"), self._expected_host):
            return error_response(403, "forbidden_host")
        tokens = handler.headers.get_all(TOKEN_HEADER) or []
        # Header values arrive decoded as Latin-1; compare them as the bytes sent.
        if len(tokens) != 1 or not hmac.compare_digest(
                tokens[0].encode("latin-1", "replace"), self._token_bytes):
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
