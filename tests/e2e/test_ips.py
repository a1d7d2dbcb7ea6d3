"""The primary-ip, floating-ip, nat-gateway and elastic-ip groups, run as the built binary
against the fake API."""

import json
import unittest

import vyrtest
from vyrtest import FakeAPITestCase, cell, long_time, rfc3339


class Times(vyrtest.Times):
    def __init__(self):
        super().__init__()
        self.old = self.ago(hours=3, minutes=1)
        self.new = self.ago(minutes=45, seconds=10)


class IPTestCase(FakeAPITestCase):
    times = Times
    poll_interval = "10ms"

    def setUp(self):
        super().setUp()
        self.fake.seed(servers=[{"id": 7, "name": "web-1"}, {"id": 8, "name": "db-1"}])

    def paths(self):
        return [(q["method"], q["path"]) for q in self.fake.requests()]

    def record(self, kind, ident):
        return next(r for r in self.fake.state()[kind] if r["id"] == ident)


SERVER_BY_NAME = ("GET", "/v1/servers", "page=1&per_page=50&name=web-1", "")


# --- primary IPs -------------------------------------------------------------------------------


def pip(t, ident, name, ip, assignee=None, dns=None, labels=None, created=None, **more):
    rec = {"id": ident, "name": name, "ip": ip, "assignee_id": assignee, "type": "ipv4",
           "auto_delete": True, "blocked": False, "location": "lok1", "labels": labels or {},
           "created": rfc3339(created or t.old)}
    if dns is not None:
        rec["dns_ptr"] = dns
    rec.update(more)
    return rec


class PrimaryIPTest(IPTestCase):
    def setUp(self):
        super().setUp()
        t = self.t
        self.seed(primary_ips=[
            pip(t, 3, "web-1-v4", "198.51.100.3", assignee=7, dns="web.example.com",
                labels={"env": "prod"}),
            pip(t, 4, "42", "2001:db8::1", type="ipv6", auto_delete=False, blocked=True,
                location="brn1", created=t.new),
            pip(t, 5, "198.51.100.3", "198.51.100.9"),
            pip(t, 6, "spare", None),
        ])

    def listed(self, query=""):
        return ("GET", "/v1/primary_ips", query, "")

    def test_table(self):
        t = self.t
        self.assertRun(self.vyr("primary-ip", "list"), out=(
            "ID   TYPE   NAME           IP             ASSIGNEE   DNS               LOCATION"
            "   AUTO DELETE   AGE\n"
            "3    ipv4   web-1-v4       198.51.100.3   Server 7   web.example.com   lok1    "
            "   yes           3h\n"
            "4    ipv6   42             2001:db8::1    -          -                 brn1    "
            "   no            45m\n"
            "5    ipv4   198.51.100.3   198.51.100.9   -          -                 lok1    "
            "   yes           3h\n"
            "6    ipv4   spare          -              -          -                 lok1    "
            "   yes           3h\n"))
        r = self.vyr("primary-ip", "list", "-l", "env=prod", "-o",
                     "columns=id,assignee_id,blocked,labels,created")
        self.assertRun(r, out="ID   ASSIGNEE ID   BLOCKED   LABELS     CREATED\n"
                              "3    7             no        env=prod   %s\n" % cell(t.old))
        self.assertEqual(self.sent(), [self.listed(), self.listed("label_selector=env%3Dprod")])

    def test_describe_assigned_and_not(self):
        self.assertRun(self.vyr("primary-ip", "describe", "3"), out=(
            "ID:          3\n"
            "Name:        web-1-v4\n"
            "Created:     %s\n"
            "Type:        ipv4\n"
            "IP:          198.51.100.3\n"
            "Blocked:     no\n"
            "Auto delete: yes\n"
            "Assignee:\n"
            "  ID:     7\n"
            "  Type:   server\n"
            "DNS:      web.example.com\n"
            "Location: lok1\n"
            "Labels:\n"
            "  env: prod\n" % long_time(self.t.old, "3h")))
        self.assertRun(self.vyr("primary-ip", "describe", "spare"), out=(
            "ID:          6\n"
            "Name:        spare\n"
            "Created:     %s\n"
            "Type:        ipv4\n"
            "IP:          -\n"
            "Blocked:     no\n"
            "Auto delete: yes\n"
            "Assignee:    Not assigned\n"
            "DNS:         -\n"
            "Location:    lok1\n"
            "Labels:      No labels\n" % long_time(self.t.old, "3h")))
        # Never fetched by ID: every reference goes through the one list request.
        self.assertEqual(self.sent(), [self.listed()] * 2)
        doc = json.loads(self.vyr("primary-ip", "describe", "spare", "-o", "json").stdout)
        self.assertEqual((doc["ip"], doc["assignee_id"], "dns_ptr" in doc), (None, None, False))

    def test_references(self):
        cases = [
            ("3", 3),                  # the ID
            ("42", 4),                 # no such ID: the name
            ("198.51.100.3", 5),       # the name of 5 wins over the address of 3
            ("198.51.100.9", 5),       # the address
            ("2001:db8::1", 4),
            ("2001:0db8::1", None),    # addresses are compared as text
            ("7", None),
            ("", None),
        ]
        for ref, ident in cases:
            with self.subTest(ref=ref):
                self.fake.clear_log()
                r = self.vyr("primary-ip", "describe", "-o", "json", "--", ref)
                if ident is None:
                    self.assertRun(r, err="error: primary IP not found: %s\n" % ref, code=1)
                else:
                    self.assertEqual((r.code, json.loads(r.stdout)["id"]), (0, ident), r)
                self.assertEqual(self.sent(), [self.listed()])

    def test_set_rdns(self):
        self.assertRun(self.vyr("primary-ip", "set-rdns", "--hostname", "h.example.com", "3"),
                       out="Reverse DNS of primary IP 3 set to h.example.com\n",
                       err="Waiting for change_dns_ptr (primary_ip: 3) ... 0%\n"
                           "Waiting for change_dns_ptr (primary_ip: 3) ... done\n")
        self.assertEqual(self.sent()[:2], [
            self.listed(),
            ("POST", "/v1/primary_ips/3/actions/change_dns_ptr", "",
             '{"dns_ptr":"h.example.com"}')])
        self.assertEqual(self.record("primary_ips", 3)["dns_ptr"], "h.example.com")
        self.fake.clear_log()
        r = self.vyr("primary-ip", "set-rdns", "--reset", "--no-wait", "spare")
        self.assertEqual((r.stdout, r.code), ("Reverse DNS of primary IP 6 reset\n", 0), r)
        self.assertRegex(r.stderr, r"^Action \d+ \(change_dns_ptr\) started \(primary_ip: 6\)\n$")
        self.assertEqual(self.sent(), [
            self.listed(),
            ("POST", "/v1/primary_ips/6/actions/change_dns_ptr", "", '{"dns_ptr":null}')])
        self.assertRun(self.vyr("-q", "primary-ip", "set-rdns", "-r", "x.example.com", "3"))

    def test_set_rdns_refused_before_any_request(self):
        self.fake.clear_log()
        for args in (["3"], ["--hostname", "", "3"], ["--hostname", "h", "--reset", "3"],
                     ["-r", "", "--reset=false", "3"]):
            with self.subTest(args=args):
                self.assertRun(self.vyr("primary-ip", "set-rdns", *args),
                               err="error: specify either --hostname or --reset\n", code=2)
        self.assertEqual(self.sent(), [])

    def test_group(self):
        r = self.vyr("primary-ip")
        self.assertIn("Available Commands:\n"
                      "  describe    Describe a primary IP\n"
                      "  list        List primary IPs\n"
                      "  set-rdns    Set the reverse DNS entry of a primary IP\n\n", r.stdout)
        for word in ("delete", "add-label", "remove-label", "enable-protection",
                     "disable-protection"):
            with self.subTest(word=word):
                self.assertRun(self.vyr("primary-ip", word, "3"),
                               err='error: unknown command "%s" for "vyr primary-ip"\n'
                                   "Run 'vyr primary-ip --help' for usage.\n" % word, code=2)
        r = self.vyr("primary-ip", "set-rdns", "--help")
        self.assertIn("Usage:\n  vyr primary-ip set-rdns (--hostname <hostname> | --reset) "
                      "<primary-ip> [flags]\n", r.stdout)
        self.assertIn("  -r, --hostname string   hostname for the PTR record\n", r.stdout)
        self.assertIn("      --reset             reset the PTR record to the default\n", r.stdout)


# --- floating IPs ------------------------------------------------------------------------------


def fip(t, ident, name, ip, server=None, created=None, **more):
    rec = {"id": ident, "name": name, "ip": ip, "server": server, "type": "ipv4",
           "description": "", "blocked": False, "location": "lok1", "labels": {},
           "protection": {"delete": False}, "created": rfc3339(created or t.old)}
    rec.update(more)
    return rec


class FloatingIPTest(IPTestCase):
    def setUp(self):
        super().setUp()
        t = self.t
        self.seed(floating_ips=[
            fip(t, 5, "web-ip", "203.0.113.5", server=7, description="front",
                dns_ptr="web.example.com", labels={"env": "prod"}, protection={"delete": True}),
            fip(t, 6, "spare", None, type="ipv6", location="brn1", created=t.new),
            fip(t, 9, "203.0.113.5", "203.0.113.9"),
        ])

    def test_table(self):
        self.assertRun(self.vyr("floating-ip", "list"), out=(
            "ID   TYPE   NAME          DESCRIPTION   IP            LOCATION   SERVER   DNS"
            "               AGE\n"
            "5    ipv4   web-ip        front         203.0.113.5   lok1       7        "
            "web.example.com   3h\n"
            "6    ipv6   spare         -             -             brn1       -        -"
            "                 45m\n"
            "9    ipv4   203.0.113.5   -             203.0.113.9   lok1       -        -"
            "                 3h\n"))
        r = self.vyr("floating-ip", "list", "-o", "columns=id,blocked,protection,labels,created")
        self.assertRun(r, out=(
            "ID   BLOCKED   PROTECTION   LABELS     CREATED\n"
            "5    no        delete       env=prod   %s\n"
            "6    no        -            -          %s\n"
            "9    no        -            -          %s\n"
            % (cell(self.t.old), cell(self.t.new), cell(self.t.old))))

    def test_describe(self):
        self.assertRun(self.vyr("floating-ip", "describe", "5"), out=(
            "ID:          5\n"
            "Type:        ipv4\n"
            "Name:        web-ip\n"
            "Description: front\n"
            "Created:     %s\n"
            "IP:          203.0.113.5\n"
            "Blocked:     no\n"
            "Location:    lok1\n"
            "Server:      7\n"
            "DNS:         web.example.com\n"
            "Protection:\n"
            "  Delete: yes\n"
            "Labels:\n"
            "  env: prod\n" % long_time(self.t.old, "3h")))
        self.assertRun(self.vyr("floating-ip", "describe", "spare"), out=(
            "ID:          6\n"
            "Type:        ipv6\n"
            "Name:        spare\n"
            "Description: -\n"
            "Created:     %s\n"
            "IP:          -\n"
            "Blocked:     no\n"
            "Location:    brn1\n"
            "Server:      Not assigned\n"
            "DNS:         -\n"
            "Protection:\n"
            "  Delete: no\n"
            "Labels:   No labels\n" % long_time(self.t.new, "45m")))
        self.assertEqual(self.paths(), [("GET", "/v1/floating_ips/5"), ("GET", "/v1/floating_ips")])
        self.assertEqual(self.vyr("floating-ip", "describe", "6", "-o", "json").stdout, (
            "{\n"
            '  "blocked": false,\n'
            '  "created": "%s",\n'
            '  "description": "",\n'
            '  "id": 6,\n'
            '  "ip": null,\n'
            '  "labels": {},\n'
            '  "location": "brn1",\n'
            '  "name": "spare",\n'
            '  "protection": {\n'
            '    "delete": false\n'
            "  },\n"
            '  "server": null,\n'
            '  "type": "ipv6"\n'
            "}\n" % rfc3339(self.t.new)))

    def test_references(self):
        cases = [
            # (reference, the ID found or None, the requests)
            ("5", 5, [("GET", "/v1/floating_ips/5")]),
            ("+05", 5, [("GET", "/v1/floating_ips/5")]),
            ("spare", 6, [("GET", "/v1/floating_ips")]),
            ("203.0.113.5", 9, [("GET", "/v1/floating_ips")]),  # the name wins
            ("203.0.113.9", 9, [("GET", "/v1/floating_ips")]),  # the address
            ("0", None, [("GET", "/v1/floating_ips")]),
            ("-1", None, [("GET", "/v1/floating_ips")]),
            ("99999999999999999999", None, [("GET", "/v1/floating_ips")]),
        ]
        for ref, ident, requests in cases:
            with self.subTest(ref=ref):
                self.fake.clear_log()
                r = self.vyr("floating-ip", "describe", "-o", "json", "--", ref)
                if ident is None:
                    self.assertRun(r, err="error: floating IP not found: %s\n" % ref, code=1)
                else:
                    self.assertEqual((r.code, json.loads(r.stdout)["id"]), (0, ident), r)
                self.assertEqual(self.paths(), requests)
        # A number is only ever an ID.
        self.assertRun(self.vyr("floating-ip", "describe", "42"),
                       err="error: floating ip not found (not_found)\n", code=1)

    def test_create(self):
        cases = [
            # (arguments, body)
            (["--type", "ipv4", "--location", "lok3"], '{"location":"lok3","type":"ipv4"}'),
            (["--type", "ipv6", "--server", "web-1", "--name", "n", "--description", "d",
              "--label", "a=1,b=2"],
             '{"description":"d","labels":{"a":"1","b":"2"},"name":"n","server":7,"type":"ipv6"}'),
            (["--type", "ipv4", "--server", "7", "--location", "lok1"],
             '{"location":"lok1","server":7,"type":"ipv4"}'),
        ]
        for args, body in cases:
            with self.subTest(args=args):
                self.fake.clear_log()
                r = self.vyr("floating-ip", "create", *args)
                self.assertEqual(r.code, 0, r)
                created = [q for q in self.fake.requests() if q["method"] == "POST"]
                self.assertEqual([q["body"] for q in created], [body])
                new = json.loads(created[0]["reply"])["floating_ip"]
                family = "IPv6" if "ipv6" in args else "IPv4"
                self.assertEqual(r.stdout, "Floating IP %d created\n%s: %s\n"
                                 % (new["id"], family, new["ip"]))
                self.assertEqual(r.stderr, (
                    "Waiting for create_floating_ip (floating_ip: %d) ... 0%%\n"
                    "Waiting for create_floating_ip (floating_ip: %d) ... done\n"
                    % (new["id"], new["id"])))
                # Read again after waiting, always.
                self.assertEqual(self.paths()[-1], ("GET", "/v1/floating_ips/%d" % new["id"]))
        # The server by name goes through the paged server list.
        self.fake.clear_log()
        self.vyr("floating-ip", "create", "--type", "ipv4", "--server", "web-1")
        self.assertEqual(self.sent()[0], SERVER_BY_NAME)

    def test_create_no_wait_quiet_and_reread(self):
        # The address appears only on the second read.
        self.fake.script({"method": "POST", "path": "/v1/floating_ips", "status": 201,
                          "body": {"floating_ip": fip(self.t, 50, "n", None)}})
        self.fake.seed(floating_ips=[fip(self.t, 50, "n", "203.0.113.50")])
        self.fake.clear_log()
        self.assertRun(self.vyr("floating-ip", "create", "--type", "ipv4", "--location", "lok1",
                                "--no-wait"),
                       out="Floating IP 50 created\nIPv4: 203.0.113.50\n")
        self.assertEqual(self.paths(), [("POST", "/v1/floating_ips"),
                                        ("GET", "/v1/floating_ips/50")])
        # A failed re-read keeps the create reply: no address yet, no address line.
        self.fake.script({"method": "POST", "path": "/v1/floating_ips", "status": 201,
                          "body": {"floating_ip": fip(self.t, 51, "n", None)}},
                         {"method": "GET", "path": "/v1/floating_ips/51", "status": 500})
        self.assertRun(self.vyr("floating-ip", "create", "--type", "ipv4", "--location", "x"),
                       out="Floating IP 51 created\n")
        r = self.vyr("-q", "floating-ip", "create", "--type", "ipv4", "--location", "lok1",
                     "--no-wait")
        self.assertRun(r)

    def test_create_refused(self):
        self.fake.clear_log()
        cases = [
            (["--type", "IPv4"], 'invalid --type "IPv4" (use ipv4 or ipv6)', 2),
            (["--type", "ipv4 ", "--location", "lok1"],
             'invalid --type "ipv4 " (use ipv4 or ipv6)', 2),
            (["--type", "ipv4"], "pass --location or --server", 2),
            (["--type", "ipv4", "--location", "", "--server", ""],
             "pass --location or --server", 2),
            (["--type", "ipv4", "--location", "lok1", "--label", "=x"], None, 2),
            (["--location", "lok1"], 'required flag(s) "type" not set', 2),
        ]
        for args, err, code in cases:
            with self.subTest(args=args):
                r = self.vyr("floating-ip", "create", *args)
                self.assertEqual(r.code, code, r)
                if err is not None:
                    self.assertEqual(r.stderr.splitlines()[0], "error: " + err)
        self.assertEqual(self.sent(), [])
        self.assertRun(self.vyr("floating-ip", "create", "--type", "ipv4", "--server", "nope"),
                       err="error: server not found: nope\n", code=1)
        self.assertNotIn("POST", [m for m, _ in self.paths()])

    def test_assign_unassign(self):
        r = self.vyr("floating-ip", "assign", "spare", "web-1")
        self.assertEqual((r.stdout, r.code), ("Floating IP 6 assigned to server 7\n", 0), r)
        self.assertEqual(self.sent()[:3], [
            ("GET", "/v1/floating_ips", "", ""), SERVER_BY_NAME,
            ("POST", "/v1/floating_ips/6/actions/assign", "", '{"server":7}')])
        self.assertEqual(self.record("floating_ips", 6)["server"], 7)
        self.fake.clear_log()
        r = self.vyr("floating-ip", "unassign", "6", "--no-wait")
        self.assertEqual((r.stdout, r.code), ("Floating IP 6 unassigned\n", 0), r)
        self.assertRegex(r.stderr, r"^Action \d+ \(unassign_floating_ip\) started")
        self.assertEqual(self.sent(), [("GET", "/v1/floating_ips/6", "", ""),
                                       ("POST", "/v1/floating_ips/6/actions/unassign", "", "")])
        # The floating IP is resolved first; an unknown server stops before any change.
        self.fake.clear_log()
        self.assertRun(self.vyr("floating-ip", "assign", "nope", "nope"),
                       err="error: floating IP not found: nope\n", code=1)
        self.assertRun(self.vyr("floating-ip", "assign", "6", "nope"),
                       err="error: server not found: nope\n", code=1)
        self.assertNotIn("POST", [m for m, _ in self.paths()])

    def test_set_rdns(self):
        r = self.vyr("floating-ip", "set-rdns", "--hostname", "f.example.com", "web-ip")
        self.assertEqual((r.stdout, r.code),
                         ("Reverse DNS of floating IP 5 set to f.example.com\n", 0), r)
        self.assertEqual(self.sent()[:2], [
            ("GET", "/v1/floating_ips", "", ""),
            ("POST", "/v1/floating_ips/5/actions/change_dns_ptr", "",
             '{"dns_ptr":"f.example.com"}')])
        self.fake.clear_log()
        self.assertRun(self.vyr("-q", "floating-ip", "set-rdns", "--reset", "5"))
        self.assertEqual(self.sent()[1],
                         ("POST", "/v1/floating_ips/5/actions/change_dns_ptr", "",
                          '{"dns_ptr":null}'))
        self.fake.clear_log()
        for args in (["5"], ["--hostname", "h", "--reset", "5"], ["-r", "", "5"]):
            with self.subTest(args=args):
                self.assertRun(self.vyr("floating-ip", "set-rdns", *args),
                               err="error: specify either --hostname or --reset\n", code=2)
        self.assertEqual(self.sent(), [])

    def test_update(self):
        cases = [
            (["--name", "new", "5"], '{"name":"new"}'),
            (["--description", "", "5"], '{"description":""}'),
            (["--description", "d", "--name", "x", "5"], '{"description":"d","name":"x"}'),
        ]
        for args, body in cases:
            with self.subTest(args=args):
                self.fake.clear_log()
                self.assertRun(self.vyr("floating-ip", "update", *args),
                               out="Floating IP 5 updated\n")
                self.assertEqual(self.sent(), [("GET", "/v1/floating_ips/5", "", ""),
                                               ("PUT", "/v1/floating_ips/5", "", body)])
        self.fake.clear_log()
        for args in (["5"], ["--name", "", "5"]):
            with self.subTest(args=args):
                self.assertRun(self.vyr("floating-ip", "update", *args),
                               err="error: nothing to update: pass --name or --description\n",
                               code=2)
        self.assertEqual(self.sent(), [])

    def test_delete_waits_and_labels_and_protection(self):
        r = self.vyr("floating-ip", "delete", "spare")
        self.assertEqual((r.stdout, r.code), ("Floating IP 6 deleted\n", 0), r)
        self.assertIn("Waiting for delete_floating_ip", r.stderr)
        r = self.vyr("floating-ip", "delete", "--no-wait", "9")
        self.assertEqual((r.stdout, r.code), ("Deletion of floating IP 9 started\n", 0), r)
        self.assertRun(self.vyr("floating-ip", "disable-protection", "5", "delete"),
                       out="Resource protection disabled for floating IP 5\n")
        self.assertEqual(self.sent()[-1],
                         ("PUT", "/v1/floating_ips/5", "", '{"protection":{"delete":false}}'))
        self.assertRun(self.vyr("floating-ip", "add-label", "5", "k=v"),
                       out="Label(s) k added to floating IP 5\n")
        self.assertEqual(self.sent()[-1], ("PUT", "/v1/floating_ips/5", "",
                                           '{"labels":{"env":"prod","k":"v"}}'))

    def test_group(self):
        r = self.vyr("floating-ip")
        self.assertIn("Available Commands:\n"
                      "  add-label          Add labels to a floating IP\n"
                      "  assign             Assign a floating IP to a server\n"
                      "  create             Create a floating IP\n"
                      "  delete             Delete one or more floating IPs\n"
                      "  describe           Describe a floating IP\n"
                      "  disable-protection Disable resource protection for a floating IP\n"
                      "  enable-protection  Enable resource protection for a floating IP\n"
                      "  list               List floating IPs\n"
                      "  remove-label       Remove labels from a floating IP\n"
                      "  set-rdns           Set the reverse DNS entry of a floating IP\n"
                      "  unassign           Unassign a floating IP\n"
                      "  update             Update a floating IP\n\n", r.stdout)
        r = self.vyr("floating-ip", "create", "--help")
        self.assertIn("Usage:\n  vyr floating-ip create --type ipv4|ipv6 (--location <location> "
                      "| --server <server>) [options] [flags]\n", r.stdout)


# --- NAT gateways ------------------------------------------------------------------------------


def nat(t, ident, name, network=3, public_ip="203.0.113.77", created=None, **more):
    rec = {"id": ident, "name": name, "status": "running", "network": network,
           "private_ip": "10.0.0.1", "public_ip": public_ip, "location": "lok1", "labels": {},
           "created": rfc3339(created or t.old)}
    rec.update(more)
    return rec


class NatGatewayTest(IPTestCase):
    def setUp(self):
        super().setUp()
        t = self.t
        self.fake.seed(networks=[{"id": 3, "name": "backend", "ip_range": "10.0.0.0/16"}])
        self.seed(nat_gateways=[
            nat(t, 11, "backend-nat", labels={"env": "prod"}),
            nat(t, 12, "edge", network=4, public_ip=None, private_ip="", status="starting",
                created=t.new),
        ])

    def test_table_and_describe(self):
        self.assertRun(self.vyr("nat-gateway", "list"), out=(
            "ID   NAME          STATUS     NETWORK   PRIVATE IP   PUBLIC IP      LOCATION   AGE\n"
            "11   backend-nat   running    3         10.0.0.1     203.0.113.77   lok1       3h\n"
            "12   edge          starting   4         -            -              lok1       45m\n"))
        self.assertRun(self.vyr("nat", "list", "-o", "columns=id,labels,created"), out=(
            "ID   LABELS     CREATED\n"
            "11   env=prod   %s\n"
            "12   -          %s\n" % (cell(self.t.old), cell(self.t.new))))
        self.assertRun(self.vyr("nat-gateway", "describe", "backend-nat"), out=(
            "ID:         11\n"
            "Name:       backend-nat\n"
            "Status:     running\n"
            "Created:    %s\n"
            "Network:    3\n"
            "Private IP: 10.0.0.1\n"
            "Public IP:  203.0.113.77\n"
            "Location:   lok1\n"
            "Labels:\n"
            "  env: prod\n" % long_time(self.t.old, "3h")))
        self.assertRun(self.vyr("nat", "describe", "12"), out=(
            "ID:         12\n"
            "Name:       edge\n"
            "Status:     starting\n"
            "Created:    %s\n"
            "Network:    4\n"
            "Private IP: -\n"
            "Public IP:  -\n"
            "Location:   lok1\n"
            "Labels:     No labels\n" % long_time(self.t.new, "45m")))
        self.assertEqual(self.paths(), [("GET", "/v1/nat_gateways")] * 3
                         + [("GET", "/v1/nat_gateways/12")])

    def test_create(self):
        self.fake.state()  # the network is seeded
        r = self.vyr("nat-gateway", "create", "--network", "backend")
        self.assertEqual(r.code, 0, r)
        post = self.fake.requests()[0]
        self.assertEqual((post["path"], post["body"]), ("/v1/nat_gateways", '{"network":"backend"}'))
        ident = json.loads(post["reply"])["nat_gateway"]["id"]
        self.assertEqual(r.stdout, "NAT gateway %d created\nPrivate IP: 10.0.0.1\n"
                                   "Public IP: %s\n"
                         % (ident, self.record("nat_gateways", ident)["public_ip"]))
        self.assertEqual(self.paths()[-1], ("GET", "/v1/nat_gateways/%d" % ident))
        self.fake.clear_log()
        r = self.vyr("nat", "create", "--network", "3", "--name", "n", "--label", "a=1",
                     "--no-wait")
        self.assertEqual(r.code, 0, r)
        self.assertEqual(self.sent()[0][3], '{"labels":{"a":"1"},"name":"n","network":"3"}')
        # No re-read with --no-wait.
        self.assertEqual(self.paths(), [("POST", "/v1/nat_gateways")])
        self.assertRegex(r.stderr, r"^Action \d+ \(create_nat_gateway\) started")

    def test_create_prints_the_reply_when_the_reread_fails(self):
        self.fake.script(
            {"method": "POST", "path": "/v1/nat_gateways", "status": 201,
             "body": {"nat_gateway": nat(self.t, 60, "n", private_ip="", public_ip=None),
                      "action": {"id": 900, "command": "create_nat_gateway",
                                 "status": "success", "progress": 100, "resources": [],
                                 "started": rfc3339(self.t.old)}}},
            {"method": "GET", "path": "/v1/nat_gateways/60", "status": 500})
        self.assertRun(self.vyr("nat-gateway", "create", "--network", ""),
                       out="NAT gateway 60 created\nPrivate IP: \n",
                       err="Waiting for create_nat_gateway ... done\n")
        self.assertEqual(self.sent()[0][3], '{"network":""}')

    def test_update_and_refusals(self):
        self.assertRun(self.vyr("nat", "update", "--name", "x", "edge"),
                       out="NAT gateway 12 updated\n")
        self.assertEqual(self.sent(), [("GET", "/v1/nat_gateways", "", ""),
                                       ("PUT", "/v1/nat_gateways/12", "", '{"name":"x"}')])
        self.fake.clear_log()
        self.assertRun(self.vyr("nat-gateway", "update", "--name", "", "12"),
                       err="error: nothing to update: pass --name\n", code=2)
        r = self.vyr("nat-gateway", "create")
        self.assertEqual((r.code, r.stderr.splitlines()[0]),
                         (2, 'error: required flag(s) "network" not set'))
        self.assertEqual(self.sent(), [])
        self.assertRun(self.vyr("nat-gateway", "enable-protection", "12"),
                       err='error: unknown command "enable-protection" for "vyr nat-gateway"\n'
                           "Run 'vyr nat-gateway --help' for usage.\n", code=2)

    def test_delete_waits(self):
        r = self.vyr("nat", "delete", "edge")
        self.assertEqual((r.stdout, r.code), ("NAT gateway 12 deleted\n", 0), r)
        self.assertIn("Waiting for delete_nat_gateway", r.stderr)

    def test_help(self):
        r = self.vyr("nat-gateway", "create", "--help")
        self.assertTrue(r.stdout.startswith(
            "Create a NAT gateway for a network.\n\nA network has at most one NAT gateway. It "
            "takes the network's first host as the\ndefault gateway: servers without public IPs "
            "in the network reach the internet\nfrom the NAT gateway's public IPv4.\n\nUsage:\n"
            "  vyr nat-gateway create --network <network> [--name <name>] [flags]\n"), r.stdout)
        self.assertIn("Examples:\n  vyr nat-gateway create --network backend --name backend-nat\n",
                      r.stdout)


# --- Elastic IPs -------------------------------------------------------------------------------


def eip(t, ident, name, ip, server=None, created=None, **more):
    rec = {"id": ident, "name": name, "ip": ip, "server": server, "location": "lok1",
           "labels": {}, "protection": {"delete": False}, "created": rfc3339(created or t.old)}
    rec.update(more)
    return rec


class ElasticIPTest(IPTestCase):
    def setUp(self):
        super().setUp()
        t = self.t
        self.seed(elastic_ips=[
            eip(t, 21, "app-ip", "203.0.113.21", server=8, labels={"env": "prod"},
                protection={"delete": True}),
            eip(t, 22, "spare", None, created=t.new),
        ])

    def test_table_and_describe(self):
        self.assertRun(self.vyr("eip", "list"), out=(
            "ID   NAME     IP             SERVER   LOCATION   AGE\n"
            "21   app-ip   203.0.113.21   8        lok1       3h\n"
            "22   spare    -              -        lok1       45m\n"))
        self.assertRun(self.vyr("elastic-ip", "list", "-o", "columns=id,protection,labels"),
                       out="ID   PROTECTION   LABELS\n21   delete       env=prod\n22   -  "
                           "          -\n")
        self.assertRun(self.vyr("elastic-ip", "describe", "203.0.113.21"), out=(
            "ID:       21\n"
            "Name:     app-ip\n"
            "Created:  %s\n"
            "IP:       203.0.113.21\n"
            "Location: lok1\n"
            "Server:   8\n"
            "Protection:\n"
            "  Delete: yes\n"
            "Labels:\n"
            "  env: prod\n" % long_time(self.t.old, "3h")))
        self.assertRun(self.vyr("eip", "describe", "22"), out=(
            "ID:       22\n"
            "Name:     spare\n"
            "Created:  %s\n"
            "IP:       -\n"
            "Location: lok1\n"
            "Server:   Not assigned\n"
            "Protection:\n"
            "  Delete: no\n"
            "Labels:   No labels\n" % long_time(self.t.new, "45m")))

    def test_create(self):
        r = self.vyr("elastic-ip", "create", "--name", "app-2", "--server", "web-1",
                     "--location", "lok1", "--label", "a=1")
        self.assertEqual(r.code, 0, r)
        posts = [q for q in self.fake.requests() if q["method"] == "POST"]
        self.assertEqual(posts[0]["body"],
                         '{"labels":{"a":"1"},"location":"lok1","name":"app-2","server":7}')
        ident = json.loads(posts[0]["reply"])["elastic_ip"]["id"]
        self.assertEqual(r.stdout, "Elastic IP %d created\nIPv4: %s\n"
                         % (ident, self.record("elastic_ips", ident)["ip"]))
        self.assertEqual(self.sent()[0], SERVER_BY_NAME)
        # Read again always, also with --no-wait.
        self.fake.clear_log()
        r = self.vyr("eip", "create", "--location", "lok3", "--no-wait")
        self.assertEqual(r.code, 0, r)
        self.assertEqual([p for p in self.paths()][0], ("POST", "/v1/elastic_ips"))
        self.assertEqual(self.sent()[0][3], '{"location":"lok3"}')
        self.assertEqual(self.paths()[1][1][:len("/v1/elastic_ips/")], "/v1/elastic_ips/")
        # Without an address only the first line.
        self.fake.script({"method": "POST", "path": "/v1/elastic_ips", "status": 201,
                          "body": {"elastic_ip": eip(self.t, 70, "n", None),
                                   "action": {"id": 901, "command": "create_elastic_ip",
                                              "status": "success", "progress": 100,
                                              "resources": [], "started": rfc3339(self.t.old)}}},
                         {"method": "GET", "path": "/v1/elastic_ips/70", "status": 404})
        self.assertRun(self.vyr("eip", "create", "--location", "lok1"),
                       out="Elastic IP 70 created\n",
                       err="Waiting for create_elastic_ip ... done\n")

    def test_create_refused(self):
        self.fake.clear_log()
        for args in ([], ["--location", "", "--server", ""], ["--label", "=bad"]):
            with self.subTest(args=args):
                self.assertRun(self.vyr("elastic-ip", "create", *args),
                               err="error: pass --location or --server\n", code=2)
        self.assertEqual(self.sent(), [])

    def test_assign_unassign_update_delete(self):
        r = self.vyr("eip", "assign", "spare", "7")
        self.assertEqual((r.stdout, r.code), ("Elastic IP 22 assigned to server 7\n", 0), r)
        self.assertIn(("POST", "/v1/elastic_ips/22/actions/assign", "", '{"server":7}'),
                      self.sent())
        self.fake.clear_log()
        self.assertRun(self.vyr("-q", "elastic-ip", "unassign", "22"))
        self.assertEqual(self.sent()[:2], [("GET", "/v1/elastic_ips/22", "", ""),
                                           ("POST", "/v1/elastic_ips/22/actions/unassign", "",
                                            "")])
        self.assertRun(self.vyr("elastic-ip", "assign", "22", "nope"),
                       err="error: server not found: nope\n", code=1)
        self.assertRun(self.vyr("eip", "update", "--name", "x", "spare"),
                       out="Elastic IP 22 updated\n")
        self.assertEqual(self.sent()[-1], ("PUT", "/v1/elastic_ips/22", "", '{"name":"x"}'))
        self.fake.clear_log()
        self.assertRun(self.vyr("eip", "update", "22"),
                       err="error: nothing to update: pass --name\n", code=2)
        self.assertEqual(self.sent(), [])
        r = self.vyr("eip", "delete", "--no-wait", "22")
        self.assertEqual(r.stdout, "Deletion of Elastic IP 22 started\n")
        self.assertRegex(r.stderr, r"^Action \d+ \(delete_elastic_ip\) started")

    def test_help(self):
        r = self.vyr("elastic-ip", "create", "--help")
        self.assertTrue(r.stdout.startswith(
            "Create an Elastic IP.\n\nAn Elastic IP gives a server without public IPs a public "
            "IPv4 of its own. The\nserver's network must have a NAT gateway.\n\nUsage:\n"
            "  vyr elastic-ip create (--location <location> | --server <server>) [options] "
            "[flags]\n"), r.stdout)
        self.assertIn("Examples:\n  vyr elastic-ip create --name app-ip --server app-1\n", r.stdout)
        r = self.vyr("eip")
        self.assertIn("  assign             Assign an Elastic IP to a server without public IPs\n",
                      r.stdout)


if __name__ == "__main__":
    unittest.main()
