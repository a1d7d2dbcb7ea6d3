"""The volume group against the fake API: table, describe, create, attach, detach, resize,
update and the generic commands."""

import unittest

from kindcase import NOFILECOMP, KindTestCase, cell, desc, long_time, rfc3339

SERVERS = "page=1&per_page=50&name=web-1"


def waited(command, resources):
    return ("Waiting for %s (%s) ... 0%%\nWaiting for %s (%s) ... done\n"
            % (command, resources, command, resources))


class VolumeTestCase(KindTestCase):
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


class ListDescribeTest(VolumeTestCase):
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

    def test_group_help(self):
        group = self.vyr("volume")
        self.assertEqual(group.code, 0)
        self.assertIn("Available Commands:\n"
                      "  add-label          Add labels to a volume\n"
                      "  attach             Attach a volume to a server\n"
                      "  create             Create a volume\n"
                      "  delete             Delete one or more volumes\n"
                      "  describe           Describe a volume\n"
                      "  detach             Detach a volume from its server\n"
                      "  disable-protection Disable resource protection for a volume\n"
                      "  enable-protection  Enable resource protection for a volume\n"
                      "  list               List volumes\n"
                      "  remove-label       Remove labels from a volume\n"
                      "  resize             Grow a volume\n"
                      "  update             Update a volume\n\n", group.stdout)
        for args, usage in ((["create"], "create --name <name> --size <GB> (--server <server> | "
                                         "--location <location>)"),
                            (["attach"], "attach --server <server> <volume>"),
                            (["detach"], "detach <volume>"),
                            (["resize"], "resize --size <GB> <volume>"),
                            (["update"], "update --name <name> <volume>")):
            with self.subTest(args=args):
                r = self.vyr("volume", *args, "--help")
                self.assertIn("Usage:\n  vyr volume %s [flags]\n" % usage, r.stdout)
        r = self.vyr("volume", "create", "--help")
        self.assertIn("Examples:\n  vyr volume create --name data --size 10 --server web-1\n",
                      r.stdout)
        for text in ("volume name (required)", "size in GB, 10 to 10240 (required)",
                     "attach to this server (name or ID)",
                     "location (required unless --server is given)",
                     "label key=value (repeatable)", "do not wait for the action to finish"):
            self.assertIn(text, r.stdout)
        self.assertIn("server name or ID (required)", self.vyr("volume", "attach", "-h").stdout)
        self.assertIn("new size in GB (required)", self.vyr("volume", "resize", "-h").stdout)
        self.assertNotIn("--no-wait", self.vyr("volume", "update", "-h").stdout)

    def test_completion(self):
        for cmd in ("detach", "update", "describe"):
            with self.subTest(cmd=cmd):
                self.assertRun(self.vyr("__complete", "volume", cmd, ""),
                               out="data\nlogs\n:4\n", err=NOFILECOMP)
        # A required flag not yet given is offered first.
        self.assertRun(self.vyr("__complete", "volume", "attach", ""),
                       out="--server\tserver name or ID (required)\ndata\nlogs\n:4\n", err=NOFILECOMP)
        self.assertRun(self.vyr("__complete", "volume", "delete", "a", ""), out=":4\n", err=NOFILECOMP)


class CreateTest(VolumeTestCase):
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

    def test_create_without_action(self):
        self.fake.script({"method": "POST", "path": "/v1/volumes", "status": 201,
                          "body": {"volume": {"id": 77, "name": "x", "size": 10}}})
        self.assertRun(self.vyr("volume", "create", "--name", "x", "--size", "10", "--location",
                                "lok1"), out="Volume 77 created\n")

    def test_refused(self):
        size = "error: --size must be between 10 and 10240 GB\n"
        placement = "error: pass --server or --location\n"
        cases = [
            (["--name", "a", "--size", "5"], placement),
            (["--name", "a", "--size", "10", "--server", ""], placement),
            (["--name", "a", "--size", "9", "--location", "lok1"], size),
            (["--name", "a", "--size", "10241", "--server", "web-1"], size),
            (["--name", "a", "--size", "10", "--location", "lok1", "--label", "=x"],
             'error: invalid label "=x": expected key=value\n'),
            (["--size", "10", "--location", "lok1"],
             'error: required flag(s) "name" not set\n'
             "Run 'vyr volume create --help' for usage.\n"),
            ([], 'error: required flag(s) "name", "size" not set\n'
                 "Run 'vyr volume create --help' for usage.\n"),
        ]
        for args, err in cases:
            with self.subTest(args=args):
                self.assertRun(self.vyr("volume", "create", *args), err=err, code=2)
        r = self.vyr("volume", "create", "--name", "a", "--size", "10", "--server", "x",
                     "--location", "y")
        self.assertEqual(r.code, 2, r)
        self.assertTrue(r.stderr.startswith("error: if any flags in the group ["), r.stderr)
        self.assertEqual(self.sent(), [])
        self.assertRun(self.vyr("volume", "create", "--name", "a", "--size", "10", "--server",
                                "nope"), err="error: server not found: nope\n", code=1)
        self.fake.next_actions({"status": "error", "error": {"code": "no_space",
                                                             "message": "no space left"}})
        self.assertRun(self.vyr("volume", "create", "--name", "a", "--size", "10", "--location",
                                "lok1"), err="Waiting for create_volume (volume: 101) ... 0%\n"
                                             "Waiting for create_volume (volume: 101) ... failed\n"
                                             "error: no space left (no_space)\n", code=1)
        self.assertIsNotNone(self.record("volumes", 101))


class ActionsTest(VolumeTestCase):
    def test_attach(self):
        self.assertRun(self.vyr("volume", "attach", "--server", "web-1", "logs"),
                       out="Volume 4 attached to server 5\n",
                       err=waited("attach_volume", "volume: 4"))
        self.assertEqual(self.sent(), [
            ("GET", "/v1/volumes", "", ""),
            ("GET", "/v1/servers", SERVERS, ""),
            ("POST", "/v1/volumes/4/actions/attach", "", '{"server":5}'),
            ("GET", "/v1/actions/101", "", ""),
        ])
        self.assertRun(self.vyr("volume", "attach", "--server", "8", "4", "--no-wait"),
                       out="Volume 4 attached to server 8\n",
                       err="Action 102 (attach_volume) started (volume: 4)\n")
        # The volume is resolved first.
        self.assertRun(self.vyr("volume", "attach", "--server", "nope", "nothing"),
                       err="error: volume not found: nothing\n", code=1)
        self.assertRun(self.vyr("volume", "attach", "--server", "nope", "logs"),
                       err="error: server not found: nope\n", code=1)
        self.assertRun(self.vyr("volume", "attach", "logs"),
                       err='error: required flag(s) "server" not set\n'
                           "Run 'vyr volume attach --help' for usage.\n", code=2)

    def test_detach(self):
        self.assertRun(self.vyr("volume", "detach", "data"), out="Volume 3 detached\n",
                       err=waited("detach_volume", "volume: 3"))
        self.assertEqual(self.sent(), [
            ("GET", "/v1/volumes", "", ""),
            ("POST", "/v1/volumes/3/actions/detach", "", ""),
            ("GET", "/v1/actions/101", "", ""),
        ])
        self.assertRun(self.vyr("volume", "detach", "3", "-q"))
        self.assertRun(self.vyr("volume", "detach"),
                       err="error: vyr volume detach expects 1 argument(s), got 0\n"
                           "Usage: vyr volume detach <volume> [flags]\n", code=2)

    def test_resize(self):
        self.assertRun(self.vyr("volume", "resize", "--size", "11", "data"),
                       out="Volume 3 resized to 11 GB\n", err=waited("resize_volume", "volume: 3"))
        self.assertEqual(self.sent(), [
            ("GET", "/v1/volumes", "", ""),
            ("POST", "/v1/volumes/3/actions/resize", "", '{"size":11}'),
            ("GET", "/v1/actions/101", "", ""),
        ])
        self.fake.clear_log()
        self.assertRun(self.vyr("volume", "resize", "--size", "20000", "4", "--no-wait"),
                       out="Volume 4 resized to 20000 GB\n",
                       err="Action 102 (resize_volume) started (volume: 4)\n")
        for size, current in (("11", "11"), ("5", "11")):
            with self.subTest(size=size):
                self.fake.clear_log()
                self.assertRun(self.vyr("volume", "resize", "--size", size, "data"),
                               err="error: volumes can only grow: --size must be larger than "
                                   "%s GB\n" % current, code=2)
                self.assertEqual(self.sent(), [("GET", "/v1/volumes", "", "")])

    def test_update(self):
        self.assertRun(self.vyr("volume", "update", "--name", "archive", "logs"),
                       out="Volume 4 updated\n")
        self.assertEqual(self.sent(), [("GET", "/v1/volumes", "", ""),
                                       ("PUT", "/v1/volumes/4", "", '{"name":"archive"}')])
        self.fake.clear_log()
        for args in (["logs"], ["--name", "", "logs"]):
            with self.subTest(args=args):
                self.assertRun(self.vyr("volume", "update", *args),
                               err="error: nothing to update: pass --name\n", code=2)
        self.assertEqual(self.sent(), [])

    def test_generic_commands(self):
        self.assertRun(self.vyr("volume", "add-label", "logs", "a=b"),
                       out="Label(s) a added to volume 4\n")
        self.assertRun(self.vyr("volume", "disable-protection", "logs"),
                       out="Resource protection disabled for volume 4\n")
        self.assertRun(self.vyr("volume", "delete", "logs"), out="Volume 4 deleted\n")
        self.assertEqual(self.sent(), [
            ("GET", "/v1/volumes", "", ""),
            ("PUT", "/v1/volumes/4", "", '{"labels":{"a":"b"}}'),
            ("GET", "/v1/volumes", "", ""),
            ("PUT", "/v1/volumes/4", "", '{"protection":{"delete":false}}'),
            ("GET", "/v1/volumes", "", ""),
            ("DELETE", "/v1/volumes/4", "", ""),
        ])

    def test_unexpected_replies(self):
        for method, path, args, label in (
                ("POST", "/v1/volumes/3/actions/detach", ["detach", "3"], "detach"),
                ("POST", "/v1/volumes/3/actions/attach", ["attach", "--server", "5", "3"],
                 "attach"),
                ("POST", "/v1/volumes/3/actions/resize", ["resize", "--size", "50", "3"],
                 "resize"),
                ("POST", "/v1/volumes", ["create", "--name", "a", "--size", "10", "--server",
                                         "5"], "POST /volumes"),
                ("PUT", "/v1/volumes/3", ["update", "--name", "a", "3"], "PUT /volumes/{id}"),
                ("GET", "/v1/volumes/3", ["describe", "3"], "GET /volumes/{id}"),
                ("GET", "/v1/volumes", ["list"], "GET /volumes")):
            with self.subTest(label=label):
                self.fake.script({"method": method, "path": path, "status": 202, "body": {}})
                self.assertRun(self.vyr("volume", *args),
                               err="error: unexpected API response for %s (HTTP 202)\n" % label,
                               code=1)


if __name__ == "__main__":
    unittest.main()
