"""A hostile server and a hostile environment: replies that redirect, streams that fail or
block, inputs without end, and many runs at once. Each run must end with the truth."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from fakeapi.harness import Fake, run_vyr  # noqa: E402


class FakeTestCase(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.fake = Fake()

    @classmethod
    def tearDownClass(cls):
        cls.fake.close()

    def setUp(self):
        self.fake.reset()


class RedirectedChangeTest(FakeTestCase):
    """A change answered with a redirect is not made: it is never sent on, and never reported
    as done."""

    def test_changes_answered_with_a_redirect(self):
        cases = [
            (["ssh-key", "delete", "7"], "DELETE"),
            (["ssh-key", "update", "7", "--name", "y"], "PUT"),
            (["ssh-key", "add-label", "7", "a=b"], "PUT"),
        ]
        for args, method in cases:
            for status in (301, 302, 303):
                with self.subTest(args=args, status=status):
                    self.fake.reset()
                    self.fake.seed(ssh_keys=[{"id": 7, "name": "mine", "public_key": "k1"},
                                             {"id": 999, "name": "other", "public_key": "k2"}])
                    self.fake.script({"method": method, "path": "/v1/ssh_keys/7",
                                      "status": status, "raw": "",
                                      "headers": {"Location": "/v1/ssh_keys/999"}})
                    r = run_vyr(args, fake=self.fake)
                    want = "error: unexpected API response for %s /v1/ssh_keys/7 (HTTP %d)\n" % (
                        method, status)
                    self.assertEqual((r.stdout, r.stderr, r.code), ("", want, 1))
                    paths = [q["path"] for q in self.fake.requests()]
                    self.assertNotIn("/v1/ssh_keys/999", paths)
                    self.assertEqual([k["name"] for k in self.fake.state()["ssh_keys"]],
                                     ["mine", "other"])


if __name__ == "__main__":
    unittest.main()
