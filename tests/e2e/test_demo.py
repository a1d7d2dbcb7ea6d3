"""scripts/demo: the tour runs against the built binary, shows its steps, and leaves nothing
behind (no process, no temporary directory, no change to the user's configuration), also when a
step fails or the tour is interrupted."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import textwrap
import threading
import unittest

import vyrtest

DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "demo")
BIN = os.path.abspath(vyrtest.VYR)

STEPS = [
    r"echo vyr_\w+ \| vyr context create --endpoint http://127\.0\.0\.1:\d+/v1 demo",
    r"vyr context list",
    r"vyr server list",
    r"vyr server describe web-1",
    r"vyr server create --name web-3 --type vs2 --image debian-12 --location lok3 "
    r"--ssh-key demo-key --label role=web",
    r"cat rules\.json",
    r"vyr firewall create --name web --rules-file rules\.json",
    r"vyr firewall add-rule --direction in --protocol tcp --port 443 "
    r"--source-ips 0\.0\.0\.0/0,::/0 web",
    r"vyr firewall describe web",
    r"cat shop\.yaml",
    r"vyr stack create --name shop --location lok3 --file shop\.yaml",
    r"vyr stack plan shop",
]


def session_processes(sid):
    """The live processes of a session (the demo runs as the leader of its own)."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        # After the command name: state, ppid, pgrp, session, ...
        if int(fields[3]) == sid and fields[0] != "Z":
            found.append(int(pid))
    return found


def read_all(fd, chunks):
    """Reads a terminal's master side until every writer has closed it."""
    while True:
        try:
            data = os.read(fd, 4096)
        except OSError:  # EIO: no writer left
            return
        if not data:
            return
        chunks.append(data)


class DemoTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="vyr-e2e-demo-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.tmp = os.path.join(self.root, "tmp")
        self.home = os.path.join(self.root, "home")
        self.cwd = os.path.join(self.root, "elsewhere")
        for d in (self.tmp, self.cwd, os.path.join(self.home, ".config", "vyr")):
            os.makedirs(d)
        # The user's own configuration and settings: the tour must neither use nor change them.
        self.user_config = os.path.join(self.home, ".config", "vyr", "config.toml")
        self.user_text = 'active_context = "mine"\n\n[[contexts]]\n  name = "mine"\n' \
                         '  token = "vyr_users_own_token"\n'
        with open(self.user_config, "w") as f:
            f.write(self.user_text)
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
                    "TZ": "UTC", "HOME": self.home, "TMPDIR": self.tmp,
                    "VYR_TOKEN": "vyr_users_env_token", "VYR_CONTEXT": "mine",
                    "VYR_ENDPOINT": "http://192.0.2.1:9/v1"}

    def start(self, *args):
        return subprocess.Popen([sys.executable, DEMO, *args], cwd=self.cwd, env=self.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, start_new_session=True)

    def assertNothingLeft(self, proc):
        self.assertEqual(session_processes(proc.pid), [])
        self.assertEqual(os.listdir(self.tmp), [])
        self.assertEqual(sorted(os.listdir(os.path.join(self.home, ".config", "vyr"))),
                         ["config.toml"])
        with open(self.user_config) as f:
            self.assertEqual(f.read(), self.user_text)

    def test_tour(self):
        # Standard error on a terminal, as for a user who runs the demo: the live progress.
        master, slave = os.openpty()
        attrs = termios.tcgetattr(slave)
        attrs[1] &= ~termios.OPOST  # line ends as written
        termios.tcsetattr(slave, termios.TCSANOW, attrs)
        p = subprocess.Popen([sys.executable, DEMO, BIN], cwd=self.cwd, env=self.env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=slave,
                             start_new_session=True)
        os.close(slave)
        chunks = []
        reader = threading.Thread(target=read_all, args=(master, chunks))
        reader.start()
        out = p.communicate(timeout=60)[0].decode()
        reader.join(timeout=10)
        os.close(master)
        err = b"".join(chunks).decode()
        self.assertEqual(p.returncode, 0, err)
        self.assertNothingLeft(p)

        shown = [line[2:] for line in out.splitlines() if line.startswith("$ ")]
        self.assertEqual(len(shown), len(STEPS), out)
        for line, step in zip(shown, STEPS):
            self.assertRegex(line, "^" + step + "$")
        for text in [
            "\n$ vyr context list\nACTIVE   NAME   ENDPOINT\n*        demo   http://127.0.0.1:",
            "Context demo created and activated\n",
            "\n$ vyr server list\nID   NAME    STATUS    IPV4            IPV6",
            "\n11   web-1   running   198.51.100.11   ",
            "\n13   db-1    off       198.51.100.13   ",
            "\n$ vyr server describe web-1\nID:      11\nName:    web-1\nStatus:  running\n",
            "Rules:\n  - Direction:  in\n    Protocol:   tcp\n    Port:       22\n",
            "    Port:       443\n",
            "\nPlan: 4 to create, 0 to update, 0 to delete\n"
            "Monthly cost: 0.00 EUR -> 17.2312 EUR\n",
        ]:
            self.assertIn(text, out)
        self.assertRegex(out, r"\nServer (\d+) created\nIPv4: [0-9.]+\nIPv6: [0-9a-f:]+/64\n")
        self.assertRegex(out, r"\nFirewall \d+ created\n")
        self.assertRegex(out, r"\nRule added to firewall \d+\n")
        self.assertRegex(out, r"\nStack \d+ created\n")
        self.assertTrue(out.endswith("\nvyr demo: done; the fake API is stopped and the "
                                     "temporary files are removed.\n"), out)
        # One line per wait, rewritten in place as the action progresses, ending in "done".
        waits = err.split("\n")
        self.assertEqual(waits[-1], "")
        self.assertEqual(len(waits), 3, err)
        for line, command, kind, progress in [
                (waits[0], "create_server", "server", [0, 25, 50, 75]),
                (waits[1], "set_firewall_rules", "firewall", [0])]:
            reports = line.split("\r")
            self.assertEqual(reports[0], "")
            head = r"Waiting for %s \(%s: \d+\) \.\.\. " % (command, kind)
            for report, percent in zip(reports[1:], progress):
                self.assertRegex(report, "^" + head + "%3d%% \\d+s\x1b\\[K$" % percent)
            self.assertRegex(reports[-1], "^" + head + "done \\d+s\x1b\\[K$")
            self.assertEqual(len(reports), len(progress) + 2)

    def test_a_failed_step_ends_the_tour_and_cleans_up(self):
        wrapper = os.path.join(self.root, "vyr")
        with open(wrapper, "w") as f:
            f.write(textwrap.dedent("""\
                #!/bin/sh
                [ "$1 $2" = "server describe" ] && { echo "error: server not found: web-1" >&2; exit 3; }
                exec %s "$@"
                """ % BIN))
        os.chmod(wrapper, 0o755)
        p = self.start(wrapper)
        out, err = (s.decode() for s in p.communicate(timeout=60))
        self.assertEqual(p.returncode, 1, err)
        self.assertNothingLeft(p)
        self.assertTrue(out.endswith("\n$ vyr server describe web-1\n"), out)
        self.assertEqual(err, "error: server not found: web-1\n"
                              "demo: step failed with exit code 3: vyr server describe web-1\n")

    def test_interrupted_while_a_command_waits(self):
        # Ctrl-C reaches the whole foreground group; SIGTERM only the demo itself.
        for name, send, code in [
                ("ctrl-c", lambda p: os.killpg(p.pid, signal.SIGINT), 130),
                ("sigterm", lambda p: os.kill(p.pid, signal.SIGTERM), 143),
                ("sighup", lambda p: os.kill(p.pid, signal.SIGHUP), 129)]:
            with self.subTest(name):
                p = self.start(BIN)
                line = p.stderr.readline()  # the first progress line: vyr is waiting
                self.assertTrue(line.startswith(b"Waiting for create_server"), line)
                self.assertEqual(len(session_processes(p.pid)), 2)  # the demo and vyr
                send(p)
                out, err = (s.decode() for s in p.communicate(timeout=30))
                self.assertEqual(p.returncode, code, err)
                self.assertTrue(err.endswith("demo: interrupted\n"), err)
                self.assertIn("\n$ vyr server create ", out)
                self.assertNotIn("vyr demo: done", out)
                self.assertNothingLeft(p)

    def test_usage(self):
        for args, code, err in [
            (["-h"], 2, "usage: scripts/demo [path/to/vyr]\n"),
            ([BIN, "extra"], 2, "usage: scripts/demo [path/to/vyr]\n"),
            (["no/such/vyr"], 1, "demo: %s is not an executable vyr: run scripts/setup first\n"
             % os.path.join(self.cwd, "no/such/vyr")),
        ]:
            with self.subTest(args=args):
                p = self.start(*args)
                out, got = p.communicate(timeout=30)
                self.assertEqual((out.decode(), got.decode(), p.returncode), ("", err, code))
                self.assertNothingLeft(p)


if __name__ == "__main__":
    unittest.main()
