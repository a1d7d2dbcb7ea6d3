"""The load-balancer group run as the built binary against the fake API: a few smoke runs (a
list, a describe, a create and an action waited for, a failed action). The cases of each
command are tables in tests/unit/cli/load_balancer_commands_test.cc and
load_balancer_service_commands_test.cc, run in-process."""

import json
import unittest

import vyrtest
from vyrtest import FakeAPITestCase, golden, long_time, rfc3339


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


class SmokeTest(LoadBalancerTestCase):
    def test_list_and_describe(self):
        self.seed_two()
        self.assertRun(self.vyr("load-balancer", "list"), out=(
            "ID   NAME   STATUS     IPV4          IPV6            TYPE   LOCATION   AGE\n"
            "3    lb-1   running    203.0.113.4   2001:db8:3::1   lb11   lok1       3h\n"
            "4    lb-2   starting   -             -               lb21   lok3       2d\n"))
        self.assertEqual(self.sent(), [listed()])
        self.fake.clear_log()
        self.assertRun(self.vyr("lb", "describe", "4"), out=golden(
            "load_balancer_describe_empty", created=long_time(self.t.two, "2d")))
        self.assertEqual(self.sent(), [got(4)])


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


class ServiceTest(LoadBalancerTestCase):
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

    def test_failed_action(self):
        self.seed_two(services=[])
        self.fake.next_actions({"status": "error",
                                "error": {"code": "port_taken", "message": "port in use"}})
        r = self.vyr("lb", "add-service", "--protocol", "tcp", "--listen-port", "22", "lb-1")
        text = "Waiting for update_services (load_balancer: 3)"
        self.assertRun(r, err="%s ... 0%%\n%s ... failed\nerror: port in use (port_taken)\n"
                       % (text, text), code=1)


if __name__ == "__main__":
    unittest.main()
