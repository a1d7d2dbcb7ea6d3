"""The volume group run as the real binary against the fake API: a few smoke runs across the
process boundary (the table, describe, a create that waits, an error). The group's behaviour
is tested in process in tests/unit/cli/volume_commands_test.cc."""

import unittest

from kindcase import KindTestCase, cell, desc, long_time, rfc3339

SERVERS = "page=1&per_page=50&name=web-1"


def waited(command, resources):
    return ("Waiting for %s (%s) ... 0%%\nWaiting for %s (%s) ... done\n"
            % (command, resources, command, resources))


class VolumeSmokeTest(KindTestCase):
    def setUp(self):
        super().setUp()
        t = self.t
        self.seed(servers=[{"id": 5, "name": "web-1"}, {"id": 8, "name": "db-1"}], volumes=[
            {"id": 3, "name": "data", "size": 10, "server": 5, "location": "lok1",
             "status": "available", "linux_device": "/dev/disk/by-id/scsi-0VOL_3",
             "protection": {"delete": False}, "labels": {"env": "prod"}, "created": rfc3339(t.h3)},
            {"id": 4, "name": "logs", "size": 100, "server": None, "location": "lok3",
             "status": "available", "linux_device": None, "protection": {"delete": True},
             "labels": {}, "created": rfc3339(t.d2)},
        ])


    def test_table(self):
        self.assertRun(self.vyr("volume", "list"), out=(
            "ID   NAME   SIZE     SERVER   LOCATION   AGE\n"
            "3    data   10 GB    5        lok1       3h\n"
            "4    logs   100 GB   -        lok3       2d\n"))
        r = self.vyr("volume", "list", "-o", "columns=status,linux_device,protection,labels,created")
        self.assertRun(r, out=(
            "STATUS      LINUX DEVICE                  PROTECTION   LABELS     CREATED\n"
            "available   /dev/disk/by-id/scsi-0VOL_3   -            env=prod   %s\n"
            "available   -                             delete       -          %s\n"
            % (cell(self.t.h3), cell(self.t.d2))))
        self.fake.clear_log()
        self.assertRun(self.vyr("volume", "list", "-l", "env=prod", "-o", "columns=name"),
                       out="NAME\ndata\n")
        self.assertEqual(self.sent(), [("GET", "/v1/volumes", "label_selector=env%3Dprod", "")])

    def test_describe(self):
        t = self.t
        self.assertRun(self.vyr("volume", "describe", "data"), out=desc(
            14, ("ID", "3"), ("Name", "data"), ("Status", "available"),
            ("Created", long_time(t.h3, "3h")), ("Size", "10 GB"),
            ("Linux Device", "/dev/disk/by-id/scsi-0VOL_3"), ("Location", "lok1"),
            ("Server", "5")) + "Protection:\n  Delete: no\nLabels:\n  env: prod\n")
        self.assertRun(self.vyr("volume", "describe", "4"), out=desc(
            14, ("ID", "4"), ("Name", "logs"), ("Status", "available"),
            ("Created", long_time(t.d2, "2d")), ("Size", "100 GB"), ("Linux Device", "-"),
            ("Location", "lok3"), ("Server", "Not attached")) +
            "Protection:\n  Delete: yes\nLabels:   No labels\n")
        self.assertEqual(self.sent(), [("GET", "/v1/volumes", "", ""), ("GET", "/v1/volumes/4", "", "")])
        self.assertRun(self.vyr("volume", "describe", "nope"),
                       err="error: volume not found: nope\n", code=1)
        self.assertRun(self.vyr("volume", "describe", "42"),
                       err="error: volume not found (not_found)\n", code=1)

    def test_on_a_server_and_in_a_location(self):
        self.assertRun(self.vyr("volume", "create", "--name", "more", "--size", "10", "--server",
                                "web-1"),
                       out="Volume 101 created\n", err=waited("create_volume", "volume: 101"))
        self.assertEqual(self.sent(), [
            ("GET", "/v1/servers", SERVERS, ""),
            ("POST", "/v1/volumes", "", '{"name":"more","server":5,"size":10}'),
            ("GET", "/v1/actions/102", "", ""),
        ])
        self.fake.clear_log()
        self.assertRun(self.vyr("volume", "create", "--name", "big", "--size", "10240",
                                "--location", "lok3", "--label", "env=prod,tier=db",
                                "--label", "x=1", "--no-wait"),
                       out="Volume 103 created\n",
                       err="Action 104 (create_volume) started (volume: 103)\n")
        self.assertEqual(self.sent(), [
            ("POST", "/v1/volumes", "", '{"labels":{"env":"prod","tier":"db","x":"1"},'
                                     '"location":"lok3","name":"big","size":10240}')])
        self.assertRun(self.vyr("volume", "create", "--name", "q", "--size", "20", "--server",
                                "8", "-q", "--no-wait"))
        self.assertRun(self.vyr("volume", "create", "--name", "q2", "--size", "20", "--server",
                                "8", "-q"))
        self.assertEqual(self.record("volumes", 107)["server"], 8)


if __name__ == "__main__":
    unittest.main()
