"""The placement-group group run as the real binary against the fake API: a few smoke runs
across the process boundary (the table, describe with an error, a create that waits). The
group's behaviour is tested in process in tests/unit/cli/placement_group_commands_test.cc."""

import unittest

from kindcase import KindTestCase, cell, desc, long_time, rfc3339


class PlacementGroupSmokeTest(KindTestCase):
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


if __name__ == "__main__":
    unittest.main()
