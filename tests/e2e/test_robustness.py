"""A hostile server and a hostile environment: replies that redirect, streams that fail or
block, inputs without end, and many runs at once. Each run must end with the truth."""

import fcntl
import json
import os
import resource
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tomllib
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from fakeapi.harness import (INTERRUPT_LIMIT, Fake, interrupt, is_sanitizer_build,  # noqa: E402
                             run_vyr, vyr_env, wait_blocked)

VYR = os.environ.get("VYR_BIN", "")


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


def pipe_held(fd):
    """The bytes written to a pipe (fd, either end) and not yet read."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0]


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


class ListOutOfMemoryTest(FakeTestCase):
    """A list within its bounds that the address space cannot hold: pages of one server of
    2 MiB each end the run with one line in every output form, nothing printed."""

    @unittest.skipIf(not VYR or is_sanitizer_build(VYR), "the sanitizers reserve the address space")
    def test_pages_of_large_servers(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", tmp]))
        env = vyr_env(self.fake, tmp)

        def run(args, limit, pages):
            self.fake.reset()
            self.fake.script({"method": "GET", "path": "/v1/servers", "endless": True,
                              "fill": 2 << 20, "body": {"servers": [{"id": 1, "name": "big"}]},
                              "times": pages})

            def cap():
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
            p = subprocess.run([VYR] + args, capture_output=True, env=env, preexec_fn=cap,
                               timeout=60)
            return p.stdout, p.stderr.decode(), p.returncode

        # The least address space, to 8 MiB, in which a list of one such page is printed in
        # its largest form; 64 MiB more hold some pages of the list, fewer than its bounds
        # (and enough that the JSON form's text goes on through several of its largest
        # blocks, of 4 MiB).
        low, high = 16 << 20, 528 << 20
        while high - low > 8 << 20:
            mid = (low + high) // 2
            if run(["server", "list", "-o", "yaml"], mid, 1)[2] == 0:
                high = mid
            else:
                low = mid
        # A table holds only its cells, not the pages: it reaches the list's bound on reply
        # text (256 MiB, 128 such pages) before the address space.
        too_long = "error: the API's list is too long (more than 256 MiB)\n"
        out_of_memory = "error: out of memory\n"
        for form, error, most in (("noheader", too_long, 129), ("json", out_of_memory, 120),
                                  ("yaml", out_of_memory, 120)):
            args = ["server", "list", "-o", form]
            with self.subTest(form):
                self.assertEqual(run(args, high, 1)[2], 0)
                self.assertEqual(run(args, high + (64 << 20), -1), (b"", error, 1))
                self.assertLess(len(self.fake.requests()), most)


class MalformedEndpointTest(FakeTestCase):
    def test_the_endpoint_is_named_as_typed(self):
        for endpoint in ("http:/127.0.0.1:18080/v1", "127.0.0.1:18080/v1", "ftp://host/v1/"):
            with self.subTest(endpoint):
                r = run_vyr(["--endpoint", endpoint, "ssh-key", "list"], fake=self.fake)
                want = ("error: invalid endpoint \"%s\": expected an http:// or https:// URL "
                        "with a host\n" % endpoint)
                self.assertEqual((r.stdout, r.stderr, r.code), ("", want, 2))
        self.assertEqual(self.fake.requests(), [])


class FailedWriteTest(FakeTestCase):
    """Standard output that takes nothing (/dev/full): the run fails, whatever it printed."""

    def run_to_full(self, args, stdin=b""):
        with tempfile.TemporaryDirectory() as home, open("/dev/full", "wb") as full:
            cfg = os.path.join(home, "config.toml")
            with open(cfg, "w") as f:
                f.write('active_context = ""\n\n[[contexts]]\n  name = "old"\n  token = "t1"\n')
            p = subprocess.run([VYR, "--config", cfg] + args, input=stdin, stdout=full,
                               stderr=subprocess.PIPE, env=vyr_env(self.fake, home), timeout=30)
            return p.stderr.decode(), p.returncode

    def test_every_kind_of_output(self):
        cases = [
            ["ssh-key", "create", "--name", "n", "--public-key", "ssh-ed25519 AAAA"],
            ["ssh-key", "update", "7", "--name", "renamed"],
            ["ssh-key", "add-label", "7", "a=b"],
            ["ssh-key", "delete", "7"],
            ["ssh-key", "list"],
            ["context", "create", "new"],
            ["context", "use", "old"],
            ["context", "delete", "old"],
            ["--help"],
            ["ssh-key", "--help"],
            ["help", "context"],
            ["version"],
            ["completion", "bash"],
            ["__complete", "ssh-key", ""],
        ]
        for args in cases:
            with self.subTest(args=args):
                self.fake.reset()
                self.fake.seed(ssh_keys=[{"id": 7, "name": "mine", "public_key": "k1"}])
                self.assertEqual(self.run_to_full(args, stdin=b"vyr_token\n"),
                                 ("error: write: no space left on device\n", 1))


class NonBlockingStreamTest(FakeTestCase):
    """Standard streams left in non-blocking mode by another program lose nothing."""

    def test_slow_reader_of_a_non_blocking_stdout(self):
        keys = [{"name": "key-%03d" % i, "public_key": "ssh-ed25519 " + "A" * 300}
                for i in range(400)]
        self.fake.seed(ssh_keys=keys)
        want = run_vyr(["ssh-key", "list", "-o", "json"], fake=self.fake)
        self.assertEqual(want.code, 0, want.stderr)
        self.assertGreater(len(want.stdout), 2 * 65536)
        r, w = os.pipe()
        fcntl.fcntl(w, fcntl.F_SETFL, fcntl.fcntl(w, fcntl.F_GETFL) | os.O_NONBLOCK)
        p = subprocess.Popen([VYR, "ssh-key", "list", "-o", "json"], stdout=w,
                             stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                             env=vyr_env(self.fake, tempfile.gettempdir()))
        os.close(w)
        got = b""
        with os.fdopen(r, "rb", buffering=0) as reader:
            while True:
                time.sleep(0.002)
                chunk = reader.read(8192)
                if not chunk:
                    break
                got += chunk
        self.assertEqual((got.decode(), p.stderr.read(), p.wait()), (want.stdout, b"", 0))

    def test_non_blocking_stdin(self):
        key = "ssh-ed25519 " + "B" * 100
        r, w = os.pipe()
        fcntl.fcntl(r, fcntl.F_SETFL, fcntl.fcntl(r, fcntl.F_GETFL) | os.O_NONBLOCK)
        p = subprocess.Popen([VYR, "ssh-key", "create", "--name", "slow",
                              "--public-key-from-file", "-"], stdin=r, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=vyr_env(self.fake, tempfile.gettempdir()))
        os.close(r)
        for part in (key[:20], key[20:60], key[60:] + "\n"):
            # Each part comes once the run has read all before it and waits for more.
            wait_blocked(p)
            os.write(w, part.encode())
            deadline = time.monotonic() + 30
            while pipe_held(w) and p.poll() is None and time.monotonic() < deadline:
                time.sleep(0.005)
        os.close(w)
        out, err = p.communicate(timeout=30)
        self.assertEqual((err, p.returncode), (b"", 0))
        self.assertEqual([k["public_key"] for k in self.fake.state()["ssh_keys"]], [key])


class InterruptedFileArgumentTest(FakeTestCase):
    """A file argument that waits for a writer (a FIFO, a pipe) gives way to Ctrl-C."""

    def test_interrupt_while_waiting(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", tmp]))
        fifo = os.path.join(tmp, "key.pub")
        os.mkfifo(fifo)
        for case in ("fifo without writer", "fifo with a silent writer", "pipe on stdin"):
            with self.subTest(case):
                arg, stdin, writer = fifo, subprocess.DEVNULL, None
                if case == "pipe on stdin":
                    arg, stdin = "-", subprocess.PIPE
                p = subprocess.Popen([VYR, "ssh-key", "create", "--name", "x",
                                      "--public-key-from-file", arg], stdin=stdin,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=vyr_env(self.fake, tmp))
                if case == "fifo with a silent writer":
                    writer = os.open(fifo, os.O_WRONLY)
                try:
                    wait_blocked(p)
                    out, err, code, took = interrupt(p, timeout=5)
                finally:
                    if writer is not None:
                        os.close(writer)
                self.assertLess(took, INTERRUPT_LIMIT)
                self.assertEqual((out, err, code), (b"", b"error: interrupted\n", 1))
        self.assertEqual(self.fake.requests(), [])


class ConcurrentSaveTest(unittest.TestCase):
    """Runs that change the configuration at the same time each keep their change."""

    def run_all(self, home, cfg, commands):
        env = vyr_env(None, home, {"VYR_TOKEN": "vyr_concurrent"})
        # A reader beside the runs never finds a half-written file.
        done, torn, reads = threading.Event(), [], [0]
        existed = os.path.exists(cfg)

        def watch():
            while not done.is_set():
                try:
                    with open(cfg, "rb") as f:
                        text = f.read()
                except FileNotFoundError:
                    continue
                reads[0] += 1
                try:
                    tomllib.loads(text.decode())
                except (tomllib.TOMLDecodeError, UnicodeDecodeError):
                    torn.append(text)

        watcher = threading.Thread(target=watch)
        watcher.start()
        try:
            procs = [subprocess.Popen([VYR, "--config", cfg] + args, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
                     for args in commands]
            outs = [p.communicate(timeout=60) for p in procs]
        finally:
            done.set()
            watcher.join()
        self.assertEqual(torn, [])
        if existed:
            self.assertGreater(reads[0], 0)
        for args, p, (out, err) in zip(commands, procs, outs):
            self.assertEqual((err, p.returncode), (b"", 0))
            if args[1] == "create":
                self.assertEqual(out.decode(), "Context %s created and activated\n" % args[-1])
        # The file is whole TOML, and no temporary file of any run is left beside it.
        with open(cfg, "rb") as f:
            tomllib.load(f)
        self.assertEqual(sorted(os.listdir(os.path.dirname(cfg))),
                         ["config.toml", "config.toml.lock"])

    def names(self, home, cfg):
        r = run_vyr(["--config", cfg, "context", "list", "-o", "json"], home=home)
        self.assertEqual(r.code, 0, r.stderr)
        return sorted(c["name"] for c in json.loads(r.stdout))

    def test_twenty_runs_at_once(self):
        with tempfile.TemporaryDirectory() as home:
            cfg = os.path.join(home, "conf", "config.toml")
            new = ["c%02d" % i for i in range(20)]
            self.run_all(home, cfg, [["context", "create", "--token-from-env", n] for n in new])
            self.assertEqual(self.names(home, cfg), new)
            # Twenty more on a file that holds many: the lock keeps every one under load too.
            more = ["e%02d" % i for i in range(20)]
            self.run_all(home, cfg, [["context", "create", "--token-from-env", n] for n in more])
            self.assertEqual(self.names(home, cfg), new + more)
            new += more

            # Deletions, creations and switches mixed: every reported change holds.
            later = ["d%02d" % i for i in range(10)]
            cmds = [["context", "delete", n] for n in new[:10]]
            cmds += [["context", "create", "--token-from-env", n] for n in later]
            cmds += [["context", "use", n] for n in new[10:15]]
            self.run_all(home, cfg, cmds)
            self.assertEqual(self.names(home, cfg), sorted(new[10:] + later))


    def test_one_name_taken_by_ten_at_once(self):
        with tempfile.TemporaryDirectory() as home:
            cfg = os.path.join(home, "conf", "config.toml")
            procs = [subprocess.Popen([VYR, "--config", cfg, "context", "create",
                                       "--token-from-env", "same"], stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      env=vyr_env(None, home, {"VYR_TOKEN": "vyr_%d" % i}))
                     for i in range(10)]
            results = sorted((p.communicate(timeout=60), p.returncode) for p in procs)
            won = ((b"Context same created and activated\n", b""), 0)
            lost = ((b"", b'error: context "same" already exists\n'), 2)
            self.assertEqual(results, [lost] * 9 + [won])
            self.assertEqual(self.names(home, cfg), ["same"])


class EndlessInputTest(FakeTestCase):
    """Input without end is refused at a generous size; memory that runs out ends the run with
    one clear line."""

    def test_limits(self):
        cases = [
            (["ssh-key", "create", "--name", "z", "--public-key-from-file", "/dev/zero"], None,
             "error: read /dev/zero: file too large (more than 16 MiB)\n", 2),
            (["ssh-key", "create", "--name", "z", "--public-key-from-file", "-"], "/dev/zero",
             "error: standard input is too large (more than 16 MiB)\n", 1),
            (["--config", "/dev/zero", "context", "list"], None,
             "error: read /dev/zero: file too large (more than 4 MiB)\n", 2),
        ]
        for args, stdin, err, code in cases:
            with self.subTest(args=args):
                with open(stdin or "/dev/null", "rb") as f:
                    p = subprocess.run([VYR] + args, stdin=f, capture_output=True,
                                       env=vyr_env(self.fake, tempfile.gettempdir()),
                                       timeout=30)
                self.assertEqual((p.stdout, p.stderr.decode(), p.returncode), (b"", err, code))
        self.assertEqual(self.fake.requests(), [])

    @unittest.skipIf(not VYR or is_sanitizer_build(VYR), "the sanitizers reserve the address space")
    def test_out_of_memory(self):
        tmp = tempfile.mkdtemp()
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", tmp]))
        small, large = os.path.join(tmp, "small.pub"), os.path.join(tmp, "large.pub")
        with open(small, "w") as f:
            f.write("ssh-ed25519 AAAA\n")
        with open(large, "w") as f:
            f.write("ssh-ed25519 " + "A" * (15 << 20) + "\n")
        env = vyr_env(None, tmp)  # no token: the run ends once the key is read

        def run(path, limit):
            def cap():
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
            p = subprocess.run([VYR, "ssh-key", "create", "--name", "k",
                                "--public-key-from-file", path], capture_output=True, env=env,
                               preexec_fn=cap, timeout=30)
            return p.stdout, p.stderr.decode(), p.returncode

        # The least address space in which a small key is read, to the MiB.
        low, high = 1 << 20, 4 << 30
        while high - low > 1 << 20:
            mid = (low + high) // 2
            if run(small, mid)[2] == 2:
                high = mid
            else:
                low = mid
        self.assertEqual(run(small, high)[2], 2)
        self.assertEqual(run(large, high + (8 << 20)), (b"", "error: out of memory\n", 1))


if __name__ == "__main__":
    unittest.main()
