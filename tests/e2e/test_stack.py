"""The stack group against the fake API: table, describe, labels, plans, create, update and
topology."""

import json
import os
import shutil
import tempfile
import unittest

import vyrtest
from vyrtest import NOFILECOMP, FakeAPITestCase, cell, long_time, rfc3339


class Times(vyrtest.Times):
    def __init__(self):
        super().__init__()
        self.h3 = self.ago(hours=3, minutes=1)
        self.h2 = self.ago(hours=2, minutes=5)
        self.d2 = self.ago(days=2, hours=1)


def price(gross, currency="EUR", net="0.00"):
    return {"currency": currency, "gross": gross, "net": net}


def item(action, key, type_, name, resource_id=None, gross="", changes=None, base_key=None):
    return {"action": action, "base_key": base_key or key, "changes": changes or [], "key": key,
            "name": name, "price_monthly": price(gross), "resource_id": resource_id,
            "type": type_}


PLAN = {
    "items": [
        item("create", "web-1", "server", "web-1", gross="12.5000", base_key="web"),
        item("create", "vol", "volume", "data", gross="0.0120"),
        item("delete", "old", "server", "old-1", resource_id=42,
             changes=["removed from document", "server type vs1"]),
    ],
    "monthly_before": price("5.0000"),
    "monthly_after": price("12.5120"),
    "warnings": ["volume data is not attached", "no backups"],
    "errors": [],
}

PLAN_TABLE = (
    "ACTION   KEY     TYPE     NAME    ID   MONTHLY     CHANGES\n"
    "create   web-1   server   web-1   -    12.50 EUR   -\n"
    "create   vol     volume   data    -    0.012 EUR   -\n"
    "delete   old     server   old-1   42   -           removed from document; server type vs1\n")


class StackTestCase(FakeAPITestCase):
    times = Times

    def setUp(self):
        super().setUp()
        self.dir = tempfile.mkdtemp(prefix="vyr-stack-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, text):
        with open(self.path(name), "w") as f:
            f.write(text)
        return self.path(name)

    def read(self, name):
        with open(self.path(name)) as f:
            return f.read()

    def seed_stacks(self):
        t = self.t
        self.seed(stacks=[
            {"id": 7, "name": "web", "status": "applied", "location": "lok3",
             "description": "front end", "labels": {"env": "prod"},
             "created": rfc3339(t.h3), "updated": rfc3339(t.h2),
             "spec": {"resources": [{"key": "web-1"}, {"key": "net"}, {"key": "vol"}]},
             "resources": [
                 {"id": 101, "key": "web-1", "name": "web-1", "status": "running",
                  "type": "server"},
                 {"id": 102, "key": "net", "name": "net", "status": "running",
                  "type": "network"}],
             "errors": []},
            {"id": 9, "name": "db", "status": "failed", "location": "lok1", "description": "",
             "labels": {}, "created": rfc3339(t.d2), "updated": rfc3339(t.d2),
             "spec": {"name": "no list here"}, "resources": [],
             "errors": [{"code": "limit", "key": "", "message": "quota exceeded"},
                        {"code": "invalid", "key": "db-1", "message": "bad type"}]},
        ])

    def plan_script(self, plan, ident=7):
        self.fake.script({"method": "POST", "path": "/v1/stacks/%d/plan" % ident,
                          "body": {"plan": plan}})


class ListDescribeTest(StackTestCase):
    def test_table(self):
        self.seed_stacks()
        self.assertRun(self.vyr("stack", "list"), out=(
            "ID   NAME   STATUS    LOCATION   RESOURCES     AGE\n"
            "7    web    applied   lok3       2 resources   3h\n"
            "9    db     failed    lok1       0 resources   2d\n"))
        self.assertEqual(self.sent(), [("GET", "/v1/stacks", "", "")])
        r = self.vyr("stack", "list", "-o",
                     "columns=id,description,errors,labels,created,updated,age")
        self.assertRun(r, out=(
            "ID   DESCRIPTION   ERRORS   LABELS     CREATED                   UPDATED"
            "                   AGE\n"
            "7    front end     0        env=prod   %s   %s   3h\n"
            "9    -             2        -          %s   %s   2d\n"
            % (cell(self.t.h3), cell(self.t.h2), cell(self.t.d2), cell(self.t.d2))))
        # The stack list takes no label selector.
        r = self.vyr("stack", "list", "-l", "env=prod")
        self.assertEqual((r.stdout, r.code), ("", 2))
        self.assertIn("unknown shorthand flag: 'l' in -l", r.stderr)

    def test_describe(self):
        self.seed_stacks()
        t = self.t
        self.assertRun(self.vyr("stack", "describe", "web"), out=(
            "ID:          7\n"
            "Name:        web\n"
            "Description: front end\n"
            "Status:      applied\n"
            "Location:    lok3\n"
            "Created:     %s\n"
            "Updated:     %s\n"
            "Document:    3 resources\n"
            "Resources:\n"
            "  - web-1: server 101 (web-1): running\n"
            "  - net:   network 102 (net): running\n"
            "Labels:\n"
            "  env: prod\n" % (long_time(t.h3, "3h"), long_time(t.h2, "2h"))))
        self.assertRun(self.vyr("stack", "describe", "9"), out=(
            "ID:          9\n"
            "Name:        db\n"
            "Description: -\n"
            "Status:      failed\n"
            "Location:    lok1\n"
            "Created:     %s\n"
            "Updated:     %s\n"
            "Resources:   No resources\n"
            "Errors:\n"
            "  - stack: quota exceeded (limit)\n"
            "  - db-1:  bad type (invalid)\n"
            "Labels:    No labels\n" % (long_time(t.d2, "2d"), long_time(t.d2, "2d"))))
        self.assertEqual(self.sent(), [("GET", "/v1/stacks", "", ""),
                                       ("GET", "/v1/stacks/9", "", "")])

    def test_describe_without_document_and_json(self):
        self.seed(stacks=[{"id": 3, "name": "new", "status": "new", "location": "lok1",
                           "created": rfc3339(self.t.h3), "updated": rfc3339(self.t.h3),
                           "spec": None, "resources": [], "errors": []}])
        out = self.vyr("stack", "describe", "new").stdout
        self.assertNotIn("Document", out)
        self.assertIn("Resources:   No resources\nLabels:      No labels\n", out)
        got = json.loads(self.vyr("stack", "describe", "3", "-o", "json").stdout)
        self.assertEqual((got["id"], got["spec"], got["applied_spec"]), (3, None, None))

    def test_reference_errors(self):
        self.seed_stacks()
        # A number is only ever an ID.
        self.assertRun(self.vyr("stack", "describe", "8"),
                       err="error: stack not found (not_found)\n", code=1)
        self.assertRun(self.vyr("stack", "describe", "nope"),
                       err="error: stack not found: nope\n", code=1)
        self.assertEqual(self.sent(), [("GET", "/v1/stacks/8", "", ""),
                                       ("GET", "/v1/stacks", "", "")])

    def test_labels(self):
        self.seed_stacks()
        self.assertRun(self.vyr("stack", "add-label", "web", "team=core"),
                       out="Label(s) team added to stack 7\n")
        self.assertRun(self.vyr("stack", "remove-label", "7", "env"),
                       out="Label(s) env removed from stack 7\n")
        puts = [q for q in self.sent() if q[0] == "PUT"]
        self.assertEqual(puts, [
            ("PUT", "/v1/stacks/7", "", '{"labels":{"env":"prod","team":"core"}}'),
            ("PUT", "/v1/stacks/7", "", '{"labels":{"team":"core"}}')])

    def test_stack_names_complete(self):
        self.seed_stacks()
        for verb in ("describe", "update", "plan", "apply", "delete"):
            with self.subTest(verb=verb):
                self.assertRun(self.vyr("__complete", "stack", verb, ""),
                               out="web\ndb\n:4\n", err=NOFILECOMP)
        self.assertRun(self.vyr("__complete", "stack", "plan", "web", ""), out=":4\n",
                       err=NOFILECOMP)

    def test_no_generic_delete_or_protection(self):
        r = self.vyr("stack", "enable-protection", "web")
        self.assertRun(r, err='error: unknown command "enable-protection" for "vyr stack"\n'
                              "Run 'vyr stack --help' for usage.\n", code=2)


class PlanTest(StackTestCase):
    def setUp(self):
        super().setUp()
        self.seed_stacks()

    def test_table_and_summary(self):
        self.plan_script(PLAN)
        self.assertRun(self.vyr("stack", "plan", "web"), out=PLAN_TABLE + (
            "\nPlan: 2 to create, 0 to update, 1 to delete\n"
            "Monthly cost: 5.00 EUR -> 12.512 EUR\n"
            "Warning: volume data is not attached\n"
            "Warning: no backups\n"))
        self.assertEqual(self.sent(), [("GET", "/v1/stacks", "", ""),
                                       ("POST", "/v1/stacks/7/plan", "", "")])

    def test_quiet_keeps_the_plan(self):
        self.plan_script(PLAN)
        r = self.vyr("stack", "plan", "-q", "web")
        self.assertEqual((r.stdout[:len(PLAN_TABLE)], r.code), (PLAN_TABLE, 0))
        self.assertIn("\nPlan: 2 to create", r.stdout)

    def test_noheader_and_columns_leave_out_the_summary(self):
        cases = [
            (["-o", "noheader"], PLAN_TABLE.split("\n", 1)[1]),
            (["-o", "columns=key,action"],
             "KEY     ACTION\nweb-1   create\nvol     create\nold     delete\n"),
        ]
        for flags, out in cases:
            with self.subTest(flags=flags):
                self.plan_script(PLAN)
                self.assertRun(self.vyr("stack", "plan", "web", *flags), out=out)

    def test_unknown_column(self):
        self.plan_script(PLAN)
        self.assertRun(self.vyr("stack", "plan", "web", "-o", "columns=key,cost"),
                       err='error: unknown column "cost" (available: action, changes, id, key, '
                           'monthly, name, type)\n', code=2)

    def test_plan_with_errors_and_no_prices(self):
        plan = {"items": [item("update", "web-1", "server", "web-1", resource_id=5,
                               changes=["server type vs1 -> vs2"])],
                "monthly_before": price(""), "monthly_after": price(""), "warnings": [],
                "errors": ["server type vs9 does not exist"]}
        self.plan_script(plan)
        self.assertRun(self.vyr("stack", "plan", "web"), out=(
            "ACTION   KEY     TYPE     NAME    ID   MONTHLY   CHANGES\n"
            "update   web-1   server   web-1   5    -         server type vs1 -> vs2\n"
            "\nPlan: 0 to create, 1 to update, 0 to delete\n"
            "Monthly cost:  -> \n"
            "Error: server type vs9 does not exist\n"),
            err="error: stack 7 cannot be applied: 1 error\n", code=1)
        plan["errors"].append("no network")
        self.plan_script(plan)
        r = self.vyr("stack", "plan", "web", "-o", "json")
        self.assertEqual((r.stderr, r.code), ("error: stack 7 cannot be applied: 2 errors\n", 1))
        self.assertEqual(r.stdout, (
            '{\n'
            '  "errors": [\n'
            '    "server type vs9 does not exist",\n'
            '    "no network"\n'
            '  ],\n'
            '  "items": [\n'
            '    {\n'
            '      "action": "update",\n'
            '      "base_key": "web-1",\n'
            '      "changes": [\n'
            '        "server type vs1 -> vs2"\n'
            '      ],\n'
            '      "key": "web-1",\n'
            '      "name": "web-1",\n'
            '      "price_monthly": {\n'
            '        "currency": "EUR",\n'
            '        "gross": "",\n'
            '        "net": "0.00"\n'
            '      },\n'
            '      "resource_id": 5,\n'
            '      "type": "server"\n'
            '    }\n'
            '  ],\n'
            '  "monthly_after": {\n'
            '    "currency": "EUR",\n'
            '    "gross": "",\n'
            '    "net": "0.00"\n'
            '  },\n'
            '  "monthly_before": {\n'
            '    "currency": "EUR",\n'
            '    "gross": "",\n'
            '    "net": "0.00"\n'
            '  },\n'
            '  "warnings": []\n'
            '}\n'))

    def test_yaml_shows_base_key(self):
        self.plan_script(PLAN)
        out = self.vyr("stack", "plan", "web", "-o", "yaml").stdout
        self.assertIn("    base_key: web\n", out)
        self.assertIn("monthly_before:\n  currency: EUR\n  gross: \"5.0000\"\n", out)

    def test_detailed_exitcode(self):
        # Stack 7's document was never applied: everything in it is a change.
        r = self.vyr("stack", "plan", "--detailed-exitcode", "-o", "columns=action,key", "web")
        self.assertEqual((r.stdout, r.stderr, r.code),
                         ("ACTION   KEY\ncreate   web-1\ncreate   net\ncreate   vol\n", "", 2))
        self.assertEqual(self.vyr("stack", "plan", "web").code, 0)
        self.assertRun(self.vyr("stack", "apply", "--wait", "--poll-interval", "10ms",
                                "--detailed-exitcode", "-q", "web"), code=2)
        r = self.vyr("stack", "plan", "--detailed-exitcode", "web")
        self.assertEqual((r.stderr, r.code), ("", 0))
        self.assertIn("\nPlan: 0 to create, 0 to update, 0 to delete\n", r.stdout)
        self.plan_script({"items": [], "monthly_before": price("0"), "monthly_after": price("0"),
                          "warnings": [], "errors": ["no network"]})
        r = self.vyr("stack", "plan", "--detailed-exitcode", "web")
        self.assertEqual((r.stderr, r.code), ("error: stack 7 cannot be applied: 1 error\n", 1))

    def test_help_lists_the_columns(self):
        out = self.vyr("stack", "plan", "--help").stdout
        self.assertTrue(out.startswith(
            "Show what applying a stack would create, update and delete, and the monthly cost "
            "before and after.\n\nColumns: action, changes, id, key, monthly, name, type\n\n"
            "Usage:\n  vyr stack plan <stack> [flags]\n"), out)


WEB_YAML = """\
# the web tier
name: web
resources:
  - key: web-1
    type: server
    port: 8080
    since: 2024-01-02
    note: '2024-01-02'
    enabled: yes
"""

WEB_SPEC = ('{"name":"web","resources":[{"enabled":"yes","key":"web-1","note":"2024-01-02",'
            '"port":8080,"since":"2024-01-02T00:00:00Z","type":"server"}]}')


class CreateUpdateTest(StackTestCase):
    def created(self):
        return [q for q in self.sent() if q[0] == "POST"]

    def test_create_bodies(self):
        self.seed()
        doc = self.write("web.yaml", WEB_YAML)
        cases = [
            (["--name", "web", "--location", "lok3"], '{"location":"lok3","name":"web"}'),
            (["--name", "web", "--location", "lok3", "--description", ""],
             '{"location":"lok3","name":"web"}'),
            (["--name", "web", "--location", "lok3", "--file", doc, "--description", "a<b",
              "--label", "env=prod", "--label", "team=core,tier=web"],
             '{"description":"a\\u003cb","labels":{"env":"prod","team":"core","tier":"web"},'
             '"location":"lok3","name":"web","spec":%s}' % WEB_SPEC),
        ]
        for flags, body in cases:
            with self.subTest(flags=flags):
                self.fake.clear_log()
                r = self.vyr("stack", "create", *flags)
                ident = self.fake.requests()[0]
                stack_id = json.loads(ident["reply"])["stack"]["id"]
                self.assertRun(r, out="Stack %d created\n" % stack_id)
                self.assertEqual(self.sent(), [("POST", "/v1/stacks", "", body)])

    def test_create_from_stdin_and_json_output(self):
        self.seed()
        self.fake.config(now="2024-03-04T05:06:07Z")
        r = self.vyr("stack", "create", "--name", "s", "--location", "lok1", "-f", "-", "-o",
                     "json", stdin='{"spec": {"resources": []}}')
        stack_id = json.loads(self.fake.requests()[0]["reply"])["stack"]["id"]
        self.assertRun(r, out=(
            '{\n'
            '  "applied_spec": null,\n'
            '  "created": "2024-03-04T05:06:07Z",\n'
            '  "description": "",\n'
            '  "errors": [],\n'
            '  "id": %d,\n'
            '  "labels": {},\n'
            '  "location": "lok1",\n'
            '  "name": "s",\n'
            '  "resources": [],\n'
            '  "spec": {\n'
            '    "resources": []\n'
            '  },\n'
            '  "status": "new",\n'
            '  "updated": "2024-03-04T05:06:07Z"\n'
            '}\n' % stack_id))
        self.assertEqual(self.created()[0][3],
                         '{"location":"lok1","name":"s","spec":{"resources":[]}}')

    def test_create_refused_before_any_request(self):
        self.seed()
        bad = self.write("bad.yaml", "resources: web\n")
        dup = self.write("dup.json", '{"resources": [], "a": 1, "a": 2}')
        nul = self.write("nul.yaml", "resources: [x\0ny]\n")
        missing = self.path("missing.yaml")
        base = ["stack", "create", "--name", "web", "--location", "lok3"]
        cases = [
            (["-o", "noheader"], "error: this command supports only -o json or -o yaml\n"),
            (["--label", "bad key=x"], 'error: invalid label key "bad key"\n'),
            (["--file", bad], 'error: invalid stack document: "resources" must be a list\n'),
            (["--file", dup], "error: invalid stack document: line 1, column 27: mapping key "
                              '"a" already defined at line 1, column 19\n'),
            (["--file", nul], "error: invalid stack document: line 1, column 14: a NUL "
                              "character is not allowed\n"),
            (["--file", missing], "error: open %s: no such file or directory\n" % missing),
        ]
        for flags, err in cases:
            with self.subTest(flags=flags):
                self.assertRun(self.vyr(*base, *flags), err=err, code=2)
        self.assertRun(self.vyr("stack", "create", "--location", "lok3"),
                       err='error: required flag(s) "name" not set\n'
                           "Run 'vyr stack create --help' for usage.\n", code=2)
        self.assertRun(self.vyr(*base, "extra"),
                       err="error: vyr stack create expects 0 argument(s), got 1\nUsage: vyr "
                           "stack create --name <name> --location <location> [--file "
                           "<spec.json|yaml>] [options] [flags]\n", code=2)
        self.assertEqual(self.sent(), [])

    def test_update(self):
        self.seed_stacks()
        doc = self.write("web.json", '{"spec": {"name": "x", "resources": [{"port": 80}]}}')
        # The YAML escapes of U+0085 and U+00A0; the former is how a written document holds it.
        escapes = self.write("web.yaml", 'resources:\n  - name: "a\\Nb\\_c"\n')
        cases = [
            (["--name", "front"], '{"name":"front"}'),
            (["--description", ""], '{"description":""}'),
            (["-f", doc, "--description", "d", "--name", "n"],
             '{"description":"d","name":"n","spec":{"name":"x","resources":[{"port":80}]}}'),
            (["-f", escapes], '{"spec":{"resources":[{"name":"a\u0085b\u00a0c"}]}}'),
        ]
        for flags, body in cases:
            with self.subTest(flags=flags):
                self.seed_stacks()
                self.assertRun(self.vyr("stack", "update", "web", *flags),
                               out="Stack 7 updated\n")
                self.assertEqual(self.sent(), [("GET", "/v1/stacks", "", ""),
                                               ("PUT", "/v1/stacks/7", "", body)])
        self.fake.clear_log()
        self.assertRun(self.vyr("stack", "update", "-q", "7", "--name", "x"))
        self.assertEqual(self.sent()[1], ("PUT", "/v1/stacks/7", "", '{"name":"x"}'))

    def test_update_refused_before_any_request(self):
        self.seed_stacks()
        bad = self.write("bad.yaml", "[1, 2]\n")
        self.assertRun(self.vyr("stack", "update", "web"),
                       err="error: nothing to update: pass --file, --name or --description\n",
                       code=2)
        self.assertRun(self.vyr("stack", "update", "nope", "--file", bad, "--name", "x"),
                       err='error: invalid stack document: expected an object with "resources"\n',
                       code=2)
        self.assertEqual(self.sent(), [])
        self.assertRun(self.vyr("stack", "update", "--name", "x"),
                       err="error: vyr stack update expects 1 argument(s), got 0\nUsage: vyr "
                           "stack update [--file <spec.json|yaml>] [--name <name>] "
                           "[--description <text>] <stack> [flags]\n", code=2)


class TopologyTest(StackTestCase):
    def setUp(self):
        super().setUp()
        self.seed(networks=[{"id": 4, "name": "net", "location": "lok3", "ip_range": "10.0.0.0/16"}])

    TOPOLOGY_JSON = ('{\n  "resources": [\n    {\n      "key": "network-4",\n      "name": "net",\n'
                     '      "type": "network"\n    }\n  ]\n}\n')
    TOPOLOGY_YAML = "resources:\n  - key: network-4\n    name: net\n    type: network\n"

    def test_stdout(self):
        self.assertRun(self.vyr("stack", "topology", "--location", "lok3"),
                       out=self.TOPOLOGY_JSON)
        self.assertRun(self.vyr("stack", "topology", "--location", "lok3", "-o", "yaml",
                                "--out", "-"), out=self.TOPOLOGY_YAML)
        self.assertEqual(self.sent(), [("GET", "/v1/stacks/topology", "location=lok3", "")] * 2)

    def test_files(self):
        doc = self.path("doc.yml")
        self.assertRun(self.vyr("stack", "topology", "--location", "lok3", "--out", doc))
        self.assertEqual(self.read("doc.yml"), self.TOPOLOGY_YAML)
        # -o wins over the name; the old content is replaced whole.
        self.write("doc.yml", "x" * 5000)
        self.assertRun(self.vyr("stack", "topology", "--location", "lok3", "--out", doc,
                                "-o", "json"))
        self.assertEqual(self.read("doc.yml"), self.TOPOLOGY_JSON)
        self.assertEqual(sorted(os.listdir(self.dir)), ["doc.yml"])
        self.assertRun(self.vyr("stack", "topology", "--location", "lok3", "--out", doc.upper()
                                .replace(self.dir.upper(), self.dir)))
        self.assertEqual(self.read("DOC.YML"), self.TOPOLOGY_YAML)
        # A target that is no regular file is written directly.
        self.assertRun(self.vyr("stack", "topology", "--location", "lok3", "--out",
                                "/dev/stdout"), out=self.TOPOLOGY_JSON)

    def test_errors(self):
        missing = self.path("no/doc.json")
        self.assertRun(self.vyr("stack", "topology", "--location", "lok3", "--out", missing),
                       err="error: open %s: no such file or directory\n" % missing, code=2)
        self.fake.clear_log()
        self.assertRun(self.vyr("stack", "topology", "--location", "lok3", "-o", "noheader"),
                       err="error: this command supports only -o json or -o yaml\n", code=2)
        self.assertRun(self.vyr("stack", "topology"),
                       err='error: required flag(s) "location" not set\n'
                           "Run 'vyr stack topology --help' for usage.\n", code=2)
        self.assertEqual(self.sent(), [])
        self.assertRun(self.vyr("stack", "topology", "--location", "mars"),
                       err="error: location mars not found (invalid_input)\n", code=1)


if __name__ == "__main__":
    unittest.main()
