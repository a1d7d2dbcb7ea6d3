"""The stack group run as the built binary against the fake API: a few smoke runs (a list, a
describe, a plan, a create from a file, an error), and the topology document written to files.
The cases of the other commands are tables in tests/unit/cli/stack_commands_test.cc, run
in-process."""

import json
import os
import shutil
import tempfile
import unittest

import vyrtest
from vyrtest import FakeAPITestCase, cell, golden, long_time, rfc3339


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
        self.assertRun(self.vyr("stack", "describe", "web"), out=golden(
            "stack_describe_applied", created=long_time(t.h3, "3h"), updated=long_time(t.h2, "2h")))
        self.assertRun(self.vyr("stack", "describe", "9"), out=golden(
            "stack_describe_failed", created=long_time(t.d2, "2d"), updated=long_time(t.d2, "2d")))
        self.assertEqual(self.sent(), [("GET", "/v1/stacks", "", ""),
                                       ("GET", "/v1/stacks/9", "", "")])

    def test_reference_errors(self):
        self.seed_stacks()
        # A number is only ever an ID.
        self.assertRun(self.vyr("stack", "describe", "8"),
                       err="error: stack not found (not_found)\n", code=1)
        self.assertRun(self.vyr("stack", "describe", "nope"),
                       err="error: stack not found: nope\n", code=1)
        self.assertEqual(self.sent(), [("GET", "/v1/stacks/8", "", ""),
                                       ("GET", "/v1/stacks", "", "")])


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

    def test_detailed_exitcode(self):
        # 2 is the plan's changes and nothing else: every failure is 1 with the flag.
        self.plan_script(PLAN)
        r = self.vyr("stack", "plan", "--detailed-exitcode", "-o", "columns=key", "web")
        self.assertRun(r, out="KEY\nweb-1\nvol\nold\n", code=2)
        for args, env, err in [
            (["--bogus", "--detailed-exitcode", "web"], None,
             "error: unknown flag: --bogus\nRun 'vyr stack plan --help' for usage.\n"),
            (["--detailed-exitcode", "web"], {"VYR_TOKEN": None},
             "error: no API token: create a context with 'vyr context create <name>' or set "
             "VYR_TOKEN\n"),
        ]:
            with self.subTest(args=args):
                self.assertRun(self.vyr("stack", "plan", *args, env=env), err=err, code=1)
        self.fake.script({"method": "POST", "path": "/v1/stacks/7/plan", "body": {}})
        self.assertRun(self.vyr("stack", "plan", "--detailed-exitcode", "web"),
                       err="error: unexpected API response for POST /stacks/{id}/plan (HTTP 200)\n",
                       code=1)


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


class LargeDocumentTest(StackTestCase):
    """Replies that echo large documents: however many objects and values the account's
    documents hold together, the stacks are listed and found by name, and a stack created from
    a document of 999,990 values is reported created."""

    def test_stacks_whose_documents_hold_many_objects(self):
        # 40,000 objects a document: 120,000 in the three.
        spec = {"resources": [{"key": "r%d" % i, "type": "volume", "x": {}}
                              for i in range(20000)]}
        self.seed(stacks=[{"id": 20 + i, "name": "big%d" % i, "spec": spec} for i in range(3)])
        self.assertRun(self.vyr("stack", "list", "-o", "noheader", "-o", "columns=name"),
                       out="big0\nbig1\nbig2\n")
        r = self.vyr("stack", "describe", "big1")
        self.assertEqual((r.stderr, r.code), ("", 0))
        self.assertIn("big1", r.stdout)
        r = self.vyr("stack", "describe", "big2", "-o", "json")
        self.assertEqual((r.stderr, r.code), ("", 0))
        self.assertEqual(json.loads(r.stdout)["spec"], spec)

    def test_create_from_a_document_of_999990_values(self):
        # The document, its list, the resource and its three members, and 999,982 elements.
        doc = self.write("big.json", json.dumps(
            {"resources": [{"key": "a", "type": "volume", "size": [0] * 999982}]}))
        r = self.vyr("stack", "create", "--name", "big", "--location", "lok3", "--file", doc)
        created = [q for q in self.fake.requests() if q["method"] == "POST"]
        self.assertEqual(len(created), 1)
        stack_id = json.loads(created[0]["reply"])["stack"]["id"]
        self.assertRun(r, out="Stack %d created\n" % stack_id)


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
