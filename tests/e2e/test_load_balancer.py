"""The load-balancer group run as the built binary against the fake API: the table, the describe
layout and the lookup, create and update, the service commands, the algorithm and the type, the
targets and the network."""

import json
import unittest

import vyrtest
from vyrtest import FakeAPITestCase, cell, long_time, rfc3339


class Times(vyrtest.Times):
    def __init__(self):
        super().__init__()
        self.one = self.ago(hours=3, minutes=1)
        self.two = self.ago(days=2, hours=1)


def enc(value):
    return json.dumps(value, separators=(",", ":"))


HTTP_80 = {"destination_port": 8080,
           "health_check": {"http": {"path": "/health", "status_codes": ["2??", "3??"]},
                            "interval": 15, "port": 8080, "protocol": "http", "retries": 3,
                            "timeout": 10},
           "http": {"sticky_sessions": True}, "listen_port": 80, "protocol": "http",
           "proxyprotocol": True}
TCP_443 = {"health_check": {"interval": 5, "protocol": "tcp"}, "listen_port": 443,
           "protocol": "tcp"}
TCP_8443 = {"destination_port": 9000, "health_check": {"http": {}}, "http": {},
            "listen_port": 8443, "protocol": "tcp", "proxyprotocol": False}

TARGETS = [
    {"type": "server", "server": 42,
     "health": [{"address": "10.0.0.2", "listen_port": 80, "status": "healthy"},
                {"address": "10.0.0.2", "listen_port": 443, "status": "unhealthy"}]},
    {"type": "label_selector", "label_selector": "role=web", "servers": [42, 43], "health": []},
    {"type": "ip", "ip": "10.0.0.9", "health": []},
]


def lb(ident, name, created, **members):
    rec = {"id": ident, "name": name, "created": rfc3339(created), "status": "running",
           "algorithm": "round_robin", "load_balancer_type": "lb11", "location": "lok1",
           "network": None, "protection": {"delete": False},
           "public_net": {"ipv4": None, "ipv6": None}, "services": [], "targets": [],
           "labels": {}}
    rec.update(members)
    return rec


def listed():
    return ("GET", "/v1/load_balancers", "", "")


def got(ident):
    return ("GET", "/v1/load_balancers/%d" % ident, "", "")


def posted(ident, action, body=None):
    return ("POST", "/v1/load_balancers/%d/actions/%s" % (ident, action), "",
            "" if body is None else enc(body))


def polled(ident):
    return ("GET", "/v1/actions/%d" % ident, "", "")


class LoadBalancerTestCase(FakeAPITestCase):
    times = Times

    def vyr(self, *args, stdin=None, env=None):
        return super().vyr("--poll-interval", "1ms", *args, stdin=stdin, env=env)

    def seed_two(self, services=None, network=12):
        """lb-1 (3) with everything, lb-2 (4) with nothing; servers web-1 (42), db-1 (43) and the
        network backend (12)."""
        self.seed(
            networks=[{"id": 12, "name": "backend"}, {"id": 13, "name": "front"}],
            servers=[{"id": 42, "name": "web-1", "labels": {"role": "web"}},
                     {"id": 43, "name": "db-1", "labels": {"role": "db"}}],
            load_balancers=[
                lb(3, "lb-1", self.t.one, network=network,
                   public_net={"ipv4": "203.0.113.4", "ipv6": "2001:db8:3::1"},
                   services=[HTTP_80, TCP_443, TCP_8443] if services is None else services,
                   targets=TARGETS, protection={"delete": True}, labels={"env": "prod"}),
                lb(4, "lb-2", self.t.two, status="starting", load_balancer_type="lb21",
                   location="lok3", algorithm="least_connections"),
            ])

    def last_action(self):
        return self.fake.state()["actions"][-1]["id"]

    def waited(self, command, ident=3):
        text = "Waiting for %s (load_balancer: %d)" % (command, ident)
        return "%s ... 0%%\n%s ... done\n" % (text, text)

    def announced(self, command, ident=3):
        return "Action %d (%s) started (load_balancer: %d)\n" % (self.last_action(), command,
                                                                 ident)

    def stored(self, ident=3):
        return next(x for x in self.fake.state()["load_balancers"] if x["id"] == ident)


class ListTest(LoadBalancerTestCase):
    def test_table_default_and_all_columns(self):
        self.seed_two()
        self.assertRun(self.vyr("load-balancer", "list"), out=(
            "ID   NAME   STATUS     IPV4          IPV6            TYPE   LOCATION   AGE\n"
            "3    lb-1   running    203.0.113.4   2001:db8:3::1   lb11   lok1       3h\n"
            "4    lb-2   starting   -             -               lb21   lok3       2d\n"))
        self.assertEqual(self.sent(), [listed()])
        r = self.vyr("lb", "list", "-o", "columns=id,network,algorithm,services,targets,"
                                          "protection,labels,created")
        self.assertRun(r, out=(
            "ID   NETWORK   ALGORITHM           SERVICES                     TARGETS"
            "                                           PROTECTION   LABELS     CREATED\n"
            "3    12        round_robin         http:80, tcp:443, tcp:8443   server 42, "
            "label_selector role=web, ip 10.0.0.9   delete       env=prod   %s\n"
            "4    -         least_connections   -                            -"
            "                                                 -            -          %s\n"
            % (cell(self.t.one), cell(self.t.two))))
        r = self.vyr("lb", "list", "-o", "columns=nope")
        self.assertRun(r, err='error: unknown column "nope" (available: age, algorithm, created, '
                              "id, ipv4, ipv6, labels, location, name, network, protection, "
                              "services, status, targets, type)\n", code=2)

    def test_target_texts(self):
        self.seed(load_balancers=[lb(3, "lb-1", self.t.one, targets=[
            {"type": "server", "health": []},
            {"type": "label_selector", "health": []},
            {"type": "other", "ip": "192.0.2.1", "health": []},
            {"type": "ip", "health": []}])])
        self.assertRun(self.vyr("lb", "list", "-o", "noheader", "-o", "columns=targets"),
                       out="server , label_selector , ip 192.0.2.1, ip \n")


class DescribeTest(LoadBalancerTestCase):
    def test_full_layout(self):
        self.seed_two()
        self.assertRun(self.vyr("load-balancer", "describe", "lb-1"), out=(
            "ID:      3\n"
            "Name:    lb-1\n"
            "Status:  running\n"
            "Created: %s\n"
            "Public Net:\n"
            "  IPv4:             203.0.113.4\n"
            "  IPv6:             2001:db8:3::1\n"
            "Network:            12\n"
            "Load Balancer Type: lb11\n"
            "Location:           lok1\n"
            "Algorithm:          round_robin\n"
            "Services:\n"
            "  - Protocol:         http\n"
            "    Listen Port:      80\n"
            "    Destination Port: 8080\n"
            "    Proxy Protocol:   yes\n"
            "    Sticky Sessions:  yes\n"
            "    Health Check:\n"
            "      Protocol:          http\n"
            "      Port:              8080\n"
            "      Interval:          15s\n"
            "      Timeout:           10s\n"
            "      Retries:           3\n"
            "      HTTP Path:         /health\n"
            "      HTTP Status Codes: 2??, 3??\n"
            "  - Protocol:            tcp\n"
            "    Listen Port:         443\n"
            "    Destination Port:    443\n"
            "    Proxy Protocol:      no\n"
            "    Health Check:\n"
            "      Protocol:       tcp\n"
            "      Interval:       5s\n"
            "  - Protocol:         tcp\n"
            "    Listen Port:      8443\n"
            "    Destination Port: 9000\n"
            "    Proxy Protocol:   no\n"
            "    Health Check:\n"
            "      HTTP Path: -\n"
            "Targets:\n"
            "  - Type:   server\n"
            "    Server: 42\n"
            "    Health:\n"
            "      10.0.0.2:80:   healthy\n"
            "      10.0.0.2:443:  unhealthy\n"
            "  - Type:            label_selector\n"
            "    Label Selector:  role=web\n"
            "    Matched Servers: 42, 43\n"
            "    Health:          unknown\n"
            "  - Type:            ip\n"
            "    IP:              10.0.0.9\n"
            "    Health:          unknown\n"
            "Protection:\n"
            "  Delete: yes\n"
            "Labels:\n"
            "  env: prod\n" % long_time(self.t.one, "3h")))
        # A name costs the list and the fetch by ID.
        self.assertEqual(self.sent(), [listed(), got(3)])

    def test_empty_layout(self):
        self.seed_two()
        self.assertRun(self.vyr("lb", "describe", "4"), out=(
            "ID:      4\n"
            "Name:    lb-2\n"
            "Status:  starting\n"
            "Created: %s\n"
            "Public Net:\n"
            "  IPv4:             -\n"
            "  IPv6:             -\n"
            "Network:            No network\n"
            "Load Balancer Type: lb21\n"
            "Location:           lok3\n"
            "Algorithm:          least_connections\n"
            "Services:           No services\n"
            "Targets:            No targets\n"
            "Protection:\n"
            "  Delete: no\n"
            "Labels:   No labels\n" % long_time(self.t.two, "2d")))
        self.assertEqual(self.sent(), [got(4)])

    def test_other_target_type(self):
        self.seed(load_balancers=[lb(3, "lb-1", self.t.one, targets=[
            {"type": "dns", "ip": "192.0.2.1", "health": []}])])
        r = self.vyr("lb", "describe", "3")
        self.assertIn("Targets:\n"
                      "  - Type:   dns\n"
                      "    IP:     192.0.2.1\n"
                      "    Health: unknown\n"
                      "Protection:\n", r.stdout)

    def test_lookup(self):
        self.seed_two()
        cases = [
            ("lb-2", 0, [listed(), got(4)]),
            ("4", 0, [got(4)]),
            ("0", "error: load balancer not found: 0\n", [listed()]),
            ("99", "error: load balancer not found (not_found)\n", [got(99)]),
        ]
        for ref, err, requests in cases:
            with self.subTest(ref=ref):
                self.fake.clear_log()
                r = self.vyr("lb", "describe", "-o", "json", ref)
                if err:
                    self.assertRun(r, err=err, code=1)
                else:
                    self.assertEqual((r.stderr, r.code, json.loads(r.stdout)["id"]), ("", 0, 4))
                self.assertEqual(self.sent(), requests)


class GenericCommandsTest(LoadBalancerTestCase):
    def test_labels_protection_delete(self):
        self.seed_two()
        self.assertRun(self.vyr("lb", "add-label", "lb-2", "env=dev"),
                       out="Label(s) env added to load balancer 4\n")
        self.assertRun(self.vyr("lb", "enable-protection", "4", "delete"),
                       out="Resource protection enabled for load balancer 4\n")
        self.assertRun(self.vyr("lb", "disable-protection", "4"),
                       out="Resource protection disabled for load balancer 4\n")
        self.assertEqual(self.sent(), [
            listed(), got(4), ("PUT", "/v1/load_balancers/4", "", '{"labels":{"env":"dev"}}'),
            got(4), ("PUT", "/v1/load_balancers/4", "", '{"protection":{"delete":true}}'),
            got(4), ("PUT", "/v1/load_balancers/4", "", '{"protection":{"delete":false}}')])
        self.fake.clear_log()
        r = self.vyr("lb", "delete", "4")
        action = self.last_action()
        self.assertRun(r, out="Load balancer 4 deleted\n",
                       err=self.waited("delete_load_balancer", 4))
        self.assertEqual(self.sent(), [got(4), ("DELETE", "/v1/load_balancers/4", "", ""),
                                       polled(action)])

    def test_group_help(self):
        r = self.vyr("load-balancer")
        self.assertEqual(r.code, 0, r)
        self.assertTrue(r.stdout.startswith("Manage load balancers\n"), r.stdout)
        self.assertIn("\nAliases:\n  load-balancer, lb\n", r.stdout)
        self.assertIn(
            "Available Commands:\n"
            "  add-label           Add labels to a load balancer\n"
            "  add-service         Add a service to a load balancer\n"
            "  add-target          Add a target to a load balancer\n"
            "  attach-to-network   Attach a load balancer to a network\n"
            "  change-algorithm    Change the balancing algorithm\n"
            "  change-type         Change the type of a load balancer\n"
            "  create              Create a load balancer\n"
            "  delete              Delete one or more load balancers\n"
            "  delete-service      Delete a service from a load balancer\n"
            "  describe            Describe a load balancer\n"
            "  detach-from-network Detach a load balancer from its network\n"
            "  disable-protection  Disable resource protection for a load balancer\n"
            "  enable-protection   Enable resource protection for a load balancer\n"
            "  list                List load balancers\n"
            "  remove-label        Remove labels from a load balancer\n"
            "  remove-target       Remove a target from a load balancer\n"
            "  update              Update a load balancer\n"
            "  update-service      Update a service of a load balancer\n\n", r.stdout)

    def test_command_help(self):
        def flat(text):
            return [" ".join(line.split()) for line in text.splitlines()]

        target = "(--server <server> | --label-selector <selector> | --ip <ip>) <load-balancer>"
        cases = [
            ("create", "create --name <name> --type <type> --location <location> [options]",
             ["--name string name (required)",
              "--type string load balancer type, e.g. px20 (required)",
              "--location string location (required)",
              "--algorithm-type string round_robin or least_connections",
              "--network string network name or ID to reach server targets over",
              "--label stringArray label key=value (repeatable)"], True),
            ("update", "update --name <name> <load-balancer>", ["--name string new name"], False),
            ("add-service", "add-service --protocol tcp|http --listen-port <port> [options] "
                            "<load-balancer>",
             ["--protocol string tcp or http",
              "--listen-port int port the load balancer listens on (required)",
              "--destination-port int port on the targets (default: listen port)",
              "--proxy-protocol enable the PROXY protocol",
              "--http-sticky-sessions enable sticky sessions (http)",
              "--health-check-protocol string health check protocol: tcp or http",
              "--health-check-port int health check port",
              "--health-check-interval int health check interval in seconds",
              "--health-check-timeout int health check timeout in seconds",
              "--health-check-retries int health check retries",
              "--health-check-http-path string HTTP health check path",
              "--health-check-http-status-codes strings accepted HTTP status codes, e.g. "
              "2??,3??"], True),
            ("update-service", "update-service --listen-port <port> [options] <load-balancer>",
             ["--protocol string tcp or http"], True),
            ("delete-service", "delete-service --listen-port <port> <load-balancer>",
             ["--listen-port int listen port of the service (required)"], True),
            ("change-algorithm", "change-algorithm --algorithm-type round_robin|least_connections"
                                 " <load-balancer>",
             ["--algorithm-type string round_robin or least_connections (required)"], True),
            ("change-type", "change-type --type <type> <load-balancer>",
             ["--type string new load balancer type"], False),
            ("add-target", "add-target " + target,
             ["--server string server name or ID", "-l, --label-selector string label selector",
              "--ip string IP address"], True),
            ("remove-target", "remove-target " + target, ["--ip string IP address"], True),
            ("attach-to-network", "attach-to-network --network <network> <load-balancer>",
             ["-n, --network string network name or ID (required)"], True),
            ("detach-from-network", "detach-from-network <load-balancer>", [], True),
        ]
        for word, usage, flags, no_wait in cases:
            with self.subTest(word=word):
                r = self.vyr("lb", word, "--help")
                self.assertEqual(r.code, 0, r)
                self.assertIn("\nUsage:\n  vyr load-balancer %s [flags]\n" % usage, r.stdout)
                lines = flat(r.stdout)
                for line in flags:
                    self.assertIn(line, lines)
                self.assertEqual(any(x.startswith("--no-wait ") for x in lines), no_wait)
        self.assertIn("\nExamples:\n"
                      "  vyr load-balancer create --name lb-1 --type px20 --location lok3\n"
                      "  vyr load-balancer create --name lb-2 --type px20 --location lok3 "
                      "--network backend\n", self.vyr("lb", "create", "--help").stdout)
        self.assertIn("\nExamples:\n"
                      "  vyr load-balancer add-service --protocol http --listen-port 80 "
                      "--destination-port 8080 lb-1\n",
                      self.vyr("lb", "add-service", "--help").stdout)


class CreateTest(LoadBalancerTestCase):
    def test_every_flag(self):
        self.seed_two()
        r = self.vyr("lb", "create", "--name", "lb-9", "--type", "lb21", "--location", "lok3",
                     "--algorithm-type", "least_connections", "--network", "backend",
                     "--label", "env=prod,team=core", "--label", "tier=edge")
        new = self.fake.state()["load_balancers"][-1]
        ident = new["id"]
        self.assertRun(r, out="Load balancer %d created\nIPv4: %s\nIPv6: %s\n"
                       % (ident, new["public_net"]["ipv4"], new["public_net"]["ipv6"]),
                       err=self.waited("create_load_balancer", ident))
        body = {"algorithm": "least_connections",
                "labels": {"env": "prod", "team": "core", "tier": "edge"},
                "load_balancer_type": "lb21", "location": "lok3", "name": "lb-9",
                "network": "backend"}
        self.assertEqual(self.sent(), [("POST", "/v1/load_balancers", "", enc(body)),
                                       polled(self.last_action()), got(ident)])
        self.assertEqual((new["network"], new["algorithm"]), (12, "least_connections"))

    def test_least_flags(self):
        self.seed_two()
        r = self.vyr("-q", "lb", "create", "--name", "lb-9", "--type", "lb11", "--location",
                     "lok1", "--algorithm-type", "", "--network", "")
        self.assertRun(r)
        body = '{"load_balancer_type":"lb11","location":"lok1","name":"lb-9"}'
        self.assertEqual(self.sent()[0], ("POST", "/v1/load_balancers", "", body))

    def test_addresses_of_the_reread_record(self):
        self.seed(load_balancers=[lb(50, "lb-9", self.t.one,
                                     public_net={"ipv4": "198.51.100.5", "ipv6": "2001:db8::/64"})],
                  actions=[{"id": 77, "command": "create_load_balancer", "status": "running",
                            "progress": 0, "resources": [{"id": 50, "type": "load_balancer"}],
                            "_steps": [{"status": "success", "progress": 100}]}])
        reply = {"load_balancer": lb(50, "lb-9", self.t.one,
                                     public_net={"ipv4": "203.0.113.9", "ipv6": None}),
                 "action": {"id": 77, "command": "create_load_balancer", "status": "running",
                            "progress": 0, "started": rfc3339(self.t.one),
                            "resources": [{"id": 50, "type": "load_balancer"}]}}
        create = ["lb", "create", "--name", "lb-9", "--type", "lb11", "--location", "lok1"]
        self.fake.script({"method": "POST", "path": "/v1/load_balancers", "status": 201,
                          "body": reply, "times": 3})
        self.assertRun(self.vyr(*create), out="Load balancer 50 created\n"
                                              "IPv4: 198.51.100.5\nIPv6: 2001:db8::/64\n",
                       err=self.waited("create_load_balancer", 50))
        self.fake.clear_log()
        self.assertRun(self.vyr(*create, "--no-wait"),
                       out="Load balancer 50 created\nIPv4: 203.0.113.9\n",
                       err="Action 77 (create_load_balancer) started (load_balancer: 50)\n")
        self.assertEqual([q[1] for q in self.sent()], ["/v1/load_balancers"])
        # A failed re-read is not reported: the create reply's record is used.
        self.fake.script({"method": "GET", "path": "/v1/load_balancers/50", "status": 503})
        self.fake.steps("actions", 77, [{"status": "success", "progress": 100}])
        r = self.vyr(*create)
        self.assertEqual((r.stdout, r.code), ("Load balancer 50 created\nIPv4: 203.0.113.9\n", 0))

    def test_refused(self):
        hint = "\nRun 'vyr load-balancer create --help' for usage.\n"
        base = ["--name", "x", "--type", "lb11", "--location", "lok1"]
        cases = [
            (base + ["--algorithm-type", "random"], 'error: invalid --algorithm-type "random"\n'),
            (base + ["--algorithm-type", "Round_Robin"],
             'error: invalid --algorithm-type "Round_Robin"\n'),
            (base + ["--label", "=x"], 'error: invalid label "=x": expected key=value\n'),
            (["--name", "x", "--type", "lb11"],
             'error: required flag(s) "location" not set' + hint),
            (["--location", "lok1"], 'error: required flag(s) "name", "type" not set' + hint),
        ]
        for flags, err in cases:
            with self.subTest(flags=flags):
                self.assertRun(self.vyr("lb", "create", *flags), err=err, code=2)
        self.assertEqual(self.sent(), [])


class UpdateTest(LoadBalancerTestCase):
    def test_rename(self):
        self.seed_two()
        self.assertRun(self.vyr("lb", "update", "--name", "edge", "lb-2"),
                       out="Load balancer 4 updated\n")
        self.assertEqual(self.sent(), [listed(), got(4),
                                       ("PUT", "/v1/load_balancers/4", "", '{"name":"edge"}')])
        self.assertRun(self.vyr("lb", "update", "--name", "", "nope"),
                       err="error: nothing to update: pass --name\n", code=2)
        self.assertRun(self.vyr("lb", "update", "--name", "x", "nope"),
                       err="error: load balancer not found: nope\n", code=1)


class ServiceTest(LoadBalancerTestCase):
    def sent_services(self, ident=3):
        return json.loads(self.sent()[-2][3])

    def test_add(self):
        self.seed_two(services=[TCP_443])
        r = self.vyr("lb", "add-service", "--protocol", "http", "--listen-port", "80",
                     "--destination-port", "8080", "--health-check-http-path", "/health",
                     "--http-sticky-sessions", "--health-check-port", "0", "lb-1")
        self.assertRun(r, out="Service on port 80 added to load balancer 3\n",
                       err=self.waited("update_services"))
        new = {"destination_port": 8080, "health_check": {"http": {"path": "/health"}, "port": 0},
               "http": {"sticky_sessions": True}, "listen_port": 80, "protocol": "http"}
        self.assertEqual(self.sent(), [listed(), got(3),
                                       posted(3, "update_services",
                                              {"services": [TCP_443, new]}),
                                       polled(self.last_action())])
        self.assertEqual(self.stored()["services"], [TCP_443, new])

    def test_add_every_flag(self):
        self.seed_two(services=[])
        r = self.vyr("-q", "lb", "add-service", "--protocol", "tcp", "--listen-port", "25",
                     "--destination-port", "2525", "--proxy-protocol=false",
                     "--http-sticky-sessions=false", "--health-check-protocol", "http",
                     "--health-check-port", "8025", "--health-check-interval", "10",
                     "--health-check-timeout", "4", "--health-check-retries", "2",
                     "--health-check-http-path", "/", "--health-check-http-status-codes", "2??",
                     "--health-check-http-status-codes", "301,302", "3")
        self.assertRun(r)
        new = {"destination_port": 2525,
               "health_check": {"http": {"path": "/", "status_codes": ["2??", "301", "302"]},
                                "interval": 10, "port": 8025, "protocol": "http", "retries": 2,
                                "timeout": 4},
               "http": {"sticky_sessions": False}, "listen_port": 25, "protocol": "tcp",
               "proxyprotocol": False}
        self.assertEqual(self.sent()[1], posted(3, "update_services", {"services": [new]}))

    def test_add_refused(self):
        self.seed_two()
        hint = "\nRun 'vyr load-balancer add-service --help' for usage.\n"
        cases = [
            # The port is checked before the flags are looked at.
            (["--protocol", "udp", "--listen-port", "80"],
             "error: load balancer 3 already has a service on port 80\n", 1),
            (["--protocol", "udp", "--listen-port", "81"],
             'error: invalid --protocol "udp" (use tcp or http)\n', 2),
            (["--protocol", "http", "--listen-port", "81", "--health-check-protocol", "icmp"],
             'error: invalid --health-check-protocol "icmp" (use tcp or http)\n', 2),
        ]
        for flags, err, code in cases:
            with self.subTest(flags=flags):
                self.fake.clear_log()
                self.assertRun(self.vyr("lb", "add-service", *flags, "lb-1"), err=err, code=code)
                self.assertEqual(self.sent(), [listed(), got(3)])
        self.fake.clear_log()
        self.assertRun(self.vyr("lb", "add-service", "--listen-port", "81", "lb-1"),
                       err='error: required flag(s) "protocol" not set' + hint, code=2)
        self.assertRun(self.vyr("lb", "add-service", "--protocol", "tcp", "lb-1"),
                       err='error: required flag(s) "listen-port" not set' + hint, code=2)
        self.assertEqual(self.sent(), [])

    def test_update_merges_given_flags(self):
        cases = [
            # Only the listen port: the list goes back unchanged.
            ([], [HTTP_80, TCP_443]),
            (["--health-check-interval", "30"],
             [dict(HTTP_80, health_check=dict(HTTP_80["health_check"], interval=30)), TCP_443]),
            (["--destination-port", "0", "--proxy-protocol=false", "--protocol", "tcp",
              "--health-check-http-status-codes", "200"],
             [dict(HTTP_80, destination_port=0, proxyprotocol=False, protocol="tcp",
                   health_check=dict(HTTP_80["health_check"],
                                     http={"path": "/health", "status_codes": ["200"]})),
              TCP_443]),
        ]
        for flags, services in cases:
            with self.subTest(flags=flags):
                self.seed_two(services=[HTTP_80, TCP_443])
                r = self.vyr("lb", "update-service", "--listen-port", "80", *flags, "3")
                self.assertRun(r, out="Service on port 80 of load balancer 3 updated\n",
                               err=self.waited("update_services"))
                self.assertEqual(self.sent(), [got(3), posted(3, "update_services",
                                                              {"services": services}),
                                               polled(self.last_action())])

    def test_update_creates_nested_objects_and_every_matching_service(self):
        self.seed_two(services=[TCP_443, dict(TCP_443, protocol="http")])
        r = self.vyr("lb", "update-service", "--listen-port", "443", "--http-sticky-sessions",
                     "--health-check-http-path", "/up", "--no-wait", "lb-1")
        self.assertRun(r, out="Service on port 443 of load balancer 3 updated\n",
                       err=self.announced("update_services"))
        want = {"health_check": {"http": {"path": "/up"}, "interval": 5, "protocol": "tcp"},
                "http": {"sticky_sessions": True}, "listen_port": 443, "protocol": "tcp"}
        self.assertEqual(self.sent()[-1], posted(3, "update_services",
                                                 {"services": [want, dict(want,
                                                                          protocol="http")]}))

    def test_update_refused(self):
        self.seed_two(services=[HTTP_80])
        cases = [
            # No service on the port: whatever else is wrong.
            (["--listen-port", "81", "--protocol", "udp"],
             "error: load balancer 3 has no service on port 81\n", 1),
            (["--listen-port", "80", "--protocol", "udp"],
             'error: invalid --protocol "udp" (use tcp or http)\n', 2),
            (["--listen-port", "80", "--health-check-protocol", "TCP"],
             'error: invalid --health-check-protocol "TCP" (use tcp or http)\n', 2),
        ]
        for flags, err, code in cases:
            with self.subTest(flags=flags):
                self.fake.clear_log()
                self.assertRun(self.vyr("lb", "update-service", *flags, "lb-1"), err=err,
                               code=code)
                self.assertEqual(self.sent(), [listed(), got(3)])

    def test_delete(self):
        cases = [
            ([HTTP_80, TCP_443, dict(HTTP_80, protocol="tcp")], "80", [TCP_443]),
            ([TCP_443], "443", []),
        ]
        for services, port, kept in cases:
            with self.subTest(port=port):
                self.seed_two(services=services)
                r = self.vyr("lb", "delete-service", "--listen-port", port, "lb-1")
                self.assertRun(r, out="Service on port %s deleted from load balancer 3\n" % port,
                               err=self.waited("update_services"))
                self.assertEqual(self.sent(), [listed(), got(3),
                                               posted(3, "update_services", {"services": kept}),
                                               polled(self.last_action())])
        self.seed_two(services=[TCP_443])
        self.assertRun(self.vyr("lb", "delete-service", "--listen-port", "80", "lb-1"),
                       err="error: load balancer 3 has no service on port 80\n", code=1)
        self.assertRun(self.vyr("-q", "lb", "delete-service", "--listen-port", "443",
                                "--no-wait", "lb-1"))
        self.assertEqual(self.stored()["services"], [])

    def test_failed_action(self):
        self.seed_two(services=[])
        self.fake.next_actions({"status": "error",
                                "error": {"code": "port_taken", "message": "port in use"}})
        r = self.vyr("lb", "add-service", "--protocol", "tcp", "--listen-port", "22", "lb-1")
        text = "Waiting for update_services (load_balancer: 3)"
        self.assertRun(r, err="%s ... 0%%\n%s ... failed\nerror: port in use (port_taken)\n"
                       % (text, text), code=1)


class AlgorithmAndTypeTest(LoadBalancerTestCase):
    def test_change_algorithm(self):
        cases = [
            ([HTTP_80, TCP_443], "least_connections"),
            ([], "round_robin"),
        ]
        for services, algorithm in cases:
            with self.subTest(algorithm=algorithm):
                self.seed_two(services=services)
                r = self.vyr("lb", "change-algorithm", "--algorithm-type", algorithm, "3")
                self.assertRun(r, out="Algorithm of load balancer 3 changed to %s\n" % algorithm,
                               err=self.waited("update_services"))
                self.assertEqual(self.sent(), [
                    got(3), posted(3, "update_services",
                                   {"algorithm": algorithm, "services": services}),
                    polled(self.last_action())])
        self.assertRun(self.vyr("lb", "change-algorithm", "--no-wait", "--algorithm-type",
                                "round_robin", "3"),
                       out="Algorithm of load balancer 3 changed to round_robin\n",
                       err=self.announced("update_services"))
        self.fake.clear_log()
        self.assertRun(self.vyr("lb", "change-algorithm", "--algorithm-type", "random", "3"),
                       err='error: invalid --algorithm-type "random"\n', code=2)
        self.assertEqual(self.sent(), [])

    def test_change_type(self):
        cases = [
            (["lb-1", "--type", "lb21"], "lb21"),
            (["lb-1", "lb21"], "lb21"),
            (["--type", "lb11", "lb-1", "lb21"], "lb21"),
        ]
        for args, kind in cases:
            with self.subTest(args=args):
                self.seed_two()
                r = self.vyr("lb", "change-type", *args)
                # Printed at once: the action is not waited for.
                self.assertRun(r, out="Load balancer 3 changed to type %s\n" % kind)
                self.assertEqual(self.sent(), [listed(), got(3), posted(
                    3, "change_type", {"load_balancer_type": kind})])
        self.fake.clear_log()
        self.assertRun(self.vyr("-q", "lb", "change-type", "3", "lb11"))
        self.assertRun(self.vyr("lb", "change-type", "lb-1"),
                       err='error: required flag "type" not set\n', code=2)
        self.assertRun(self.vyr("lb", "change-type", "--type", "", "lb-1"),
                       err='error: required flag "type" not set\n', code=2)
        self.assertRun(self.vyr("lb", "change-type", "--no-wait", "lb-1", "lb11"),
                       err="error: unknown flag: --no-wait\n"
                           "Run 'vyr load-balancer change-type --help' for usage.\n", code=2)
        self.assertEqual(self.sent(), [got(3), posted(3, "change_type",
                                                      {"load_balancer_type": "lb11"})])
        self.assertRun(self.vyr("lb", "change-type", "lb-1", "px99"),
                       err="error: load balancer type px99 not found (invalid_input)\n", code=1)


class TargetTest(LoadBalancerTestCase):
    def test_add_and_remove_each_kind(self):
        by_name = ("GET", "/v1/servers", "page=1&per_page=50&name=db-1", "")
        cases = [
            (["--server", "db-1"], [by_name], {"server": 43, "type": "server"}, "server 43"),
            (["--server", "43"], [("GET", "/v1/servers/43", "", "")],
             {"server": 43, "type": "server"}, "server 43"),
            (["-l", " role=db "], [], {"label_selector": " role=db ", "type": "label_selector"},
             "label selector  role=db "),
            (["--ip", "not-an-ip"], [], {"ip": "not-an-ip", "type": "ip"}, "IP not-an-ip"),
            # An empty --server satisfies the group and falls through to an address.
            (["--server", ""], [], {"ip": "", "type": "ip"}, "IP "),
        ]
        for flags, lookups, body, text in cases:
            with self.subTest(flags=flags):
                self.seed_two()
                r = self.vyr("lb", "add-target", *flags, "lb-2")
                self.assertRun(r, out="Target %s added to load balancer 4\n" % text,
                               err=self.waited("add_target", 4))
                self.assertEqual(self.sent(), lookups + [listed(), got(4),
                                                         posted(4, "add_target", body),
                                                         polled(self.last_action())])
                self.fake.clear_log()
                r = self.vyr("lb", "remove-target", *flags, "--no-wait", "4")
                self.assertRun(r, out="Target %s removed from load balancer 4\n" % text,
                               err=self.announced("remove_target", 4))
                self.assertEqual(self.sent(), lookups + [got(4),
                                                         posted(4, "remove_target", body)])
                self.assertEqual(self.stored(4)["targets"], [])

    def test_refused(self):
        self.seed_two()
        hint = "\nRun 'vyr load-balancer add-target --help' for usage.\n"
        cases = [
            ([], "error: at least one of the flags in the group [server label-selector ip] is "
                 "required" + hint, 2),
            (["--server", "web-1", "--ip", "10.0.0.1"],
             "error: if any flags in the group [server label-selector ip] are set none of the "
             "others can be; [ip server] were all set" + hint, 2),
            (["-l", "a b"], 'error: invalid label selector term "a b"\n', 2),
        ]
        for flags, err, code in cases:
            with self.subTest(flags=flags):
                self.assertRun(self.vyr("lb", "add-target", *flags, "lb-2"), err=err, code=code)
        self.assertEqual(self.sent(), [])
        # The server comes before the load balancer.
        self.assertRun(self.vyr("lb", "add-target", "--server", "nope", "gone"),
                       err="error: server not found: nope\n", code=1)
        self.assertEqual(self.sent(), [("GET", "/v1/servers", "page=1&per_page=50&name=nope", "")])
        self.fake.clear_log()
        self.assertRun(self.vyr("lb", "remove-target", "--ip", "10.9.9.9", "lb-2"),
                       err="error: target not found (target_not_found)\n", code=1)


class NetworkTest(LoadBalancerTestCase):
    def test_attach_and_detach(self):
        self.seed_two()
        r = self.vyr("lb", "attach-to-network", "-n", "backend", "lb-2")
        self.assertRun(r, out="Load balancer 4 attached to network backend\n",
                       err=self.waited("attach_to_network", 4))
        self.assertEqual(self.sent(), [listed(), got(4),
                                       posted(4, "attach_to_network", {"network": "backend"}),
                                       polled(self.last_action())])
        self.fake.clear_log()
        # The confirmation names the network by the ID the load balancer had.
        r = self.vyr("lb", "detach-from-network", "--no-wait", "lb-2")
        self.assertRun(r, out="Load balancer 4 detached from network 12\n",
                       err=self.announced("detach_from_network", 4))
        self.assertEqual(self.sent(), [listed(), got(4), posted(4, "detach_from_network")])
        self.assertRun(self.vyr("-q", "lb", "attach-to-network", "--network", "13", "4"))
        self.assertEqual(self.stored(4)["network"], 13)

    def test_refused(self):
        self.seed_two()
        self.assertRun(self.vyr("lb", "detach-from-network", "lb-2"),
                       err="error: load balancer 4 is not attached to a network\n", code=1)
        self.assertEqual(self.sent(), [listed(), got(4)])
        self.fake.clear_log()
        self.assertRun(self.vyr("lb", "attach-to-network", "-n", "front", "lb-1"),
                       err="error: load balancer is already attached to a network "
                           "(load_balancer_already_attached)\n", code=1)
        self.assertRun(self.vyr("lb", "attach-to-network", "-n", "nowhere", "lb-2"),
                       err="error: network nowhere not found (invalid_input)\n", code=1)
        self.assertRun(self.vyr("lb", "attach-to-network", "lb-2"),
                       err='error: required flag(s) "network" not set\n'
                           "Run 'vyr load-balancer attach-to-network --help' for usage.\n",
                       code=2)


if __name__ == "__main__":
    unittest.main()
