"""The server group run as the built binary against the fake API: a few smoke runs across the
process boundary (the table, describe, a create that waits, user data from a file and stdin,
an API error, the token read from the environment), the waits ended by a signal, and the help
texts. The group's behaviour is tested in process in tests/unit/cli/server_commands_test.cc,
server_create_commands_test.cc and server_maintenance_commands_test.cc."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

import vyrtest  # noqa: E402
from fakeapi.harness import vyr_env  # noqa: E402
from vyrtest import FakeAPITestCase, cell, golden, long_time, rfc3339  # noqa: E402

GLOBAL_FLAGS = (
    "Global Flags:\n"
    "      --config string            config file path (default ~/.config/vyr/config.toml, "
    "or $VYR_CONFIG)\n"
    "      --context string           context to use (default: the active context, "
    "or $VYR_CONTEXT)\n"
    "      --debug                    print HTTP requests and responses to stderr\n"
    "      --endpoint string          API endpoint (default https://api.tavrin.cloud/v1, "
    "or $VYR_ENDPOINT)\n"
    "      --poll-interval duration   interval between action status checks (default 500ms)\n"
    "  -q, --quiet                    only print essential output\n")


class Times(vyrtest.Times):
    def __init__(self):
        super().__init__()
        self.web = self.ago(hours=3, minutes=2)
        self.bare = self.ago(minutes=45, seconds=10)


LOK3 = {"city": "Lokstedt", "country": "DE", "description": "Lokstedt DC 3", "id": 2,
        "name": "lok3", "network_zone": "eu-central", "status": "available"}
VS3 = {"cores": 4, "cpu_type": "dedicated", "deprecated": False,
       "description": "VS3: 4 vCPU, 8 GB RAM", "disk": 80, "id": 3, "memory": 8, "name": "vs3",
       "prices": []}
UBUNTU = {"architecture": "x86", "created": "2023-01-01T00:00:00Z", "description": "Ubuntu 24.04",
          "disk_size": 5, "id": 2, "labels": {}, "locations": ["lok3"], "name": "ubuntu-24.04",
          "os_flavor": "ubuntu", "os_version": "24.04", "protection": {"delete": False},
          "status": "available", "type": "system"}


def web(t, **changes):
    """A server with every member set."""
    rec = {
        "id": 42, "name": "web-1", "status": "running", "created": rfc3339(t.web),
        "server_type": VS3, "primary_disk_size": 160,
        "public_net": {
            "ipv4": {"id": 501, "ip": "203.0.113.7", "blocked": False,
                     "dns_ptr": "web-1.example.com"},
            "ipv6": {"id": 502, "ip": "2001:db8:7::/64", "blocked": True},
            "elastic_ip": {"id": 77, "ip": "198.51.100.9"}},
        "primary_network": 9,
        "private_net": [{"ip": "10.0.0.2", "network": 9}, {"ip": None, "network": 12}],
        "volumes": [301, 302], "floating_ips": [401], "image": UBUNTU, "location": LOK3,
        "backup_window": "22-02", "placement_group": 5, "rescue_enabled": True, "locked": True,
        "protection": {"delete": True}, "labels": {"role": "web", "env": "prod"},
    }
    rec.update(changes)
    return rec


def bare(t, **changes):
    """A server with nothing optional: the fake's defaults (vs1 in lok1, no addresses)."""
    rec = {"id": 70, "name": "bare", "status": "off", "created": rfc3339(t.bare)}
    rec.update(changes)
    return rec


def flag_lines(rows):
    """A help text's flag block: each flag part padded to three blanks past the longest."""
    width = max(len(part) for part, _ in rows)
    return "".join("%s%s%s\n" % (part, " " * (width + 3 - len(part)), desc)
                   for part, desc in rows)


def listed(name=None, page=1, selector=None):
    query = "page=%d&per_page=50" % page
    if selector:
        query += "&label_selector=" + selector
    if name:
        query += "&name=" + name
    return ("GET", "/v1/servers", query, "")


def got(ident):
    return ("GET", "/v1/servers/%d" % ident, "", "")


def polled(ident):
    return ("GET", "/v1/actions/%d" % ident, "", "")


def waited(command, resources="server: 42"):
    return ("Waiting for %s (%s) ... 0%%\nWaiting for %s (%s) ... done\n"
            % (command, resources, command, resources))


class ServerTestCase(FakeAPITestCase):
    times = Times
    poll_interval = "10ms"

    def seed(self, *servers, **others):
        self.fake.seed(servers=list(servers), **others)
        self.fake.clear_log()

    def next_id(self):
        """The ID the fake gives to the next record it stores."""
        return self.fake.seed(volumes=[{}])["volumes"][0]["id"] + 1


def create_args(*extra):
    return ["server", "create", "--name", "web-9", "--type", "vs1", "--image", "debian-12",
            "--location", "lok3"] + list(extra)


class ServerSmokeTest(ServerTestCase):
    def body(self):
        posts = [q for q in self.fake.requests() if q["method"] == "POST"]
        self.assertEqual(len(posts), 1)
        return posts[0]["body"]

    def test_default_columns(self):
        self.seed(web(self.t), bare(self.t))
        want = ("ID   NAME    STATUS    IPV4          IPV6              PRIVATE NET"
                "                LOCATION   AGE\n"
                "42   web-1   running   203.0.113.7   2001:db8:7::/64   10.0.0.2 (9), network 12"
                "   lok3       3h\n"
                "70   bare    off       -             -                 -"
                "                          lok1       45m\n")
        self.assertRun(self.vyr("server", "list"), out=want)
        self.assertRun(self.vyr("server", "ls", "-l", "env=prod"), out=(
            "ID   NAME    STATUS    IPV4          IPV6              PRIVATE NET"
            "                LOCATION   AGE\n"
            "42   web-1   running   203.0.113.7   2001:db8:7::/64   10.0.0.2 (9), network 12"
            "   lok3       3h\n"))
        self.assertEqual(self.sent(), [listed(), listed(selector="env%3Dprod")])

    def test_full_server(self):
        self.seed(web(self.t))
        self.assertRun(self.vyr("server", "describe", "web-1"),
                       out=golden("server_describe_full", created=long_time(self.t.web, "3h")))

    def test_minimal(self):
        ident = self.next_id()
        ipv4, ipv6, action = ident + 1, ident + 2, ident + 3
        self.fake.clear_log()
        self.assertRun(self.vyr(*create_args()), out=(
            "Server %d created\n"
            "IPv4: 203.0.113.%d\n"
            "IPv6: 2001:db8:%x::/64\n"
            "Root password: fake-root-password\n" % (ident, ipv4 % 250 + 1, ipv6)),
            err=waited("create_server", "server: %d" % ident))
        self.assertEqual(self.sent(), [
            ("POST", "/v1/servers", "",
             '{"image":"debian-12","location":"lok3","name":"web-9","server_type":"vs1"}'),
            polled(action), got(ident)])

    def test_user_data(self):
        with tempfile.NamedTemporaryFile("wb", delete=False) as empty:
            pass
        self.addCleanup(os.unlink, empty.name)
        with tempfile.NamedTemporaryFile("wb", delete=False) as latin:
            latin.write(b"caf\xe9\n")
        self.addCleanup(os.unlink, latin.name)
        self.fake.clear_log()
        self.assertEqual(self.vyr(*create_args("--no-wait", "--user-data-from-file",
                                               empty.name)).code, 0)
        self.assertIn('"user_data":""', self.body())
        self.fake.clear_log()
        r = self.vyr(*create_args("--no-wait", "--user-data-from-file", "-"),
                     stdin="#!/bin/sh\n  echo ü  \n")
        self.assertEqual(r.code, 0, r)
        self.assertIn('"user_data":"#!/bin/sh\\n  echo ü  \\n"', self.body())
        # Bytes that are no UTF-8 text are refused rather than sent altered.
        self.fake.clear_log()
        for path, stdin in ((latin.name, None), ("-", b"\xff\xfe")):
            with self.subTest(path=path):
                self.assertRun(self.vyr(*create_args("--user-data-from-file", path), stdin=stdin),
                               err="error: user data in %s is not valid UTF-8 text\n"
                                   % ("standard input" if path == "-" else path), code=2)
        missing = os.path.join(tempfile.gettempdir(), "vyr-no-such-user-data")
        self.assertRun(self.vyr(*create_args("--user-data-from-file", missing)),
                       err="error: open %s: no such file or directory\n" % missing, code=2)
        self.assertEqual(self.sent(), [])

    def test_api_error(self):
        self.seed(web(self.t))
        self.fake.script({"method": "POST", "path": "/v1/servers/42/actions/poweron",
                          "status": 409, "code": "conflict", "message": "already running"})
        self.assertRun(self.vyr("server", "poweron", "42"),
                       err="error: already running (conflict)\n", code=1)

    def test_missing_token_fails_before_any_request(self):
        self.assertRun(self.vyr("server", "poweron", "42", env={"VYR_TOKEN": None}),
                       err="error: no API token: create a context with 'vyr context create "
                           "<name>' or set VYR_TOKEN\n", code=2)
        self.assertEqual(self.sent(), [])


class RootPasswordKeptTest(ServerTestCase):
    """The root password is shown once: a wait that ends early must not lose it."""

    def start(self, args):
        self.fake.next_actions({"progress": [10] * 200})
        proc = subprocess.Popen([os.environ["VYR_BIN"], "--poll-interval", "50ms"] + args,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                stdin=subprocess.DEVNULL, env=vyr_env(self.fake, self.home))
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if any(q["path"].startswith("/v1/actions/") for q in self.fake.requests()):
                break
            time.sleep(0.02)
        return proc

    def setUp(self):
        super().setUp()
        self.home = tempfile.mkdtemp(prefix="vyr-home-")
        self.addCleanup(shutil.rmtree, self.home, True)

    def test_interrupted_waits(self):
        self.seed(web(self.t))
        cases = [
            (create_args()[0:], "Root password: fake-root-password\n"),
            (["server", "rebuild", "--image", "debian-12", "web-1"],
             "Root password: fake-root-password\n"),
            (["server", "enable-rescue", "42"], "Root password: fake-rescue-password\n"),
            (["server", "reset-password", "42"], "Root password: fake-new-password\n"),
        ]
        for args, out in cases:
            for sig in (signal.SIGINT, signal.SIGTERM):
                with self.subTest(args=args[1], signal=sig):
                    self.fake.clear_log()
                    proc = self.start(args)
                    proc.send_signal(sig)
                    stdout, stderr = proc.communicate(timeout=10)
                    self.assertEqual(stdout.decode(), out)
                    self.assertTrue(stderr.decode().endswith("... 0%\nerror: interrupted\n"),
                                    stderr)
                    self.assertEqual(proc.returncode, 1)

    def test_structured_object_on_interrupt(self):
        proc = self.start(create_args("-o", "json"))
        proc.send_signal(signal.SIGINT)
        stdout, stderr = proc.communicate(timeout=10)
        doc = json.loads(stdout)
        self.assertEqual((doc["root_password"], doc["server"]["name"]),
                         ("fake-root-password", "web-9"))
        self.assertTrue(stderr.decode().endswith("error: interrupted\n"), stderr)


SIMPLE = [
    ("poweron", "started", "poweron", "start_server"),
    ("poweroff", "stopped", "poweroff", "stop_server"),
    ("shutdown", "shut down", "shutdown", "shutdown_server"),
    ("reboot", "rebooted", "reboot", "reboot_server"),
    ("reset", "reset", "reset", "reset_server"),
    ("disable-rescue", "rescue disabled", "disable_rescue", "disable_rescue"),
    ("enable-backup", "backups enabled", "enable_backup", "enable_backup"),
    ("disable-backup", "backups disabled", "disable_backup", "disable_backup"),
]


SERVER_COMMANDS = [
    ("add-label", "Add labels to a server"),
    ("attach-to-network", "Attach a server to a private network"),
    ("change-type", "Change the type of a server (the server must be off)"),
    ("create", "Create a server"),
    ("create-image", "Create a snapshot image of a server's disk"),
    ("delete", "Delete one or more servers"),
    ("describe", "Describe a server"),
    ("detach-from-network", "Detach a server from a private network"),
    ("disable-backup", "Disable backups and delete all existing backups"),
    ("disable-protection", "Disable resource protection for a server"),
    ("disable-rescue", "Disable the rescue system"),
    ("enable-backup", "Enable daily backups (+20 % of the server price)"),
    ("enable-protection", "Enable resource protection for a server"),
    ("enable-rescue", "Enable the rescue system for the next boot"),
    ("ip", "Print the public IP address of a server"),
    ("list", "List servers"),
    ("metrics", "Show a summary of server metrics"),
    ("poweroff", "Cut power to a server (hard stop)"),
    ("poweron", "Start a server"),
    ("reboot", "Reboot a server gracefully"),
    ("rebuild", "Rebuild a server from an image (all data on the disk is lost)"),
    ("remove-label", "Remove labels from a server"),
    ("request-console", "Request a web console (prints the WebSocket URL)"),
    ("reset", "Reset a server (hard reboot)"),
    ("reset-password", "Reset the root password of a server (needs the guest agent)"),
    ("set-rdns", "Set the reverse DNS entry of a server's primary IP"),
    ("shutdown", "Shut down a server gracefully (ACPI)"),
    ("ssh", "Connect to a server with ssh"),
    ("update", "Update a server"),
]

HELP = "  -h, --help"
NO_WAIT = ("      --no-wait", "do not wait for the action to finish")


def help_text(word, short, use, flags, example=None):
    text = "%s\n\nUsage:\n  vyr server %s\n\n" % (short, use)
    if example:
        text += "Examples:\n%s\n\n" % example
    return text + "Flags:\n" + flag_lines(sorted(flags + [(HELP, "help for " + word)],
                                                 key=lambda f: f[0].split("--")[1])) \
        + "\n" + GLOBAL_FLAGS


COMMAND_HELP = [
    ("create", help_text(
        "create", "Create a server",
        "create [options] --name <name> --type <server-type> --image <image> "
        "--location <location> [flags]",
        [("      --name string", "server name (required)"),
         ("      --type string", "server type name or ID (required)"),
         ("      --image string", "image name or ID (required)"),
         ("      --location string", "location (region) name, e.g. lok3 (required)"),
         ("      --ssh-key stringArray", "SSH key name or ID (repeatable)"),
         ("      --user-data-from-file string",
          "read cloud-init user data from file (use - for stdin)"),
         ("      --label stringArray", "label key=value (repeatable)"),
         ("      --network stringArray", "private network name or ID to attach (repeatable; "
          "the first is the primary network of a server without public IPs)"),
         ("      --placement-group string", "placement group name or ID"),
         ("      --firewall stringArray",
          "firewall name or ID applied before first boot (repeatable)"),
         ("      --without-ipv4", "create without a public IPv4"),
         ("      --without-ipv6", "create without a public IPv6 (with --without-ipv4: a server "
          "without public IPs, reaching the internet through its network's NAT gateway)"),
         ("      --start-after-create", "start the server after creation (default true)"),
         NO_WAIT,
         ("  -o, --output stringArray", "output format: json or yaml")],
        "  vyr server create --name web-1 --type ja4 --image ubuntu-24.04 --location lok3 "
        "--ssh-key my-key\n"
        "  vyr server create --name db-1 --type ja8 --image debian-13 --location lok3 "
        "--label role=db --network backend\n"
        "  vyr server create --name app-1 --type ja4 --image ubuntu-24.04 --location lok3 "
        "--without-ipv4 --without-ipv6 --network backend")),
    ("update", help_text("update", "Update a server", "update [options] <server> [flags]",
                         [("      --name string", "new server name")])),
    ("poweroff", help_text("poweroff", "Cut power to a server (hard stop)",
                           "poweroff <server> [flags]", [NO_WAIT])),
    ("enable-backup", help_text("enable-backup", "Enable daily backups (+20 % of the server "
                                "price)", "enable-backup <server> [flags]", [NO_WAIT])),
    ("rebuild", help_text(
        "rebuild", "Rebuild a server from an image (all data on the disk is lost)",
        "rebuild --image <image> <server> [flags]",
        [("      --image string", "image name or ID (required)"), NO_WAIT])),
    ("change-type", help_text(
        "change-type", "Change the type of a server (the server must be off)",
        "change-type [--upgrade-disk] --type <server-type> <server> [flags]",
        [("      --type string", "new server type name or ID"),
         ("      --upgrade-disk",
          "grow the disk to the new type's size (prevents downgrades later)"), NO_WAIT])),
    ("enable-rescue", help_text(
        "enable-rescue", "Enable the rescue system for the next boot",
        "enable-rescue [--ssh-key <key>...] <server> [flags]",
        [("      --ssh-key stringArray",
          "SSH key name or ID to inject into the rescue system (repeatable)"), NO_WAIT])),
    ("reset-password", help_text(
        "reset-password", "Reset the root password of a server (needs the guest agent)",
        "reset-password <server> [flags]", [NO_WAIT])),
    ("request-console", help_text(
        "request-console", "Request a web console (prints the WebSocket URL)",
        "request-console <server> [flags]",
        [("  -o, --output stringArray", "output format: json or yaml"), NO_WAIT])),
    ("create-image", help_text(
        "create-image", "Create a snapshot image of a server's disk",
        "create-image [--description <text>] <server> [flags]",
        [("      --type string", 'image type (only snapshot is supported) (default "snapshot")'),
         ("      --description string", "image description"),
         ("      --label stringArray", "label key=value (repeatable)"), NO_WAIT])),
    ("attach-to-network", help_text(
        "attach-to-network", "Attach a server to a private network",
        "attach-to-network --network <network> <server> [flags]",
        [("  -n, --network string", "network name or ID (required)"),
         ("      --ip string", "fixed IP address inside the network"), NO_WAIT])),
    ("detach-from-network", help_text(
        "detach-from-network", "Detach a server from a private network",
        "detach-from-network --network <network> <server> [flags]",
        [("  -n, --network string", "network name or ID (required)"), NO_WAIT])),
]


class HelpTest(ServerTestCase):
    def test_group(self):
        width = max(len(w) for w, _ in SERVER_COMMANDS)
        want = ("Manage servers\n\nUsage:\n  vyr server [flags]\n  vyr server [command]\n\n"
                "Available Commands:\n"
                + "".join("  %s %s\n" % (w.ljust(width), s) for w, s in SERVER_COMMANDS)
                + "\nFlags:\n  -h, --help   help for server\n\n" + GLOBAL_FLAGS
                + '\nUse "vyr server [command] --help" for more information about a command.\n')
        self.assertRun(self.vyr("server"), out=want)
        self.assertRun(self.vyr("server", "--help"), out=want)

    def test_commands(self):
        for word, want in COMMAND_HELP:
            with self.subTest(word=word):
                self.assertRun(self.vyr("server", word, "--help"), out=want)
        for word, past, _, _ in SIMPLE:
            with self.subTest(word=word):
                r = self.vyr("server", word, "-h")
                short = dict(SERVER_COMMANDS)[word]
                self.assertTrue(r.stdout.startswith(
                    "%s\n\nUsage:\n  vyr server %s <server> [flags]\n\nFlags:\n" % (short, word)),
                    r.stdout)

    def test_server_argument_completion(self):
        self.seed(web(self.t), bare(self.t))
        for word in ("poweron", "change-type", "update", "create-image", "request-console",
                     "enable-rescue"):
            with self.subTest(word=word):
                self.fake.clear_log()
                self.assertRun(self.vyr("__complete", "server", word, ""),
                               out="web-1\nbare\n:4\n",
                               err="Completion ended with directive: nofilecomp\n")
                self.assertEqual(self.sent(), [listed()])


if __name__ == "__main__":
    unittest.main()
