"""The image group against the fake API: its own list with type and location filters and
client-side label selectors, describe, update, delete and the label and protection commands."""

import json
import unittest

from kindcase import NOFILECOMP, KindTestCase, cell, desc, long_time, rfc3339


class ImageTestCase(KindTestCase):
    catalog = False

    def images(self):
        t = self.t
        return [
            {"id": 1, "type": "system", "name": "debian-12", "description": "Debian 12",
             "architecture": "x86", "os_flavor": "debian", "os_version": "12",
             "status": "available", "disk_size": 5, "locations": ["lok1", "lok3"], "labels": {},
             "protection": {"delete": False}, "created": rfc3339(t.y1)},
            {"id": 7, "type": "snapshot", "name": None, "description": "web backup",
             "architecture": "x86", "os_flavor": "debian", "status": "available",
             "image_size": 1.25, "disk_size": 20, "created_from": 42, "locations": ["lok3"],
             "labels": {"env": "prod"}, "protection": {"delete": True}, "created": rfc3339(t.h3)},
            {"id": 9, "type": "backup", "name": "nightly", "description": "nightly 42",
             "architecture": "arm", "os_flavor": "ubuntu", "os_version": "24.04",
             "status": "creating", "image_size": 0.5, "disk_size": 40, "created_from": 43,
             "locations": [], "labels": {"env": "staging", "tmp": ""}, "protection": None,
             "created": rfc3339(t.d2), "deprecated": rfc3339(t.m45)},
            {"id": 12, "type": "app", "name": "wordpress", "description": "WordPress",
             "architecture": "x86", "os_flavor": "debian", "os_version": "12",
             "status": "available", "disk_size": 10, "locations": ["lok1"],
             "labels": {"env": "prod", "tmp": "1"}, "created": rfc3339(t.d2)},
        ]

    def seed_images(self):
        self.seed(images=self.images())

    def ids(self, *args):
        r = self.vyr("image", "list", "-o", "columns=id", "-o", "noheader", *args)
        self.assertEqual((r.stderr, r.code), ("", 0), r)
        return [int(x) for x in r.stdout.split()]


class ListTest(ImageTestCase):
    def test_default_and_all_columns(self):
        self.seed(images=self.images()[:3])
        t = self.t
        self.assertRun(self.vyr("image", "list"), out=(
            "ID   TYPE       NAME        DESCRIPTION   ARCHITECTURE   IMAGE SIZE   DISK SIZE   "
            "CREATED                   DEPRECATED\n"
            "1    system     debian-12   Debian 12     x86            -            5 GB        "
            "%s   -\n"
            "7    snapshot   -           web backup    x86            1.25 GB      20 GB       "
            "%s   -\n"
            "9    backup     nightly     nightly 42    arm            0.50 GB      40 GB       "
            "%s   %s\n" % (cell(t.y1), cell(t.h3), cell(t.d2), t.m45.strftime("%Y-%m-%d"))))
        self.assertEqual(self.sent(), [("GET", "/v1/images", "", "")])
        r = self.vyr("image", "ls", "-o", "columns=os_flavor,os_version,status,created_from,"
                     "locations,labels,protection,age")
        self.assertRun(r, out=(
            "OS FLAVOR   OS VERSION   STATUS      CREATED FROM   LOCATIONS    LABELS              "
            "PROTECTION   AGE\n"
            "debian      12           available   -              lok1, lok3   -                   "
            "-            1y\n"
            "debian      -            available   42             lok3         env=prod            "
            "delete       3h\n"
            "ubuntu      24.04        creating    43             -            env=staging, tmp=   "
            "-            2d\n"))

    def test_json_keeps_the_model(self):
        self.seed(images=self.images()[1:2])
        got = json.loads(self.vyr("image", "list", "-o", "json").stdout)
        self.assertEqual(got[0]["name"], None)
        self.assertEqual(got[0]["image_size"], 1.25)
        self.assertEqual(got[0]["created_from"], 42)

    def test_type_filters(self):
        self.seed_images()
        cases = [
            # (flags, query sent, IDs kept)
            (["--type", "snapshot"], "type=snapshot", [7]),
            (["-t", "snapshot"], "type=snapshot", [7]),
            (["--type", "snapshot,backup"], "", [7, 9]),
            (["-t", "snapshot", "-t", "backup"], "", [7, 9]),
            (["-t", "backup,snapshot"], "", [7, 9]),
            (["-t", "system", "-t", "app"], "", [1, 12]),
            ([], "", [1, 7, 9, 12]),
        ]
        for flags, query, ids in cases:
            with self.subTest(flags=flags):
                self.fake.clear_log()
                self.assertEqual(self.ids(*flags), ids)
                self.assertEqual(self.sent(), [("GET", "/v1/images", query, "")])

    def test_one_type_is_left_to_the_api(self):
        # The API's answer is taken as it is: one type is not filtered again.
        self.seed_images()
        self.fake.script({"method": "GET", "path": "/v1/images", "query": "type=snapshot",
                          "body": {"images": self.images()}})
        self.assertEqual(self.ids("-t", "snapshot"), [1, 7, 9, 12])

    def test_location_and_selector(self):
        self.seed_images()
        cases = [
            (["--location", "lok1"], "location=lok1", [1, 12]),
            (["--location", "lok1", "-l", "env=prod"], "location=lok1", [12]),
            (["--location", "lok3", "-t", "snapshot"], "type=snapshot&location=lok3", [7]),
            (["-l", "env=prod,!tmp"], "", [7]),
            (["-l", "env!=prod"], "", [1, 9]),
            (["-l", "tmp"], "", [9, 12]),
            (["-l", "env==staging"], "", [9]),
            (["-l", "!env", "-t", "system,app"], "", [1]),
            (["-l", ""], "", [1, 7, 9, 12]),
        ]
        for flags, query, ids in cases:
            with self.subTest(flags=flags):
                self.fake.clear_log()
                self.assertEqual(self.ids(*flags), ids)
                self.assertEqual(self.sent(), [("GET", "/v1/images", query, "")])

    def test_refused_before_any_request(self):
        self.seed_images()
        invalid = "error: invalid image type %s (use system, app, snapshot or backup)\n"
        cases = [
            (["-t", "Snapshot"], invalid % '"Snapshot"'),
            (["-t", "snapshot,iso"], invalid % '"iso"'),
            (["-t", "iso", "-t", "bad"], invalid % '"iso"'),
            (["-l", "env in (prod,staging)"],
             "error: set-based label selectors are not supported for images\n"),
            (["-l", "env notin (a)", "--location", "lok1"],
             "error: set-based label selectors are not supported for images\n"),
            (["-l", "  "], "error: label selector must not be empty\n"),
            (["-l", "a~b"], 'error: invalid label selector term "a~b"\n'),
            (["extra"], 'error: unknown command "extra" for "vyr image list"\n'
                        "Run 'vyr image list --help' for usage.\n"),
        ]
        for flags, err in cases:
            with self.subTest(flags=flags):
                self.assertRun(self.vyr("image", "list", *flags), err=err, code=2)
        self.assertEqual(self.sent(), [])

    def test_api_errors(self):
        self.fake.script({"method": "GET", "path": "/v1/images", "status": 200, "raw": "x",
                          "content_type": "text/plain"})
        self.assertRun(self.vyr("image", "list"),
                       err="error: unexpected API response for GET /images (HTTP 200)\n", code=1)
        self.fake.script({"method": "GET", "path": "/v1/images", "status": 503,
                          "code": "maintenance", "message": "down"})
        self.assertRun(self.vyr("image", "list"), err="error: down (maintenance)\n", code=1)

    def test_help(self):
        r = self.vyr("image", "list", "--help")
        self.assertEqual(r.code, 0, r)
        self.assertTrue(r.stdout.startswith(
            "List images.\n\nColumns: age, architecture, created, created_from, deprecated, "
            "description, disk_size, id, image_size, labels, locations, name, os_flavor, "
            "os_version, protection, status, type\n\nUsage:\n  vyr image list [options] [flags]\n"
            "\nAliases:\n  list, ls\n"), r.stdout)
        self.assertIn("only images of this type: system, app, snapshot, backup (repeatable)",
                      r.stdout)
        self.assertIn("--location string", r.stdout)
        self.assertIn("only images available in this location", r.stdout)
        self.assertIn("-t, --type strings", r.stdout)
        group = self.vyr("image")
        self.assertEqual(group.code, 0)
        self.assertTrue(group.stdout.startswith("Manage images (system images and snapshots)\n"),
                        group.stdout)
        self.assertIn("Available Commands:\n"
                      "  add-label          Add labels to an image\n"
                      "  delete             Delete one or more images\n"
                      "  describe           Describe an image\n"
                      "  disable-protection Disable resource protection for an image\n"
                      "  enable-protection  Enable resource protection for an image\n"
                      "  list               List images\n"
                      "  remove-label       Remove labels from an image\n"
                      "  update             Update an image\n\n", group.stdout)


class DescribeTest(ImageTestCase):
    def test_layouts(self):
        self.seed_images()
        t = self.t
        self.assertRun(self.vyr("image", "describe", "7"), out=desc(
            14, ("ID", "7"), ("Type", "snapshot"), ("Status", "available"), ("Name", "-"),
            ("Description", "web backup"), ("Created", long_time(t.h3, "3h")),
            ("Image Size", "1.25 GB"), ("Disk Size", "20 GB"), ("OS Flavor", "debian"),
            ("OS Version", "-"), ("Architecture", "x86"), ("Created From", "42"),
            ("Locations", "lok3")) + "Protection:\n  Delete: yes\nLabels:\n  env: prod\n")
        self.assertEqual(self.sent(), [("GET", "/v1/images/7", "", "")])
        # No protection member: no section; a deprecation time.
        self.assertRun(self.vyr("image", "describe", "nightly"), out=desc(
            14, ("ID", "9"), ("Type", "backup"), ("Status", "creating"), ("Name", "nightly"),
            ("Description", "nightly 42"), ("Created", long_time(t.d2, "2d")),
            ("Image Size", "0.50 GB"), ("Disk Size", "40 GB"), ("OS Flavor", "ubuntu"),
            ("OS Version", "24.04"), ("Architecture", "arm"), ("Created From", "43"),
            ("Locations", "-"), ("Deprecated", long_time(t.m45, "45m"))) +
            "Labels:\n  env: staging\n  tmp: -\n")
        self.assertRun(self.vyr("image", "describe", "debian-12"), out=desc(
            14, ("ID", "1"), ("Type", "system"), ("Status", "available"), ("Name", "debian-12"),
            ("Description", "Debian 12"), ("Created", long_time(t.y1, "1y")),
            ("Disk Size", "5 GB"), ("OS Flavor", "debian"), ("OS Version", "12"),
            ("Architecture", "x86"), ("Created From", "-"), ("Locations", "lok1, lok3")) +
            "Protection:\n  Delete: no\nLabels:   No labels\n")

    def test_references(self):
        self.seed_images()
        cases = [
            ("+7", [("GET", "/v1/images/7", "", "")], 0),
            ("007", [("GET", "/v1/images/7", "", "")], 0),
            ("nightly", [("GET", "/v1/images", "", "")], 0),
            ("0", [("GET", "/v1/images", "", "")], 1),
        ]
        for ref, sent, code in cases:
            with self.subTest(ref=ref):
                self.fake.clear_log()
                r = self.vyr("image", "describe", ref, "-o", "json")
                self.assertEqual(r.code, code, r)
                self.assertEqual(self.sent(), sent)
        self.assertRun(self.vyr("image", "describe", "Nightly"),
                       err="error: image not found: Nightly\n", code=1)
        self.assertRun(self.vyr("image", "describe", "99"),
                       err="error: image not found (not_found)\n", code=1)

    def test_an_empty_reference_never_picks_a_nameless_image(self):
        self.seed_images()
        for args in (["describe", ""], ["delete", ""], ["update", "--description", "x", ""],
                     ["add-label", "", "a=b"], ["enable-protection", ""]):
            with self.subTest(args=args):
                self.fake.clear_log()
                self.assertRun(self.vyr("image", *args), err="error: image not found: \n", code=1)
                self.assertEqual(self.sent(), [("GET", "/v1/images", "", "")])
        self.assertIsNotNone(self.record("images", 7))


class UpdateTest(ImageTestCase):
    def test_description(self):
        self.seed_images()
        for value, body in (("new text", '{"description":"new text"}'),
                            ("", '{"description":""}')):
            with self.subTest(value=value):
                self.fake.clear_log()
                self.assertRun(self.vyr("image", "update", "--description", value, "nightly"),
                               out="Image 9 updated\n")
                self.assertEqual(self.sent(), [("GET", "/v1/images", "", ""),
                                               ("PUT", "/v1/images/9", "", body)])
        self.assertEqual(self.record("images", 9)["description"], "")
        self.assertRun(self.vyr("image", "update", "-q", "--description=x", "7"))

    def test_refused(self):
        self.seed_images()
        self.assertRun(self.vyr("image", "update", "7"),
                       err="error: nothing to update: pass --description\n", code=2)
        self.assertRun(self.vyr("image", "update", "--description", "x"),
                       err="error: vyr image update expects 1 argument(s), got 0\n"
                           "Usage: vyr image update --description <text> <image> [flags]\n", code=2)
        self.assertEqual(self.sent(), [])
        self.fake.script({"method": "PUT", "path": "/v1/images/7", "status": 200, "raw": "",
                          "content_type": "text/plain"})
        self.assertRun(self.vyr("image", "update", "--description", "x", "7"),
                       err="error: unexpected API response for PUT /images/{id} (HTTP 200)\n",
                       code=1)

    def test_help_and_completion(self):
        r = self.vyr("image", "update", "--help")
        self.assertTrue(r.stdout.startswith(
            "Update an image\n\nUsage:\n  vyr image update --description <text> <image> [flags]\n"),
            r.stdout)
        self.assertIn("--description string", r.stdout)
        self.assertIn("new description", r.stdout)
        self.assertNotIn("--no-wait", r.stdout)
        self.seed_images()
        self.assertRun(self.vyr("__complete", "image", "update", ""),
                       out="debian-12\n7\nnightly\nwordpress\n:4\n", err=NOFILECOMP)


class ChangeTest(ImageTestCase):
    def test_labels_protection_and_delete(self):
        self.seed_images()
        self.assertRun(self.vyr("image", "add-label", "nightly", "team=db"),
                       out="Label(s) team added to image 9\n")
        self.assertRun(self.vyr("image", "remove-label", "7", "env"),
                       out="Label(s) env removed from image 7\n")
        self.assertRun(self.vyr("image", "disable-protection", "7"),
                       out="Resource protection disabled for image 7\n")
        self.assertRun(self.vyr("image", "enable-protection", "9", "delete"),
                       out="Resource protection enabled for image 9\n")
        self.assertRun(self.vyr("image", "delete", "7", "wordpress", "--no-wait"),
                       out="Image 7 deleted\nImage 12 deleted\n")
        self.assertEqual(self.sent(), [
            ("GET", "/v1/images", "", ""),
            ("PUT", "/v1/images/9", "", '{"labels":{"env":"staging","team":"db","tmp":""}}'),
            ("GET", "/v1/images/7", "", ""),
            ("PUT", "/v1/images/7", "", '{"labels":{}}'),
            ("GET", "/v1/images/7", "", ""),
            ("PUT", "/v1/images/7", "", '{"protection":{"delete":false}}'),
            ("GET", "/v1/images/9", "", ""),
            ("PUT", "/v1/images/9", "", '{"protection":{"delete":true}}'),
            ("GET", "/v1/images/7", "", ""),
            ("DELETE", "/v1/images/7", "", ""),
            ("GET", "/v1/images", "", ""),
            ("DELETE", "/v1/images/12", "", ""),
        ])
        self.assertRun(self.vyr("image", "delete", "9"),
                       err="error: image is protected (protected)\n", code=1)


if __name__ == "__main__":
    unittest.main()
