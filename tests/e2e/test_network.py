"""The network group run as the real binary against the fake API: a few smoke runs across the
process boundary (the table, describe with an error, a delete that waits). The group's
behaviour is tested in process in tests/unit/cli/network_commands_test.cc."""

import unittest

from kindcase import KindTestCase, cell, desc, long_time, rfc3339


class NetworkSmokeTest(KindTestCase):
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


if __name__ == "__main__":
    unittest.main()
