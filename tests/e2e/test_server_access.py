"""Server metrics, ssh and reverse DNS run as the built binary against the fake API: what needs
the process (windows counted back from the real clock, the period in the TZ of the binary's
environment, ssh run as a program) and a reverse DNS change that waits. The rest of their
behaviour is tested in process in tests/unit/cli/server_access_commands_test.cc."""

import datetime
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from fakeapi.harness import vyr_env  # noqa: E402
from test_server import ServerTestCase, bare, listed, waited, web  # noqa: E402

UTC = datetime.timezone.utc


def query(entry):
    return dict(urllib.parse.parse_qsl(entry["query"], keep_blank_values=True))


def parse_time(text):
    return datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))


def metrics_reply(series, start="2026-10-09T08:00:00Z", end="2026-10-09T09:00:00Z", step=60):
    return {"method": "GET", "path": "/v1/servers/42/metrics",
            "body": {"metrics": {"start": start, "end": end, "step": step,
                                 "time_series": series}}}


class MetricsTest(ServerTestCase):
    def setUp(self):
        super().setUp()
        self.seed(web(self.t))

    def window(self, *flags):
        """The start and end the run asked for, and the clock around the run."""
        before = datetime.datetime.now(UTC).replace(microsecond=0)
        self.fake.clear_log()
        r = self.vyr("server", "metrics", "--type", "cpu", "web-1", *flags)
        after = datetime.datetime.now(UTC)
        self.assertEqual(r.code, 0, r)
        q = query(self.fake.requests()[-1])
        for key in ("start", "end"):
            self.assertNotIn(".", q[key])  # now is cut to whole seconds
        return parse_time(q["start"]), parse_time(q["end"]), before, after

    def test_windows_counted_back_from_now(self):
        hour = datetime.timedelta(hours=1)
        cases = [
            ([], hour, datetime.timedelta(0)),
            (["--end", "2h"], hour, 2 * hour),
            (["--start", "30m"], hour / 2, datetime.timedelta(0)),
            (["--start", "1h30m", "--end", "0"], 1.5 * hour, datetime.timedelta(0)),
            (["--start", "90m", "--end", "-1h"], 2.5 * hour, -hour),
        ]
        for flags, length, back in cases:
            with self.subTest(flags=flags):
                start, end, before, after = self.window(*flags)
                self.assertEqual(end - start, length)
                self.assertLessEqual(before - back, end)
                self.assertLessEqual(end, after - back)

    def test_summary(self):
        self.fake.script(metrics_reply({
            "net.in": {"values": [[1, "0.25"], [2, 3], [3, None], [4], [5, "x"], [6, "1.75"]]},
            "Net.out": {"values": [[1, 10], [2, "NaN"], [3, 2]]},
            "empty": {"values": [[1, None], [2, True]]},
            "cpu": {"values": [[1, "-1e3"], [2, "+Inf"]]},
        }), {**metrics_reply({}), "times": 2})
        self.assertRun(self.vyr("server", "metrics", "--type", "network", "web-1", "--quiet"),
                       out="Server 42 (web-1), network metrics\n"
                           "Period: 2026-10-09T08:00:00Z - 2026-10-09T09:00:00Z, step 60s\n\n"
                           "SERIES    POINTS   MIN        AVG    MAX    LAST\n"
                           "Net.out   3        NaN        NaN    NaN    2.00\n"
                           "cpu       2        -1000.00   +Inf   +Inf   +Inf\n"
                           "empty     0        0.00       0.00   0.00   0.00\n"
                           "net.in    3        0.25       1.67   3.00   1.75\n")
        # The period in the local time zone; no series: the header alone.
        self.assertRun(self.vyr("server", "metrics", "--type", "cpu", "web-1",
                                env={"TZ": "Asia/Kolkata"}),
                       out="Server 42 (web-1), cpu metrics\n"
                           "Period: 2026-10-09T13:30:00+05:30 - 2026-10-09T14:30:00+05:30, "
                           "step 60s\n\n"
                           "SERIES   POINTS   MIN   AVG   MAX   LAST\n")


RECORDER = """#!/bin/sh
{ printf '%s\\n' "$0"; for a in "$@"; do printf '[%s]\\n' "$a"; done; } > "$RECORD_DIR/argv"
env > "$RECORD_DIR/env"
ls -l /proc/$$/fd/ > "$RECORD_DIR/fds"
echo "hello from ssh"
exit 7
"""


class SSHTest(ServerTestCase):
    def setUp(self):
        super().setUp()
        self.dir = tempfile.mkdtemp(prefix="vyr-ssh-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.bin = os.path.join(self.dir, "bin")
        os.mkdir(self.bin)
        self.recorder = os.path.join(self.bin, "rec-ssh")
        with open(self.recorder, "w") as f:
            f.write(RECORDER)
        os.chmod(self.recorder, 0o755)

    def run_ssh(self, *args, ssh=None, path=None, cwd=None):
        env = vyr_env(self.fake, self.dir, {"VYR_SSH": ssh or self.recorder,
                                            "RECORD_DIR": self.dir, "MARK": "passed on"})
        if path is not None:
            env["PATH"] = path
        p = subprocess.run([os.path.abspath(os.environ["VYR_BIN"]), "server", "ssh"] + list(args),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           stdin=subprocess.DEVNULL, env=env, cwd=cwd or self.dir, timeout=30)
        return p.stdout.decode(), p.stderr.decode(), p.returncode

    def recorded(self):
        with open(os.path.join(self.dir, "argv")) as f:
            return f.read().splitlines()

    def test_argument_vector(self):
        self.seed(web(self.t))
        cases = [
            ([], ["[-l]", "[root]", "[-p]", "[22]", "[203.0.113.7]"]),
            (["-u", "admin", "-p", "222", "web-1", "--", "-A", "uptime"],
             ["[-l]", "[admin]", "[-p]", "[222]", "[203.0.113.7]", "[-A]", "[uptime]"]),
            (["--ipv6", "--user", "ops", "--port", "2200"],
             ["[-l]", "[ops]", "[-p]", "[2200]", "[2001:db8:7::1]"]),
            (["--", "echo a  b", "--port", "9"],
             ["[-l]", "[root]", "[-p]", "[22]", "[203.0.113.7]", "[echo a  b]", "[--port]", "[9]"]),
        ]
        for flags, want in cases:
            with self.subTest(flags=flags):
                args = list(flags) if "web-1" in flags else ["web-1"] + list(flags)
                self.assertEqual(self.run_ssh(*args), ("hello from ssh\n", "", 7))
                self.assertEqual(self.recorded(), [self.recorder] + want)
        with open(os.path.join(self.dir, "env")) as f:
            env = f.read().splitlines()
        self.assertIn("MARK=passed on", env)
        self.assertIn("VYR_SSH=" + self.recorder, env)
        with open(os.path.join(self.dir, "fds")) as f:
            fds = f.read()
        self.assertNotIn("socket:", fds)

    def test_ipv6_prefix_other_than_64(self):
        self.seed(web(self.t, public_net={"ipv4": None, "elastic_ip": None, "ipv6": {
            "id": 502, "ip": "2001:db8:ab::/56", "blocked": False}}))
        self.assertEqual(self.run_ssh("--ipv6", "42")[2], 7)
        self.assertEqual(self.recorded()[-1], "[2001:db8:ab::/56]")
        self.assertEqual(self.run_ssh("42"),
                         ("", "error: server 42 has no public IPv4 address\n", 1))

    def test_hostile_address_is_refused(self):
        for ip in ("-oProxyCommand=touch /tmp/vyr-pwned", "-1", "203.0.113.7 -v", "host.evil"):
            with self.subTest(ip=ip):
                self.fake.reset()
                self.seed(web(self.t, public_net={"ipv4": {"id": 1, "ip": ip, "blocked": False},
                                                  "ipv6": None, "elastic_ip": None}))
                self.assertEqual(self.run_ssh("web-1"), (
                    "", 'error: server 42 has an invalid public IPv4 address "%s"\n' % ip, 1))
                self.assertFalse(os.path.exists(os.path.join(self.dir, "argv")))

    def test_program_lookup(self):
        self.seed(web(self.t))
        self.assertEqual(self.run_ssh("web-1", ssh="nosuch-ssh-program"), (
            "", 'error: ssh not found: exec: "nosuch-ssh-program": executable file not found in '
                "$PATH\n", 1))
        # A bare name is found in an absolute entry of the search path only.
        self.assertEqual(self.run_ssh("web-1", ssh="rec-ssh", path="/nowhere:" + self.bin)[2], 7)
        self.assertEqual(self.recorded()[0], self.recorder)
        os.remove(os.path.join(self.dir, "argv"))
        self.assertEqual(self.run_ssh("web-1", ssh="rec-ssh", path=":.:bin", cwd=self.dir), (
            "", 'error: ssh not found: exec: "rec-ssh": executable file not found in $PATH\n', 1))
        self.assertEqual(self.run_ssh("web-1", ssh="rec-ssh", path="", cwd=self.bin)[2], 1)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "argv")))
        # A name with a directory part is taken as given.
        self.assertEqual(self.run_ssh("web-1", ssh="bin/rec-ssh", path="/nowhere")[2], 7)
        self.assertEqual(self.run_ssh("web-1", ssh="./nope"), (
            "", 'error: ssh not found: exec: "./nope": no such file or directory\n', 1))

    def test_usage(self):
        self.seed(web(self.t))
        self.assertEqual(self.run_ssh(), (
            "", "error: vyr server ssh expects at least 1 argument(s), got 0\n"
                "Usage: vyr server ssh [options] <server> [-- <ssh arguments>...] [flags]\n", 2))
        self.assertEqual(self.run_ssh("nope"), ("", "error: server not found: nope\n", 1))


def primary_ips():
    return [{"id": 501, "ip": "203.0.113.7", "type": "ipv4", "assignee_id": 42},
            {"id": 502, "ip": "2001:db8:7::/64", "type": "ipv6", "assignee_id": 42}]


class SetRDNSTest(ServerTestCase):
    def setUp(self):
        super().setUp()
        self.seed(web(self.t), bare(self.t), primary_ips=primary_ips())
        self.action = self.next_id()
        self.fake.clear_log()

    def posted(self, ip, body, ref="web-1"):
        return [listed(ref), ("POST", "/v1/primary_ips/%d/actions/change_dns_ptr" % ip, "", body)]

    def test_set_and_reset(self):
        self.assertRun(self.vyr("server", "set-rdns", "-r", "web.example.com", "web-1"),
                       out="Reverse DNS of server 42 set to web.example.com\n",
                       err=waited("change_dns_ptr", "primary_ip: 501"))
        self.assertEqual(self.sent(), self.posted(501, '{"dns_ptr":"web.example.com"}')
                         + [("GET", "/v1/actions/%d" % self.action, "", "")])
        self.fake.clear_log()
        self.assertRun(self.vyr("server", "set-rdns", "--reset", "web-1", "--no-wait"),
                       out="Reverse DNS of server 42 reset\n",
                       err="Action %d (change_dns_ptr) started (primary_ip: 501)\n"
                           % (self.action + 1))
        self.assertEqual(self.sent(), self.posted(501, '{"dns_ptr":null}'))
        self.fake.clear_log()
        self.assertRun(self.vyr("server", "set-rdns", "--hostname", "<a>&b", "web-1", "-q"))
        self.assertEqual(self.sent()[:2], self.posted(501, '{"dns_ptr":"\\u003ca\\u003e\\u0026b"}'))


if __name__ == "__main__":
    unittest.main()
