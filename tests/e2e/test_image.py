"""The image group run as the real binary against the fake API: a few smoke runs across the
process boundary (the list, describe, the label and protection verbs, delete and an error).
The group's behaviour is tested in process in tests/unit/cli/image_commands_test.cc."""

import unittest

from kindcase import KindTestCase, cell, desc, long_time, rfc3339


class ImageSmokeTest(KindTestCase):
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
