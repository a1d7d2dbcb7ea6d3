"""The server group: the kind's table, describe layout and lookup, create and update, the
simple and the maintenance actions, run as the built binary against the fake API."""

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
from vyrtest import FakeAPITestCase, cell, long_time, rfc3339  # noqa: E402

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


class TableTest(ServerTestCase):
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

    def test_every_column(self):
        self.seed(web(self.t), bare(self.t))
        cases = [
            ("id,name,status,ipv4,ipv6,private_net,primary_network,elastic_ip",
             "ID   NAME    STATUS    IPV4          IPV6              PRIVATE NET                "
             "PRIMARY NETWORK   ELASTIC IP\n"
             "42   web-1   running   203.0.113.7   2001:db8:7::/64   10.0.0.2 (9), network 12   "
             "9                 198.51.100.9\n"
             "70   bare    off       -             -                 -                          "
             "-                 -\n"),
            ("location,type,image,volumes,floating_ips,placement_group,primary_disk_size",
             "LOCATION   TYPE   IMAGE          VOLUMES    FLOATING IPS   PLACEMENT GROUP   "
             "PRIMARY DISK SIZE\n"
             "lok3       vs3    ubuntu-24.04   301, 302   401            5                 "
             "160 GB\n"
             "lok1       vs1    -              -          -              -                 "
             "20 GB\n"),
            ("rescue_enabled,backup_window,locked,protection,labels,created,age",
             "RESCUE ENABLED   BACKUP WINDOW   LOCKED   PROTECTION   LABELS               "
             "CREATED                   AGE\n"
             "yes              22-02           yes      delete       env=prod, role=web   "
             "%s   3h\n"
             "no               -               no       -            -                    "
             "%s   45m\n" % (cell(self.t.web), cell(self.t.bare))),
        ]
        for columns, want in cases:
            with self.subTest(columns=columns):
                self.assertRun(self.vyr("server", "list", "-o", "columns=" + columns), out=want)
        help_text = self.vyr("server", "list", "--help").stdout
        self.assertTrue(help_text.startswith(
            "List servers.\n\nColumns: age, backup_window, created, elastic_ip, floating_ips, id, "
            "image, ipv4, ipv6, labels, location, locked, name, placement_group, primary_disk_size,"
            " primary_network, private_net, protection, rescue_enabled, status, type, volumes\n"),
            help_text)

    def test_image_names(self):
        snap = dict(UBUNTU, id=60, name=None, description="before upgrade", type="snapshot")
        nameless = dict(UBUNTU, id=61, name="", description="", type="snapshot")
        self.seed(bare(self.t, id=1, image=snap), bare(self.t, id=2, name="b", image=nameless))
        self.assertRun(self.vyr("server", "list", "-o", "columns=id,image"),
                       out="ID   IMAGE\n1    before upgrade\n2    61\n")

    def test_json(self):
        self.seed(bare(self.t))
        r = self.vyr("server", "list", "-o", "json")
        self.assertEqual(r.code, 0, r)
        servers = json.loads(r.stdout)
        self.assertEqual([(s["id"], s["name"], s["public_net"]) for s in servers],
                         [(70, "bare", {"elastic_ip": None, "ipv4": None, "ipv6": None})])


class PagingTest(ServerTestCase):
    def ids(self, r):
        self.assertEqual(r.code, 0, r)
        return [int(x) for x in r.stdout.split()]

    def test_pages_until_the_last(self):
        self.seed(*[bare(self.t, id=i, name="s%d" % i) for i in range(1, 121)])
        r = self.vyr("server", "list", "-o", "columns=id", "-o", "noheader")
        self.assertEqual(self.ids(r), list(range(1, 121)))
        self.assertEqual(self.sent(), [listed(page=1), listed(page=2), listed(page=3)])

    def test_stops_on_a_page_not_after_the_current_one_and_on_an_empty_page(self):
        self.seed(*[bare(self.t, id=i, name="s%d" % i) for i in range(1, 121)])
        meta = {"pagination": {"page": 2, "per_page": 50, "next_page": 2, "last_page": 3,
                               "previous_page": 1, "total_entries": 120}}
        self.fake.script({"method": "GET", "path": "/v1/servers", "query": "page=2&per_page=50",
                          "body": {"meta": meta, "servers": [bare(self.t, id=900, name="x")]}})
        r = self.vyr("server", "list", "-o", "columns=id", "-o", "noheader")
        self.assertEqual(self.ids(r), list(range(1, 51)) + [900])
        self.assertEqual(self.sent(), [listed(page=1), listed(page=2)])

        self.fake.clear_log()
        meta["pagination"]["next_page"] = 3
        self.fake.script({"method": "GET", "path": "/v1/servers", "query": "page=2&per_page=50",
                          "body": {"meta": meta, "servers": []}})
        r = self.vyr("server", "list", "-o", "columns=id", "-o", "noheader")
        self.assertEqual(self.ids(r), list(range(1, 51)))
        self.assertEqual(self.sent(), [listed(page=1), listed(page=2)])

    def test_an_error_on_any_page_discards_the_list(self):
        self.seed(*[bare(self.t, id=i, name="s%d" % i) for i in range(1, 121)])
        self.fake.script({"method": "GET", "path": "/v1/servers", "query": "page=3&per_page=50",
                          "status": 503, "code": "maintenance", "message": "down"})
        self.assertRun(self.vyr("server", "list"), err="error: down (maintenance)\n", code=1)
        self.fake.script({"method": "GET", "path": "/v1/servers", "query": "page=2&per_page=50",
                          "status": 202, "body": {}})
        self.assertRun(self.vyr("server", "list"),
                       err="error: unexpected API response for GET /servers (HTTP 202)\n", code=1)

    def test_name_lookup_pages_through_the_filtered_list(self):
        self.seed(*[bare(self.t, id=i, name="same") for i in range(1, 61)])
        r = self.vyr("server", "describe", "same", "-o", "json")
        self.assertEqual(json.loads(r.stdout)["id"], 1, r)
        self.assertEqual(self.sent(), [listed("same", 1), listed("same", 2)])


class LookupTest(ServerTestCase):
    def test_ids_and_names(self):
        self.seed(web(self.t), bare(self.t), bare(self.t, id=3, name="0"),
                  bare(self.t, id=4, name="-3"), bare(self.t, id=5, name="4x"))
        cases = [
            (["42"], 42, [got(42)]),
            (["+42"], 42, [got(42)]),
            (["042"], 42, [got(42)]),
            (["web-1"], 42, [listed("web-1")]),
            (["0"], 3, [listed("0")]),
            (["--", "-3"], 4, [listed("-3")]),
            (["4x"], 5, [listed("4x")]),
        ]
        for ref, want, requests in cases:
            with self.subTest(ref=ref):
                self.fake.clear_log()
                r = self.vyr("server", "describe", "-o", "json", *ref)
                self.assertEqual(r.code, 0, r)
                self.assertEqual(json.loads(r.stdout)["id"], want)
                self.assertEqual(self.sent(), requests)

    def test_no_match(self):
        self.seed(web(self.t), bare(self.t, id=8, name="Web-1"), bare(self.t, id=9, name="web-10"))
        self.assertRun(self.vyr("server", "describe", "web"), err="error: server not found: web\n",
                       code=1)
        # Only an exact, case-sensitive match counts, whatever the API's filter returned.
        self.fake.script({"method": "GET", "path": "/v1/servers", "times": -1,
                          "body": {"servers": [bare(self.t, id=8, name="Web-1")]}})
        self.assertRun(self.vyr("server", "reboot", "web-1"),
                       err="error: server not found: web-1\n", code=1)
        # A number is an ID only: no fall-back to the names.
        self.assertRun(self.vyr("server", "describe", "99"),
                       err="error: server not found (not_found)\n", code=1)

    def test_first_of_two_alike_wins(self):
        self.seed(bare(self.t, id=20, name="twin"), bare(self.t, id=21, name="twin"))
        r = self.vyr("server", "describe", "twin", "-o", "json")
        self.assertEqual(json.loads(r.stdout)["id"], 20, r)

    def test_unexpected_reply_names_the_request(self):
        self.seed(web(self.t))
        self.fake.script({"method": "GET", "path": "/v1/servers/42", "status": 202, "body": {}})
        self.assertRun(self.vyr("server", "describe", "42"),
                       err="error: unexpected API response for GET /servers/{id} (HTTP 202)\n",
                       code=1)

    def test_missing_token_fails_before_any_request(self):
        self.assertRun(self.vyr("server", "poweron", "42", env={"VYR_TOKEN": None}),
                       err="error: no API token: create a context with 'vyr context create "
                           "<name>' or set VYR_TOKEN\n", code=2)
        self.assertEqual(self.sent(), [])


class DescribeTest(ServerTestCase):
    def test_full_server(self):
        self.seed(web(self.t))
        self.assertRun(self.vyr("server", "describe", "web-1"), out=(
            "ID:      42\n"
            "Name:    web-1\n"
            "Status:  running\n"
            "Created: %s\n"
            "Server Type:\n"
            "  Name:            vs3 (VS3: 4 vCPU, 8 GB RAM)\n"
            "  ID:              3\n"
            "  Cores:           4\n"
            "  CPU Type:        dedicated\n"
            "  Memory:          8 GB\n"
            "  Disk:            80 GB\n"
            "Primary Disk Size: 160 GB\n"
            "Public Net:\n"
            "  IPv4:\n"
            "    ID:      501\n"
            "    IP:      203.0.113.7\n"
            "    Blocked: no\n"
            "    DNS:     web-1.example.com\n"
            "  IPv6:\n"
            "    ID:          502\n"
            "    IP:          2001:db8:7::/64\n"
            "    Blocked:     yes\n"
            "    DNS:         -\n"
            "  Elastic IP:    198.51.100.9 (77)\n"
            "  Floating IPs:  401\n"
            "Primary Network: 9 (no public IPs)\n"
            "Private Net:\n"
            "  - Network ID: 9\n"
            "    IP:         10.0.0.2\n"
            "  - Network ID: 12\n"
            "    IP:         -\n"
            "Volumes:        301, 302\n"
            "Image:\n"
            "  ID:          2\n"
            "  Type:        system\n"
            "  Name:        ubuntu-24.04\n"
            "  Description: Ubuntu 24.04\n"
            "  OS Flavor:   ubuntu\n"
            "  OS Version:  24.04\n"
            "Location:\n"
            "  Name:          lok3\n"
            "  Description:   Lokstedt DC 3\n"
            "  Country:       DE\n"
            "  City:          Lokstedt\n"
            "  Network Zone:  eu-central\n"
            "Backup Window:   22-02 UTC\n"
            "Placement Group: 5\n"
            "Rescue System:   enabled\n"
            "Locked:          yes\n"
            "Protection:\n"
            "  Delete: yes\n"
            "Labels:\n"
            "  env:  prod\n"
            "  role: web\n" % long_time(self.t.web, "3h")))

    def test_sparse_server(self):
        nameless = dict(UBUNTU, id=61, name=None, description="", os_version=None)
        self.seed(bare(self.t), bare(self.t, id=8, name="snap", image=nameless, backup_window=""))
        self.assertRun(self.vyr("server", "describe", "70"), out=(
            "ID:      70\n"
            "Name:    bare\n"
            "Status:  off\n"
            "Created: %s\n"
            "Server Type:\n"
            "  Name:            vs1 (VS1: 1 vCPU, 0.5 GB RAM)\n"
            "  ID:              1\n"
            "  Cores:           1\n"
            "  CPU Type:        shared\n"
            "  Memory:          0.5 GB\n"
            "  Disk:            20 GB\n"
            "Primary Disk Size: 20 GB\n"
            "Public Net:\n"
            "  IPv4:         No IPv4\n"
            "  IPv6:         No IPv6\n"
            "  Floating IPs: No Floating IPs\n"
            "Private Net:    No Private Networks\n"
            "Volumes:        No Volumes\n"
            "Image:          No Image\n"
            "Location:\n"
            "  Name:          lok1\n"
            "  Description:   Lokstedt DC 1\n"
            "  Country:       DE\n"
            "  City:          Lokstedt\n"
            "  Network Zone:  eu-central\n"
            "Backup Window:   Backups disabled\n"
            "Placement Group: -\n"
            "Rescue System:   disabled\n"
            "Locked:          no\n"
            "Protection:\n"
            "  Delete: no\n"
            "Labels:   No labels\n" % long_time(self.t.bare, "45m")))
        out = self.vyr("server", "describe", "snap").stdout
        self.assertIn("Image:\n"
                      "  ID:          61\n"
                      "  Type:        system\n"
                      "  Name:        61\n"
                      "  Description: -\n"
                      "  OS Flavor:   ubuntu\n"
                      "  OS Version:  -\n"
                      "Location:\n", out)
        self.assertIn("Backup Window:   Backups disabled\n", out)

    def test_structured(self):
        self.seed(bare(self.t))
        r = self.vyr("server", "describe", "bare", "-o", "yaml")
        self.assertEqual(r.code, 0, r)
        self.assertIn("\nname: bare\n", r.stdout)
        self.assertIn("\nstatus: \"off\"\n", r.stdout)


class LabelsAndProtectionTest(ServerTestCase):
    def test_bodies(self):
        self.seed(web(self.t))
        cases = [
            (["add-label", "web-1", "tier=1"], "Label(s) tier added to server 42\n",
             '{"labels":{"env":"prod","role":"web","tier":"1"}}'),
            (["remove-label", "web-1", "--all"], "All labels removed from server 42\n",
             '{"labels":{}}'),
            (["enable-protection", "web-1", "delete"], "Resource protection enabled for server 42\n",
             '{"protection":{"delete":true}}'),
            (["disable-protection", "web-1"], "Resource protection disabled for server 42\n",
             '{"protection":{"delete":false}}'),
        ]
        for args, out, body in cases:
            with self.subTest(args=args):
                self.fake.reset()
                self.seed(web(self.t))
                self.assertRun(self.vyr("server", *args), out=out)
                self.assertEqual(self.sent(), [listed("web-1"), ("PUT", "/v1/servers/42", "", body)])

    def test_unexpected_update_reply(self):
        self.seed(web(self.t))
        self.fake.script({"method": "PUT", "path": "/v1/servers/42", "status": 204})
        self.assertRun(self.vyr("server", "update", "42", "--name", "x"),
                       err="error: unexpected API response for PUT /servers/{id} (HTTP 204)\n",
                       code=1)


class DeleteTest(ServerTestCase):
    def test_delete_waits_for_its_action(self):
        self.seed(web(self.t, protection={"delete": False}), bare(self.t))
        action = self.next_id()
        self.fake.clear_log()
        self.assertRun(self.vyr("server", "delete", "web-1"), out="Server 42 deleted\n",
                       err=waited("delete_server"))
        self.assertEqual(self.sent(), [listed("web-1"), ("DELETE", "/v1/servers/42", "", ""),
                                       polled(action)])
        self.assertRun(self.vyr("server", "delete", "70", "--no-wait"),
                       out="Deletion of server 70 started\n",
                       err="Action %d (delete_server) started (server: 70)\n" % (action + 1))

    def test_protected(self):
        self.seed(web(self.t))
        self.assertRun(self.vyr("server", "delete", "42"),
                       err="error: server is protected (protected)\n", code=1)


class UpdateTest(ServerTestCase):
    def test_rename(self):
        self.seed(web(self.t))
        self.assertRun(self.vyr("server", "update", "--name", "web-2", "web-1"),
                       out="Server 42 updated\n")
        self.assertEqual(self.sent(), [listed("web-1"),
                                       ("PUT", "/v1/servers/42", "", '{"name":"web-2"}')])
        self.assertRun(self.vyr("-q", "server", "update", "42", "--name", "web-3"))
        self.assertEqual(self.fake.state()["servers"][0]["name"], "web-3")

    def test_refused(self):
        for args in (["update", "web-1"], ["update", "--name", "", "web-1"]):
            with self.subTest(args=args):
                self.assertRun(self.vyr("server", *args),
                               err="error: nothing to update: pass --name\n", code=2)
        self.assertRun(self.vyr("server", "update"),
                       err="error: vyr server update expects 1 argument(s), got 0\n"
                           "Usage: vyr server update [options] <server> [flags]\n", code=2)
        self.assertEqual(self.sent(), [])


def create_args(*extra):
    return ["server", "create", "--name", "web-9", "--type", "vs1", "--image", "debian-12",
            "--location", "lok3"] + list(extra)


class CreateTest(ServerTestCase):
    def body(self):
        posts = [q for q in self.fake.requests() if q["method"] == "POST"]
        self.assertEqual(len(posts), 1)
        return posts[0]["body"]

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

    def test_every_member(self):
        self.fake.seed(networks=[{"id": 9, "name": "backend"}],
                       placement_groups=[{"id": 5, "name": "spread-1"}])
        with tempfile.NamedTemporaryFile("w", suffix=".yaml", delete=False) as f:
            f.write("#cloud-config\nruncmd: [\"echo <ok> & done\"]\n")
        self.addCleanup(os.unlink, f.name)
        ident = self.next_id()
        self.fake.clear_log()
        r = self.vyr(*create_args(
            "--ssh-key", "k1", "--ssh-key", "a,b", "--label", "env=prod,tier=web",
            "--network", "backend", "--placement-group", "spread-1", "--firewall", "fw-1",
            "--firewall", "fw-2", "--without-ipv6", "--start-after-create=false",
            "--user-data-from-file", f.name, "--no-wait"))
        self.assertRun(r, out="Server %d is being created\nIPv4: 203.0.113.%d\n"
                              % (ident, (ident + 1) % 250 + 1),
                       err="Action %d (create_server) started (server: %d)\n"
                           % (ident + 2, ident))
        self.assertEqual(self.sent(), [("POST", "/v1/servers", "", (
            '{"firewalls":["fw-1","fw-2"],"image":"debian-12","labels":{"env":"prod",'
            '"tier":"web"},"location":"lok3","name":"web-9","networks":["backend"],'
            '"placement_group":"spread-1","public_net":{"enable_ipv4":true,"enable_ipv6":false},'
            '"server_type":"vs1","ssh_keys":["k1","a,b"],"start_after_create":false,'
            '"user_data":"#cloud-config\\nruncmd: [\\"echo \\u003cok\\u003e \\u0026 done\\"]\\n"}'
        ))])

    def test_public_net_rules(self):
        self.fake.seed(networks=[{"id": 9, "name": "backend", "ip_range": "10.0.0.0/16"}])
        cases = [
            (["--without-ipv4"], '"public_net":{"enable_ipv4":false,"enable_ipv6":true}'),
            (["--without-ipv4", "--without-ipv6", "--network", "backend"],
             '"networks":["backend"],"public_net":{"enable_ipv4":false,"enable_ipv6":false}'),
            (["--start-after-create"], None),
        ]
        for flags, member in cases:
            with self.subTest(flags=flags):
                self.fake.clear_log()
                r = self.vyr(*create_args("--no-wait", *flags))
                self.assertEqual(r.code, 0, r)
                body = self.body()
                if member:
                    self.assertIn(member, body)
                else:
                    self.assertNotIn("public_net", body)
                self.assertNotIn("start_after_create", body)

    def test_server_without_public_ips(self):
        self.fake.seed(networks=[{"id": 9, "name": "backend", "ip_range": "10.0.0.0/16"}])
        ident = self.next_id()
        self.fake.clear_log()
        self.assertRun(
            self.vyr(*create_args("--without-ipv4", "--without-ipv6", "--network", "backend")),
            out="Server %d created\nPrivate IP: 10.0.0.2\nRoot password: fake-root-password\n"
                % ident, err=waited("create_server", "server: %d" % ident))
        self.fake.clear_log()
        self.assertRun(self.vyr(*create_args("--without-ipv4", "--without-ipv6")),
                       err="error: a server without public IPs needs a private network: pass "
                           "--network (the network needs a NAT gateway for internet access)\n",
                       code=2)
        self.assertEqual(self.sent(), [])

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

    def test_refused_before_any_request(self):
        cases = [
            (["--label", "=x"], 'error: invalid label "=x": expected key=value\n'),
            (["-o", "noheader"], "error: this command supports only -o json or -o yaml\n"),
            (["-o", "columns=id"], "error: this command supports only -o json or -o yaml\n"),
        ]
        for flags, err in cases:
            with self.subTest(flags=flags):
                self.assertRun(self.vyr(*create_args(*flags)), err=err, code=2)
        self.assertRun(self.vyr("server", "create", "--image", "x", "--name", "y"),
                       err='error: required flag(s) "location", "type" not set\n'
                           "Run 'vyr server create --help' for usage.\n", code=2)
        self.assertRun(self.vyr(*create_args("extra")),
                       err='error: unknown command "extra" for "vyr server create"\n'
                           "Run 'vyr server create --help' for usage.\n", code=2)
        self.assertEqual(self.sent(), [])

    def test_structured_output(self):
        ident = self.next_id()
        self.fake.clear_log()
        r = self.vyr("-q", *create_args("-o", "json"))
        self.assertEqual((r.stderr, r.code), ("", 0), r)
        reply = json.loads(self.fake.requests()[0]["reply"])
        doc = json.loads(r.stdout, object_pairs_hook=lambda pairs: pairs)
        self.assertEqual([k for k, _ in doc], ["action", "root_password", "server"])
        doc = json.loads(r.stdout)
        # The action as the create reply returned it, the server as read again.
        self.assertEqual(doc["action"], reply["action"])
        self.assertEqual(doc["action"]["status"], "running")
        self.assertEqual(doc["root_password"], "fake-root-password")
        self.assertEqual((doc["server"]["id"], doc["server"]["name"]), (ident, "web-9"))
        self.assertTrue(r.stdout.startswith('{\n  "action": {\n'), r.stdout)
        self.assertEqual(self.fake.requests()[-1]["path"], "/v1/servers/%d" % ident)

        # With an SSH key the API gives no password: null. Without waiting no re-read.
        self.fake.clear_log()
        r = self.vyr(*create_args("--ssh-key", "k", "-o", "yaml", "--no-wait"))
        self.assertEqual(r.code, 0, r)
        self.assertTrue(r.stdout.startswith("action:\n"), r.stdout)
        self.assertIn("\nroot_password: null\nserver:\n", r.stdout)
        self.assertEqual(len(self.fake.requests()), 1)

    def test_reread_failure_keeps_the_create_reply(self):
        ident = self.next_id()
        self.fake.clear_log()
        self.fake.script({"method": "GET", "path": "/v1/servers/%d" % ident, "status": 500})
        r = self.vyr(*create_args())
        self.assertEqual((r.code, r.stdout.splitlines()[0]), (0, "Server %d created" % ident), r)
        self.assertIn("Root password: fake-root-password\n", r.stdout)

    def test_failed_action(self):
        ident = self.next_id()
        self.fake.clear_log()
        self.fake.next_actions({"status": "error",
                                "error": {"code": "no_capacity", "message": "no capacity"}})
        self.assertRun(self.vyr(*create_args()),
                       err="Waiting for create_server (server: %d) ... 0%%\n"
                           "Waiting for create_server (server: %d) ... failed\n"
                           "error: no capacity (no_capacity)\n" % (ident, ident), code=1)

    def test_quiet(self):
        self.assertRun(self.vyr("--quiet", *create_args()),
                       out="Root password: fake-root-password\n")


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

    def test_failed_poll(self):
        self.seed(web(self.t))
        self.fake.script({"method": "GET", "path": "/v1/actions/*", "status": 500,
                          "code": "server_error", "message": "boom"})
        self.assertRun(self.vyr("server", "rebuild", "--image", "debian-12", "42"),
                       out="Root password: fake-root-password\n",
                       err="Waiting for rebuild_server (server: 42) ... 0%\n"
                           "error: boom (server_error)\n", code=1)

    def test_no_password_when_the_action_failed(self):
        self.seed(web(self.t))
        self.fake.next_actions({"status": "error"})
        self.assertRun(self.vyr("server", "reset-password", "42"),
                       err="Waiting for reset_password (server: 42) ... 0%\n"
                           "Waiting for reset_password (server: 42) ... failed\n"
                           "error: action failed (action_failed)\n", code=1)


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


class SimpleActionTest(ServerTestCase):
    def test_each_action(self):
        for word, past, label, command in SIMPLE:
            with self.subTest(word=word):
                self.fake.reset()
                self.seed(web(self.t))
                action = self.next_id()
                self.fake.clear_log()
                self.assertRun(self.vyr("server", word, "web-1"), out="Server 42 %s\n" % past,
                               err=waited(command))
                self.assertEqual(self.sent(), [
                    listed("web-1"), ("POST", "/v1/servers/42/actions/" + label, "", ""),
                    polled(action)])
                self.assertRun(self.vyr("server", word, "42", "--no-wait"),
                               err="Action %d (%s) started (server: 42)\n" % (action + 1, command))
                self.assertRun(self.vyr("server", word, "42", "--quiet"))
                self.fake.script({"method": "POST", "path": "/v1/servers/42/actions/" + label,
                                  "status": 200, "body": {}})
                self.assertRun(self.vyr("server", word, "42"),
                               err="error: unexpected API response for %s (HTTP 200)\n" % label,
                               code=1)
                self.fake.script({"method": "POST", "path": "/v1/servers/42/actions/" + label,
                                  "status": 201, "raw": "ok", "content_type": "text/plain"})
                self.assertRun(self.vyr("server", word, "42"),
                               err="error: unexpected API response for %s (HTTP 201)\n" % label,
                               code=1)
                self.assertRun(self.vyr("server", word, "42", "extra"),
                               err="error: vyr server %s expects 1 argument(s), got 2\n"
                                   "Usage: vyr server %s <server> [flags]\n" % (word, word),
                               code=2)

    def test_failed_action_prints_no_confirmation(self):
        self.seed(web(self.t))
        self.fake.next_actions({"progress": [50], "status": "error",
                                "error": {"code": "locked", "message": "server is locked"}})
        self.assertRun(self.vyr("server", "poweroff", "42"),
                       err="Waiting for stop_server (server: 42) ... 0%\n"
                           "Waiting for stop_server (server: 42) ... failed\n"
                           "error: server is locked (locked)\n", code=1)

    def test_api_error(self):
        self.seed(web(self.t))
        self.fake.script({"method": "POST", "path": "/v1/servers/42/actions/poweron",
                          "status": 409, "code": "conflict", "message": "already running"})
        self.assertRun(self.vyr("server", "poweron", "42"),
                       err="error: already running (conflict)\n", code=1)


class MaintenanceTest(ServerTestCase):
    def setUp(self):
        super().setUp()
        self.seed(web(self.t), networks=[{"id": 9, "name": "backend", "ip_range": "10.0.0.0/16"}])
        self.action = self.next_id()
        self.fake.clear_log()

    def posted(self, label, body):
        return [listed("web-1"), ("POST", "/v1/servers/42/actions/" + label, "", body)]

    def test_rebuild(self):
        self.assertRun(self.vyr("server", "rebuild", "--image", "debian-12", "web-1"),
                       out="Server 42 rebuilt with image debian-12\n"
                           "Root password: fake-root-password\n", err=waited("rebuild_server"))
        self.assertEqual(self.sent(), self.posted("rebuild", '{"image":"debian-12"}')
                         + [polled(self.action)])
        self.assertRun(self.vyr("server", "rebuild", "--image", "debian-12", "web-1", "--no-wait"),
                       out="Root password: fake-root-password\n",
                       err="Action %d (rebuild_server) started (server: 42)\n" % (self.action + 1))
        self.assertRun(self.vyr("server", "rebuild", "--image", "1", "42", "-q"),
                       out="Root password: fake-root-password\n")
        self.assertRun(self.vyr("server", "rebuild", "42"),
                       err='error: required flag(s) "image" not set\n'
                           "Run 'vyr server rebuild --help' for usage.\n", code=2)
        self.fake.script({"method": "POST", "path": "/v1/servers/42/actions/rebuild",
                          "status": 200, "body": {}})
        self.assertRun(self.vyr("server", "rebuild", "--image", "x", "42"),
                       err="error: unexpected API response for rebuild (HTTP 200)\n", code=1)

    def test_change_type_arguments(self):
        ok = '{"server_type":"vs2","upgrade_disk":false}'
        cases = [
            (["web-1", "vs2"], ok),
            (["--type", "vs2", "web-1"], ok),
            (["--type", "vs2", "web-1", "vs2"], ok),
        ]
        for args, body in cases:
            with self.subTest(args=args):
                self.fake.clear_log()
                self.assertRun(self.vyr("server", "change-type", *args),
                               out="Server 42 changed to type vs2 (disk kept)\n",
                               err=waited("change_server_type"))
                self.assertEqual(self.sent()[:2], self.posted("change_type", body))
        self.assertRun(self.vyr("server", "change-type", "--upgrade-disk", "web-1", "vs3",
                                "--no-wait"),
                       err="Action %d (change_server_type) started (server: 42)\n"
                           % (self.action + 3))
        self.assertEqual(self.sent()[-1][3], '{"server_type":"vs3","upgrade_disk":true}')
        self.assertRun(self.vyr("server", "change-type", "--upgrade-disk", "web-1", "vs3"),
                       out="Server 42 changed to type vs3 (disk upgraded)\n",
                       err=waited("change_server_type"))
        self.fake.clear_log()
        refused = [
            (["--type", "vs1", "web-1", "vs2"],
             "error: server type given twice: --type vs1 and vs2\n"),
            (["web-1"], 'error: required flag "type" not set\n'),
            (["--type", "", "web-1"], 'error: required flag "type" not set\n'),
            (["web-1", ""], 'error: required flag "type" not set\n'),
            ([], "error: vyr server change-type expects 1 to 2 argument(s), got 0\n"
                 "Usage: vyr server change-type [--upgrade-disk] --type <server-type> <server> "
                 "[flags]\n"),
            (["a", "b", "c"], "error: vyr server change-type expects 1 to 2 argument(s), got 3\n"
                              "Usage: vyr server change-type [--upgrade-disk] --type "
                              "<server-type> <server> [flags]\n"),
        ]
        for args, err in refused:
            with self.subTest(args=args):
                self.assertRun(self.vyr("server", "change-type", *args), err=err, code=2)
        self.assertEqual(self.sent(), [])
        self.fake.script({"method": "POST", "path": "/v1/servers/42/actions/change_type",
                          "status": 200, "body": {}})
        self.assertRun(self.vyr("server", "change-type", "42", "vs2"),
                       err="error: unexpected API response for change_type (HTTP 200)\n", code=1)

    def test_enable_rescue(self):
        self.assertRun(self.vyr("server", "enable-rescue", "web-1"),
                       out="Rescue enabled for server 42 (reboot to enter it)\n"
                           "Root password: fake-rescue-password\n", err=waited("enable_rescue"))
        self.assertEqual(self.sent()[:2], self.posted("enable_rescue", "{}"))
        self.fake.clear_log()
        self.assertRun(self.vyr("server", "enable-rescue", "--ssh-key", "k1", "--ssh-key", "a,b",
                                "web-1", "--no-wait"),
                       out="Rescue enabled for server 42 (reboot to enter it)\n"
                           "Root password: fake-rescue-password\n",
                       err="Action %d (enable_rescue) started (server: 42)\n" % (self.action + 1))
        self.assertEqual(self.sent(), self.posted("enable_rescue", '{"ssh_keys":["k1","a,b"]}'))
        self.assertRun(self.vyr("server", "enable-rescue", "-q", "42"),
                       out="Root password: fake-rescue-password\n")
        self.fake.script({"method": "POST", "path": "/v1/servers/42/actions/enable_rescue",
                          "status": 201, "body": {"action": {
                              "id": 5, "command": "enable_rescue", "status": "success",
                              "progress": 100, "started": "2026-01-01T00:00:00Z",
                              "resources": [], "finished": None, "error": None},
                              "root_password": None}})
        self.assertRun(self.vyr("server", "enable-rescue", "42"),
                       out="Rescue enabled for server 42 (reboot to enter it)\n",
                       err="Waiting for enable_rescue ... done\n")

    def test_reset_password(self):
        self.assertRun(self.vyr("server", "reset-password", "web-1"),
                       out="Password of server 42 reset\nRoot password: fake-new-password\n",
                       err=waited("reset_password"))
        self.assertEqual(self.sent()[:2], self.posted("reset_password", ""))
        self.assertRun(self.vyr("server", "reset-password", "web-1", "--quiet"),
                       out="Root password: fake-new-password\n")
        self.assertRun(self.vyr("server", "reset-password", "web-1", "--no-wait"),
                       out="Password of server 42 reset\nRoot password: fake-new-password\n",
                       err="Action %d (reset_password) started (server: 42)\n" % (self.action + 2))
        # Printed even when the reply has no password.
        self.fake.script({"method": "POST", "path": "/v1/servers/42/actions/reset_password",
                          "status": 201, "body": {"action": {
                              "id": 5, "command": "reset_password", "status": "success",
                              "progress": 100, "started": "2026-01-01T00:00:00Z",
                              "resources": [], "finished": None, "error": None}}})
        self.assertRun(self.vyr("server", "reset-password", "42", "-q"), out="Root password: \n")

    def test_request_console(self):
        url = "wss://console.invalid/?server_id=42"
        self.assertRun(self.vyr("server", "request-console", "web-1"),
                       out="Console URL: %s\n"
                           "The URL is valid for one connection within 60 seconds.\n" % url,
                       err=waited("request_console"))
        self.assertEqual(self.sent()[:2], self.posted("request_console", ""))
        self.assertRun(self.vyr("server", "request-console", "web-1", "-q"),
                       out="Console URL: %s\n" % url)
        self.assertRun(self.vyr("server", "request-console", "web-1", "-o", "yaml"),
                       out="wss_url: %s\n" % url, err=waited("request_console"))
        self.assertRun(self.vyr("server", "request-console", "web-1", "-o", "json", "--no-wait"),
                       out='{\n  "wss_url": "%s"\n}\n' % url,
                       err="Action %d (request_console) started (server: 42)\n"
                           % (self.action + 3))
        self.fake.clear_log()
        self.assertRun(self.vyr("server", "request-console", "web-1", "-o", "noheader"),
                       err="error: this command supports only -o json or -o yaml\n", code=2)
        self.assertEqual(self.sent(), [])

    def test_create_image(self):
        image = self.action
        self.assertRun(self.vyr("server", "create-image", "web-1"),
                       out="Image %d created from server 42\n" % image,
                       err=waited("create_image"))
        self.assertEqual(self.sent()[:2], self.posted("create_image", "{}"))
        self.fake.clear_log()
        self.assertRun(self.vyr("server", "create-image", "--type", "snapshot", "--description",
                                "before <upgrade>", "--label", "k=v", "web-1", "--no-wait"),
                       out="Image %d created from server 42\n" % (image + 2),
                       err="Action %d (create_image) started (server: 42)\n" % (image + 3))
        self.assertEqual(self.sent(), self.posted(
            "create_image", '{"description":"before \\u003cupgrade\\u003e","labels":{"k":"v"}}'))
        self.fake.clear_log()
        for flags, err in [(["--type", "backup"],
                            'error: invalid --type "backup": only snapshot images can be created\n'),
                           (["--label", "a"], 'error: invalid label "a": expected key=value\n')]:
            with self.subTest(flags=flags):
                self.assertRun(self.vyr("server", "create-image", *flags, "no-such-server"),
                               err=err, code=2)
        self.assertEqual(self.sent(), [])
        self.fake.script({"method": "POST", "path": "/v1/servers/42/actions/create_image",
                          "times": 2, "status": 201, "body": {"action": {
                              "id": 5, "command": "create_image", "status": "success",
                              "progress": 100, "started": "2026-01-01T00:00:00Z",
                              "resources": [], "finished": None, "error": None}}})
        self.assertRun(self.vyr("server", "create-image", "42", "-q"))
        self.assertRun(self.vyr("server", "create-image", "42", "--no-wait"),
                       out="Image created from server 42\n",
                       err="Action 5 (create_image) started\n")

    def test_networks(self):
        self.assertRun(self.vyr("server", "attach-to-network", "-n", "backend", "--ip",
                                "10.0.0.9", "web-1"),
                       out="Server 42 attached to network backend\n",
                       err=waited("attach_to_network"))
        self.assertEqual(self.sent()[:2], self.posted("attach_to_network",
                                                      '{"ip":"10.0.0.9","network":"backend"}'))
        self.fake.clear_log()
        self.assertRun(self.vyr("server", "detach-from-network", "--network", "9", "web-1",
                                "--no-wait"),
                       out="Server 42 detached from network 9\n",
                       err="Action %d (detach_from_network) started (server: 42)\n"
                           % (self.action + 1))
        self.assertEqual(self.sent(), self.posted("detach_from_network", '{"network":"9"}'))
        self.fake.clear_log()
        self.assertRun(self.vyr("server", "attach-to-network", "-n", "backend", "42", "-q"))
        self.assertEqual(self.sent()[1][3], '{"network":"backend"}')
        self.assertRun(self.vyr("server", "detach-from-network", "--ip", "1.2.3.4", "-n", "x",
                                "42"),
                       err="error: unknown flag: --ip\n"
                           "Run 'vyr server detach-from-network --help' for usage.\n", code=2)
        self.assertRun(self.vyr("server", "attach-to-network", "42"),
                       err='error: required flag(s) "network" not set\n'
                           "Run 'vyr server attach-to-network --help' for usage.\n", code=2)
        for word in ("attach-to-network", "detach-from-network"):
            with self.subTest(word=word):
                self.fake.script({"method": "POST", "path": "/v1/servers/42/actions/"
                                  + word.replace("-", "_"), "status": 200, "body": {}})
                self.assertRun(self.vyr("server", word, "-n", "backend", "42"),
                               err="error: unexpected API response for %s (HTTP 200)\n" % word,
                               code=1)


class DebugTraceTest(ServerTestCase):
    def test_secrets_are_masked(self):
        self.seed(web(self.t))
        for args, secret in ((["reset-password", "42"], "fake-new-password"),
                             (["request-console", "42"], "wss://console.invalid/?server_id=42"),
                             (["create", "--name", "a", "--type", "vs1", "--image", "debian-12",
                               "--location", "lok1"], "fake-root-password")):
            with self.subTest(args=args[0]):
                r = self.vyr("--debug", "server", *args)
                self.assertEqual(r.code, 0, r)
                self.assertIn(secret, r.stdout)
                self.assertNotIn(secret, r.stderr)
                self.assertIn('***', r.stderr)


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
