"""The action log run as the real binary against the fake API: a few smoke runs across the
process boundary (the list, describe, waiting, an interrupted wait). The group's behaviour is
tested in process in tests/unit/cli/action_commands_test.cc."""

import os
import subprocess
import tempfile
import unittest

from kindcase import KindTestCase, desc, long_time, rfc3339

from fakeapi.harness import INTERRUPT_LIMIT, interrupt, vyr_env, wait_for_requests  # noqa: E402  (on the path once kindcase is imported)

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



class ListDescribeTest(ActionTestCase):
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
            out, err, code, took = interrupt(proc)
            self.assertLess(took, INTERRUPT_LIMIT)
            self.assertEqual((out, err, code), (
                b"", b"Waiting for attach_volume (volume: 9) ... 40%\nerror: interrupted\n", 1))


if __name__ == "__main__":
    unittest.main()
