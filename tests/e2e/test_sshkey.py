"""The ssh-key group run as the built binary against the fake API: a few runs of each kind as
smoke. The cases of each command are tables in tests/unit/cli/sshkey_commands_test.cc and
sshkey_edit_commands_test.cc, run in-process."""

import os
import tempfile
import unittest

import vyrtest
from vyrtest import NOFILECOMP as NOTE, FakeAPITestCase, long_time, rfc3339


class Times(vyrtest.Times):
    """The creation times of the test keys (3h, 2d, 45m old)."""

    def __init__(self):
        super().__init__()
        self.laptop = self.ago(hours=3, minutes=1)
        self.ci = self.ago(days=2, hours=1)
        self.bare = self.ago(minutes=45, seconds=10)


KEY_LAPTOP = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGk5 laptop"
KEY_CI = "ssh-rsa AAAAB3NzaC1yc2EAAAADAQAB ci"


def key(ident, name, created=None, fingerprint="", public_key="", labels=None):
    created = created or Times().laptop
    return {"id": ident, "name": name, "created": rfc3339(created), "fingerprint": fingerprint,
            "public_key": public_key, "labels": labels or {}}


def three_keys(t):
    return [
        key(11, "laptop", t.laptop, "aa:bb:cc", KEY_LAPTOP, {"team": "core", "env": "prod"}),
        key(12, "ci-runner", t.ci, "dd:ee:ff:01", KEY_CI),
        key(15, "", t.bare),
    ]


class SSHKeyTestCase(FakeAPITestCase):
    times = Times

    def seed(self, *keys):
        super().seed(ssh_keys=list(keys))

    def listed(self, query=""):
        return ("GET", "/v1/ssh_keys", query, "")


class SmokeTest(SSHKeyTestCase):
    def test_list_and_describe(self):
        self.seed(*three_keys(self.t))
        self.assertRun(self.vyr("ssh-key", "list"),
                       out="ID   NAME        FINGERPRINT   AGE\n"
                           "11   laptop      aa:bb:cc      3h\n"
                           "12   ci-runner   dd:ee:ff:01   2d\n"
                           "15   -           -             45m\n")
        self.assertRun(self.vyr("ssh-key", "describe", "15"), out=(
            "ID:          15\n"
            "Name:        -\n"
            "Created:     %s\n"
            "Fingerprint: -\n"
            "Public Key:  -\n"
            "Labels:      No labels\n" % long_time(self.t.bare, "45m")))
        self.assertEqual(self.sent(), [self.listed()] * 2)

    def test_delete_stops_at_the_first_failure(self):
        self.seed(*three_keys(self.t))
        self.assertRun(self.vyr("ssh-key", "delete", "15", "nope", "laptop"),
                       out="SSH key 15 deleted\n", err="error: SSH key not found: nope\n", code=1)
        self.assertEqual(self.sent(), [self.listed(), ("DELETE", "/v1/ssh_keys/15", "", ""),
                                       self.listed()])
        self.assertEqual([k["id"] for k in self.fake.state()["ssh_keys"]], [11, 12])

    def test_api_error(self):
        self.seed(*three_keys(self.t))
        self.fake.script({"method": "GET", "path": "/v1/ssh_keys", "status": 503,
                          "code": "maintenance", "message": "down for maintenance"})
        self.assertRun(self.vyr("ssh-key", "list"),
                       err="error: down for maintenance (maintenance)\n", code=1)

    def test_completion_runs_no_shell(self):
        self.seed(key(11, "laptop"), key(12, "$(touch x)"), key(15, "a;b `c` 'd'"))
        with tempfile.TemporaryDirectory() as cwd:
            here = os.getcwd()
            os.chdir(cwd)
            try:
                self.assertRun(self.vyr("__complete", "ssh-key", "describe", ""),
                               out="laptop\n$(touch x)\na;b `c` 'd'\n:4\n", err=NOTE)
                self.assertEqual(os.listdir(cwd), [])
            finally:
                os.chdir(here)
        self.assertRun(self.vyr("__complete", "ssh-key", "describe", "", env={"VYR_TOKEN": None}),
                       out=":4\n", err=NOTE)


class CreateTest(SSHKeyTestCase):
    PUB = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGk5 me@laptop"

    def test_from_a_file_and_stdin(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "id.pub")
            with open(path, "w") as f:
                f.write(self.PUB + "\n")
            for source, stdin in ((path, None), ("-", "\u00a0" + self.PUB + "\r\n")):
                with self.subTest(source=source):
                    self.fake.clear_log()
                    r = self.vyr("ssh-key", "create", "--name", "laptop",
                                 "--public-key-from-file", source, stdin=stdin)
                    ident = self.fake.state()["ssh_keys"][-1]["id"]
                    self.assertRun(r, out="SSH key %d created\n" % ident)
                    self.assertEqual(self.sent(), [
                        ("POST", "/v1/ssh_keys", "",
                         '{"name":"laptop","public_key":"%s"}' % self.PUB)])
            missing = os.path.join(d, "missing.pub")
            self.assertRun(self.vyr("ssh-key", "create", "--name", "x", "--public-key-from-file",
                                    missing),
                           err="error: open %s: no such file or directory\n" % missing, code=2)


if __name__ == "__main__":
    unittest.main()
