"""The firewall group run as the built binary against the fake API: a few smoke runs across the
process boundary (the table, the describe layout, create from rules files and stdin, a rule
added with its action waited for, a failed action). The group's behaviour is tested in process
in tests/unit/cli/firewall_commands_test.cc and firewall_rule_commands_test.cc."""

import json
import os
import tempfile
import unittest

import vyrtest
from vyrtest import FakeAPITestCase, cell, golden, long_time, rfc3339


class Times(vyrtest.Times):
    """Creation times whose ages stay the same for the whole test (3h, 2d, 45m)."""

    def __init__(self):
        super().__init__()
        self.web = self.ago(hours=3, minutes=1)
        self.db = self.ago(days=2, hours=1)
        self.bare = self.ago(minutes=45, seconds=10)


SSH = {"description": "ssh", "direction": "in", "port": "22", "protocol": "tcp",
       "source_ips": ["0.0.0.0/0", "::/0"]}
DNS_OUT = {"destination_ips": ["1.1.1.1/32"], "direction": "out", "port": "53", "protocol": "udp"}
PING = {"description": "", "direction": "in", "protocol": "icmp", "source_ips": ["::/0"]}


def enc(value):
    """JSON as the request bodies are written: compact, keys in the order given."""
    return json.dumps(value, separators=(",", ":"))


def firewall(ident, name, created, rules=None, applied_to=None, labels=None):
    return {"id": ident, "name": name, "created": rfc3339(created), "rules": rules or [],
            "applied_to": applied_to or [], "labels": labels or {}}


class FirewallTestCase(FakeAPITestCase):
    times = Times

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.dir = tempfile.TemporaryDirectory(prefix="vyr-fw-")

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()
        super().tearDownClass()

    def seed(self, *firewalls, servers=()):
        return super().seed(firewalls=list(firewalls), servers=list(servers))

    def seed_web(self, rules=None, applied_to=None):
        self.seed(firewall(5, "web", self.t.web, rules, applied_to),
                  servers=[{"id": 42, "name": "web-1", "labels": {"role": "web"}},
                           {"id": 43, "name": "db-1", "labels": {"role": "db"}}])

    def vyr(self, *args, stdin=None, env=None):
        # Waiting polls at once: the fake's actions end on their first poll.
        return super().vyr("--poll-interval", "1ms", *args, stdin=stdin, env=env)

    def file(self, name, text):
        path = os.path.join(self.dir.name, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def last_action(self):
        return self.fake.state()["actions"][-1]["id"]

    def waited(self, command, ident=5):
        text = "Waiting for %s (firewall: %d)" % (command, ident)
        return "%s ... 0%%\n%s ... done\n" % (text, text)

    def rules_now(self, ident=5):
        return next(f for f in self.fake.state()["firewalls"] if f["id"] == ident)["rules"]


LISTED = ("GET", "/v1/firewalls", "", "")


def set_rules(rules, ident=5):
    return ("POST", "/v1/firewalls/%d/actions/set_rules" % ident, "", enc({"rules": rules}))


def action_poll(ident):
    return ("GET", "/v1/actions/%d" % ident, "", "")


class ListTest(FirewallTestCase):
    def seed_three(self):
        self.seed(
            firewall(5, "web", self.t.web, [SSH, DNS_OUT],
                     [{"type": "server", "server": 42}], {"env": "prod", "team": "core"}),
            firewall(6, "db", self.t.db, [SSH],
                     [{"type": "label_selector", "label_selector": "role=db",
                       "applied_to_servers": [43]},
                      {"type": "group", "label_selector": "x"}]),
            firewall(7, "empty", self.t.bare))

    def test_table(self):
        self.seed_three()
        cases = [
            ([], "ID   NAME    RULES COUNT   APPLIED TO COUNT\n"
                 "5    web     2 Rules       1 Server | 0 Label Selectors\n"
                 "6    db      1 Rule        0 Servers | 2 Label Selectors\n"
                 "7    empty   0 Rules       0 Servers | 0 Label Selectors\n"),
            (["-o", "columns=id,labels,created,age"],
             "ID   LABELS                CREATED                   AGE\n"
             "5    env=prod, team=core   %s   3h\n"
             "6    -                     %s   2d\n"
             "7    -                     %s   45m\n"
             % (cell(self.t.web), cell(self.t.db), cell(self.t.bare))),
            (["-o", "noheader", "-o", "columns=name,applied_to_count,rules_count"],
             "web     1 Server | 0 Label Selectors    2 Rules\n"
             "db      0 Servers | 2 Label Selectors   1 Rule\n"
             "empty   0 Servers | 0 Label Selectors   0 Rules\n"),
        ]
        for flags, out in cases:
            with self.subTest(flags=flags):
                self.fake.clear_log()
                self.assertRun(self.vyr("firewall", "list", *flags), out=out)
                self.assertEqual(self.sent(), [LISTED])


class DescribeTest(FirewallTestCase):
    def test_full_layout(self):
        self.seed(firewall(
            5, "web", self.t.web, [SSH, DNS_OUT, PING],
            [{"type": "server", "server": 42},
             {"type": "label_selector", "label_selector": "role=db",
              "applied_to_servers": [42, 43]},
             {"type": "group"}],
            {"env": "prod"}))
        self.assertRun(self.vyr("firewall", "describe", "web"),
                       out=golden("firewall_describe_full", created=long_time(self.t.web, "3h")))
        self.assertEqual(self.sent(), [LISTED])


class CreateTest(FirewallTestCase):
    def created(self, body):
        return [("POST", "/v1/firewalls", "", body)]

    def new_id(self):
        return self.fake.state()["firewalls"][-1]["id"]

    def test_bodies(self):
        cases = [
            ([], None, '{"name":"web"}'),
            (["--rules-file", self.file("empty.json", "[]")], None, '{"name":"web","rules":[]}'),
            (["--rules-file", self.file("none.json", '{"rules": null}\n')], None,
             '{"name":"web","rules":[]}'),
            (["--rules-file", self.file("ssh.json", json.dumps([SSH, DNS_OUT]))], None,
             enc({"name": "web", "rules": [SSH, DNS_OUT]})),
            # Other letter cases, empty members kept, nulls dropped, the object form, stdin.
            (["--rules-file", "-", "--label", "env=prod,team=core", "--label", "env=dev"],
             ' {"Rules": [{"DIRECTION": "in", "Protocol": "icmp", "Source_IPs": ["::/0"],\n'
             '   "description": "", "destination_ips": [], "port": null}]}\n\n',
             enc({"labels": {"env": "dev", "team": "core"}, "name": "web",
                  "rules": [{"description": "", "destination_ips": [], "direction": "in",
                             "protocol": "icmp", "source_ips": ["::/0"]}]})),
        ]
        for flags, stdin, body in cases:
            with self.subTest(flags=flags):
                self.fake.clear_log()
                r = self.vyr("firewall", "create", "--name", "web", *flags, stdin=stdin)
                self.assertRun(r, out="Firewall %d created\n" % self.new_id())
                self.assertEqual(self.sent(), self.created(body))
        self.assertRun(self.vyr("-q", "firewall", "create", "--name", "quiet"))
        self.assertEqual(len(self.fake.state()["firewalls"]), len(cases) + 1)


class AddRuleTest(FirewallTestCase):
    HTTPS = ["--direction", "in", "--protocol", "tcp", "--port", "443",
             "--source-ips", "0.0.0.0/0,::/0"]

    def test_appends_after_the_existing_rules(self):
        self.seed_web([SSH, PING])
        r = self.vyr("firewall", "add-rule", *self.HTTPS, "--description", "https", "web")
        action = self.last_action()
        self.assertRun(r, out="Rule added to firewall 5\n", err=self.waited("set_firewall_rules"))
        new = {"description": "https", "direction": "in", "port": "443", "protocol": "tcp",
               "source_ips": ["0.0.0.0/0", "::/0"]}
        self.assertEqual(self.sent(), [LISTED, set_rules([SSH, PING, new]), action_poll(action)])
        self.assertEqual(self.rules_now(), [SSH, PING, new])

    def test_failed_action(self):
        self.seed_web()
        self.fake.next_actions({"status": "error",
                                "error": {"code": "invalid_rules", "message": "rules refused"}})
        r = self.vyr("firewall", "add-rule", *self.HTTPS, "web")
        text = "Waiting for set_firewall_rules (firewall: 5)"
        self.assertRun(r, err="%s ... 0%%\n%s ... failed\nerror: rules refused (invalid_rules)\n"
                       % (text, text), code=1)


if __name__ == "__main__":
    unittest.main()
