"""Helpers for end-to-end tests: a fake API in this process and a way to run the vyr binary.

    from fakeapi.harness import Fake, run_vyr

    with Fake() as fake:
        fake.seed(volumes=[{"name": "data", "size": 10}])
        r = run_vyr(["volume", "list", "-o", "json"], fake=fake)
        assert r.code == 0, r.stderr
        assert fake.requests()[-1]["path"] == "/v1/volumes"

The binary is taken from the argument, else from the environment variable VYR_BIN.
"""

import functools
import http.client
import json
import os
import select
import signal
import ssl
import subprocess
import tempfile
import time
import urllib.parse

from .server import start

TEST_TOKEN = "test-token-0123456789"


class Reply:
    def __init__(self, status, headers, body):
        self.status, self.headers, self.body = status, headers, body

    def json(self):
        return json.loads(self.body)

    def header(self, name):
        for k, v in self.headers:
            if k.lower() == name.lower():
                return v
        return None


class Fake:
    """A fake API serving from a thread of this process; stops on close()."""

    def __init__(self, https=False, prefix="/v1", quiet=True):
        self.server = start(prefix=prefix, https=https, quiet=quiet)
        self.ca_file = self.server.pki["ca_file"] if https else None
        self.untrusted_ca_file = self.server.pki["untrusted_ca_file"] if https else None
        self._conn = None

    @property
    def url(self):
        return self.server.url

    @property
    def endpoint(self):
        return self.server.endpoint

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self._conn:
            self._conn.close()
        self.server.stop()
        self.server.server_close()

    # --- raw requests -------------------------------------------------------------------------

    def connect(self, ca_file=None, timeout=10):
        host, port = "127.0.0.1", self.server.port
        if self.server.tls:
            ctx = ssl.create_default_context(cafile=ca_file or self.ca_file)
            return http.client.HTTPSConnection(host, port, context=ctx, timeout=timeout)
        return http.client.HTTPConnection(host, port, timeout=timeout)

    def request(self, method, path, body=None, headers=None, token=TEST_TOKEN):
        """Sends one request over a kept-alive connection. A dict or list body is sent as JSON."""
        hdrs = {"Accept": "application/json"}
        if token is not None:
            hdrs["Authorization"] = "Bearer " + token
        if isinstance(body, (dict, list)):
            body = json.dumps(body)
            hdrs["Content-Type"] = "application/json"
        hdrs.update(headers or {})
        for attempt in (0, 1):
            if self._conn is None:
                self._conn = self.connect()
            try:
                self._conn.request(method, path, body=body, headers=hdrs)
                resp = self._conn.getresponse()
                data = resp.read()
                return Reply(resp.status, resp.getheaders(), data.decode("utf-8", "replace"))
            except (http.client.HTTPException, ConnectionError, ssl.SSLError):
                self._conn.close()
                self._conn = None
                if attempt:
                    raise

    def api(self, method, path, body=None, **kw):
        """A request below the API root: api("GET", "/servers?page=2")."""
        return self.request(method, self.server.prefix + path, body, **kw)

    def _control(self, method, path, data=None):
        r = self.request(method, path, data if data is not None else None, token=None)
        if r.status != 200:
            raise RuntimeError("control %s %s failed: %s" % (method, path, r.body))
        return r.json()

    # --- control interface --------------------------------------------------------------------

    def reset(self, catalog=True):
        return self._control("POST", "/__control/reset", {"catalog": catalog})

    def seed(self, **kinds):
        return self._control("POST", "/__control/seed", kinds)

    def script(self, *rules):
        return self._control("POST", "/__control/script", list(rules))

    def next_actions(self, *scripts):
        return self._control("POST", "/__control/next_actions", list(scripts))

    def steps(self, kind, ident, steps):
        return self._control("POST", "/__control/steps", {"kind": kind, "id": ident,
                                                          "steps": steps})

    def config(self, **settings):
        return self._control("POST", "/__control/config", settings)

    def state(self):
        return self._control("GET", "/__control/state")

    def requests(self, since=0):
        return self._control("GET", "/__log?since=%d" % since)["requests"]

    def clear_log(self):
        return self._control("DELETE", "/__log")


class Result:
    def __init__(self, stdout, stderr, code):
        self.stdout, self.stderr, self.code = stdout, stderr, code

    def __repr__(self):
        return "Result(code=%d, stdout=%r, stderr=%r)" % (self.code, self.stdout, self.stderr)


def wait_for_requests(fake, method, path, count=1, proc=None, timeout=30):
    """Waits until the fake's log holds count requests of method and path (so a run has got
    that far, however slow its start), or fails once proc has ended or the time is out."""
    deadline = time.monotonic() + timeout
    while sum((q["method"], q["path"]) == (method, path) for q in fake.requests()) < count:
        if proc is not None and proc.poll() is not None:
            raise AssertionError("the run ended before its request %s %s" % (method, path))
        if time.monotonic() > deadline:
            raise AssertionError("no request %s %s within %ss" % (method, path, timeout))
        time.sleep(0.01)


def wait_blocked(proc, timeout=30):
    """Waits until proc sleeps in a system call (for a writer, input or a reply: it has got past
    its start to a wait), however slow its start, or fails once proc has ended or the time is
    out. A run scheduled out or reading its own files is never in that state."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            with open("/proc/%d/stat" % proc.pid) as f:
                # After the command name (which may hold blanks): state, ppid, ...
                state = f.read().rsplit(")", 1)[1].split()[0]
        except (FileNotFoundError, ProcessLookupError, IndexError):
            state = None
        if state == "S":
            return
        if proc.poll() is not None:
            raise AssertionError("the run ended before it waited")
        if time.monotonic() > deadline:
            raise AssertionError("the run did not wait within %ss" % timeout)
        time.sleep(0.005)


def is_sanitizer_build(binary=None):
    """Whether the vyr binary carries the address sanitizer, which makes its start and exit
    slower."""
    binary = binary or os.environ.get("VYR_BIN")
    if not binary or not os.path.exists(binary):
        return False
    return _carries_sanitizer(os.path.realpath(binary))


@functools.lru_cache(maxsize=None)
def _carries_sanitizer(binary):
    # Read once a process: the binary is megabytes, and every test module asks at import.
    with open(binary, "rb") as f:
        return b"__asan_init" in f.read()


# How soon an interrupted run must have said so. The sanitizer build unwinds more slowly.
INTERRUPT_LIMIT = 1.5 if is_sanitizer_build() else 0.5


def interrupt(proc, sig=signal.SIGINT, timeout=10):
    """Sends sig to the running proc (its stdout and stderr are pipes) and collects its output
    until it exits. Returns its stdout, stderr, exit code and the seconds from the signal to its
    answer, the stderr line "error: interrupted" (else to its exit). The answer is timed, not the
    exit: the sanitizer build's leak check at exit takes a further while on a loaded machine."""
    sent = time.monotonic()
    proc.send_signal(sig)
    out, err = bytearray(), bytearray()
    open_streams = {proc.stdout.fileno(): out, proc.stderr.fileno(): err}
    answered = None
    try:
        while open_streams:
            left = sent + timeout - time.monotonic()
            if left <= 0:
                raise AssertionError("the run did not end within %ss of the signal" % timeout)
            ready, _, _ = select.select(list(open_streams), [], [], left)
            for fd in ready:
                chunk = os.read(fd, 65536)
                if not chunk:
                    del open_streams[fd]
                    continue
                open_streams[fd] += chunk
                if answered is None and b"error: interrupted\n" in err:
                    answered = time.monotonic()
        proc.wait(timeout=max(0.1, sent + timeout - time.monotonic()))
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    if answered is None:
        answered = time.monotonic()
    proc.stdout.close()
    proc.stderr.close()
    return bytes(out), bytes(err), proc.returncode, answered - sent


def interrupt_when_ready(args, env, wait_ready, sig=signal.SIGINT):
    """Runs args, sends sig once wait_ready(process) has returned (it fails the test if the run
    never gets that far), and returns what interrupt() does."""
    p = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, env=env)
    try:
        wait_ready(p)
        time.sleep(0.05)
        return interrupt(p, sig)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()


def vyr_env(fake=None, home=None, extra=None):
    """The environment of a run: a private home, UTC, the fake's endpoint and a test token.

    Entries of extra replace these; an entry whose value is None is removed."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8", "TZ": "UTC"}
    if home:
        env["HOME"] = home
        env["XDG_CONFIG_HOME"] = os.path.join(home, ".config")
    if fake is not None:
        env["VYR_ENDPOINT"] = fake.endpoint
        env["VYR_TOKEN"] = TEST_TOKEN
        if fake.ca_file:
            env["SSL_CERT_FILE"] = fake.ca_file
    for k, v in (extra or {}).items():
        if v is None:
            env.pop(k, None)
        else:
            env[k] = v
    return env


def run_vyr(args, fake=None, env=None, stdin=None, timeout=60, binary=None, home=None):
    """Runs the vyr binary; returns Result(stdout, stderr, code) with texts decoded as UTF-8.

    Without home, a fresh temporary home directory is used and removed afterwards."""
    binary = binary or os.environ.get("VYR_BIN")
    if not binary:
        raise RuntimeError("no vyr binary: pass binary= or set VYR_BIN")
    with tempfile.TemporaryDirectory(prefix="vyr-home-") as tmp:
        run_env = vyr_env(fake, home or tmp, env)
        data = stdin.encode() if isinstance(stdin, str) else stdin
        p = subprocess.run([binary] + list(args), input=data, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, env=run_env, timeout=timeout,
                           stdin=None if data is not None else subprocess.DEVNULL)
    return Result(p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace"),
                  p.returncode)


def query_of(entry):
    """The query of a logged request as a list of (key, value) pairs, in order."""
    return urllib.parse.parse_qsl(entry["query"], keep_blank_values=True)
