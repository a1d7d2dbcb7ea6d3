"""The placement-group group against the fake API."""

import unittest

from kindcase import NOFILECOMP, KindTestCase, cell, desc, long_time, rfc3339


class PlacementGroupTestCase(KindTestCase):
    def setUp(self):
        super().setUp()
        t = self.t
        self.seed(placement_groups=[
            {"id": 40, "name": "spread-1", "type": "spread", "location": "lok1",
             "servers": [4, 7], "labels": {"env": "prod"}, "created": rfc3339(t.h3)},
            {"id": 41, "name": "aff", "type": "affinity", "location": "lok3", "servers": [],
             "labels": {}, "created": rfc3339(t.d2)},
            {"id": 42, "name": "solo", "type": "spread", "location": "lok1", "servers": [5],
             "created": rfc3339(t.m45)},
        ])


class ListDescribeTest(PlacementGroupTestCase):
    def test_table(self):
        self.assertRun(self.vyr("placement-group", "list"), out=(
            "ID   NAME       TYPE       LOCATION   SERVERS     AGE\n"
            "40   spread-1   spread     lok1       2 servers   3h\n"
            "41   aff        affinity   lok3       0 servers   2d\n"
            "42   solo       spread     lok1       1 server    45m\n"))
        t = self.t
        self.assertRun(self.vyr("placement-group", "list", "-o", "columns=labels,created"), out=(
            "LABELS     CREATED\n"
            "env=prod   %s\n"
            "-          %s\n"
            "-          %s\n" % (cell(t.h3), cell(t.d2), cell(t.m45))))
        self.fake.clear_log()
        self.assertRun(self.vyr("placement-group", "ls", "-l", "env=prod", "-o", "columns=id"),
                       out="ID\n40\n")
        self.assertEqual(self.sent(), [("GET", "/v1/placement_groups", "label_selector=env%3Dprod",
                                        "")])

    def test_describe(self):
        t = self.t
        self.assertRun(self.vyr("placement-group", "describe", "spread-1"), out=desc(
            10, ("ID", "40"), ("Name", "spread-1"), ("Created", long_time(t.h3, "3h")),
            ("Type", "spread"), ("Location", "lok1"), ("Servers", "4, 7")) +
            "Labels:\n  env: prod\n")
        self.assertRun(self.vyr("placement-group", "describe", "41"), out=desc(
            10, ("ID", "41"), ("Name", "aff"), ("Created", long_time(t.d2, "2d")),
            ("Type", "affinity"), ("Location", "lok3"), ("Servers", "No servers"),
            ("Labels", "No labels")))
        self.assertEqual(self.sent(), [("GET", "/v1/placement_groups", "", ""),
                                       ("GET", "/v1/placement_groups/41", "", "")])
        self.assertRun(self.vyr("placement-group", "describe", "x"),
                       err="error: placement group not found: x\n", code=1)

    def test_help(self):
        group = self.vyr("placement-group")
        self.assertEqual(group.code, 0)
        self.assertTrue(group.stdout.startswith("Manage placement groups\n"), group.stdout)
        self.assertIn("Available Commands:\n"
                      "  add-label    Add labels to a placement group\n"
                      "  create       Create a placement group\n"
                      "  delete       Delete one or more placement groups\n"
                      "  describe     Describe a placement group\n"
                      "  list         List placement groups\n"
                      "  remove-label Remove labels from a placement group\n"
                      "  update       Update a placement group\n\n", group.stdout)
        r = self.vyr("placement-group", "create", "--help")
        self.assertIn("Usage:\n  vyr placement-group create --name <name> --location <location> "
                      "[--type spread|affinity] [flags]\n", r.stdout)
        self.assertNotIn("Examples:", r.stdout)
        for text in ("name (required)", "location (required)",
                     "spread (anti-affinity: servers on different hosts) or affinity (servers "
                     "on the same host)", '(default "spread")', "label key=value (repeatable)",
                     "do not wait for the action to finish"):
            self.assertIn(text, r.stdout)
        r = self.vyr("placement-group", "update", "--help")
        self.assertIn("Usage:\n  vyr placement-group update --name <name> <placement-group> "
                      "[flags]\n", r.stdout)
        self.assertRun(self.vyr("placement-group", "enable-protection", "aff"),
                       err='error: unknown command "enable-protection" for "vyr placement-group"\n'
                           "Run 'vyr placement-group --help' for usage.\n", code=2)
        self.assertRun(self.vyr("__complete", "placement-group", "update", ""),
                       out="spread-1\naff\nsolo\n:4\n", err=NOFILECOMP)


class ChangeTest(PlacementGroupTestCase):
    def test_create(self):
        self.assertRun(self.vyr("placement-group", "create", "--name", "pg", "--location", "lok1"),
                       out="Placement group 101 created\n")
        self.assertRun(self.vyr("placement-group", "create", "--name", "pg2", "--location",
                                "lok3", "--type", "affinity", "--label", "a=b", "--no-wait"),
                       out="Placement group 102 created\n")
        self.assertRun(self.vyr("placement-group", "create", "--name", "pg3", "--location",
                                "lok3", "-q"))
        self.assertEqual(self.sent(), [
            ("POST", "/v1/placement_groups", "", '{"location":"lok1","name":"pg","type":"spread"}'),
            ("POST", "/v1/placement_groups", "",
             '{"labels":{"a":"b"},"location":"lok3","name":"pg2","type":"affinity"}'),
            ("POST", "/v1/placement_groups", "", '{"location":"lok3","name":"pg3","type":"spread"}'),
        ])
        self.assertEqual(self.record("placement_groups", 102)["type"], "affinity")

    def test_create_with_an_action(self):
        self.seed(actions=[{"id": 56, "command": "create_placement_group", "status": "success",
                            "progress": 100, "resources": []}])
        self.fake.script({"method": "POST", "path": "/v1/placement_groups", "status": 201,
                          "body": {"action": {"id": 56, "command": "create_placement_group",
                                              "status": "running", "progress": 0,
                                              "resources": []},
                                   "placement_group": {"id": 90, "name": "x"}}, "times": 2})
        self.assertRun(self.vyr("placement-group", "create", "--name", "x", "--location", "lok1",
                                "--no-wait"), out="Placement group 90 created\n",
                       err="Action 56 (create_placement_group) started\n")
        self.assertRun(self.vyr("placement-group", "create", "--name", "x", "--location", "lok1"),
                       out="Placement group 90 created\n",
                       err="Waiting for create_placement_group ... 0%\n"
                           "Waiting for create_placement_group ... done\n")

    def test_create_refused(self):
        cases = [
            (["--type", "Spread", "--label", "=x"],
             'error: invalid --type "Spread" (spread or affinity)\n'),
            (["--type", ""], 'error: invalid --type "" (spread or affinity)\n'),
            (["--label", "a"], 'error: invalid label "a": expected key=value\n'),
        ]
        for args, err in cases:
            with self.subTest(args=args):
                self.assertRun(self.vyr("placement-group", "create", "--name", "x", "--location",
                                        "lok1", *args), err=err, code=2)
        self.assertRun(self.vyr("placement-group", "create", "--location", "lok1"),
                       err='error: required flag(s) "name" not set\n'
                           "Run 'vyr placement-group create --help' for usage.\n", code=2)
        self.assertEqual(self.sent(), [])

    def test_update_and_delete(self):
        self.assertRun(self.vyr("placement-group", "update", "--name", "new", "aff"),
                       out="Placement group 41 updated\n")
        self.assertRun(self.vyr("placement-group", "update", "aff"),
                       err="error: nothing to update: pass --name\n", code=2)
        self.assertRun(self.vyr("placement-group", "delete", "new", "42"),
                       out="Placement group 41 deleted\nPlacement group 42 deleted\n")
        self.assertRun(self.vyr("placement-group", "add-label", "40", "b=c"),
                       out="Label(s) b added to placement group 40\n")
        self.assertEqual(self.sent(), [
            ("GET", "/v1/placement_groups", "", ""),
            ("PUT", "/v1/placement_groups/41", "", '{"name":"new"}'),
            ("GET", "/v1/placement_groups", "", ""),
            ("DELETE", "/v1/placement_groups/41", "", ""),
            ("GET", "/v1/placement_groups/42", "", ""),
            ("DELETE", "/v1/placement_groups/42", "", ""),
            ("GET", "/v1/placement_groups/40", "", ""),
            ("PUT", "/v1/placement_groups/40", "", '{"labels":{"b":"c","env":"prod"}}'),
        ])
        self.fake.script({"method": "POST", "path": "/v1/placement_groups", "status": 200,
                          "body": {}})
        self.assertRun(self.vyr("placement-group", "create", "--name", "x", "--location", "lok1"),
                       err="error: unexpected API response for POST /placement_groups (HTTP 200)\n",
                       code=1)


if __name__ == "__main__":
    unittest.main()
