"""The firewall group run as the built binary against the fake API: the table, the describe
layout, create and update, the rule commands with their rules files and the apply commands."""

import json
import os
import tempfile
import unittest

import vyrtest
from vyrtest import FakeAPITestCase, cell, long_time, rfc3339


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
GOT = ("GET", "/v1/firewalls/5", "", "")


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

    def test_selector_json_and_columns(self):
        self.seed_three()
        r = self.vyr("firewall", "list", "-l", "env=prod", "-o", "json")
        self.assertEqual((r.stderr, r.code), ("", 0))
        self.assertEqual(r.stdout, (
            "[\n"
            "  {\n"
            '    "applied_to": [\n'
            "      {\n"
            '        "server": 42,\n'
            '        "type": "server"\n'
            "      }\n"
            "    ],\n"
            '    "created": "%s",\n'
            '    "id": 5,\n'
            '    "labels": {\n'
            '      "env": "prod",\n'
            '      "team": "core"\n'
            "    },\n"
            '    "name": "web",\n'
            '    "rules": [\n'
            "      {\n"
            '        "description": "ssh",\n'
            '        "direction": "in",\n'
            '        "port": "22",\n'
            '        "protocol": "tcp",\n'
            '        "source_ips": [\n'
            '          "0.0.0.0/0",\n'
            '          "::/0"\n'
            "        ]\n"
            "      },\n"
            "      {\n"
            '        "destination_ips": [\n'
            '          "1.1.1.1/32"\n'
            "        ],\n"
            '        "direction": "out",\n'
            '        "port": "53",\n'
            '        "protocol": "udp"\n'
            "      }\n"
            "    ]\n"
            "  }\n"
            "]\n" % rfc3339(self.t.web)))
        self.assertEqual(self.sent(), [("GET", "/v1/firewalls", "label_selector=env%3Dprod", "")])
        r = self.vyr("firewall", "list", "-o", "columns=id,nope")
        self.assertRun(r, err='error: unknown column "nope" (available: age, applied_to_count, '
                              "created, id, labels, name, rules_count)\n", code=2)


class DescribeTest(FirewallTestCase):
    def test_full_layout(self):
        self.seed(firewall(
            5, "web", self.t.web, [SSH, DNS_OUT, PING],
            [{"type": "server", "server": 42},
             {"type": "label_selector", "label_selector": "role=db",
              "applied_to_servers": [42, 43]},
             {"type": "group"}],
            {"env": "prod"}))
        self.assertRun(self.vyr("firewall", "describe", "web"), out=(
            "ID:      5\n"
            "Name:    web\n"
            "Created: %s\n"
            "Labels:\n"
            "  env: prod\n"
            "Rules:\n"
            "  - Direction:       in\n"
            "    Description:     ssh\n"
            "    Protocol:        tcp\n"
            "    Port:            22\n"
            "    Source IPs:      0.0.0.0/0, ::/0\n"
            "  - Direction:       out\n"
            "    Protocol:        udp\n"
            "    Port:            53\n"
            "    Destination IPs: 1.1.1.1/32\n"
            "  - Direction:       in\n"
            "    Protocol:        icmp\n"
            "    Source IPs:      ::/0\n"
            "Applied To:\n"
            "  - Type:            server\n"
            "    Server ID:       42\n"
            "  - Type:            label_selector\n"
            "    Label Selector:  role=db\n"
            "    Matched Servers: 42, 43\n"
            "  - Type:            label_selector\n"
            "    Label Selector:  -\n" % long_time(self.t.web, "3h")))
        self.assertEqual(self.sent(), [LISTED])

    def test_without_rules_and_targets(self):
        self.seed(firewall(7, "empty", self.t.bare))
        self.assertRun(self.vyr("firewall", "describe", "7"), out=(
            "ID:         7\n"
            "Name:       empty\n"
            "Created:    %s\n"
            "Labels:     No labels\n"
            "Rules:      No rules\n"
            "Applied To: Not applied\n" % long_time(self.t.bare, "45m")))
        self.assertEqual(self.sent(), [("GET", "/v1/firewalls/7", "", "")])

    def test_references(self):
        self.seed(firewall(5, "web", self.t.web), firewall(6, "-5", self.t.web),
                  firewall(8, "0", self.t.web))
        cases = [
            ("5", 0, 5, [GOT]),
            ("+005", 0, 5, [GOT]),
            ("web", 0, 5, [LISTED]),
            ("-5", 0, 6, [LISTED]),
            ("0", 0, 8, [LISTED]),
            ("99", 1, "error: firewall not found (not_found)\n",
             [("GET", "/v1/firewalls/99", "", "")]),
            ("Web", 1, "error: firewall not found: Web\n", [LISTED]),
        ]
        for ref, code, want, requests in cases:
            with self.subTest(ref=ref):
                self.fake.clear_log()
                r = self.vyr("firewall", "describe", "-o", "json", "--", ref)
                if code:
                    self.assertRun(r, err=want, code=code)
                else:
                    self.assertEqual((r.stderr, r.code), ("", 0))
                    self.assertEqual(json.loads(r.stdout)["id"], want)
                self.assertEqual(self.sent(), requests)


class GenericCommandsTest(FirewallTestCase):
    def test_delete_and_labels(self):
        self.seed(firewall(5, "web", self.t.web, labels={"env": "prod"}))
        self.assertRun(self.vyr("firewall", "add-label", "web", "team=core"),
                       out="Label(s) team added to firewall 5\n")
        self.assertRun(self.vyr("firewall", "remove-label", "5", "env"),
                       out="Label(s) env removed from firewall 5\n")
        self.assertRun(self.vyr("firewall", "delete", "web"), out="Firewall 5 deleted\n")
        self.assertEqual(self.sent(), [
            LISTED, ("PUT", "/v1/firewalls/5", "", '{"labels":{"env":"prod","team":"core"}}'),
            GOT, ("PUT", "/v1/firewalls/5", "", '{"labels":{"team":"core"}}'),
            LISTED, ("DELETE", "/v1/firewalls/5", "", "")])
        self.assertEqual(self.fake.state()["firewalls"], [])

    def test_group_help(self):
        r = self.vyr("firewall")
        self.assertEqual(r.code, 0, r)
        self.assertIn(
            "Available Commands:\n"
            "  add-label            Add labels to a firewall\n"
            "  add-rule             Add a rule to a firewall\n"
            "  apply-to-resource    Apply a firewall to a server or a label selector\n"
            "  create               Create a firewall\n"
            "  delete               Delete one or more firewalls\n"
            "  delete-rule          Delete a rule from a firewall\n"
            "  describe             Describe a firewall\n"
            "  list                 List firewalls\n"
            "  remove-from-resource Remove a firewall from a server or a label selector\n"
            "  remove-label         Remove labels from a firewall\n"
            "  replace-rules        Replace all rules of a firewall\n"
            "  update               Update a firewall\n\n", r.stdout)
        self.assertTrue(r.stdout.startswith("Manage firewalls\n"), r.stdout)
        self.assertIn("  firewall           Manage firewalls\n", self.vyr("--help").stdout)
        self.assertRun(self.vyr("firewall", "enable-protection", "web"),
                       err='error: unknown command "enable-protection" for "vyr firewall"\n'
                           "Run 'vyr firewall --help' for usage.\n", code=2)

    def test_command_help(self):
        def flat(text):
            return [" ".join(line.split()) for line in text.splitlines()]

        cases = [
            ("create", "vyr firewall create --name <name> [--rules-file <file>] [flags]",
             ["--name string firewall name (required)",
              "--rules-file string JSON file with rules (use - for stdin)",
              "--label stringArray label key=value (repeatable)"]),
            ("update", "vyr firewall update --name <name> <firewall> [flags]",
             ["--name string new name"]),
            ("add-rule", "vyr firewall add-rule --direction in|out --protocol <protocol> "
                         "[options] <firewall> [flags]",
             ["--direction string in or out (required)",
              "--protocol string tcp, udp, icmp, esp or gre (required)",
              "--port string port or range, e.g. 80 or 1000-2000 (tcp and udp)",
              "--source-ips strings source CIDRs (incoming rules, repeatable)",
              "--destination-ips strings destination CIDRs (outgoing rules, repeatable)",
              "--description string rule description"]),
            ("delete-rule", "vyr firewall delete-rule --direction in|out --protocol <protocol> "
                            "[options] <firewall> [flags]",
             ["--direction string in or out (required)"]),
            ("replace-rules", "vyr firewall replace-rules --rules-file <file> <firewall> [flags]",
             ["--rules-file string JSON file with rules (use - for stdin, required)"]),
            ("apply-to-resource", "vyr firewall apply-to-resource --type server|label_selector "
                                  "(--server <server> | --label-selector <selector>) <firewall> "
                                  "[flags]",
             ["--type string resource type: server or label_selector (required)",
              "--server string server name or ID (with --type server)",
              "-l, --label-selector string label selector (with --type label_selector)"]),
            ("remove-from-resource", "vyr firewall remove-from-resource --type "
                                     "server|label_selector (--server <server> | --label-selector "
                                     "<selector>) <firewall> [flags]",
             ["--type string resource type: server or label_selector (required)"]),
        ]
        for word, usage, flags in cases:
            with self.subTest(word=word):
                r = self.vyr("firewall", word, "--help")
                self.assertEqual(r.code, 0, r)
                self.assertIn("\nUsage:\n  %s\n" % usage, r.stdout)
                lines = flat(r.stdout)
                for line in flags:
                    self.assertIn(line, lines)
                no_wait = any(line.startswith("--no-wait ") for line in lines)
                self.assertEqual(no_wait, word != "update")
        r = self.vyr("firewall", "create", "--help")
        self.assertIn(
            "\nExamples:\n"
            "  vyr firewall create --name web --rules-file rules.json\n"
            "\n"
            "rules.json:\n"
            '  [{"direction": "in", "protocol": "tcp", "port": "22", '
            '"source_ips": ["0.0.0.0/0", "::/0"]}]\n', r.stdout)
        r = self.vyr("firewall", "add-rule", "--help")
        self.assertIn("\nExamples:\n  vyr firewall add-rule --direction in --protocol tcp "
                      "--port 443 --source-ips 0.0.0.0/0,::/0 web\n", r.stdout)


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

    def test_action_of_the_reply(self):
        reply = {"firewall": firewall(9, "web", self.t.web),
                 "action": {"id": 77, "command": "apply_firewall", "status": "running",
                            "progress": 0, "started": rfc3339(self.t.web),
                            "resources": [{"id": 9, "type": "firewall"}]}}
        self.fake.script({"method": "POST", "path": "/v1/firewalls", "status": 201,
                          "body": reply})
        self.assertRun(self.vyr("firewall", "create", "--name", "web", "--no-wait"),
                       out="Firewall 9 created\n",
                       err="Action 77 (apply_firewall) started (firewall: 9)\n")
        self.assertEqual(self.sent(), self.created('{"name":"web"}'))

    def test_refused_before_any_request(self):
        missing = os.path.join(self.dir.name, "missing.json")
        hint = "\nRun 'vyr firewall create --help' for usage.\n"
        cases = [
            (["--rules-file", self.file("blank.json", " \n")], None, "invalid rules file: "),
            (["--rules-file", self.file("two.json", "[]\n[]\n")], None, "invalid rules file: "),
            (["--rules-file", self.file("extra.json", '{"rules": [], "apply_to": []}')], None,
             "invalid rules file: "),
            (["--rules-file", self.file("action.json",
                                        '[{"direction": "in", "protocol": "icmp", '
                                        '"source_ips": ["::/0"], "action": "accept"}]')], None,
             "invalid rules file: "),
            (["--rules-file", self.file("port.json",
                                        '[{"direction": "in", "protocol": "tcp", "port": 22, '
                                        '"source_ips": ["::/0"]}]')], None,
             "invalid rules file: "),
            (["--rules-file", "-"],
             json.dumps([SSH, SSH, {"direction": "in", "protocol": "TCP"}, {"direction": "x"}]),
             'error: rule 3: invalid protocol "TCP" (use tcp, udp, icmp, esp or gre)\n'),
            (["--rules-file", "-"], '[{"direction": "in", "protocol": "udp", "port": ""}]',
             "error: rule 1: a port is required for udp\n"),
            (["--rules-file", "-"], '[{"direction": "in", "protocol": "gre", "source_ips": []}]',
             "error: rule 1: source IPs are required for incoming rules\n"),
            (["--rules-file", "-"], '[{"direction": "out", "protocol": "esp"}]',
             "error: rule 1: destination IPs are required for outgoing rules\n"),
            (["--rules-file", "-"], '[{"direction": "IN", "protocol": "esp"}]',
             'error: rule 1: invalid direction "IN" (use in or out)\n'),
            (["--rules-file", missing], None,
             "error: open %s: no such file or directory\n" % missing),
            (["--label", "bad", "--rules-file", missing], None,
             'error: invalid label "bad": expected key=value\n'),
        ]
        for flags, stdin, err in cases:
            with self.subTest(flags=flags, stdin=stdin):
                r = self.vyr("firewall", "create", "--name", "web", *flags, stdin=stdin)
                if err.startswith("invalid rules file: "):
                    self.assertEqual((r.stdout, r.code), ("", 2))
                    self.assertTrue(r.stderr.startswith("error: " + err), r.stderr)
                    self.assertEqual(r.stderr.count("\n"), 1, r.stderr)
                else:
                    self.assertRun(r, err=err, code=2)
        self.assertRun(self.vyr("firewall", "create"),
                       err='error: required flag(s) "name" not set' + hint, code=2)
        self.assertRun(self.vyr("firewall", "create", "--name", "x", "web"),
                       err="error: vyr firewall create expects 0 argument(s), got 1\n"
                           "Usage: vyr firewall create --name <name> [--rules-file <file>] "
                           "[flags]\n", code=2)
        self.assertEqual(self.sent(), [])


class UpdateTest(FirewallTestCase):
    def test_rename(self):
        self.seed(firewall(5, "web", self.t.web, labels={"env": "prod"}))
        self.assertRun(self.vyr("firewall", "update", "--name", "front", "web"),
                       out="Firewall 5 updated\n")
        self.assertRun(self.vyr("-q", "firewall", "update", "5", "--name", "edge"))
        self.assertEqual(self.sent(), [LISTED, ("PUT", "/v1/firewalls/5", "", '{"name":"front"}'),
                                       GOT, ("PUT", "/v1/firewalls/5", "", '{"name":"edge"}')])
        self.assertEqual(self.fake.state()["firewalls"][0]["name"], "edge")

    def test_refused(self):
        self.seed(firewall(5, "web", self.t.web))
        for args in (["nope"], ["--name", "", "nope"]):
            with self.subTest(args=args):
                self.assertRun(self.vyr("firewall", "update", *args),
                               err="error: nothing to update: pass --name\n", code=2)
        self.assertEqual(self.sent(), [])
        self.assertRun(self.vyr("firewall", "update", "--name", "x", "nope"),
                       err="error: firewall not found: nope\n", code=1)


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

    def test_rule_from_flags(self):
        cases = [
            # Empty texts and lists are left out; repeated list flags add up.
            (["--direction", "out", "--protocol", "gre", "--port", "", "--description", "",
              "--destination-ips", "10.0.0.0/8", "--destination-ips", "fd00::/8,192.0.2.0/24"],
             {"destination_ips": ["10.0.0.0/8", "fd00::/8", "192.0.2.0/24"], "direction": "out",
              "protocol": "gre"}),
            # What the checks do not look at goes as typed.
            (["--direction", "in", "--protocol", "icmp", "--port", "x", "--source-ips", "any",
              "--destination-ips", "1.2.3.4"],
             {"destination_ips": ["1.2.3.4"], "direction": "in", "port": "x",
              "protocol": "icmp", "source_ips": ["any"]}),
        ]
        for flags, rule in cases:
            with self.subTest(flags=flags):
                self.seed_web()
                r = self.vyr("-q", "firewall", "add-rule", *flags, "5")
                self.assertRun(r)
                self.assertEqual(self.sent(), [GOT, set_rules([rule]),
                                               action_poll(self.last_action())])

    def test_no_wait_and_quiet(self):
        self.seed_web()
        r = self.vyr("firewall", "add-rule", *self.HTTPS, "--no-wait", "web")
        self.assertRun(r, out="Rule added to firewall 5\n",
                       err="Action %d (set_firewall_rules) started (firewall: 5)\n"
                       % self.last_action())
        self.assertEqual(len(self.sent()), 2)
        self.seed_web()
        self.assertRun(self.vyr("-q", "firewall", "add-rule", "--no-wait", *self.HTTPS, "web"))
        self.assertEqual(len(self.sent()), 2)

    def test_duplicate(self):
        self.seed_web([SSH])
        for flags in (
                ["--direction", "in", "--protocol", "tcp", "--port", "22",
                 "--source-ips", "::/0", "--source-ips", "0.0.0.0/0"],
                ["--direction", "in", "--protocol", "tcp", "--port", "22",
                 "--source-ips", "0.0.0.0/0,::/0", "--description", "another"]):
            with self.subTest(flags=flags):
                self.fake.clear_log()
                self.assertRun(self.vyr("firewall", "add-rule", *flags, "web"),
                               err="error: firewall 5 already has this rule\n", code=1)
                self.assertEqual(self.sent(), [LISTED])
        # Another port text is another rule.
        self.fake.clear_log()
        self.assertRun(self.vyr("-q", "firewall", "add-rule", "--direction", "in", "--protocol",
                                "tcp", "--port", "022", "--source-ips", "0.0.0.0/0,::/0", "web"))
        self.assertEqual(len(self.rules_now()), 2)

    def test_refused_before_any_request(self):
        hint = "\nRun 'vyr firewall add-rule --help' for usage.\n"
        cases = [
            (["--direction", "IN", "--protocol", "tcp", "--port", "22", "--source-ips", "::/0"],
             'error: invalid direction "IN" (use in or out)\n'),
            (["--direction", "in", "--protocol", "sctp", "--source-ips", "::/0"],
             'error: invalid protocol "sctp" (use tcp, udp, icmp, esp or gre)\n'),
            (["--direction", "in", "--protocol", "tcp", "--source-ips", "::/0"],
             "error: a port is required for tcp\n"),
            (["--direction", "in", "--protocol", "udp", "--port", "53"],
             "error: source IPs are required for incoming rules\n"),
            (["--direction", "out", "--protocol", "icmp", "--source-ips", "::/0"],
             "error: destination IPs are required for outgoing rules\n"),
            (["--protocol", "icmp", "--source-ips", "::/0"],
             'error: required flag(s) "direction" not set' + hint),
        ]
        for flags, err in cases:
            with self.subTest(flags=flags):
                self.assertRun(self.vyr("firewall", "add-rule", *flags, "nope"), err=err, code=2)
        self.assertEqual(self.sent(), [])
        self.assertRun(self.vyr("firewall", "add-rule", *self.HTTPS, "nope"),
                       err="error: firewall not found: nope\n", code=1)

    def test_failed_action(self):
        self.seed_web()
        self.fake.next_actions({"status": "error",
                                "error": {"code": "invalid_rules", "message": "rules refused"}})
        r = self.vyr("firewall", "add-rule", *self.HTTPS, "web")
        text = "Waiting for set_firewall_rules (firewall: 5)"
        self.assertRun(r, err="%s ... 0%%\n%s ... failed\nerror: rules refused (invalid_rules)\n"
                       % (text, text), code=1)


class DeleteRuleTest(FirewallTestCase):
    SSH_FLAGS = ["--direction", "in", "--protocol", "tcp", "--port", "22",
                 "--source-ips", "::/0", "--source-ips", "0.0.0.0/0"]
    SSH_PLAIN = {"direction": "in", "port": "22", "protocol": "tcp",
                 "source_ips": ["::/0", "0.0.0.0/0"]}

    def test_drops_every_rule_with_the_key(self):
        self.seed_web([SSH, DNS_OUT, self.SSH_PLAIN, PING])
        r = self.vyr("firewall", "delete-rule", *self.SSH_FLAGS, "web")
        self.assertRun(r, out="Rule deleted from firewall 5\n",
                       err=self.waited("set_firewall_rules"))
        self.assertEqual(self.sent(), [LISTED, set_rules([DNS_OUT, PING]),
                                       action_poll(self.last_action())])

    def test_description_narrows(self):
        cases = [
            ("ssh", [DNS_OUT, self.SSH_PLAIN]),
            # A rule without a description is never matched by one that names it.
            ("other", None),
        ]
        for desc, kept in cases:
            with self.subTest(desc=desc):
                self.seed_web([SSH, DNS_OUT, self.SSH_PLAIN])
                r = self.vyr("firewall", "delete-rule", *self.SSH_FLAGS, "--description", desc,
                             "5")
                if kept is None:
                    self.assertRun(r, err="error: firewall 5 has no matching rule\n", code=1)
                    self.assertEqual(self.sent(), [GOT])
                else:
                    self.assertRun(r, out="Rule deleted from firewall 5\n",
                                   err=self.waited("set_firewall_rules"))
                    self.assertEqual(self.sent(), [GOT, set_rules(kept),
                                                   action_poll(self.last_action())])

    def test_last_rule_sends_an_empty_list(self):
        self.seed_web([DNS_OUT])
        r = self.vyr("firewall", "delete-rule", "--direction", "out", "--protocol", "udp",
                     "--port", "53", "--destination-ips", "1.1.1.1/32", "--no-wait", "web")
        self.assertRun(r, out="Rule deleted from firewall 5\n",
                       err="Action %d (set_firewall_rules) started (firewall: 5)\n"
                       % self.last_action())
        self.assertEqual(self.sent(), [LISTED, set_rules([])])
        self.assertEqual(self.rules_now(), [])

    def test_no_match(self):
        for rules in ([], [PING]):
            with self.subTest(rules=rules):
                self.seed_web(rules)
                self.assertRun(self.vyr("firewall", "delete-rule", *self.SSH_FLAGS, "web"),
                               err="error: firewall 5 has no matching rule\n", code=1)
                self.assertEqual(self.sent(), [LISTED])

    def test_needs_a_complete_rule(self):
        self.seed_web([SSH])
        self.assertRun(self.vyr("firewall", "delete-rule", "--direction", "in", "--protocol",
                                "tcp", "--port", "22", "web"),
                       err="error: source IPs are required for incoming rules\n", code=2)
        self.assertRun(self.vyr("firewall", "delete-rule", "--direction", "in", "--protocol",
                                "tcp", "--source-ips", "::/0", "web"),
                       err="error: a port is required for tcp\n", code=2)
        self.assertEqual(self.sent(), [])
        self.assertRun(self.vyr("-q", "firewall", "delete-rule", *self.SSH_FLAGS, "web"))
        self.assertEqual(self.rules_now(), [])


class ReplaceRulesTest(FirewallTestCase):
    def test_replaces(self):
        cases = [
            (self.file("two.json", json.dumps({"rules": [DNS_OUT, PING]})), None,
             [DNS_OUT, PING]),
            ("-", "{}", []),
            ("-", "  null\n", []),
        ]
        for path, stdin, rules in cases:
            with self.subTest(path=path, stdin=stdin):
                self.seed_web([SSH])
                r = self.vyr("firewall", "replace-rules", "--rules-file", path, "web", stdin=stdin)
                self.assertRun(r, out="Rules of firewall 5 replaced\n",
                               err=self.waited("set_firewall_rules"))
                self.assertEqual(self.sent(), [LISTED, set_rules(rules),
                                               action_poll(self.last_action())])
                self.assertEqual(self.rules_now(), rules)

    def test_no_wait_and_quiet(self):
        self.seed_web([SSH])
        r = self.vyr("firewall", "replace-rules", "--no-wait", "--rules-file", "-", "5",
                     stdin="[]")
        self.assertRun(r, out="Rules of firewall 5 replaced\n",
                       err="Action %d (set_firewall_rules) started (firewall: 5)\n"
                       % self.last_action())
        self.assertRun(self.vyr("-q", "firewall", "replace-rules", "--rules-file", "-", "5",
                                stdin="[]"))

    def test_file_read_before_the_firewall(self):
        self.seed_web([SSH])
        r = self.vyr("firewall", "replace-rules", "--rules-file", "-", "nope",
                     stdin='{"rules": [], "more": 1}')
        self.assertEqual((r.stdout, r.code), ("", 2))
        self.assertTrue(r.stderr.startswith("error: invalid rules file: "), r.stderr)
        r = self.vyr("firewall", "replace-rules", "--rules-file", "-", "nope",
                     stdin='[{"direction": "in", "protocol": "tcp", "port": "22"}] trailing')
        self.assertEqual((r.stdout, r.code), ("", 2))
        self.assertTrue(r.stderr.startswith("error: invalid rules file: "), r.stderr)
        self.assertRun(self.vyr("firewall", "replace-rules", "web"),
                       err='error: required flag(s) "rules-file" not set\n'
                           "Run 'vyr firewall replace-rules --help' for usage.\n", code=2)
        self.assertEqual(self.sent(), [])
        self.assertEqual(self.rules_now(), [SSH])


class ApplyTest(FirewallTestCase):
    SERVER_BY_NAME = ("GET", "/v1/servers", "page=1&per_page=50&name=web-1", "")

    def test_server_and_selector(self):
        cases = [
            ("apply-to-resource", ["--type", "server", "--server", "web-1"],
             [self.SERVER_BY_NAME, LISTED],
             "apply_to_resources", {"apply_to": [{"server": 42, "type": "server"}]},
             "apply_firewall", "Firewall 5 applied to server 42\n"),
            ("apply-to-resource", ["--type", "label_selector", "-l", " role=db "],
             [LISTED], "apply_to_resources",
             {"apply_to": [{"label_selector": " role=db ", "type": "label_selector"}]},
             "apply_firewall", "Firewall 5 applied to label selector  role=db \n"),
            ("remove-from-resource", ["--type", "server", "--server", "42"],
             [("GET", "/v1/servers/42", "", ""), LISTED], "remove_from_resources",
             {"remove_from": [{"server": 42, "type": "server"}]},
             "remove_firewall", "Firewall 5 removed from server 42\n"),
            ("remove-from-resource", ["--type", "label_selector", "--label-selector", "role=db"],
             [LISTED], "remove_from_resources",
             {"remove_from": [{"label_selector": "role=db", "type": "label_selector"}]},
             "remove_firewall", "Firewall 5 removed from label selector role=db\n"),
        ]
        for word, flags, lookups, path, body, command, out in cases:
            with self.subTest(word=word, flags=flags):
                self.seed_web(applied_to=[{"type": "server", "server": 42},
                                          {"type": "label_selector", "label_selector": "role=db"}])
                r = self.vyr("firewall", word, *flags, "web")
                self.assertRun(r, out=out, err=self.waited(command))
                self.assertEqual(self.sent(), lookups + [
                    ("POST", "/v1/firewalls/5/actions/" + path, "", enc(body)),
                    action_poll(self.last_action())])

    def test_no_wait_and_quiet(self):
        self.seed_web()
        r = self.vyr("firewall", "apply-to-resource", "--no-wait", "--type", "server",
                     "--server", "web-1", "web")
        self.assertRun(r, out="Firewall 5 applied to server 42\n",
                       err="Action %d (apply_firewall) started (firewall: 5)\n"
                       % self.last_action())
        self.assertRun(self.vyr("-q", "firewall", "remove-from-resource", "--type", "server",
                                "--server", "web-1", "web"))
        self.assertEqual(self.fake.state()["firewalls"][0]["applied_to"], [])

    def test_refused(self):
        self.seed_web()
        usage = [
            (["--type", "server"], "error: --type server needs --server (and no --label-selector)"),
            (["--type", "server", "--server", "", "-l", "x"],
             "error: --type server needs --server (and no --label-selector)"),
            (["--type", "server", "--server", "web-1", "-l", "role=db"],
             "error: --type server needs --server (and no --label-selector)"),
            (["--type", "label_selector"],
             "error: --type label_selector needs --label-selector (and no --server)"),
            (["--type", "label_selector", "-l", "role=db", "--server", "web-1"],
             "error: --type label_selector needs --label-selector (and no --server)"),
            (["--type", "Server", "--server", "web-1"],
             'error: invalid --type "Server" (use server or label_selector)'),
            (["--type", "label_selector", "-l", "a b"],
             'error: invalid label selector term "a b"'),
        ]
        for word in ("apply-to-resource", "remove-from-resource"):
            for flags, err in usage:
                with self.subTest(word=word, flags=flags):
                    self.assertRun(self.vyr("firewall", word, *flags, "nope"), err=err + "\n",
                                   code=2)
        self.assertRun(self.vyr("firewall", "apply-to-resource", "--server", "web-1", "web"),
                       err='error: required flag(s) "type" not set\n'
                           "Run 'vyr firewall apply-to-resource --help' for usage.\n", code=2)
        self.assertEqual(self.sent(), [])
        # The server is resolved before the firewall.
        self.assertRun(self.vyr("firewall", "apply-to-resource", "--type", "server", "--server",
                                "nope", "web"),
                       err="error: server not found: nope\n", code=1)
        self.assertEqual(self.sent(), [("GET", "/v1/servers", "page=1&per_page=50&name=nope", "")])
        self.fake.clear_log()
        self.assertRun(self.vyr("firewall", "apply-to-resource", "--type", "label_selector", "-l",
                                "role=db", "nope"),
                       err="error: firewall not found: nope\n", code=1)
        self.assertEqual(self.sent(), [LISTED])


if __name__ == "__main__":
    unittest.main()
