"""The primary-ip, floating-ip, nat-gateway and elastic-ip groups run as the built binary against
the fake API: a few smoke runs of each (a list, a describe, a command waited for, an error).
The cases of each command are tables in tests/unit/cli/ip_commands_test.cc and
nat_eip_commands_test.cc, run in-process."""

import json
import unittest

import vyrtest
from vyrtest import FakeAPITestCase, cell, golden, long_time, rfc3339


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
        self.assertRun(self.vyr("primary-ip", "list"), out=golden("primary_ip_list"))
        r = self.vyr("primary-ip", "list", "-l", "env=prod", "-o",
                     "columns=id,assignee_id,blocked,labels,created")
        self.assertRun(r, out="ID   ASSIGNEE ID   BLOCKED   LABELS     CREATED\n"
                              "3    7             no        env=prod   %s\n" % cell(t.old))
        self.assertEqual(self.sent(), [self.listed(), self.listed("label_selector=env%3Dprod")])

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
        self.assertRun(self.vyr("nat-gateway", "describe", "backend-nat"), out=golden(
            "nat_gateway_describe_full", created=long_time(self.t.old, "3h")))
        self.assertRun(self.vyr("nat", "describe", "12"), out=golden(
            "nat_gateway_describe_bare", created=long_time(self.t.new, "45m")))
        self.assertEqual(self.paths(), [("GET", "/v1/nat_gateways")] * 3
                         + [("GET", "/v1/nat_gateways/12")])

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


if __name__ == "__main__":
    unittest.main()
