"""The action log against the fake API: list with and without --status, and describe."""

import os
import signal
import subprocess
import tempfile
import time
import unittest

from kindcase import NOFILECOMP, KindTestCase, desc, long_time, rfc3339

from fakeapi.harness import vyr_env, wait_for_requests  # noqa: E402  (on the path once kindcase is imported)

FIRST = "page=1&per_page=50"


class ActionTestCase(KindTestCase):
    catalog = False

    def setUp(self):
        super().setUp()
        t = self.t
        self.seed(actions=[
            {"id": 1, "command": "create_server", "status": "success", "progress": 100,
             "started": rfc3339(t.h3), "finished": rfc3339(t.h3),
             "resources": [{"id": 5, "type": "server"}, {"id": 9, "type": "volume"}]},
            {"id": 2, "command": "attach_volume", "status": "running", "progress": 40,
             "started": rfc3339(t.m45), "resources": [{"id": 9, "type": "volume"}]},
            {"id": 3, "command": "delete_network", "status": "error", "progress": 0,
             "started": rfc3339(t.d2), "finished": rfc3339(t.d2), "resources": [],
             "error": {"code": "locked", "message": "network is locked"}},
        ])


class ListTest(ActionTestCase):
    def test_table(self):
        self.assertRun(self.vyr("action", "list"), out=(
            "ID   COMMAND          STATUS    PROGRESS   STARTED   RESOURCES\n"
            "1    create_server    success   100%       3h ago    server: 5, volume: 9\n"
            "2    attach_volume    running   40%        45m ago   volume: 9\n"
            "3    delete_network   error     0%         2d ago    -\n"))
        self.assertEqual(self.sent(), [("GET", "/v1/actions", FIRST, "")])
        self.assertRun(self.vyr("action", "ls", "-o", "columns=id,finished,error"), out=(
            "ID   FINISHED   ERROR\n"
            "1    3h ago     -\n"
            "2    -          -\n"
            "3    2d ago     network is locked (locked)\n"))

    def test_status_on_every_page(self):
        self.fake.config(max_per_page=1)
        self.assertRun(self.vyr("action", "list", "-o", "columns=id", "-o", "noheader"),
                       out="1\n2\n3\n")
        self.assertEqual([q for _, _, q, _ in self.sent()],
                         [FIRST, "page=2&per_page=50", "page=3&per_page=50"])
        self.seed(actions=[{"id": 4, "command": "reboot_server", "status": "error",
                            "progress": 100, "started": rfc3339(self.t.h3), "resources": []}])
        self.assertRun(self.vyr("action", "list", "--status", "error", "-o", "columns=id",
                                "-o", "noheader"), out="3\n4\n")
        self.assertEqual([q for _, _, q, _ in self.sent()],
                         [FIRST + "&status=error", "page=2&per_page=50&status=error"])

    def test_paging_ends_on_a_repeated_page(self):
        self.fake.script({"method": "GET", "path": "/v1/actions", "times": -1, "body": {
            "actions": [{"id": 7, "command": "x", "status": "success", "progress": 100,
                         "started": rfc3339(self.t.h3), "resources": []}],
            "meta": {"pagination": {"page": 1, "per_page": 50, "next_page": 1,
                                    "total_entries": 1}}}})
        self.assertRun(self.vyr("action", "list", "-o", "columns=id", "-o", "noheader"),
                       out="7\n")
        self.assertEqual(len(self.sent()), 1)

    def test_refused(self):
        cases = [
            (["--status", "Running"],
             'error: invalid --status "Running" (use running, success or error)\n'),
            (["--status", "done"], 'error: invalid --status "done" (use running, success or '
                                   'error)\n'),
            (["-o", "columns=id", "-o", "json"],
             "error: noheader and columns= only apply to table output\n"),
        ]
        for args, err in cases:
            with self.subTest(args=args):
                self.assertRun(self.vyr("action", "list", *args), err=err, code=2)
        r = self.vyr("action", "list", "-l", "x")
        self.assertEqual(r.code, 2)
        self.assertEqual(self.sent(), [])

    def test_help(self):
        r = self.vyr("action")
        self.assertTrue(r.stdout.startswith("Show actions\n"), r.stdout)
        self.assertIn("Available Commands:\n"
                      "  describe    Describe an action\n"
                      "  list        List actions\n"
                      "  wait        Wait for one or more actions to finish\n\n", r.stdout)
        r = self.vyr("action", "list", "--help")
        self.assertTrue(r.stdout.startswith(
            "List actions.\n\nColumns: command, error, finished, id, progress, resources, "
            "started, status\n\nUsage:\n  vyr action list [options] [flags]\n"), r.stdout)
        self.assertIn("only actions with this status: running, success or error", r.stdout)
        self.assertNotIn("--selector", r.stdout)
        self.assertIn("Usage:\n  vyr action describe <action> [flags]\n",
                      self.vyr("action", "describe", "-h").stdout)


class DescribeTest(ActionTestCase):
    def test_layouts(self):
        t = self.t
        self.assertRun(self.vyr("action", "describe", "1"), out=desc(
            10, ("ID", "1"), ("Command", "create_server"), ("Status", "success"),
            ("Progress", "100%"), ("Started", long_time(t.h3, "3h")),
            ("Finished", long_time(t.h3, "3h"))) +
            "Resources:\n" + desc(10, ("  - Type", "server"), ("    ID", "5"),
                                  ("  - Type", "volume"), ("    ID", "9")))
        self.assertRun(self.vyr("action", "describe", "+2"), out=desc(
            10, ("ID", "2"), ("Command", "attach_volume"), ("Status", "running"),
            ("Progress", "40%"), ("Started", long_time(t.m45, "45m")), ("Finished", "-")) +
            "Resources:\n" + desc(10, ("  - Type", "volume"), ("    ID", "9")))
        self.assertRun(self.vyr("action", "describe", "003"), out=desc(
            11, ("ID", "3"), ("Command", "delete_network"), ("Status", "error"),
            ("Progress", "0%"), ("Started", long_time(t.d2, "2d")),
            ("Finished", long_time(t.d2, "2d")), ("Resources", "None")) +
            "Error:\n" + desc(11, ("  Code", "locked"), ("  Message", "network is locked")))
        self.assertEqual(self.sent(), [("GET", "/v1/actions/1", "", ""), ("GET", "/v1/actions/2", "", ""),
                                       ("GET", "/v1/actions/3", "", "")])

    def test_references(self):
        for ref in ("web", "0", "-5", "", "1.0", "9223372036854775808"):
            with self.subTest(ref=ref):
                self.assertRun(self.vyr("action", "describe", "--", ref),
                               err='error: invalid action ID "%s"\n' % ref, code=2)
        self.assertEqual(self.sent(), [])
        self.assertRun(self.vyr("action", "describe", "99"),
                       err="error: action not found (not_found)\n", code=1)
        self.assertRun(self.vyr("__complete", "action", "describe", ""), out=":4\n", err=NOFILECOMP)
        self.assertEqual(self.sent(), [("GET", "/v1/actions/99", "", "")])
        self.fake.script({"method": "GET", "path": "/v1/actions/1", "status": 202, "body": {}})
        self.assertRun(self.vyr("action", "describe", "1"),
                       err="error: unexpected API response for GET /actions/{id} (HTTP 202)\n",
                       code=1)


class WaitTest(ActionTestCase):
    catalog = True  # the server's location

    def test_after_no_wait(self):
        self.seed(servers=[{"id": 5, "name": "web-1", "status": "off"}])
        self.fake.next_actions({"progress": [30]}, {})
        started = self.vyr("server", "poweron", "web-1", "--no-wait")
        self.assertEqual((started.code, started.stdout), (0, ""))
        first = int(started.stderr.split()[1])
        started = self.vyr("server", "reboot", "web-1", "--no-wait")
        second = int(started.stderr.split()[1])
        self.assertRun(self.vyr("action", "wait", str(first), "3", str(second)), err=(
            "Waiting for start_server (server: 5) ... 30%\n"
            "Waiting for start_server (server: 5) ... done\n"
            "Waiting for delete_network ... failed\n"
            "error: network is locked (locked)\n"
            "Waiting for reboot_server (server: 5) ... done\n"), code=1)
        self.assertRun(self.vyr("action", "wait", str(first)),
                       err="Waiting for start_server (server: 5) ... done\n")

    def test_interrupted(self):
        with tempfile.TemporaryDirectory() as home:
            env = vyr_env(self.fake, home, None)
            proc = subprocess.Popen([os.environ["VYR_BIN"], "action", "wait", "2"],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    stdin=subprocess.DEVNULL, env=env)
            # Polling action 2, which stays running: its first state is read and shown.
            wait_for_requests(self.fake, "GET", "/v1/actions/2", 2, proc)
            sent = time.monotonic()
            proc.send_signal(signal.SIGINT)
            out, err = proc.communicate(timeout=10)
            self.assertLess(time.monotonic() - sent, 0.5)
            self.assertEqual((out, err, proc.returncode), (
                b"", b"Waiting for attach_volume (volume: 9) ... 40%\nerror: interrupted\n", 1))

if __name__ == "__main__":
    unittest.main()
