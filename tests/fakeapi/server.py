"""The HTTP side of the fake: request parsing, checks, scripted replies, the log and the control
interface. See README.md in this directory for the control interface."""

import http.server
import json
import ssl
import sys
import threading
import time
import urllib.parse

from . import operations
from .api import Api
from .state import ApiError, Rejected, State

CONTROL_PREFIX = "/__control/"
LOG_PATH = "/__log"


def _is_time(text):
    import datetime

    try:
        datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))
        return "T" in text
    except ValueError:
        return False


class FakeServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, prefix="/v1", tls=None, log_file=None, quiet=False):
        super().__init__(("127.0.0.1", 0), Handler)
        self.prefix = prefix.rstrip("/")
        self.state = State()
        self.api = Api(self.state)
        self.tls = None
        self.pki = tls
        if tls:
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(tls["cert_file"], tls["key_file"])
            self.tls = ctx
        self.log_file = log_file
        self.quiet = quiet
        self.stopping = threading.Event()

    @property
    def port(self):
        return self.server_address[1]

    @property
    def url(self):
        return "%s://127.0.0.1:%d" % ("https" if self.tls else "http", self.port)

    @property
    def endpoint(self):
        return self.url + self.prefix

    def info(self):
        return {"port": self.port, "url": self.url, "endpoint": self.endpoint,
                "ca_file": self.pki["ca_file"] if self.pki else None,
                "untrusted_ca_file": self.pki.get("untrusted_ca_file") if self.pki else None}

    def finish_request(self, request, client_address):
        if self.tls:
            request.settimeout(10)
            try:
                request = self.tls.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError) as e:
                self.note("TLS handshake failed: %s" % e)
                return
            request.settimeout(None)
            try:
                super().finish_request(request, client_address)
            finally:
                request.close()
            return
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        self.note("connection error: %s" % sys.exc_info()[1])

    def note(self, text):
        if not self.quiet:
            sys.stderr.write("fakeapi: %s\n" % text)
            sys.stderr.flush()

    def stop(self):
        self.stopping.set()
        threading.Thread(target=self.shutdown, daemon=True).start()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 60  # an idle kept-alive connection is closed after this
    # Where headers and body go out in two writes (a body larger than the buffer): without
    # this, a kept-alive client's delayed acknowledgement holds the body back for 40 ms.
    disable_nagle_algorithm = True
    # Buffered: the head and a small body leave in one write. A socket write costs more than
    # the rest of a small reply's work, and a paged list's run asks for thousands.
    wbufsize = -1

    def handle_expect_100(self):
        # The interim reply cannot wait in the buffer: the client waits for it to send the body.
        ok = super().handle_expect_100()
        self.wfile.flush()
        return ok

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        self.dispatch()

    do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = do_OPTIONS = do_GET

    # --- plumbing -----------------------------------------------------------------------------

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return data, True
                data += self.rfile.read(size)
                self.rfile.readline()
        n = int(self.headers.get("Content-Length") or 0)
        return (self.rfile.read(n) if n > 0 else b""), False

    def reply(self, status, payload=None, headers=None, raw=None, content_type=None, cut=None,
              logged=None):
        body = b""
        if isinstance(raw, FilledBody):
            body = raw
        elif raw is not None:
            # A list of byte values stands for bytes that are not UTF-8 text.
            body = raw.encode() if isinstance(raw, str) else bytes(raw)
        elif payload is not None:
            body = json.dumps(payload).encode()
            content_type = content_type or "application/json"
        # The request is logged before its reply leaves, so a client that reads the log right
        # after the reply arrived always finds it.
        self.record_pending(status, body if logged is None else logged)
        self.send_response(status)
        if content_type and status != 204:
            self.send_header("Content-Type", content_type)
        for name, value in (headers or {}).items():
            self.send_header(name, str(value))
        if status != 204 and status >= 200:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if cut is not None:
            # The head promises the whole body; the connection ends after its first bytes.
            self.wfile.write(body[:int(cut)])
            self.wfile.flush()
            self.close_connection = True
            return status, body[:int(cut)]
        if body and self.command != "HEAD" and status != 204:
            if isinstance(body, FilledBody):
                for piece in body.pieces:
                    self.wfile.write(piece)
            else:
                self.wfile.write(body)
        self.wfile.flush()
        return status, body

    def reply_large(self, status, size, headers, length=True):
        """A JSON object of size bytes (blanks between its braces), sent in pieces; the log
        keeps its first bytes only. Without length, the reply gives no Content-Length and
        its body ends where the connection closes."""
        self.record_pending(status, b"{ ...")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        for name, value in headers.items():
            self.send_header(name, str(value))
        if length:
            self.send_header("Content-Length", str(size))
        else:
            self.send_header("Connection", "close")
        self.end_headers()
        piece = b" " * (1 << 20)
        left = size - 2
        try:
            self.wfile.write(b"{")
            while left > 0:
                n = min(left, len(piece))
                self.wfile.write(piece[:n])
                left -= n
            self.wfile.write(b"}")
            self.wfile.flush()
        except OSError:  # the client stopped reading
            pass
        self.close_connection = True
        return status, b""

    def dispatch(self):
        arrived = time.monotonic()
        url = urllib.parse.urlsplit(self.path)
        raw, chunked = self.read_body()
        path, query = url.path, url.query
        srv = self.server
        if path == LOG_PATH or path.startswith(CONTROL_PREFIX):
            try:
                self.control(path, query, raw)
            except Exception as e:  # a broken control call is a test bug: say so
                self.reply(400, {"error": {"code": "control_error", "message": repr(e)}})
            return
        entry = {"at": arrived, "method": self.command, "path": path, "query": query,
                 "peer": self.client_address[1],
                 "headers": [[k, v] for k, v in self.headers.items()],
                 "body": raw.decode("utf-8", "replace")}
        status, sent = 0, b""
        self._pending = entry
        try:
            status, sent = self.serve_api(path, query, raw, chunked, entry)
        except Rejected as e:
            entry["rejected"] = str(e)
            srv.note("REJECTED %s %s%s: %s" % (self.command, path, "?" + query if query else "", e))
            status, sent = self.reply(501, {"error": {
                "code": "fake_rejected",
                "message": "fake API rejects %s %s: %s" % (self.command, path, e)}})
        finally:
            self.record_pending(status, sent)

    def record_pending(self, status, sent):
        entry = getattr(self, "_pending", None)
        if entry is None:
            return
        self._pending = None
        srv = self.server
        entry["status"] = status
        entry["reply"] = sent.decode("utf-8", "replace")
        srv.state.record(entry)
        if srv.log_file:
            with srv.state.lock, open(srv.log_file, "a") as f:
                f.write(json.dumps(entry) + "\n")

    def serve_api(self, path, query, raw, chunked, entry):
        srv = self.server
        rule = srv.state.take_rule(self.command, path, query)
        extra_headers = {}
        if rule is not None:
            entry["scripted"] = True
            if rule.get("delay"):
                srv.stopping.wait(float(rule["delay"]))
            if "hang" in rule:
                # Logged at once (status 0), so that a test can see the request has arrived.
                self.record_pending(0, b"")
                srv.stopping.wait(float(rule["hang"] or 30))
                self.close_connection = True
                return 0, b""
            if rule.get("close"):
                self.close_connection = True
                return 0, b""
            extra_headers = dict(rule.get("headers") or {})
            if "size" in rule:
                return self.reply_large(int(rule.get("status", 200)), int(rule["size"]),
                                        extra_headers, rule.get("length", True))
            if rule.get("endless"):
                # A paged list that never ends: the body of every page names the next one.
                page = int(urllib.parse.parse_qs(query).get("page", ["1"])[0])
                payload = dict(rule.get("body") or {})
                payload["meta"] = {"pagination": {
                    "page": page, "per_page": 50, "previous_page": page - 1 or None,
                    "next_page": page + 1, "last_page": None, "total_entries": None}}
                fill = int(rule.get("fill", 0))
                if not fill:
                    return self.reply(200, payload, headers=extra_headers)
                # Items made large and different on every page, so that no reader can keep
                # one copy for all; the log keeps the reply's first bytes only.
                return self.reply(200, raw=filled_page(payload, page, fill),
                                  content_type="application/json", headers=extra_headers,
                                  logged=b"{ ...")
            if not rule.get("pass"):
                status = int(rule.get("status", 200))
                if "raw" in rule:
                    return self.reply(status, raw=rule["raw"], headers=extra_headers,
                                      content_type=rule.get("content_type"), cut=rule.get("cut"))
                payload = rule.get("body")
                if payload is None and status >= 400:
                    payload = ApiError(status, rule.get("code", _default_code(status)),
                                       rule.get("message", "scripted error")).body()
                return self.reply(status, payload, headers=extra_headers,
                                  content_type=rule.get("content_type"), cut=rule.get("cut"))
        if chunked:
            raise Rejected("chunked request body")
        if path != srv.prefix and not path.startswith(srv.prefix + "/"):
            raise Rejected("path outside the API prefix %s" % srv.prefix)
        segments = path[len(srv.prefix):].strip("/").split("/")
        op, ident = operations.find(self.command, segments)
        if op is None:
            raise Rejected("no such operation")
        entry["operation"] = op.name
        headers = dict(self.ratelimit_headers())
        headers.update(extra_headers)
        try:
            self.check_auth()
            params = self.parse_query(op, query)
            body = self.parse_body(op, raw)
            with srv.state.lock:
                status, payload = srv.api.handle(op, ident, params, body)
                text = json.dumps(payload) if payload is not None else None
        except ApiError as e:
            headers.update(e.headers)
            return self.reply(e.status, e.body(), headers=headers)
        return self.reply(status, raw=text, headers=headers,
                          content_type="application/json" if text is not None else None)

    def ratelimit_headers(self):
        st = self.server.state
        if not st.config.get("ratelimit_headers"):
            return {}
        limit = int(st.config.get("ratelimit_limit", 3600))
        with st.lock:
            st.remaining = (limit if st.remaining is None else st.remaining) - 1
            remaining = max(0, st.remaining)
        return {"RateLimit-Limit": limit, "RateLimit-Remaining": remaining,
                "RateLimit-Reset": limit - remaining}

    # --- checks -------------------------------------------------------------------------------

    def check_auth(self):
        auth = self.headers.get("Authorization", "")
        want = self.server.state.config.get("token")
        if not auth.startswith("Bearer ") or not auth[7:] or (want and auth[7:] != want):
            raise ApiError(401, "unauthorized", "unable to authenticate")

    def parse_query(self, op, query):
        strict = self.server.state.config.get("strict", True)
        pairs = urllib.parse.parse_qsl(query, keep_blank_values=True)
        known = {p.name: p for p in op.query}
        out = {}
        for key, value in pairs:
            p = known.get(key)
            if p is None:
                if strict:
                    raise Rejected("unknown query parameter %r for %s" % (key, op.name))
                continue
            if key in out:
                raise Rejected("query parameter %r given twice" % key)
            if p.type == "int":
                try:
                    out[key] = int(value)
                except ValueError:
                    raise ApiError(400, "invalid_input", "%s must be an integer" % key)
            elif p.type == "bool":
                if value not in ("true", "false"):
                    raise ApiError(400, "invalid_input", "%s must be true or false" % key)
                out[key] = value == "true"
            elif p.type == "time":
                if not _is_time(value):
                    raise ApiError(400, "invalid_input", "%s must be an RFC 3339 time" % key)
                out[key] = value
            else:
                out[key] = value
        for p in op.query:
            if p.required and p.name not in out:
                raise ApiError(400, "invalid_input", "missing query parameter %s" % p.name)
        return out

    def parse_body(self, op, raw):
        strict = self.server.state.config.get("strict", True)
        ctype = self.headers.get("Content-Type")
        if not op.takes_body:
            if strict and raw:
                raise Rejected("%s takes no body" % op.name)
            if strict and ctype is not None:
                raise Rejected("%s takes no body, but Content-Type %r was sent" % (op.name, ctype))
            return None
        if ctype is None or ctype.split(";")[0].strip() != "application/json":
            raise Rejected("%s needs Content-Type application/json, got %r" % (op.name, ctype))
        try:
            body = json.loads(raw.decode("utf-8"))
        except (ValueError, UnicodeDecodeError) as e:
            raise ApiError(400, "json_error", "invalid JSON body: %s" % e)
        if not isinstance(body, dict):
            raise ApiError(400, "json_error", "the body must be a JSON object")
        if op.body is not None:
            known = {p.name for p in op.body}
            unknown = sorted(set(body) - known)
            if unknown and strict:
                raise Rejected("unknown body members %s for %s" % (unknown, op.name))
            missing = [p.name for p in op.body if p.required and p.name not in body]
            if missing:
                raise ApiError(422, "invalid_input", "missing body members %s" % missing)
        return body

    # --- control interface --------------------------------------------------------------------

    def control(self, path, query, raw):
        srv, st = self.server, self.server.state
        data = json.loads(raw) if raw.strip() else None
        method = self.command
        if path == LOG_PATH:
            if method == "DELETE":
                with st.lock:
                    st.log = []
                return self.reply(200, {"ok": True})
            since = int(urllib.parse.parse_qs(query).get("since", ["0"])[0])
            with st.lock:
                return self.reply(200, {"requests": [e for e in st.log if e["seq"] > since]})
        name = path[len(CONTROL_PREFIX):]
        if method == "GET" and name == "health":
            return self.reply(200, {"ok": True, **srv.info()})
        if method == "GET" and name == "state":
            return self.reply(200, st.dump())
        if method != "POST":
            raise ValueError("unknown control request %s %s" % (method, path))
        data = data or {}
        if name == "reset":
            st.reset(catalog=data.get("catalog", True))
            return self.reply(200, {"ok": True})
        if name == "seed":
            return self.reply(200, self.seed(data))
        if name == "script":
            st.add_rules(data if isinstance(data, list) else [data])
            return self.reply(200, {"rules": len(st.rules)})
        if name == "next_actions":
            with st.lock:
                st.next_actions.extend(data if isinstance(data, list) else [data])
            return self.reply(200, {"ok": True})
        if name == "steps":
            st.add_steps(data["kind"], int(data["id"]), data["steps"])
            return self.reply(200, {"ok": True})
        if name == "config":
            with st.lock:
                st.config.update(data)
            return self.reply(200, st.config)
        if name == "shutdown":
            self.reply(200, {"ok": True})
            srv.stop()
            return None
        raise ValueError("unknown control request POST %s" % path)

    def seed(self, data):
        from .kinds import KINDS

        st, api = self.server.state, self.server.api
        out = {}
        with st.lock:
            for kind_name, records in data.items():
                kind = KINDS.get(kind_name)
                stored = []
                for given in records:
                    ident = given.get("id") or st.new_id()
                    rec = kind.defaults(api, ident) if kind else {"id": ident}
                    steps = given.pop("_steps", None)
                    rec.update(given)
                    rec["id"] = ident
                    st.put(kind_name, rec)
                    if steps:
                        st.add_steps(kind_name, ident, steps)
                    stored.append(rec)
                out[kind_name] = stored
        return out


class FilledBody:
    """A reply body in pieces, the long ones views of one shared run of filler bytes: a list's
    run asks for hundreds of such pages, and making each whole (its text, then its JSON, then
    its bytes) cost the fake more than the program spends reading it."""

    def __init__(self, pieces):
        self.pieces = pieces

    def __len__(self):
        return sum(len(p) for p in self.pieces)

    def __getitem__(self, cut):
        return b"".join(self.pieces)[cut]


_filler = b""


def filled_page(payload, page, size):
    """The JSON text of payload (as json.dumps writes it) with every item of its lists given a
    label "fill" of size bytes that no other item of an endless list has: "<page>-<item>-",
    then "x" to the size. Returned in pieces, a FilledBody."""
    global _filler
    if len(_filler) < size:
        _filler = b"x" * size
    marks = []
    for key, items in payload.items():
        if isinstance(items, list):
            labelled = []
            for i, item in enumerate(items):
                mark = "\0fill %d %d\0" % (len(marks), i)
                marks.append((json.dumps(mark).encode(), ("%d-%d-" % (page, i)).encode()))
                labelled.append(dict(item, labels={"fill": mark}))
            payload = dict(payload, **{key: labelled})
    # The marks come in the text in the order they were made. A label's text is plain ASCII,
    # so in JSON it is itself between quotes.
    pieces = [json.dumps(payload).encode()]
    filler = memoryview(_filler)
    for mark, text in marks:
        head, tail = pieces[-1].split(mark, 1)
        pieces[-1:] = [head + b'"' + text, filler[:size - len(text)], b'"' + tail]
    return FilledBody(pieces)


def _default_code(status):
    return {400: "invalid_input", 401: "unauthorized", 403: "forbidden", 404: "not_found",
            409: "conflict", 422: "invalid_input", 423: "locked",
            429: "rate_limit_exceeded", 500: "server_error", 503: "unavailable"}.get(
                status, "http_error")


def start(prefix="/v1", https=False, tls_dir=None, log_file=None, quiet=False):
    """Starts a fake in a background thread of this process; returns the FakeServer."""
    pki = None
    if https:
        from . import tls

        import os
        import tempfile

        # The test runs name a folder where their fakes share one test CA (tls.shared_pki).
        shared = os.environ.get("VYR_TEST_PKI")
        if shared:
            pki = tls.shared_pki(shared)
        else:
            pki = tls.make_pki(tls_dir or tempfile.mkdtemp(prefix="fakeapi-tls-"))
    srv = FakeServer(prefix=prefix, tls=pki, log_file=log_file, quiet=quiet)
    threading.Thread(target=srv.serve_forever, kwargs={"poll_interval": 0.05},
                     daemon=True).start()
    return srv


def main(argv=None):
    import argparse
    import os

    ap = argparse.ArgumentParser(prog="fakeapi", description="A fake of the provider API.")
    ap.add_argument("--prefix", default="/v1", help="path of the API root (default /v1)")
    ap.add_argument("--https", action="store_true", help="serve HTTPS with a test CA")
    ap.add_argument("--tls-dir", help="where the test CA and certificates are written")
    ap.add_argument("--info-file", help="write the JSON info line to this file too")
    ap.add_argument("--log-file", help="append each API request as one JSON line")
    ap.add_argument("--seed", help="a JSON file of records to seed, as for /__control/seed")
    ap.add_argument("--max-seconds", type=float, default=900, help="stop after this long")
    ap.add_argument("--watch-stdin", action="store_true", help="stop when stdin closes")
    ap.add_argument("--quiet", action="store_true", help="no notes on stderr")
    args = ap.parse_args(argv)

    srv = start(args.prefix, args.https, args.tls_dir, args.log_file, args.quiet)
    if args.seed:
        with open(args.seed) as f:
            srv.state.reset()
            # Seeding goes through the handler's code path for the same defaults.
            Handler.seed(type("H", (), {"server": srv})(), json.load(f))
    line = json.dumps(srv.info())
    if args.info_file:
        tmp = args.info_file + ".tmp"
        with open(tmp, "w") as f:
            f.write(line + "\n")
        os.replace(tmp, args.info_file)
    sys.stdout.write(line + "\n")
    sys.stdout.flush()
    if args.watch_stdin:
        def watch():
            while sys.stdin.buffer.read(4096):
                pass
            srv.stop()
        threading.Thread(target=watch, daemon=True).start()
    srv.stopping.wait(args.max_seconds)
    srv.stop()
    srv.server_close()
    return 0
