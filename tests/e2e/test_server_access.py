"""Server metrics, addresses, ssh and reverse DNS, run as the built binary against the fake API."""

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
from test_server import ServerTestCase, bare, flag_lines, listed, waited, web  # noqa: E402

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

    def test_absolute_times_and_step(self):
        self.fake.clear_log()
        r = self.vyr("server", "metrics", "--type", "network", "--start", "2026-10-09T08:00:00Z",
                     "--end", "2026-10-09T11:00:00+02:00", "--step", "5", "42")
        self.assertEqual(r.code, 0, r)
        self.assertEqual(self.sent(), [
            ("GET", "/v1/servers/42", "", ""),
            ("GET", "/v1/servers/42/metrics",
             "type=network&start=2026-10-09T08%3A00%3A00Z&end=2026-10-09T11%3A00%3A00%2B02%3A00"
             "&step=5", "")])
        for step in ("0", "-5"):
            with self.subTest(step=step):
                self.fake.clear_log()
                r = self.vyr("server", "metrics", "--type", "disk", "--step", step, "42")
                self.assertEqual(r.code, 0, r)
                self.assertNotIn("step", query(self.fake.requests()[-1]))

    def test_refused_before_any_request(self):
        bad = "error: invalid --%s %s: use RFC 3339 (2026-10-09T08:00:00Z) or a duration (1h)\n"
        cases = [
            (["--type", "mem"], 'error: invalid --type "mem" (use cpu, disk or network)\n'),
            (["--type", "CPU"], 'error: invalid --type "CPU" (use cpu, disk or network)\n'),
            (["--type", "cpu", "--start", "yesterday"], bad % ("start", '"yesterday"')),
            (["--type", "cpu", "--start", "2026-10-09"], bad % ("start", '"2026-10-09"')),
            (["--type", "cpu", "--end", "1d"], bad % ("end", '"1d"')),
            (["--type", "cpu", "--start", "2026-10-09T09:00:00Z", "--end",
              "2026-10-09T09:00:00Z"], "error: --start must be before --end\n"),
            (["--type", "cpu", "--start", "-1h"], "error: --start must be before --end\n"),
            (["--type", "cpu", "-o", "noheader"],
             "error: this command supports only -o json or -o yaml\n"),
        ]
        for flags, err in cases:
            with self.subTest(flags=flags):
                self.assertRun(self.vyr("server", "metrics", *flags, "web-1"), err=err, code=2)
        self.assertRun(self.vyr("server", "metrics", "web-1"),
                       err='error: required flag(s) "type" not set\n'
                           "Run 'vyr server metrics --help' for usage.\n", code=2)
        self.assertRun(self.vyr("server", "metrics", "--type", "cpu"),
                       err="error: vyr server metrics expects 1 argument(s), got 0\n"
                           "Usage: vyr server metrics --type cpu|disk|network [--start <time>] "
                           "[--end <time>] <server> [flags]\n", code=2)
        self.assertEqual(self.sent(), [])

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

    def test_raw_record(self):
        series = {"cpu": {"values": [[1728460800, "0.5"], [1728460860, None]]}}
        self.fake.script({**metrics_reply(series), "times": 2})
        self.assertRun(self.vyr("server", "metrics", "--type", "cpu", "web-1", "-o", "json"),
                       out='{\n  "end": "2026-10-09T09:00:00Z",\n  "start": "2026-10-09T08:00:00Z",'
                           '\n  "step": 60,\n  "time_series": {\n    "cpu": {\n      "values": [\n'
                           '        [\n          1728460800,\n          "0.5"\n        ],\n'
                           '        [\n          1728460860,\n          null\n        ]\n'
                           '      ]\n    }\n  }\n}\n')
        self.assertRun(self.vyr("server", "metrics", "--type", "cpu", "web-1", "-o", "yaml"),
                       out='end: "2026-10-09T09:00:00Z"\nstart: "2026-10-09T08:00:00Z"\nstep: 60\n'
                           "time_series:\n  cpu:\n    values:\n      - - 1.7284608e+09\n"
                           '        - "0.5"\n      - - 1.72846086e+09\n        - null\n')

    def test_fake_series(self):
        r = self.vyr("server", "metrics", "--type", "cpu", "--start", "2026-10-09T08:00:00Z",
                     "--end", "2026-10-09T09:00:00Z", "web-1")
        self.assertRun(r, out="Server 42 (web-1), cpu metrics\n"
                              "Period: 2026-10-09T08:00:00Z - 2026-10-09T09:00:00Z, step 360s\n\n"
                              "SERIES   POINTS   MIN    AVG    MAX     LAST\n"
                              "cpu      11       1.50   9.00   16.50   16.50\n")

    def test_errors(self):
        self.fake.script({"method": "GET", "path": "/v1/servers/42/metrics", "status": 202,
                          "body": {}})
        self.assertRun(self.vyr("server", "metrics", "--type", "cpu", "42"),
                       err="error: unexpected API response for metrics (HTTP 202)\n", code=1)
        self.assertRun(self.vyr("server", "metrics", "--type", "cpu", "nope"),
                       err="error: server not found: nope\n", code=1)


class IPTest(ServerTestCase):
    def test_addresses(self):
        self.seed(web(self.t), bare(self.t))
        self.assertRun(self.vyr("server", "ip", "web-1"), out="203.0.113.7\n")
        self.assertRun(self.vyr("-q", "server", "ip", "-6", "web-1"), out="2001:db8:7::/64\n")
        self.assertRun(self.vyr("server", "ip", "--ipv6", "42"), out="2001:db8:7::/64\n")
        self.assertRun(self.vyr("server", "ip", "bare"),
                       err="error: server 70 has no public IPv4 address\n", code=1)
        self.assertRun(self.vyr("server", "ip", "-6", "bare"),
                       err="error: server 70 has no public IPv6 address\n", code=1)
        self.assertRun(self.vyr("server", "ip"),
                       err="error: vyr server ip expects 1 argument(s), got 0\n"
                           "Usage: vyr server ip [--ipv6] <server> [flags]\n", code=2)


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

    def test_choice_of_the_address(self):
        cases = [
            (["--ip", "2001:db8:7::1"], 502),
            (["--ip", "fd00::99"], 502),
            (["-i", "203.0.113.7"], 501),
        ]
        for flags, ip in cases:
            with self.subTest(flags=flags):
                self.fake.clear_log()
                r = self.vyr("server", "set-rdns", "-r", "h.example", *flags, "web-1", "--no-wait")
                self.assertEqual(r.code, 0, r)
                self.assertEqual(self.sent(), self.posted(ip, '{"dns_ptr":"h.example"}'))
        self.fake.reset()
        self.seed(bare(self.t, public_net={"ipv4": None, "elastic_ip": None, "ipv6": {
            "id": 502, "ip": "2001:db8:7::/64", "blocked": False}}), primary_ips=primary_ips())
        action = self.next_id()
        self.fake.clear_log()
        self.assertRun(self.vyr("server", "set-rdns", "-r", "v6.example", "bare", "--no-wait"),
                       out="Reverse DNS of server 70 set to v6.example\n",
                       err="Action %d (change_dns_ptr) started (primary_ip: 502)\n" % action)
        self.fake.clear_log()
        self.assertRun(self.vyr("server", "set-rdns", "-r", "x", "--ip", "203.0.113.7", "bare"),
                       err="error: server 70 has no matching primary IP\n", code=1)
        self.assertEqual(self.sent(), [listed("bare")])

    def test_refusals(self):
        self.assertRun(self.vyr("server", "set-rdns", "-r", "x", "--ip", "198.51.100.1", "web-1"),
                       err="error: IP 198.51.100.1 does not belong to server 42\n", code=1)
        self.fake.clear_log()
        self.seed(bare(self.t, id=71, name="none"))
        self.assertRun(self.vyr("server", "set-rdns", "--reset", "none"),
                       err="error: server 71 has no matching primary IP\n", code=1)
        self.assertEqual(self.sent(), [listed("none")])
        self.fake.clear_log()
        for flags in (["--reset", "--hostname", "h"], [], ["--hostname", ""]):
            with self.subTest(flags=flags):
                self.assertRun(self.vyr("server", "set-rdns", *flags, "web-1"),
                               err="error: specify either --hostname or --reset\n", code=2)
        self.assertRun(self.vyr("server", "set-rdns", "--reset"),
                       err="error: vyr server set-rdns expects 1 argument(s), got 0\n"
                           "Usage: vyr server set-rdns (--hostname <hostname> | --reset) "
                           "[--ip <ip>] <server> [flags]\n", code=2)
        self.assertEqual(self.sent(), [])
        self.fake.script({"method": "POST", "path": "/v1/primary_ips/501/actions/change_dns_ptr",
                          "status": 200, "body": {}})
        self.assertRun(self.vyr("server", "set-rdns", "--reset", "42"),
                       err="error: unexpected API response for change_dns_ptr (HTTP 200)\n",
                       code=1)


class HelpTest(ServerTestCase):
    def test_help(self):
        r = self.vyr("server", "ssh", "--help")
        self.assertEqual(r.code, 0, r)
        self.assertTrue(r.stdout.startswith(
            "Connect to a server with ssh\n\nUsage:\n"
            "  vyr server ssh [options] <server> [-- <ssh arguments>...] [flags]\n\n"
            "Examples:\n  vyr server ssh web-1\n  vyr server ssh -u admin web-1 -- uptime\n\n"
            "Flags:\n"
            "  -h, --help          help for ssh\n"
            "      --ipv6          connect over IPv6\n"
            "  -p, --port int      port (default 22)\n"
            '  -u, --user string   user name (default "root")\n\n'), r.stdout)
        r = self.vyr("server", "metrics", "--help")
        self.assertTrue(r.stdout.startswith(
            "Show a summary of server metrics\n\nUsage:\n"
            "  vyr server metrics --type cpu|disk|network [--start <time>] [--end <time>] <server>"
            " [flags]\n\nExamples:\n  vyr server metrics --type cpu web-1\n"
            "  vyr server metrics --type network --start 2026-10-09T08:00:00Z "
            "--end 2026-10-09T09:00:00Z web-1\n\n"
            "Flags:\n" + flag_lines([
                ("      --end string", "end time (RFC 3339, default now)"),
                ("  -h, --help", "help for metrics"),
                ("  -o, --output stringArray", "output format: json or yaml (raw metrics)"),
                ("      --start string",
                 "start time (RFC 3339) or duration ago, e.g. 1h (default 1h)"),
                ("      --step int", "seconds between points (minimum 10)"),
                ("      --type string", "metric type: cpu, disk or network (required)")]) + "\n"),
            r.stdout)
        r = self.vyr("server", "set-rdns", "--help")
        self.assertTrue(r.stdout.startswith(
            "Set the reverse DNS entry of a server's primary IP\n\nUsage:\n"
            "  vyr server set-rdns (--hostname <hostname> | --reset) [--ip <ip>] <server> "
            "[flags]\n\nFlags:\n"
            "  -h, --help              help for set-rdns\n"
            "  -r, --hostname string   hostname for the PTR record\n"
            "  -i, --ip string         IP address (default: the primary IPv4)\n"
            "      --no-wait           do not wait for the action to finish\n"
            "      --reset             reset the PTR record to the default\n\n"), r.stdout)
        r = self.vyr("server", "ip", "--help")
        self.assertTrue(r.stdout.startswith(
            "Print the public IP address of a server\n\nUsage:\n  vyr server ip [--ipv6] <server>"
            " [flags]\n\nFlags:\n  -h, --help   help for ip\n  -6, --ipv6   print the IPv6 "
            "address\n\n"), r.stdout)


if __name__ == "__main__":
    unittest.main()
