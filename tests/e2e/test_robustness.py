"""A hostile server and a hostile environment: replies that redirect, streams that fail or
block, inputs without end, and many runs at once. Each run must end with the truth."""

import os
import socket
import sys
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from fakeapi.harness import Fake, run_vyr  # noqa: E402


class EndlessServer:
    """Answers every connection with a reply head, then body bytes without end."""

    def __init__(self, head=b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n"):
        self.head = head
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen()
        self.endpoint = "http://127.0.0.1:%d/v1" % self.sock.getsockname()[1]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._answer, args=(conn,), daemon=True).start()

    def _answer(self, conn):
        chunk = b"[" * 65536
        try:
            conn.recv(65536)
            conn.sendall(self.head)
            while True:
                conn.sendall(chunk)
        except OSError:
            pass
        finally:
            conn.close()

    def close(self):
        self.sock.close()


class FakeTestCase(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.fake = Fake()

    @classmethod
    def tearDownClass(cls):
        cls.fake.close()

    def setUp(self):
        self.fake.reset()


class RedirectedChangeTest(FakeTestCase):
    """A change answered with a redirect is not made: it is never sent on, and never reported
    as done."""

    def test_changes_answered_with_a_redirect(self):
        cases = [
            (["ssh-key", "delete", "7"], "DELETE"),
            (["ssh-key", "update", "7", "--name", "y"], "PUT"),
            (["ssh-key", "add-label", "7", "a=b"], "PUT"),
        ]
        for args, method in cases:
            for status in (301, 302, 303):
                with self.subTest(args=args, status=status):
                    self.fake.reset()
                    self.fake.seed(ssh_keys=[{"id": 7, "name": "mine", "public_key": "k1"},
                                             {"id": 999, "name": "other", "public_key": "k2"}])
                    self.fake.script({"method": method, "path": "/v1/ssh_keys/7",
                                      "status": status, "raw": "",
                                      "headers": {"Location": "/v1/ssh_keys/999"}})
                    r = run_vyr(args, fake=self.fake)
                    want = "error: unexpected API response for %s /v1/ssh_keys/7 (HTTP %d)\n" % (
                        method, status)
                    self.assertEqual((r.stdout, r.stderr, r.code), ("", want, 1))
                    paths = [q["path"] for q in self.fake.requests()]
                    self.assertNotIn("/v1/ssh_keys/999", paths)
                    self.assertEqual([k["name"] for k in self.fake.state()["ssh_keys"]],
                                     ["mine", "other"])


class OversizedReplyTest(FakeTestCase):
    """A reply too large to hold ends the run with an error that says so."""

    def test_endless_body(self):
        server = EndlessServer()
        self.addCleanup(server.close)
        r = run_vyr(["ssh-key", "list"], fake=self.fake, env={"VYR_ENDPOINT": server.endpoint})
        self.assertEqual((r.stdout, r.stderr, r.code),
                         ("", "error: the API's reply is too large (more than 64 MiB)\n", 1))

    def test_header_too_large(self):
        cases = {
            "one line of 200 KB": {"X-Big": "a" * 200000},
            "many lines, 300 KB in all": {"X-Big-%d" % i: "b" * 1000 for i in range(300)},
        }
        for name, headers in cases.items():
            with self.subTest(name):
                self.fake.script({"path": "/v1/ssh_keys", "headers": headers,
                                  "body": {"ssh_keys": []}})
                r = run_vyr(["ssh-key", "list"], fake=self.fake)
                self.assertEqual((r.stdout, r.stderr, r.code),
                                 ("", "error: the API's reply header is too large\n", 1))


class MalformedEndpointTest(FakeTestCase):
    def test_the_endpoint_is_named_as_typed(self):
        for endpoint in ("http:/127.0.0.1:18080/v1", "127.0.0.1:18080/v1", "ftp://host/v1/"):
            with self.subTest(endpoint):
                r = run_vyr(["--endpoint", endpoint, "ssh-key", "list"], fake=self.fake)
                want = ("error: invalid endpoint \"%s\": expected an http:// or https:// URL "
                        "with a host\n" % endpoint)
                self.assertEqual((r.stdout, r.stderr, r.code), ("", want, 2))
        self.assertEqual(self.fake.requests(), [])


if __name__ == "__main__":
    unittest.main()
