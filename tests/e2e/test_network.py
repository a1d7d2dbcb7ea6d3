"""The network group against the fake API: table, describe, create, update, and a delete that
waits for its action."""

import unittest

from kindcase import NOFILECOMP, KindTestCase, cell, desc, long_time, rfc3339


class NetworkTestCase(KindTestCase):
    def setUp(self):
        super().setUp()
        t = self.t
        self.seed(networks=[
            {"id": 20, "name": "backend", "ip_range": "10.0.0.0/16", "location": "lok3",
             "status": "available", "gateway": "10.0.0.1", "nat_gateway": 31,
             "servers": [{"server": 5, "ip": "10.0.0.2"}, {"server": 8, "ip": None}],
             "protection": {"delete": True}, "labels": {"env": "prod"}, "created": rfc3339(t.h3)},
            {"id": 21, "name": "dmz", "ip_range": "192.168.0.0/24", "location": "lok1",
             "status": "available", "gateway": "192.168.0.1", "nat_gateway": None,
             "servers": [{"server": 5, "ip": "192.168.0.5"}], "protection": {"delete": False},
             "labels": {}, "created": rfc3339(t.d2)},
            {"id": 22, "name": "empty", "ip_range": "172.16.0.0/28", "location": "lok1",
             "status": "available", "gateway": "172.16.0.1", "servers": [],
             "created": rfc3339(t.m45)},
        ])


class ListDescribeTest(NetworkTestCase):
    def test_table(self):
        self.assertRun(self.vyr("network", "list"), out=(
            "ID   NAME      IP RANGE         LOCATION   SERVERS     AGE\n"
            "20   backend   10.0.0.0/16      lok3       2 servers   3h\n"
            "21   dmz       192.168.0.0/24   lok1       1 server    2d\n"
            "22   empty     172.16.0.0/28    lok1       0 servers   45m\n"))
        t = self.t
        r = self.vyr("network", "list", "-o",
                     "columns=status,gateway,nat_gateway,protection,labels,created")
        self.assertRun(r, out=(
            "STATUS      GATEWAY       NAT GATEWAY   PROTECTION   LABELS     CREATED\n"
            "available   10.0.0.1      31            delete       env=prod   %s\n"
            "available   192.168.0.1   -             -            -          %s\n"
            "available   172.16.0.1    -             -            -          %s\n"
            % (cell(t.h3), cell(t.d2), cell(t.m45))))
        self.fake.clear_log()
        self.assertRun(self.vyr("network", "list", "-l", "!env", "-o", "columns=id",
                                "-o", "noheader"), out="21\n22\n")
        self.assertEqual(self.sent(), [("GET", "/v1/networks", "label_selector=%21env", "")])

    def test_describe(self):
        t = self.t
        self.assertRun(self.vyr("network", "describe", "backend"), out=desc(
            13, ("ID", "20"), ("Name", "backend"), ("Status", "available"),
            ("Created", long_time(t.h3, "3h")), ("IP Range", "10.0.0.0/16"),
            ("Gateway", "10.0.0.1"), ("NAT Gateway", "31"), ("Location", "lok3")) +
            "Servers:\n" +
            desc(15, ("  - Server ID", "5"), ("    IP", "10.0.0.2"), ("  - Server ID", "8"),
                 ("    IP", "-")) +
            "Protection:\n  Delete: yes\nLabels:\n  env: prod\n")
        self.assertRun(self.vyr("network", "describe", "21"), out=desc(
            13, ("ID", "21"), ("Name", "dmz"), ("Status", "available"),
            ("Created", long_time(t.d2, "2d")), ("IP Range", "192.168.0.0/24"),
            ("Gateway", "192.168.0.1"), ("NAT Gateway", "No NAT gateway"),
            ("Location", "lok1")) +
            "Servers:\n" + desc(15, ("  - Server ID", "5"), ("    IP", "192.168.0.5")) +
            "Protection:\n  Delete: no\nLabels:   No labels\n")
        self.assertRun(self.vyr("network", "describe", "empty"), out=desc(
            13, ("ID", "22"), ("Name", "empty"), ("Status", "available"),
            ("Created", long_time(t.m45, "45m")), ("IP Range", "172.16.0.0/28"),
            ("Gateway", "172.16.0.1"), ("NAT Gateway", "No NAT gateway"), ("Location", "lok1"),
            ("Servers", "No servers")) + "Protection:\n  Delete: no\nLabels:   No labels\n")
        self.assertEqual(self.sent(), [("GET", "/v1/networks", "", ""), ("GET", "/v1/networks/21", "", ""),
                                       ("GET", "/v1/networks", "", "")])
        self.assertRun(self.vyr("network", "describe", "Backend"),
                       err="error: network not found: Backend\n", code=1)

    def test_help_and_completion(self):
        group = self.vyr("network")
        self.assertEqual(group.code, 0)
        self.assertTrue(group.stdout.startswith("Manage private networks\n"), group.stdout)
        self.assertIn("Available Commands:\n"
                      "  add-label          Add labels to a network\n"
                      "  create             Create a private network\n"
                      "  delete             Delete one or more networks\n"
                      "  describe           Describe a network\n"
                      "  disable-protection Disable resource protection for a network\n"
                      "  enable-protection  Enable resource protection for a network\n"
                      "  list               List networks\n"
                      "  remove-label       Remove labels from a network\n"
                      "  update             Update a network\n\n", group.stdout)
        r = self.vyr("network", "create", "--help")
        self.assertIn("Usage:\n  vyr network create --name <name> --ip-range <cidr> --location "
                      "<location> [flags]\n", r.stdout)
        self.assertIn("Examples:\n  vyr network create --name backend --ip-range 10.0.0.0/16 "
                      "--location lok3\n", r.stdout)
        for text in ("network name (required)", "private IPv4 range, /16 to /28 (required)",
                     "location (required)", "label key=value (repeatable)",
                     "do not wait for the action to finish"):
            self.assertIn(text, r.stdout)
        r = self.vyr("network", "update", "--help")
        self.assertIn("Usage:\n  vyr network update --name <name> <network> [flags]\n", r.stdout)
        self.assertNotIn("--no-wait", r.stdout)
        self.assertRun(self.vyr("__complete", "network", "update", ""),
                       out="backend\ndmz\nempty\n:4\n", err=NOFILECOMP)


class ChangeTest(NetworkTestCase):
    def test_create(self):
        self.assertRun(self.vyr("network", "create", "--name", "web", "--ip-range",
                                "10.1.0.0/16", "--location", "lok3"),
                       out="Network 101 created\n")
        self.assertEqual(self.sent(), [("POST", "/v1/networks", "",
                                        '{"ip_range":"10.1.0.0/16","location":"lok3",'
                                        '"name":"web"}')])
        self.fake.clear_log()
        self.assertRun(self.vyr("network", "create", "--name", "w2", "--ip-range", "10.2.0.0/24",
                                "--location", "lok1", "--label", "b=2,a=1", "--no-wait"),
                       out="Network 102 created\n")
        self.assertEqual(self.sent(), [("POST", "/v1/networks", "",
                                        '{"ip_range":"10.2.0.0/24","labels":{"a":"1","b":"2"},'
                                        '"location":"lok1","name":"w2"}')])
        # The range reaches the API unchanged; the API judges it.
        self.assertRun(self.vyr("network", "create", "--name", "x", "--ip-range", "10.0.0.0/33",
                                "--location", "lok1"),
                       err="error: invalid ip_range (invalid_input)\n", code=1)

    def test_create_with_an_action(self):
        reply = {"action": {"id": 55, "command": "create_network", "status": "running",
                            "progress": 0, "resources": [{"id": 77, "type": "network"}],
                            "started": "2026-01-01T00:00:00Z"},
                 "network": {"id": 77, "name": "x"}}
        self.seed(actions=[{"id": 55, "command": "create_network", "status": "success",
                            "progress": 100, "resources": [{"id": 77, "type": "network"}]}])
        args = ["network", "create", "--name", "x", "--ip-range", "10.9.0.0/16", "--location",
                "lok1"]
        self.fake.script({"method": "POST", "path": "/v1/networks", "status": 201, "body": reply,
                          "times": 3})
        self.assertRun(self.vyr(*args, "--no-wait"), out="Network 77 created\n",
                       err="Action 55 (create_network) started (network: 77)\n")
        self.assertRun(self.vyr(*args), out="Network 77 created\n",
                       err="Waiting for create_network (network: 77) ... 0%\n"
                           "Waiting for create_network (network: 77) ... done\n")
        self.assertRun(self.vyr(*args, "-q", "--no-wait"))

    def test_create_refused(self):
        self.assertRun(self.vyr("network", "create", "--name", "x", "--ip-range", "10.0.0.0/16",
                                "--location", "lok1", "--label", "a=b", "--label", "Bad Key=1"),
                       err='error: invalid label key "Bad Key"\n', code=2)
        self.assertRun(self.vyr("network", "create", "--name", "x"),
                       err='error: required flag(s) "ip-range", "location" not set\n'
                           "Run 'vyr network create --help' for usage.\n", code=2)
        self.assertEqual(self.sent(), [])

    def test_update(self):
        self.assertRun(self.vyr("network", "update", "--name", "front", "dmz"),
                       out="Network 21 updated\n")
        self.assertEqual(self.sent(), [("GET", "/v1/networks", "", ""),
                                       ("PUT", "/v1/networks/21", "", '{"name":"front"}')])
        self.fake.clear_log()
        self.assertRun(self.vyr("network", "update", "dmz"),
                       err="error: nothing to update: pass --name\n", code=2)
        self.assertRun(self.vyr("network", "update", "--name", "", "dmz"),
                       err="error: nothing to update: pass --name\n", code=2)
        self.assertEqual(self.sent(), [])

    def test_delete_waits_for_its_action(self):
        self.assertRun(self.vyr("network", "delete", "dmz"), out="Network 21 deleted\n",
                       err="Waiting for delete_network (network: 21) ... 0%\n"
                           "Waiting for delete_network (network: 21) ... done\n")
        self.assertEqual(self.sent(), [("GET", "/v1/networks", "", ""),
                                       ("DELETE", "/v1/networks/21", "", ""),
                                       ("GET", "/v1/actions/101", "", "")])
        self.assertRun(self.vyr("network", "delete", "22", "--no-wait"),
                       out="Deletion of network 22 started\n",
                       err="Action 102 (delete_network) started (network: 22)\n")
        self.assertRun(self.vyr("network", "delete", "backend"),
                       err="error: network is protected (protected)\n", code=1)
        self.fake.script({"method": "DELETE", "path": "/v1/networks/20", "status": 204})
        self.assertRun(self.vyr("network", "delete", "20"),
                       err="error: unexpected API response for DELETE /networks/{id} (HTTP 204)\n",
                       code=1)

    def test_protection_and_labels(self):
        self.assertRun(self.vyr("network", "disable-protection", "backend"),
                       out="Resource protection disabled for network 20\n")
        self.assertRun(self.vyr("network", "remove-label", "--all", "backend"),
                       out="All labels removed from network 20\n")
        self.assertEqual(self.sent(), [
            ("GET", "/v1/networks", "", ""),
            ("PUT", "/v1/networks/20", "", '{"protection":{"delete":false}}'),
            ("GET", "/v1/networks", "", ""),
            ("PUT", "/v1/networks/20", "", '{"labels":{}}'),
        ])


if __name__ == "__main__":
    unittest.main()
