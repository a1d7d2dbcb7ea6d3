"""Faults of the API and of the machine, over one representative command of every group: error
replies, broken and hostile bodies, connections that break or never answer, rate limits,
redirects, a full disk and a read-only configuration. Each run ends with its exact message and
exit code, prints nothing that looks like a result, and loses nothing."""

import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

import vyrtest
from fakeapi import tls
from fakeapi.harness import (INTERRUPT_LIMIT, interrupt_when_ready, is_sanitizer_build, vyr_env,
                             wait_for_requests)
from vyrtest import FakeAPITestCase, long_time, rfc3339


class Cmd:
    """A command line and the request of it that meets the fault: its method and path, the
    member of the reply that holds the result (with its JSON kind), the label that names the
    operation in errors, and the status of its success."""

    def __init__(self, group, args, method, path, member, kind, label, status):
        self.group, self.args, self.method, self.path = group, args, method, path
        self.member, self.kind, self.label, self.status = member, kind, label, status


# Every command that resolves a name first finds it through these records, and the commands,
# one or two of each kind: the rows of tests/kinds.json, which the in-process faults read too.
SEED = {k["collection"]: k["fault_records"] for k in vyrtest.kinds() if "fault_records" in k}

COMMANDS = [Cmd(**c) for k in vyrtest.kinds() for c in k.get("faults", ())]


def a(kind):
    return "an " + kind if kind[0] in "aeiou" else "a " + kind


class FaultTestCase(FakeAPITestCase):
    poll_interval = "10ms"

    def run_table(self, rows, commands=COMMANDS):
        """rows: (name, the scripted reply for a command (None: the row does not apply to it),
        its expected stderr, the exit code, how often the request is sent). The commands of a
        row run at once, each meeting the fault at its own request."""
        for name, make_rule, want_err, want_code, attempts in rows:
            with self.subTest(name):
                self.fake.reset()
                self.seed(**SEED)
                before = self.fake.state()
                cmds = [c for c in commands if make_rule(c) is not None]
                for c in cmds:
                    rule = dict(make_rule(c), method=c.method, path=c.path)
                    rule.setdefault("times", -1)
                    self.fake.script(rule)
                with ThreadPoolExecutor(max_workers=len(cmds)) as pool:
                    results = list(pool.map(lambda c: self.vyr(*c.args), cmds))
                log = self.fake.requests()
                for c, r in zip(cmds, results):
                    with self.subTest(c.group):
                        self.assertRun(r, err=want_err(c), code=want_code)
                        hits = [q for q in log if (q["method"], q["path"]) == (c.method, c.path)]
                        self.assertEqual(len(hits), attempts)
                # Nothing of the faulted changes reached the records.
                self.assertEqual(self.fake.state(), before)


def same(text):
    return lambda c: text


class ErrorReplyTest(FaultTestCase):
    """Error statuses: the API's own message when its body says one; never retried. The other
    error replies and the quiet retries run in process over the same commands
    (tests/unit/cli/fault_replies_test.cc); here the real binary meets one of each."""

    def test_server_errors(self):
        self.run_table([
            ("500 with an error body",
             lambda c: {"status": 500, "code": "server_error", "message": "internal failure"},
             same("error: internal failure (server_error)\n"), 1, 1),
        ])

    def test_rate_limited_four_times(self):
        notice = "rate limit reached, retrying in 1s\n"
        self.run_table([
            ("four 429s in a row",
             lambda c: {"status": 429, "headers": {"Retry-After": "1"}, "message": "slow down"},
             same(notice * 3 + "error: slow down (rate_limit_exceeded)\n"), 1, 4),
        ])


class BrokenBodyTest(FaultTestCase):
    """A reply of the success status whose body cannot be the result. The other bodies run in
    process over the same commands (tests/unit/cli/fault_replies_test.cc), and the sender's
    tests hold the body's cap to the byte; here the real binary meets a member of the wrong
    kind, and one command a body past the cap."""

    def test_bodies(self):
        self.run_table([
            ("a member of the wrong kind",
             lambda c: c.member and {"status": c.status, "body": {c.member: "x"}},
             lambda c: "error: json: cannot decode %s: expected %s, got string\n" % (
                 c.member, a(c.kind)), 1, 1),
            ("a body past 64 MiB",
             lambda c: {"status": c.status, "size": (64 << 20) + 1} if c.group == "catalog"
             else None,
             same("error: the API's reply is too large (more than 64 MiB)\n"), 1, 1),
        ])


class NestingTest(FakeAPITestCase):
    """Nesting up to the reader's limit is printed whole; one level more is refused."""

    def test_limit(self):
        for depth in (1000, 1001):
            with self.subTest(depth=depth):
                # The reply and its spec are two levels, then objects {"a": ...} around a 1.
                k = depth - 2
                raw = ('{"resources": [], "spec": {"resources": [], "x": ' + '{"a": ' * k + "1"
                       + "}" * k + "}}")
                self.fake.script({"path": "/v1/stacks/topology", "raw": raw,
                                  "content_type": "application/json"})
                r = self.vyr("stack", "topology", "--location", "lok1")
                if depth == 1001:
                    self.assertRun(r, err="error: json: exceeded max depth\n", code=1)
                    continue
                want = '{\n  "resources": [],\n  "x": '
                for i in range(k):
                    want += "{\n" + "  " * (i + 2) + '"a": '
                want += "1"
                for i in reversed(range(k)):
                    want += "\n" + "  " * (i + 1) + "}"
                self.assertRun(r, out=want + "\n}\n")


class NumberFormTest(FakeAPITestCase):
    """A 32-bit member whose value has more digits than its shortest form: YAML carries the
    number that the JSON text carries, in YAML's own form."""

    def test_whole_floats(self):
        self.seed(images=[{"id": 11, "name": "snap", "type": "snapshot",
                           "image_size": 4294967297}],
                  server_types=[{"id": 3, "name": "big", "memory": 123456789}])
        rows = [
            (["image", "describe", "11"], "image_size", "4294967300", "4.2949673e+09"),
            (["server-type", "describe", "big"], "memory", "123456790", "1.2345679e+08"),
        ]
        for args, member, json_text, yaml_text in rows:
            with self.subTest(member):
                r = self.vyr(*args, "-o", "json")
                self.assertEqual((r.stderr, r.code), ("", 0))
                self.assertIn('\n  "%s": %s,\n' % (member, json_text), r.stdout)
                r = self.vyr(*args, "-o", "yaml")
                self.assertEqual((r.stderr, r.code), ("", 0))
                self.assertIn("\n%s: %s\n" % (member, yaml_text), r.stdout)


class PrivateKeyTest(FakeAPITestCase):
    """The private half of a key given where its public half belongs: refused before anything
    is sent, from a file, from stdin and from the flag, without a word of the key."""

    SECRET = "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZWQy"
    KEYS = {
        "OpenSSH": "-----BEGIN OPENSSH PRIVATE KEY-----\n%s\n-----END OPENSSH PRIVATE KEY-----\n",
        "RSA, CRLF": "-----BEGIN RSA PRIVATE KEY-----\r\n%s\r\n-----END RSA PRIVATE KEY-----\r\n",
        "PKCS#8 after a blank line": "\n-----BEGIN PRIVATE KEY-----\n%s\n-----END PRIVATE KEY-----",
        "encrypted PKCS#8": "-----BEGIN ENCRYPTED PRIVATE KEY-----\n%s\n",
        "EC with parameters first": "-----BEGIN EC PARAMETERS-----\nBggqhkjOPQMBBw==\n"
                                    "-----END EC PARAMETERS-----\n-----BEGIN EC PRIVATE KEY-----\n"
                                    "%s\n-----END EC PRIVATE KEY-----\n",
        "SSH2": "---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----\n%s\n---- END SSH2 ENCRYPTED PRIVATE "
                "KEY ----\n",
        "PuTTY": "PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\nComment: me\n"
                 "Public-Lines: 1\nAAAAC3NzaC1lZDI1NTE5AAAAIGk5\nPrivate-Lines: 1\n%s\n"
                 "Private-MAC: 00ff\n",
    }
    TAIL = " holds a private key; give the public key (the .pub file)\n"

    def test_refused(self):
        home = tempfile.mkdtemp(prefix="vyr-key-")
        self.addCleanup(shutil.rmtree, home, True)
        for kind, template in self.KEYS.items():
            text = template % self.SECRET
            path = os.path.join(home, "id_key")
            with open(path, "w", newline="") as f:
                f.write(text)
            ways = [
                (["--public-key-from-file", path], None, 'error: the file "%s"' % path),
                (["--public-key-from-file", "-"], text, "error: standard input"),
                (["--public-key", text], None, "error: --public-key"),
            ]
            for flags, stdin, head in ways:
                with self.subTest(kind=kind, flags=flags[0] + " " + ("-" if stdin else "")):
                    self.fake.clear_log()
                    r = self.vyr("ssh-key", "create", "--name", "k", *flags, stdin=stdin)
                    self.assertRun(r, err=head + self.TAIL, code=2)
                    self.assertEqual(self.sent(), [])
        self.assertEqual(self.fake.state().get("ssh_keys", []), [])

    def test_public_keys_still_sent(self):
        # Public keys that merely mention a private one, or carry their own BEGIN line.
        keys = ["ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGk5 PRIVATE KEY of the laptop",
                "---- BEGIN SSH2 PUBLIC KEY ----\nAAAAC3NzaC1lZDI1NTE5AAAAIGk5\n"
                "---- END SSH2 PUBLIC KEY ----"]
        for key in keys:
            with self.subTest(key=key):
                self.fake.clear_log()
                self.vyr("ssh-key", "create", "--name", "k", "--public-key", key)
                self.assertEqual([(m, p) for m, p, _, _ in self.sent()],
                                 [("POST", "/v1/ssh_keys")])


class DocumentFaultTest(FakeAPITestCase):
    """Stack documents that cannot be sent as they are: refused before any request, with the
    place of the fault, exit 2."""

    def test_refused(self):
        base = ["stack", "create", "--name", "s", "--location", "lok1", "--file", "-"]
        rows = [
            ("keys in Latin-1", b'{"resources": [], "a\xff": 1, "a\xfe": 2}',
             "line 1, column 21: invalid UTF-8"),
            ("a Latin-1 text", b"resources:\n- {key: web, description: caf\xe9}\n",
             "line 2, column 30: invalid UTF-8"),
            ("a lone surrogate in UTF-16",
             b"\xff\xfe" + "resources: [x".encode("utf-16-le") + b"\x00\xd8]\x00",
             "line 1, column 14: invalid UTF-16"),
            # Refused before the parser queues them all, which took gigabytes and minutes.
            ("15 MiB of brackets", b"[" * (15 << 20), "nested deeper than 256 levels"),
            ("4 Mi compact entries", b"- " * (4 << 20), "nested deeper than 256 levels"),
        ]
        for name, doc, detail in rows:
            with self.subTest(name):
                self.fake.clear_log()
                r = self.vyr(*base, stdin=doc)
                self.assertRun(r, err="error: invalid stack document: %s\n" % detail, code=2)
                self.assertEqual(self.sent(), [])


class EndpointPasswordTest(FakeAPITestCase):
    """An endpoint with a user and password in it: wherever vyr names the endpoint, its user
    information is masked as the trace masks it, and the password shows nowhere."""

    PASSWORD = "hunter2pw"

    def test_listed_masked(self):
        home = tempfile.mkdtemp(prefix="vyr-home-")
        self.addCleanup(shutil.rmtree, home, True)
        cfg = os.path.join(home, "config.toml")
        host = "127.0.0.1:%d" % self.fake.server.port
        with open(cfg, "w") as f:
            f.write('active_context = "p"\n\n[[contexts]]\n  name = "p"\n  token = "t1"\n'
                    '  endpoint = "http://user:%s@%s/v1"\n\n[[contexts]]\n  name = "u"\n'
                    '  token = "t2"\n  endpoint = "https://tok%s@api.test/v1"\n'
                    % (self.PASSWORD, host, self.PASSWORD))
        masked = "http://***@%s/v1" % host
        cases = [
            ([], "ACTIVE   NAME   ENDPOINT\n*        p      %s\n         u      "
                 "https://***@api.test/v1\n" % masked),
            (["-o", "columns=endpoint"], "ENDPOINT\n%s\nhttps://***@api.test/v1\n" % masked),
            (["-o", "json"], '[\n  {\n    "name": "p",\n    "active": true,\n    "endpoint": '
                             '"%s",\n    "token": "****"\n  },\n  {\n    "name": "u",\n    '
                             '"active": false,\n    "endpoint": "https://***@api.test/v1",\n    '
                             '"token": "****"\n  }\n]\n' % masked),
            (["-o", "yaml"], "- active: true\n  endpoint: %s\n  name: p\n  token: '****'\n"
                             "- active: false\n  endpoint: https://***@api.test/v1\n  name: u\n"
                             "  token: '****'\n" % masked),
        ]
        for flags, out in cases:
            with self.subTest(flags=flags):
                r = self.vyr("--config", cfg, "context", "list", *flags)
                self.assertRun(r, out=out)
        # The file itself keeps the endpoint whole, and the context still reaches the API.
        with open(cfg) as f:
            self.assertIn("http://user:%s@%s/v1" % (self.PASSWORD, host), f.read())
        r = self.vyr("--config", cfg, "--debug", "ssh-key", "list",
                     env={"VYR_ENDPOINT": None, "VYR_TOKEN": None})
        self.assertEqual(r.code, 0, r.stderr)
        self.assertIn("--> GET %s/ssh_keys" % masked, r.stderr)
        self.assertNotIn(self.PASSWORD, r.stdout + r.stderr)

    def test_errors_masked(self):
        cases = [
            ("http://user:%s@[::1:/v1" % self.PASSWORD,
             "error: parse \"http://***@[::1:/v1/\": missing ']' in host\n", 1),
            ("http://user:%s@api.test:8x/v1" % self.PASSWORD,
             "error: parse \"http://***@api.test:8x/v1/\": invalid port \":8x\" after host\n", 1),
            ("http://user:%s%%zz@api.test/v1" % self.PASSWORD,
             "error: parse \"http://***@api.test/v1/\": invalid URL escape in user information\n",
             1),
            ("http://user:%s@" % self.PASSWORD,
             "error: invalid endpoint \"http://***@\": expected an http:// or https:// URL with a "
             "host\n", 2),
            ("ftp://user:%s@api.test/v1" % self.PASSWORD,
             "error: invalid endpoint \"ftp://***@api.test/v1\": expected an http:// or https:// "
             "URL with a host\n", 2),
        ]
        for endpoint, err, code in cases:
            for how in ("flag", "environment"):
                with self.subTest(endpoint=endpoint, how=how):
                    if how == "flag":
                        r = self.vyr("--endpoint", endpoint, "ssh-key", "list")
                    else:
                        r = self.vyr("ssh-key", "list", env={"VYR_ENDPOINT": endpoint})
                    self.assertRun(r, err=err, code=code)
        self.assertEqual(self.sent(), [])


class ProxyPasswordTest(FakeAPITestCase):
    """A proxy that libcurl cannot use is named in its message whole: its password is masked
    there, and shows nowhere else. (Loopback never goes through a proxy: the endpoint is
    another host, and the proxy fails before anything is sent.)"""

    def test_masked(self):
        env = {"VYR_ENDPOINT": "https://api.example.test/v1",
               "HTTPS_PROXY": "http://me:s3cretPW@[::1"}
        self.assertRun(self.vyr("server", "list", env=env),
                       err="error: cannot reach the API at https://api.example.test: "
                           "Unsupported proxy syntax in 'http://***@[::1'\n", code=1)
        env["HTTPS_PROXY"] = "foo://me:s3cretPW@proxy.example.test:8080"
        r = self.vyr("--debug", "server", "list", env=env)
        self.assertEqual(r.code, 1)
        self.assertIn("Unsupported proxy scheme for 'foo://***@proxy.example.test:8080'\n",
                      r.stderr)
        self.assertNotIn("s3cretPW", r.stdout + r.stderr)


class ReplySizeTest(FakeAPITestCase):
    """A reply up to the reading limits is read whole; one object or value more is refused
    before it is decoded, also where the list goes straight to JSON."""

    def test_limits(self):
        # The reply's own object, then empty items: {"ssh_keys": [{}, ...]}.
        rows = [
            ("objects", lambda n: '{"ssh_keys": [' + ",".join(["{}"] * (n - 1)) + "]}",
             100000, "objects"),
            # The reply, its member and the elements of a member no record reads.
            ("values", lambda n: '{"ssh_keys": [], "x": [' + ",".join(["0"] * (n - 3)) + "]}",
             1000000, "values"),
        ]
        for name, body, limit, word in rows:
            for args in (["ssh-key", "list", "-o", "noheader", "-o", "columns=id"],
                         ["ssh-key", "list", "-o", "json"]):
                with self.subTest(name, args=args[2:]):
                    self.fake.script({"path": "/v1/ssh_keys", "raw": body(limit),
                                      "content_type": "application/json"})
                    r = self.vyr(*args)
                    self.assertEqual((r.stderr, r.code), ("", 0))
                    self.fake.script({"path": "/v1/ssh_keys", "raw": body(limit + 1),
                                      "content_type": "application/json"})
                    self.assertRun(self.vyr(*args), err="error: the API's reply is too large "
                                   "(more than %d %s)\n" % (limit, word), code=1)


class EndlessListTest(FakeAPITestCase):
    """A paged list whose every page names a larger next page: the list stops at its bound
    with an error. The other lists, their JSON form and the name lookups that page through
    them are held to the same bound in tests/unit/cli/list_bounds_test.cc, over a page source
    in the test process: here the binary runs one list to its bound."""

    def test_pages(self):
        self.fake.script({"method": "GET", "path": "/v1/servers", "endless": True,
                          "body": {"servers": [{"id": 1, "name": "other"}]}, "times": -1})
        self.assertRun(self.vyr("server", "list"),
                       err="error: the API's list is too long (more than 2000 pages)\n", code=1)
        log = self.fake.requests()
        self.assertEqual([q["path"] for q in log], ["/v1/servers"] * 2000)

    def test_items(self):
        # Two pages of 50001 items each: the list holds more than the bound once the second
        # is in.
        page = {"servers": [{}] * 50001}
        for args in (["server", "list", "-o", "noheader", "-o", "columns=id"],
                     ["server", "list", "-o", "json"]):
            with self.subTest(args=args):
                self.fake.reset()
                self.fake.script({"method": "GET", "path": "/v1/servers", "endless": True,
                                  "body": page, "times": -1})
                self.assertRun(self.vyr(*args), err="error: the API's list is too long (more "
                               "than 100000 items)\n", code=1)
                self.assertEqual(len(self.fake.requests()), 2)


class ListTextTest(FakeAPITestCase):
    """A list far below its item and page bounds whose pages of large items together hold more
    text than a list may: it stops at that bound with an error."""

    # Under the sanitizers moving 256 MiB through the program takes minutes; the bound is held
    # there by the paging unit tests over a page source.
    @unittest.skipIf(is_sanitizer_build(), "the sanitizer build moves 256 MiB too slowly")
    def test_pages_of_large_items(self):
        # Pages of one server each, a little under 2 MiB: the list holds more than the bound on
        # its text once the 129th is in.
        args_list = (["server", "list", "-o", "noheader", "-o", "columns=id"],
                     ["server", "list", "-o", "json"])
        self.fake.script({"method": "GET", "path": "/v1/servers", "endless": True,
                          "fill": (2 << 20) - 4096,
                          "body": {"servers": [{"id": 1, "name": "big"}]}, "times": -1})
        with ThreadPoolExecutor(max_workers=len(args_list)) as pool:
            results = list(pool.map(lambda args: self.vyr(*args), args_list))
        for args, r in zip(args_list, results):
            with self.subTest(args=args):
                self.assertRun(r, err="error: the API's list is too long (more than 256 MiB)\n",
                               code=1)
        self.assertEqual(len(self.fake.requests()), 2 * 129)


class HostileTextTest(FaultTestCase):
    """Names, labels, action commands and messages from the API that hold terminal controls,
    bidirectional overrides or bytes that are not UTF-8: tables, describe layouts, progress and
    error lines show them in their visible form, without a control reaching the terminal;
    JSON keeps the values as they are."""

    EVIL = "a\x1b]0;owned\x07b\rc\x00d\x08e\x7ff\u009bg\u202eh\ni"
    SHOWN = "a\\x1b]0;owned\\x07b\\x0dc\\x00d\\x08e\\x7ff\\u009bg\\u202eh\\x0ai"
    # In an error line the line feed stays: the lines of vyr's own messages need it. A table
    # cell and a describe value keep it too, and a tab there is a blank or a cell's end.
    SHOWN_WITH_LF = SHOWN.replace("\\x0a", "\n")

    def test_tables_and_describe(self):
        self.seed(ssh_keys=[{"id": 7, "name": self.EVIL, "fingerprint": "ff\x1b[2J\u2066ff",
                             "public_key": "ssh-ed25519 AAAA \x1b[8mme", "created":
                             rfc3339(self.t.ago(hours=3)),
                             "labels": {"k\u202e": "v\r\tw"}}])
        cases = [
            (["ssh-key", "list", "-o", "columns=name"], "NAME\n%s\n" % self.SHOWN_WITH_LF),
            # The line feed ends the output line; the rest of the row aligns by itself.
            (["ssh-key", "list", "-o", "columns=name,id"],
             "NAME   ID\n%s   7\n" % self.SHOWN_WITH_LF),
            # The widths count the visible form.
            (["ssh-key", "list", "-o", "columns=fingerprint,labels", "-o", "noheader"],
             "ff\\x1b[2J\\u2066ff   k\\u202e=v\\x0d w\n"),
            (["ssh-key", "describe", "7"],
             "ID:   7\n"
             "Name: %s\n"
             "Created:     %s\n"
             "Fingerprint: ff\\x1b[2J\\u2066ff\n"
             "Public Key:  ssh-ed25519 AAAA \\x1b[8mme\n"
             "Labels:\n"
             "  k\\u202e: v\\x0d w\n"
             % (self.SHOWN_WITH_LF, long_time(self.t.ago(hours=3), "3h"))),
        ]
        for args, out in cases:
            with self.subTest(args=args):
                self.assertRun(self.vyr(*args), out=out)
        [key] = json.loads(self.vyr("ssh-key", "list", "-o", "json").stdout)
        self.assertEqual((key["name"], key["labels"]), (self.EVIL, {"k\u202e": "v\r\tw"}))
        self.assertIn('"name": "a\\u001b]0;owned\\u0007b\\rc\\u0000d\\be\x7ff\u009bg\u202eh\\ni"',
                      self.vyr("ssh-key", "describe", "7", "-o", "json").stdout)

    def test_error_lines(self):
        cases = [
            ({"status": 422, "code": "in\x1bput", "message": self.EVIL},
             "error: %s (in\\x1bput)\n" % self.SHOWN_WITH_LF),
            ({"status": 503, "content_type": "text/plain",
              "raw": list(b"down \xff\xfe\x1b[31m for \xe2\x80\xaemaintenance\r\n")},
             "error: down \ufffd\ufffd\\x1b[31m for \\u202emaintenance (http_503)\n"),
        ]
        for rule, err in cases:
            with self.subTest(rule=rule):
                self.fake.script(dict(rule, method="GET", path="/v1/ssh_keys"))
                self.assertRun(self.vyr("ssh-key", "list"), err=err, code=1)

    def test_progress_lines(self):
        self.seed(servers=[{"id": 5, "name": "web"}])
        action = {"id": 99, "command": self.EVIL, "status": "running", "progress": 0,
                  "resources": [{"id": 5, "type": "server\u202e"}],
                  "started": "2024-05-01T12:00:00Z"}
        waiting = "Waiting for %s (server\\u202e: 5) ... " % self.SHOWN
        failed = dict(action, status="error", error={"code": "lo\x07cked", "message": self.EVIL})
        cases = [
            ([], dict(action, status="success", progress=100),
             ("Server 5 started\n", waiting + "0%\n" + waiting + "done\n", 0)),
            ([], failed, ("", waiting + "0%\n" + waiting + "failed\nerror: %s (lo\\x07cked)\n"
                          % self.SHOWN_WITH_LF, 1)),
            (["--no-wait"], None,
             ("", "Action 99 (%s) started (server\\u202e: 5)\n" % self.SHOWN, 0)),
        ]
        for flags, polled, (out, err, code) in cases:
            with self.subTest(flags=flags, polled=polled and polled["status"]):
                self.fake.script({"method": "POST", "path": "/v1/servers/5/actions/poweron",
                                  "status": 201, "body": {"action": action}})
                if polled:
                    self.fake.script({"method": "GET", "path": "/v1/actions/99",
                                      "body": {"action": polled}})
                self.assertRun(self.vyr("server", "poweron", "5", *flags), out=out, err=err,
                               code=code)


class LaterRequestTest(FaultTestCase):
    """A fault at a later request of a run: the second page of a list, or a poll of the action
    that a change started. No part of a list is printed as if it were the list."""

    def test_second_page_and_poll(self):
        reach = "error: cannot reach the API at http://127.0.0.1:%d: " % self.fake.server.port
        faults = [
            ({"status": 503, "code": "maintenance", "message": "down for maintenance"},
             "error: down for maintenance (maintenance)\n"),
            ({"status": 502, "raw": ""}, "error: Bad Gateway (http_502)\n"),
            ({"content_type": "application/json", "raw": '{"x": [1, 2'},
             "error: json: parse error at line 1, column 12: syntax error while parsing array - "
             "unexpected end of input; expected ']'\n"),
            # libcurl tries a read once more on a new connection: that one fails too.
            ({"close": True, "times": -1}, reach + "Empty reply from server\n"),
        ]
        servers = [{"id": i, "name": "s%02d" % i} for i in range(1, 61)]
        for rule, err in faults:
            with self.subTest(rule=rule):
                self.seed(servers=servers)
                self.fake.script(dict(rule, method="GET", path="/v1/servers", skip=1))
                for args in (["server", "list"], ["server", "list", "-o", "json"]):
                    self.assertRun(self.vyr(*args), err=err, code=1)
                    self.fake.script(dict(rule, method="GET", path="/v1/servers", skip=1))

                self.fake.reset()
                self.fake.script(dict(rule, method="GET", path="/v1/actions/*"))
                r = self.vyr("volume", "create", "--name", "v", "--size", "10",
                             "--location", "lok1")
                [vol] = self.fake.state()["volumes"]  # the API made it: it stays
                self.assertRun(r, err="Waiting for create_volume (volume: %d) ... 0%%\n%s" % (
                    vol["id"], err), code=1)
        # A poll answered without the action in a form that counts.
        self.fake.reset()
        self.fake.script({"method": "GET", "path": "/v1/actions/*", "content_type": "text/plain",
                          "raw": "{}"})
        r = self.vyr("volume", "create", "--name", "v", "--size", "10", "--location", "lok1")
        [vol] = self.fake.state()["volumes"]
        self.assertRun(r, err="Waiting for create_volume (volume: %d) ... 0%%\nerror: unexpected "
                       "API response for GET /actions/{id} (HTTP 200)\n" % vol["id"], code=1)


class BrokenConnectionTest(FaultTestCase):
    """A connection that ends before the reply is whole. The cuts in the middle of a body run
    in process over the same commands (tests/unit/cli/fault_replies_test.cc)."""

    def test_connections(self):
        reach = "error: cannot reach the API at http://127.0.0.1:%d: " % self.fake.server.port
        self.run_table([
            ("closed before the reply", lambda c: {"close": True},
             same(reach + "Empty reply from server\n"), 1, 1),
        ])


class RedirectTest(FaultTestCase):
    """A redirect to another scheme leaves the endpoint and is never followed, and a change
    is never sent on. The file and gopher schemes run in process over the same commands
    (tests/unit/cli/fault_replies_test.cc)."""

    def test_other_schemes(self):
        def want(c):
            if c.method == "GET":
                return "error: redirect to ftp://127.0.0.1/v1/servers leaves the endpoint\n"
            return "error: unexpected API response for %s %s (HTTP 302)\n" % (c.method, c.path)

        self.run_table([
            ("to ftp", lambda c: {"status": 302, "raw": "",
                                  "headers": {"Location": "ftp://127.0.0.1/v1/servers"}}, want,
             1, 1),
        ])


class DowngradeTest(FakeAPITestCase):
    """An API on https that redirects to plain http: nothing travels in the clear, the token
    least of all, and a change is not sent on at all."""

    https = True

    def test_redirect_to_http(self):
        plain = vyrtest.shared_fake(self.__module__, https=False)
        plain.reset()
        cases = [
            (["ssh-key", "list"], "GET", "/v1/ssh_keys", 302,
             "error: redirect to %s/ssh_keys leaves the endpoint\n" % plain.endpoint, []),
            (["ssh-key", "create", "--name", "k", "--public-key", "ssh-ed25519 AAAA"], "POST",
             "/v1/ssh_keys", 307, "error: unexpected API response for POST /v1/ssh_keys "
             "(HTTP 307)\n", []),
        ]
        for args, method, path, status, err, followed in cases:
            with self.subTest(method):
                plain.clear_log()
                self.fake.reset()
                self.fake.script({"method": method, "path": path, "status": status, "raw": "",
                                  "headers": {"Location": plain.endpoint + "/ssh_keys"}})
                self.assertRun(self.vyr(*args), err=err, code=1)
                got = plain.requests()
                self.assertEqual([q["path"] for q in got], followed)
                for q in got:
                    self.assertNotIn("authorization", [k.lower() for k, _ in q["headers"]])
                self.assertEqual(self.fake.state().get("ssh_keys", []), [])
                self.assertEqual(plain.state().get("ssh_keys", []), [])


class HangingServerTest(FaultTestCase):
    """A server that takes the request and never answers, or asks for a long wait: Ctrl-C
    ends the run within half a second. Every command of the table meets both in process
    (tests/unit/cli/fault_replies_test.cc); here the real binary gets the signal in a few."""

    def interrupt(self, c, rule):
        self.fake.reset()
        self.seed(**SEED)
        self.fake.script(dict(rule, method=c.method, path=c.path))
        # The request has arrived (and, after a 429, the wait has begun).
        out, err, code, took = interrupt_when_ready(
            [vyrtest.VYR, "--poll-interval", "10ms"] + c.args, vyr_env(self.fake, self.home),
            lambda p: wait_for_requests(self.fake, c.method, c.path, 1, p))
        return out.decode(), err.decode(), code, took

    def setUp(self):
        super().setUp()
        self.home = tempfile.mkdtemp(prefix="vyr-e2e-")
        self.addCleanup(shutil.rmtree, self.home, True)

    def test_interrupt_a_silent_listener(self):
        # Takes connections and never reads or writes a byte: no HTTP reply, no TLS handshake.
        sock = socket.socket()
        sock.bind(("127.0.0.1", 0))
        sock.listen(16)
        self.addCleanup(sock.close)
        held = []
        accepted = threading.Semaphore(0)

        def accept():
            while True:
                try:
                    held.append(sock.accept()[0])
                except OSError:
                    return
                accepted.release()

        def connected(p):
            self.assertTrue(accepted.acquire(timeout=30), "the run never connected")
            # Signalled once its first bytes (the request, or the TLS hello) are waiting.
            ready, _, _ = select.select([held[-1]], [], [], 30)
            self.assertTrue(ready, "the run never sent a byte")

        threading.Thread(target=accept, daemon=True).start()
        self.addCleanup(lambda: [c.close() for c in held])
        # After its hello the run loads its trust store, which does not poll: the system's
        # takes a second or more in the sanitizer build on a loaded machine. One CA takes none.
        ca_file = tls.make_ca(os.path.join(self.home, "pki"))
        for scheme in ("http", "https"):
            with self.subTest(scheme):
                endpoint = "%s://127.0.0.1:%d/v1" % (scheme, sock.getsockname()[1])
                env = vyr_env(self.fake, self.home, {"VYR_ENDPOINT": endpoint,
                                                     "SSL_CERT_FILE": ca_file})
                out, err, code, took = interrupt_when_ready(
                    [vyrtest.VYR, "ssh-key", "list"], env, connected)
                self.assertEqual((out, err, code), (b"", b"error: interrupted\n", 1))
                self.assertLess(took, INTERRUPT_LIMIT)

    def test_interrupt(self):
        rows = [
            ("never answers", {"hang": 10}, ""),
            ("asks for a long wait", {"status": 429, "headers": {"Retry-After": "30"}},
             "rate limit reached, retrying in 30s\n"),
        ]
        # A change, a lookup by name and a deletion without reply body.
        signalled = [c for c in COMMANDS if c.group in ("server", "network", "SSH key deletion")]
        self.assertEqual(len(signalled), 3)
        for name, rule, notice in rows:
            for c in signalled:
                with self.subTest(name, group=c.group):
                    out, err, code, took = self.interrupt(c, rule)
                    self.assertEqual((out, err, code), ("", notice + "error: interrupted\n", 1))
                    self.assertLess(took, INTERRUPT_LIMIT)


def mount_tmpfs(test, size="1m"):
    """A small tmpfs of its own for one test, unmounted afterwards; the test is skipped, with
    the reason, where mounting is not allowed (it needs root)."""
    where = tempfile.mkdtemp(prefix="vyr-e2e-mnt-")
    test.addCleanup(os.rmdir, where)
    p = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s,mode=0755" % size, "tmpfs", where],
                       capture_output=True, text=True)
    if p.returncode != 0:
        test.skipTest("cannot mount a tmpfs here (needs root): " + p.stderr.strip())
    test.addCleanup(lambda: subprocess.run(["umount", "-l", where], check=True))
    return where


def remount_read_only(where):
    subprocess.run(["mount", "-o", "remount,ro", where], check=True)


def fill(where):
    """Takes every free block of the file system at where."""
    with open(os.path.join(where, "filler"), "wb", buffering=0) as f:
        chunk = b"\0" * 65536
        while True:
            try:
                f.write(chunk)
            except OSError:
                if len(chunk) == 1:
                    return
                chunk = chunk[:len(chunk) // 2]


def read(path):
    with open(path, "rb") as f:
        return f.read()


CONTEXT_CHANGES = [
    ["context", "create", "--token-from-env", "new"],
    ["context", "use", "other"],
    ["context", "delete", "old"],
]


class MachineFaultTestCase(FakeAPITestCase):
    def setUp(self):
        super().setUp()
        self.home = tempfile.mkdtemp(prefix="vyr-e2e-")
        self.addCleanup(shutil.rmtree, self.home, True)

    def vyr_at_home(self, *args, env=None):
        """A run whose configuration stays in the test's home between runs."""
        return subprocess.run([vyrtest.VYR, *args], capture_output=True, text=True,
                              stdin=subprocess.DEVNULL, timeout=60,
                              env=vyr_env(self.fake, self.home, env))

    def config_on_tmpfs(self):
        """A small tmpfs holding a made configuration: (mount, its folder, its file, its text)."""
        mnt = mount_tmpfs(self)
        conf = os.path.join(mnt, "vyr")
        cfg = os.path.join(conf, "config.toml")
        self.make_config(cfg)
        return mnt, conf, cfg, read(cfg)

    # What make_config's two runs leave, by the fake's endpoint: the folder's mode and its
    # files (the configuration and its lock) by name, with their bytes and modes.
    _made = {}

    def make_config(self, cfg):
        """Two contexts, "old" (active, for the fake) and "other". vyr makes them once; later
        calls lay down the same files, and the folder as vyr made it, without two more runs
        (in the sanitizer build they cost a second or so each time)."""
        made = MachineFaultTestCase._made.get(self.fake.endpoint)
        if made is None:
            where = tempfile.mkdtemp(prefix="vyr-e2e-conf-")
            self.addCleanup(shutil.rmtree, where, True)
            first = os.path.join(where, "vyr", "config.toml")
            for name in ("other", "old"):
                r = self.vyr_at_home("--config", first, "context", "create", "--token-from-env",
                                     "--endpoint", self.fake.endpoint, name,
                                     env={"VYR_TOKEN": "vyr_" + name})
                self.assertEqual((r.stderr, r.returncode), ("", 0))
            folder = os.path.dirname(first)
            self.assertEqual(sorted(os.listdir(folder)), ["config.toml", "config.toml.lock"])
            made = MachineFaultTestCase._made[self.fake.endpoint] = (
                os.stat(folder).st_mode & 0o7777,
                {name: (read(os.path.join(folder, name)),
                        os.stat(os.path.join(folder, name)).st_mode & 0o7777)
                 for name in os.listdir(folder)})
        folder_mode, files = made
        folder = os.path.dirname(cfg)
        if not os.path.isdir(folder):
            os.makedirs(folder)
            os.chmod(folder, folder_mode)
        for name, (data, mode) in files.items():
            # config.toml.lock beside config.toml is vyr.toml.lock beside vyr.toml.
            path = cfg + name[len("config.toml"):]
            fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode)
            try:
                os.write(fd, data)
                os.fchmod(fd, mode)
            finally:
                os.close(fd)


class FullDiskTest(MachineFaultTestCase):
    """No space left: the change fails with the system's word for it, and every file is as it
    was, with no temporary file left behind."""

    def test_context_changes(self):
        mnt, conf, cfg, before = self.config_on_tmpfs()
        fill(mnt)
        for args in CONTEXT_CHANGES:
            with self.subTest(args[1]):
                r = self.vyr_at_home("--config", cfg, *args, env={"VYR_TOKEN": "vyr_new"})
                self.assertEqual((r.stdout, r.returncode), ("", 1))
                self.assertRegex(r.stderr, r"\Aerror: write %s/\.config-\d+\.toml: no space left "
                                 r"on device\n\Z" % re.escape(conf))
                self.assertEqual(read(cfg), before)
                self.assertEqual(sorted(os.listdir(conf)), ["config.toml", "config.toml.lock"])
        r = self.vyr_at_home("--config", cfg, "context", "list", "-o", "json")
        self.assertEqual([c["name"] for c in json.loads(r.stdout)], ["other", "old"])

    def test_stack_document_out(self):
        mnt = mount_tmpfs(self)
        self.seed(networks=[{"id": 6, "name": "net", "location": "lok1"}])
        old = os.path.join(mnt, "doc.yaml")
        with open(old, "w") as f:
            f.write("resources: []\n")
        fill(mnt)
        for name in ("doc.yaml", "new.json"):
            with self.subTest(name):
                path = os.path.join(mnt, name)
                r = self.vyr_at_home("stack", "topology", "--location", "lok1", "--out", path)
                self.assertEqual((r.stdout, r.stderr, r.returncode),
                                 ("", "error: write %s: no space left on device\n" % path, 1))
                self.assertEqual(sorted(os.listdir(mnt)), ["doc.yaml", "filler"])
                self.assertEqual(read(old), b"resources: []\n")

    def test_stack_document_out_written_in_place(self):
        # A user's own file in a directory that only root may change: it can only be written
        # where it is. On a full disk no part of the new document may stay in it.
        if os.geteuid() != 0:
            self.skipTest("needs root to run vyr as another user")
        mnt = mount_tmpfs(self, size="64k")
        self.seed(servers=[{"id": i, "name": "server-with-a-long-name-%04d" % i,
                            "location": "lok1"} for i in range(1, 400)])
        home = tempfile.mkdtemp(prefix="vyr-e2e-nobody-")
        self.addCleanup(shutil.rmtree, home, True)
        os.chmod(home, 0o777)
        path = os.path.join(mnt, "doc.yaml")
        with open(path, "w") as f:
            f.write("resources: []\n" + "#" * 20000 + "\n")
        os.chown(path, 65534, 65534)
        fill(mnt)
        p = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                            vyrtest.VYR, "stack", "topology", "--location", "lok1", "--out", path],
                           capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=60,
                           env=vyr_env(self.fake, home))
        self.assertEqual((p.stdout, p.stderr, p.returncode),
                         ("", "error: write %s: no space left on device\n" % path, 1))
        self.assertEqual(read(path), b"")
        self.assertEqual(sorted(os.listdir(mnt)), ["doc.yaml", "filler"])

    def test_out_to_a_full_device(self):
        r = self.vyr_at_home("stack", "topology", "--location", "lok1", "--out", "/dev/full")
        self.assertEqual((r.stdout, r.stderr, r.returncode),
                         ("", "error: write /dev/full: no space left on device\n", 1))


class ReadOnlyConfigTest(MachineFaultTestCase):
    """A configuration on a read-only file system: it is read as usual, and every change fails
    before anything is written."""

    def test_read_only(self):
        mnt, conf, cfg, before = self.config_on_tmpfs()
        remount_read_only(mnt)
        for args in CONTEXT_CHANGES:
            with self.subTest(args[1]):
                r = self.vyr_at_home("--config", cfg, *args, env={"VYR_TOKEN": "vyr_new"})
                self.assertEqual((r.stdout, r.stderr, r.returncode), (
                    "", "error: open %s.lock: read-only file system\n" % cfg, 1))
                self.assertEqual(read(cfg), before)
        # Reading it needs no write: the active context still serves.
        self.seed(ssh_keys=[{"id": 7, "name": "key", "public_key": "ssh-ed25519 AAAA"}])
        r = self.vyr_at_home("--config", cfg, "context", "active")
        self.assertEqual((r.stdout, r.stderr, r.returncode), ("old\n", "", 0))
        r = self.vyr_at_home("--config", cfg, "ssh-key", "list", "-o", "noheader", "-o", "columns=name",
                     env={"VYR_TOKEN": None, "VYR_ENDPOINT": None})
        self.assertEqual((r.stdout, r.stderr, r.returncode), ("key\n", "", 0))
        self.assertEqual(self.fake.requests()[0]["headers"].count(
            ["Authorization", "Bearer vyr_old"]), 1)


def run_with_closed(test, args, closed, env, timeout=60):
    """Runs vyr with the standard descriptors in closed (a shell's "<&-", ">&-", "2>&-") shut,
    the others captured; a run that hangs fails the test instead of holding it."""
    redirs = " ".join({0: "<&-", 1: ">&-", 2: "2>&-"}[fd] for fd in closed)
    try:
        p = subprocess.run(["sh", "-c", 'exec "$@" ' + redirs, "sh", vyrtest.VYR, *args],
                           capture_output=True, text=True, timeout=timeout, env=env)
    except subprocess.TimeoutExpired:
        test.fail("vyr %s with %s closed hangs" % (" ".join(args), closed))
    return p


class ClosedStreamTest(MachineFaultTestCase):
    """Standard streams closed by the caller behave as /dev/null: nothing waits on a stream
    that is not there, and Ctrl-C still ends the run."""

    def test_commands(self):
        # More output than a pipe holds: written into a pipe of its own, it would wait forever.
        self.seed(servers=[{"id": i, "name": "server-with-a-long-name-%04d" % i}
                           for i in range(1, 1501)])
        rows = [
            (["context", "create", "zz"], (0,), "error: no token on stdin\n", 2),
            (["stack", "create", "--name", "s", "--location", "lok1", "--file", "-"], (0,),
             "error: invalid stack document: expected an object with \"resources\"\n", 2),
            (["ssh-key", "create", "--name", "k", "--public-key-from-file", "-"], (0,),
             "error: pass --public-key or --public-key-from-file\n", 2),
            (["server", "list", "-o", "noheader"], (0, 1), "", 0),
            (["server", "list", "-o", "noheader"], (1,), "", 0),
            (["server", "list", "-o", "noheader"], (0, 1, 2), "", 0),
        ]
        # With /dev/null in their place: the run's own outcome, the same for every row of the
        # same command line (nothing here changes the records), so it is run once for them.
        outcomes = {}
        for args, closed, err, code in rows:
            with self.subTest(args=args, closed=closed):
                if tuple(args) not in outcomes:
                    outcomes[tuple(args)] = self.vyr_at_home(*args)
                null = outcomes[tuple(args)]
                self.assertEqual((null.stderr, null.returncode), (err, code))
                self.fake.clear_log()
                p = run_with_closed(self, args, closed, vyr_env(self.fake, self.home))
                self.assertEqual((p.stdout, p.stderr, p.returncode),
                                 ("" if 1 in closed else null.stdout,
                                  "" if 2 in closed else err, code))
                # Nothing read a closed stream as a document or a key and sent it.
                sent = {(q["method"], q["path"]) for q in self.fake.requests()}
                self.assertEqual(sent, {("GET", "/v1/servers")} if args[0] == "server" else set())

    def test_interrupt(self):
        # The run's own cancellation pipe is no standard stream: an interrupt still reaches it.
        self.fake.script({"method": "GET", "path": "/v1/servers", "hang": 10})
        _, err, code, took = interrupt_when_ready(
            ["sh", "-c", 'exec "$@" <&- >&-', "sh", vyrtest.VYR, "server", "list"],
            vyr_env(self.fake, self.home),
            lambda p: wait_for_requests(self.fake, "GET", "/v1/servers", 1, p))
        self.assertEqual((err, code), (b"error: interrupted\n", 1))
        self.assertLess(took, INTERRUPT_LIMIT)


def strace_flags():
    """strace's flags for a run that stops only at the traced calls where the kernel lets it
    (a seccomp filter: the run's hundreds of other calls go untraced, and it starts about
    twice as fast); None when strace is missing or may not trace here."""
    if shutil.which("strace") is None:
        return None
    for flags in (["-f", "--seccomp-bpf"], ["-f"]):
        p = subprocess.run(["strace", *flags, "-qq", "-o", "/dev/null", "-e", "trace=fsync",
                            "true"], capture_output=True)
        if (p.returncode, p.stderr) == (0, b""):
            return flags
    return None


class SaveSignalTest(MachineFaultTestCase):
    """A signal that arrives while a file is being saved, between the temporary file's creation
    and its rename: the save completes as it would have, nothing stays beside the file, and
    the command reports what it did. strace delivers the signal at the save's sync."""

    SIGNALS = [signal.SIGHUP, signal.SIGPIPE, signal.SIGINT, signal.SIGTERM]

    def setUp(self):
        super().setUp()
        self.strace = strace_flags()
        if self.strace is None:
            self.skipTest("strace is missing or may not trace here")

    def vyr_signalled_at_sync(self, sig, *args, env=None):
        # The leak check of the sanitizer build does not work under a tracer.
        env = vyr_env(self.fake, self.home, dict(env or {}, ASAN_OPTIONS="detect_leaks=0"))
        return subprocess.run(
            ["strace", *self.strace, "-qq", "-o", "/dev/null", "-e", "trace=fsync",
             "-e", "inject=fsync:signal=%d" % sig, vyrtest.VYR, *args],
            capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=60, env=env)

    def test_config_save(self):
        rows = [
            (CONTEXT_CHANGES[0], "Context new created and activated\n", "",
             ["other", "old", "new"], "new"),
            (CONTEXT_CHANGES[1], "Switched to context other\n", "", ["other", "old"], "other"),
            (CONTEXT_CHANGES[2], "Context old deleted\n",
             "warning: the active context was deleted; run 'vyr context use <name>'\n",
             ["other"], ""),
        ]
        conf = os.path.join(self.home, "conf")
        cfg = os.path.join(conf, "config.toml")
        # The contexts listed from the saved file, by the file's bytes: where a save under
        # another signal left the same bytes, the list is the same run and is run once.
        listed = {}
        for sig in self.SIGNALS:
            for args, out, err, names, active in rows:
                with self.subTest(sig.name, change=args[1]):
                    shutil.rmtree(conf, ignore_errors=True)
                    self.make_config(cfg)
                    r = self.vyr_signalled_at_sync(sig, "--config", cfg, *args,
                                                   env={"VYR_TOKEN": "vyr_new"})
                    self.assertEqual((r.stdout, r.stderr, r.returncode), (out, err, 0))
                    self.assertEqual(sorted(os.listdir(conf)), ["config.toml", "config.toml.lock"])
                    self.assertEqual(os.stat(cfg).st_mode & 0o777, 0o600)
                    saved = read(cfg)
                    if saved not in listed:
                        listed[saved] = self.vyr_at_home("--config", cfg, "context", "list",
                                                         "-o", "json")
                    r = listed[saved]
                    self.assertEqual([(c["name"], c["active"]) for c in json.loads(r.stdout)],
                                     [(n, n == active) for n in names])

    def test_out(self):
        self.seed(networks=[{"id": 6, "name": "net", "location": "lok1"}])
        where = os.path.join(self.home, "docs")
        # Each form's document as printed: the same run for every signal, so it is run once.
        want = {form: self.vyr_at_home("stack", "topology", "--location", "lok1", "-o", form)
                for form in ("json", "yaml")}
        for sig in self.SIGNALS:
            for name, form in (("doc.json", "json"), ("doc.yaml", "yaml")):
                with self.subTest(sig.name, file=name):
                    shutil.rmtree(where, ignore_errors=True)
                    os.mkdir(where)
                    path = os.path.join(where, name)
                    with open(path, "w") as f:
                        f.write("resources: []\n")
                    r = self.vyr_signalled_at_sync(sig, "stack", "topology", "--location",
                                                   "lok1", "--out", path)
                    self.assertEqual((r.stdout, r.stderr, r.returncode), ("", "", 0))
                    self.assertEqual(os.listdir(where), [name])
                    self.assertEqual(read(path).decode(), want[form].stdout)


class BrokenPipeTest(MachineFaultTestCase):
    """Output to a reader that has gone away ends the run as it always did on Unix, by SIGPIPE
    and without a message, but only after a change in progress is saved whole."""

    def run_into_closed_pipe(self, *args):
        rd, wr = os.pipe()
        os.close(rd)
        try:
            return subprocess.run([vyrtest.VYR, *args], stdout=wr, stderr=subprocess.PIPE,
                                  stdin=subprocess.DEVNULL, timeout=60,
                                  env=vyr_env(self.fake, self.home, {"VYR_TOKEN": "vyr_new"}))
        finally:
            os.close(wr)

    def test_list_and_change(self):
        self.seed(servers=[{"id": 5, "name": "web"}])
        cfg = os.path.join(self.home, "conf", "config.toml")
        for args in (["server", "list"], ["server", "list", "-o", "json"],
                     ["--config", cfg, "context", "create", "--token-from-env", "new"]):
            with self.subTest(args=args):
                r = self.run_into_closed_pipe(*args)
                self.assertEqual((r.stderr, r.returncode), (b"", -signal.SIGPIPE))
        # The context was saved before its confirmation met the closed pipe.
        self.assertEqual(sorted(os.listdir(os.path.dirname(cfg))),
                         ["config.toml", "config.toml.lock"])
        r = self.vyr_at_home("--config", cfg, "context", "active")
        self.assertEqual((r.stdout, r.stderr, r.returncode), ("new\n", "", 0))


class LinkedConfigTest(MachineFaultTestCase):
    """A configuration that is a symbolic link into another folder (dotfiles): a change
    replaces the link's target, the link stays as it was, and runs through the link and runs
    naming the target directly share one lock."""

    def layout(self, how):
        """conf/config.toml linked to dotfiles/vyr.toml as how says; returns both folders, the
        link and the target."""
        conf = os.path.join(self.home, "conf")
        dots = os.path.join(self.home, "dotfiles")
        shutil.rmtree(conf, ignore_errors=True)
        shutil.rmtree(dots, ignore_errors=True)
        os.makedirs(conf)
        os.makedirs(dots)
        link = os.path.join(conf, "config.toml")
        target = os.path.join(dots, "vyr.toml")
        if how != "dangling":
            self.make_config(target)
        if how in ("absolute", "dangling"):
            os.symlink(target, link)
        elif how == "relative":
            os.symlink("../dotfiles/vyr.toml", link)
        elif how == "chain":
            os.symlink("config.toml.real", link)
            os.symlink("../dotfiles/vyr.toml", link + ".real")
        return conf, dots, link, target

    def test_change_through_the_link(self):
        for how in ("absolute", "relative", "chain", "dangling"):
            with self.subTest(how):
                conf, dots, link, target = self.layout(how)
                links = {name: os.readlink(os.path.join(conf, name)) for name in os.listdir(conf)}
                r = self.vyr_at_home("--config", link, "context", "create", "--token-from-env",
                                     "new", env={"VYR_TOKEN": "vyr_new"})
                self.assertEqual((r.stdout, r.stderr, r.returncode),
                                 ("Context new created and activated\n", "", 0))
                # The links are as they were, with nothing beside them; the target is the
                # new file, still the owner's alone, with its lock beside it.
                self.assertEqual({name: os.readlink(os.path.join(conf, name))
                                  for name in os.listdir(conf)}, links)
                self.assertEqual(sorted(os.listdir(dots)), ["vyr.toml", "vyr.toml.lock"])
                self.assertEqual(os.stat(target).st_mode & 0o7777, 0o600)
                names = [] if how == "dangling" else ["other", "old"]
                for path in (link, target):
                    r = self.vyr_at_home("--config", path, "context", "list", "-o", "json")
                    self.assertEqual([(c["name"], c["active"]) for c in json.loads(r.stdout)],
                                     [(n, n == "new") for n in names + ["new"]])

    def test_concurrent_changes(self):
        conf, dots, link, target = self.layout("relative")
        names = ["c%02d" % i for i in range(16)]

        def create(i):
            return self.vyr_at_home("--config", link if i % 2 else target, "context", "create",
                                    "--token-from-env", names[i], env={"VYR_TOKEN": "vyr_x"})

        with ThreadPoolExecutor(max_workers=8) as pool:
            runs = list(pool.map(create, range(len(names))))
        for r in runs:
            self.assertEqual((r.stderr, r.returncode), ("", 0))
        self.assertTrue(os.path.islink(link))
        r = self.vyr_at_home("--config", link, "context", "list", "-o", "json")
        self.assertEqual(sorted(c["name"] for c in json.loads(r.stdout)),
                         sorted(["other", "old"] + names))


class TrustStoreTest(FakeAPITestCase):
    """The CA bundle of an https API named by the variables the curl tool reads, with its
    precedence: CURL_CA_BUNDLE, when set, over SSL_CERT_FILE and SSL_CERT_DIR."""

    https = True

    def test_variables(self):
        where = tempfile.mkdtemp(prefix="vyr-e2e-ca-")
        self.addCleanup(shutil.rmtree, where, True)
        other = os.path.join(where, "other.pem")  # a bundle without the fake's CA
        with open(other, "w") as f:
            f.write("")
        empty_dir = os.path.join(where, "certs")
        os.mkdir(empty_dir)
        ca = self.fake.ca_file
        reach = "error: cannot reach the API at https://127.0.0.1:%d: " % self.fake.server.port
        rows = [
            ({"CURL_CA_BUNDLE": ca, "SSL_CERT_FILE": None}, True),
            ({"CURL_CA_BUNDLE": ca, "SSL_CERT_FILE": other}, True),
            ({"CURL_CA_BUNDLE": ca, "SSL_CERT_FILE": None, "SSL_CERT_DIR": empty_dir}, True),
            ({"CURL_CA_BUNDLE": other, "SSL_CERT_FILE": ca}, False),
            ({"CURL_CA_BUNDLE": "", "SSL_CERT_FILE": ca}, True),
            ({"SSL_CERT_FILE": None, "SSL_CERT_DIR": empty_dir}, False),
        ]
        for env, trusted in rows:
            with self.subTest(env=env):
                r = self.vyr("ssh-key", "list", "-o", "json", env=env)
                if trusted:
                    self.assertRun(r, out="[]\n")
                else:
                    self.assertEqual((r.stdout, r.code), ("", 1))
                    self.assertTrue(r.stderr.startswith(reach), r.stderr)


class MergeKeyTest(FakeAPITestCase):
    """A YAML merge key means a merge to some readers and a member named "<<" to others: a
    stack document holding one is refused with its place, never sent with "<<" as a member,
    and a member of that name is written quoted."""

    def test_read(self):
        refused = ("error: invalid stack document: line %d, column %d: merge keys (<<) are not "
                   'supported: write the members out, or quote "<<" for a member of that name\n')
        rows = [
            ("b: &b {t: 1}\nresources: [{<<: *b, u: 2}]\n", refused % (2, 14)),
            ("a: &a {t: 1}\nb: &b {u: 2}\nresources:\n  - <<: [*a, *b]\n    v: 3\n",
             refused % (4, 5)),
            ("b: &b {t: 1}\nresources:\n  - !!merge <<: *b\n", refused % (3, 5)),
            ("resources: []\nspec: {<<: {resources: []}}\n", refused % (2, 8)),
        ]
        base = ["stack", "create", "--name", "s", "--location", "lok1", "--file", "-"]
        for doc, err in rows:
            with self.subTest(doc=doc):
                self.assertRun(self.vyr(*base, stdin=doc), err=err, code=2)
                self.assertEqual(self.sent(), [])
        # Quoted, it is a member like any other, for every reader.
        for doc in ('resources: [{"<<": {t: 1}, u: 2}]\n', "resources: [{'<<': {t: 1}, u: 2}]\n",
                    "resources: [{!!str <<: {t: 1}, u: 2}]\n"):
            with self.subTest(doc=doc):
                self.fake.clear_log()
                r = self.vyr(*base, "-o", "json", stdin=doc)
                self.assertEqual((r.stderr, r.code), ("", 0))
                [(method, path, _, body)] = self.sent()
                self.assertEqual(json.loads(body)["spec"],
                                 {"resources": [{"<<": {"t": 1}, "u": 2}]})

    def test_write(self):
        self.fake.script({"path": "/v1/stacks/topology", "content_type": "application/json",
                          "raw": '{"resources": [], "spec": {"resources": [{"<<": {"<<": "<<"}}]}}'})
        self.assertRun(self.vyr("stack", "topology", "--location", "lok1", "-o", "yaml"),
                       out='resources:\n  - "<<":\n      "<<": "<<"\n')


if __name__ == "__main__":
    unittest.main()
