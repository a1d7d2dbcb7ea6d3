"""The ssh-key group and, through it, the generic resource commands, run as the built binary
against the fake API."""

import json
import os
import tempfile
import unittest

import vyrtest
from vyrtest import NOFILECOMP as NOTE, FakeAPITestCase, cell, long_time, rfc3339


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


class ListTest(SSHKeyTestCase):
    def test_table_with_default_and_chosen_columns(self):
        self.seed(*three_keys(self.t))
        cases = [
            ([], "ID   NAME        FINGERPRINT   AGE\n"
                 "11   laptop      aa:bb:cc      3h\n"
                 "12   ci-runner   dd:ee:ff:01   2d\n"
                 "15   -           -             45m\n"),
            (["-o", "noheader"], "11   laptop      aa:bb:cc      3h\n"
                                 "12   ci-runner   dd:ee:ff:01   2d\n"
                                 "15   -           -             45m\n"),
            (["-o", "columns=id,labels,created,public_key"],
             "ID   LABELS                CREATED                   PUBLIC KEY\n"
             "11   env=prod, team=core   %s   %s\n"
             "12   -                     %s   %s\n"
             "15   -                     %s   -\n"
             % (cell(self.t.laptop), KEY_LAPTOP, cell(self.t.ci), KEY_CI, cell(self.t.bare))),
            (["-o", "columns= Name ,ID", "-o", "noheader"], "laptop      11\n"
                                                            "ci-runner   12\n"
                                                            "-           15\n"),
        ]
        for flags, out in cases:
            with self.subTest(flags=flags):
                self.fake.clear_log()
                self.assertRun(self.vyr("ssh-key", "list", *flags), out=out)
                self.assertEqual(self.sent(), [self.listed()])
        # The alias.
        self.assertEqual(self.vyr("ssh-key", "ls").stdout, cases[0][1])

    def test_json_and_yaml(self):
        self.seed(*three_keys(self.t))
        created = rfc3339(self.t.laptop)
        want_json = (
            "[\n"
            "  {\n"
            '    "created": "%s",\n'
            '    "fingerprint": "aa:bb:cc",\n'
            '    "id": 11,\n'
            '    "labels": {\n'
            '      "env": "prod",\n'
            '      "team": "core"\n'
            "    },\n"
            '    "name": "laptop",\n'
            '    "public_key": "%s"\n'
            "  }\n"
            "]\n" % (created, KEY_LAPTOP))
        want_yaml = (
            '- created: "%s"\n'
            "  fingerprint: aa:bb:cc\n"
            "  id: 11\n"
            "  labels:\n"
            "    env: prod\n"
            "    team: core\n"
            "  name: laptop\n"
            "  public_key: %s\n" % (created, KEY_LAPTOP))
        self.assertRun(self.vyr("ssh-key", "list", "-l", "env=prod", "-o", "json"), out=want_json)
        self.assertRun(self.vyr("ssh-key", "list", "-l", "env=prod", "-o", "yaml"), out=want_yaml)
        # The last format wins.
        self.assertRun(self.vyr("ssh-key", "list", "-l", "env=prod", "-o", "yaml", "-o", "json"),
                       out=want_json)
        self.assertEqual(self.sent(), [self.listed("label_selector=env%3Dprod")] * 3)
        everything = json.loads(self.vyr("ssh-key", "list", "-o", "json").stdout)
        self.assertEqual([k["id"] for k in everything], [11, 12, 15])
        self.assertEqual(everything[2]["name"], "")

    def test_empty_list(self):
        self.seed()
        for flags, out in [([], "ID   NAME   FINGERPRINT   AGE\n"), (["-o", "noheader"], ""),
                           (["-o", "json"], "[]\n"), (["-o", "yaml"], "[]\n")]:
            with self.subTest(flags=flags):
                self.assertRun(self.vyr("ssh-key", "list", *flags), out=out)

    def test_selectors_go_to_the_list_request(self):
        self.seed(*three_keys(self.t))
        cases = [
            # (selector, query sent, IDs listed)
            ("env=prod", "label_selector=env%3Dprod", ["11"]),
            ("env=prod,!tmp", "label_selector=env%3Dprod%2C%21tmp", ["11"]),
            ("!env", "label_selector=%21env", ["12", "15"]),
            # Held unvalidated, as typed, blanks included.
            ("env in (prod, x)", "label_selector=env+in+%28prod%2C+x%29", ["11"]),
            # An empty selector lists everything, without the parameter.
            ("", "", ["11", "12", "15"]),
        ]
        for selector, query, ids in cases:
            with self.subTest(selector=selector):
                self.fake.clear_log()
                r = self.vyr("ssh-key", "list", "-o", "columns=id", "-o", "noheader", "-l",
                             selector)
                self.assertRun(r, out="".join(i + "\n" for i in ids))
                self.assertEqual(self.sent(), [self.listed(query)])
        r = self.vyr("ssh-key", "list", "--selector=team=core", "-o", "columns=name")
        self.assertRun(r, out="NAME\nlaptop\n")

    def test_refused_before_any_request(self):
        self.seed(*three_keys(self.t))
        cases = [
            (["-l", "  "], "error: label selector must not be empty\n"),
            (["-l", "a/b=c~d"], 'error: invalid label selector term "a/b=c~d"\n'),
            (["-l", "env=prod, =x"], 'error: invalid label selector term "=x"\n'),
            (["-o", "xml"],
             'error: invalid output option "xml" (use json, yaml, noheader or columns=a,b)\n'),
            (["-o", "json", "-o", "noheader"],
             "error: noheader and columns= only apply to table output\n"),
            (["-o", "columns=,"], "error: -o columns= needs at least one column\n"),
            (["extra"], 'error: unknown command "extra" for "vyr ssh-key list"\n'
                        "Run 'vyr ssh-key list --help' for usage.\n"),
        ]
        for args, err in cases:
            with self.subTest(args=args):
                self.assertRun(self.vyr("ssh-key", "list", *args), err=err, code=2)
        self.assertEqual(self.sent(), [])

    def test_unknown_column_after_the_request(self):
        self.seed(*three_keys(self.t))
        r = self.vyr("ssh-key", "list", "-o", "columns=id,size")
        self.assertRun(r, err='error: unknown column "size" (available: age, created, '
                              'fingerprint, id, labels, name, public_key)\n', code=2)
        self.assertEqual(self.sent(), [self.listed()])

    def test_api_errors_unchanged(self):
        self.seed(*three_keys(self.t))
        self.fake.script({"method": "GET", "path": "/v1/ssh_keys", "status": 503,
                          "code": "maintenance", "message": "down for maintenance",
                          "times": -1})
        for args in (["list"], ["describe", "laptop"], ["delete", "laptop"],
                     ["add-label", "laptop", "a=b"]):
            with self.subTest(args=args):
                self.assertRun(self.vyr("ssh-key", *args),
                               err="error: down for maintenance (maintenance)\n", code=1)

    def test_a_reply_without_payload(self):
        self.fake.script({"method": "GET", "path": "/v1/ssh_keys", "status": 202,
                          "body": {"ssh_keys": []}})
        self.assertRun(self.vyr("ssh-key", "list"),
                       err="error: unexpected API response for GET /ssh_keys (HTTP 202)\n", code=1)

    def test_help(self):
        r = self.vyr("ssh-key", "list", "--help")
        self.assertEqual(r.code, 0)
        self.assertTrue(r.stdout.startswith(
            "List SSH keys.\n\nColumns: age, created, fingerprint, id, labels, name, public_key\n"
            "\nUsage:\n  vyr ssh-key list [options] [flags]\n\nAliases:\n  list, ls\n"),
            r.stdout)
        self.assertIn("  -l, --selector string      label selector, e.g. env=prod,!tmp\n", r.stdout)
        group = self.vyr("ssh-key")
        self.assertEqual(group.code, 0)
        self.assertIn("Available Commands:\n"
                      "  add-label    Add labels to a SSH key\n"
                      "  create       Create an SSH key\n"
                      "  delete       Delete one or more SSH keys\n"
                      "  describe     Describe a SSH key\n"
                      "  list         List SSH keys\n"
                      "  remove-label Remove labels from a SSH key\n"
                      "  update       Update an SSH key\n\n", group.stdout)
        # No protection commands for SSH keys.
        self.assertRun(self.vyr("ssh-key", "enable-protection", "laptop"),
                       err='error: unknown command "enable-protection" for "vyr ssh-key"\n'
                           "Run 'vyr ssh-key --help' for usage.\n", code=2)


class DescribeTest(SSHKeyTestCase):
    def test_layout(self):
        self.seed(key(11, "laptop", self.t.laptop, "aa:bb:cc", "\n  %s\r\n" % KEY_LAPTOP,
                      {"team": "core", "env": "prod"}),
                  key(15, "", self.t.bare))
        self.assertRun(self.vyr("ssh-key", "describe", "laptop"), out=(
            "ID:          11\n"
            "Name:        laptop\n"
            "Created:     %s\n"
            "Fingerprint: aa:bb:cc\n"
            "Public Key:  %s\n"
            "Labels:\n"
            "  env:  prod\n"
            "  team: core\n" % (long_time(self.t.laptop, "3h"), KEY_LAPTOP)))
        self.assertRun(self.vyr("ssh-key", "describe", "15"), out=(
            "ID:          15\n"
            "Name:        -\n"
            "Created:     %s\n"
            "Fingerprint: -\n"
            "Public Key:  -\n"
            "Labels:      No labels\n" % long_time(self.t.bare, "45m")))
        self.assertEqual(self.sent(), [self.listed()] * 2)

    def test_json_yaml_and_option_errors(self):
        self.seed(key(12, "ci-runner", self.t.ci, "dd:ee:ff:01", KEY_CI))
        created = rfc3339(self.t.ci)
        want_json = ('{\n  "created": "%s",\n  "fingerprint": "dd:ee:ff:01",\n  "id": 12,\n'
                     '  "labels": {},\n  "name": "ci-runner",\n  "public_key": "%s"\n}\n'
                     % (created, KEY_CI))
        want_yaml = ('created: "%s"\nfingerprint: dd:ee:ff:01\nid: 12\nlabels: {}\n'
                     "name: ci-runner\npublic_key: %s\n" % (created, KEY_CI))
        self.assertRun(self.vyr("ssh-key", "describe", "ci-runner", "-o", "json"), out=want_json)
        self.assertRun(self.vyr("ssh-key", "describe", "-o", "yaml", "12"), out=want_yaml)
        # The last format wins: table means the human layout.
        r = self.vyr("ssh-key", "describe", "12", "-o", "json", "-o", "table")
        self.assertTrue(r.stdout.startswith("ID:          12\nName:        ci-runner\n"), r)
        self.fake.clear_log()
        for flags, err in [(["-o", "noheader"], "this command supports only -o json or -o yaml"),
                           (["-o", "columns=id"], "this command supports only -o json or -o yaml"),
                           (["-o", "csv"], 'invalid output option "csv" (use json, yaml, '
                                           "noheader or columns=a,b)")]:
            with self.subTest(flags=flags):
                self.assertRun(self.vyr("ssh-key", "describe", "12", *flags),
                               err="error: " + err + "\n", code=2)
        self.assertRun(self.vyr("ssh-key", "describe"),
                       err="error: vyr ssh-key describe expects 1 argument(s), got 0\n"
                           "Usage: vyr ssh-key describe <ssh-key> [flags]\n", code=2)
        self.assertRun(self.vyr("ssh-key", "describe", "a", "b"),
                       err="error: vyr ssh-key describe expects 1 argument(s), got 2\n"
                           "Usage: vyr ssh-key describe <ssh-key> [flags]\n", code=2)
        self.assertEqual(self.sent(), [])


class DeleteTest(SSHKeyTestCase):
    def test_deletes_in_order_and_stops_at_the_first_failure(self):
        self.seed(*three_keys(self.t))
        self.assertRun(self.vyr("ssh-key", "delete", "laptop", "12"),
                       out="SSH key 11 deleted\nSSH key 12 deleted\n")
        self.assertEqual(self.sent(), [self.listed(), ("DELETE", "/v1/ssh_keys/11", "", ""),
                                       self.listed(), ("DELETE", "/v1/ssh_keys/12", "", "")])
        self.seed(*three_keys(self.t))
        self.assertRun(self.vyr("ssh-key", "delete", "15", "nope", "laptop"),
                       out="SSH key 15 deleted\n", err="error: SSH key not found: nope\n", code=1)
        self.assertEqual(self.sent(), [self.listed(), ("DELETE", "/v1/ssh_keys/15", "", ""),
                                       self.listed()])
        self.assertEqual([k["id"] for k in self.fake.state()["ssh_keys"]], [11, 12])

    def test_no_wait_quiet_and_errors(self):
        self.seed(*three_keys(self.t))
        # Nothing to wait for: the same confirmation with --no-wait, and no notice.
        self.assertRun(self.vyr("ssh-key", "delete", "--no-wait", "12"), out="SSH key 12 deleted\n")
        self.assertRun(self.vyr("-q", "ssh-key", "delete", "laptop"))
        self.assertRun(self.vyr("ssh-key", "delete", "laptop", "--quiet"),
                       err="error: SSH key not found: laptop\n", code=1)
        self.fake.clear_log()
        self.assertRun(self.vyr("ssh-key", "delete"),
                       err="error: vyr ssh-key delete expects at least 1 argument(s), got 0\n"
                           "Usage: vyr ssh-key delete <ssh-key>... [flags]\n", code=2)
        self.assertEqual(self.sent(), [])
        self.fake.script({"method": "DELETE", "path": "/v1/ssh_keys/15", "status": 409,
                          "code": "conflict", "message": "key is in use"})
        self.assertRun(self.vyr("ssh-key", "delete", "15"),
                       err="error: key is in use (conflict)\n", code=1)


class LabelTest(SSHKeyTestCase):
    def setUp(self):
        super().setUp()
        self.seed(key(11, "laptop", labels={"env": "prod", "team": "core"}), key(12, "bare"))

    def put(self, ident, body):
        return ("PUT", "/v1/ssh_keys/%d" % ident, "", body)

    def labels_of(self, ident):
        return next(k["labels"] for k in self.fake.state()["ssh_keys"] if k["id"] == ident)

    def test_add_label(self):
        cases = [
            # (arguments, output, body sent to key 11)
            (["laptop", "tier=web"], "Label(s) tier added to SSH key 11\n",
             '{"labels":{"env":"prod","team":"core","tier":"web"}}'),
            (["laptop", "b=2", "a=1"], "Label(s) a, b added to SSH key 11\n",
             '{"labels":{"a":"1","b":"2","env":"prod","team":"core"}}'),
            (["laptop", "x=1, x=2", "y="], "Label(s) x, y added to SSH key 11\n",
             '{"labels":{"env":"prod","team":"core","x":"2","y":""}}'),
            (["--overwrite", "laptop", "env=prod"], "Label(s) env added to SSH key 11\n",
             '{"labels":{"env":"prod","team":"core"}}'),
            (["laptop", "--overwrite", "env=dev,new=1"], "Label(s) env, new added to SSH key 11\n",
             '{"labels":{"env":"dev","new":"1","team":"core"}}'),
            (["11", ", ,"], "Label(s)  added to SSH key 11\n",
             '{"labels":{"env":"prod","team":"core"}}'),
        ]
        for args, out, body in cases:
            with self.subTest(args=args):
                self.setUp()
                self.assertRun(self.vyr("ssh-key", "add-label", *args), out=out)
                self.assertEqual(self.sent(), [self.listed(), self.put(11, body)])
        # A key without labels gets exactly the new ones.
        self.assertRun(self.vyr("ssh-key", "add-label", "bare", "k=v"),
                       out="Label(s) k added to SSH key 12\n")
        self.assertEqual(self.labels_of(12), {"k": "v"})

    def test_add_label_refused(self):
        cases = [
            # (arguments, error, exit code, whether the key was read)
            (["laptop", "env=prod"],
             "label env on SSH key 11 already exists (use --overwrite)", 2, True),
            (["laptop", "tier=web", "team=x"],
             "label team on SSH key 11 already exists (use --overwrite)", 2, True),
            (["laptop"], "vyr ssh-key add-label expects at least 2 argument(s), got 1\n"
                         "Usage: vyr ssh-key add-label [--overwrite] <ssh-key> <key=value>... "
                         "[flags]", 2, False),
            (["nope", "novalue"], 'invalid label "novalue": expected key=value', 2, False),
            (["--", "nope", "-bad=x"], 'invalid label key "-bad"', 2, False),
            (["nope", "k=bad value"], 'invalid label value "bad value" for key "k"', 2, False),
            (["nope", "k=v"], "SSH key not found: nope", 1, True),
        ]
        for args, err, code, read in cases:
            with self.subTest(args=args):
                self.fake.clear_log()
                self.assertRun(self.vyr("ssh-key", "add-label", *args), err="error: " + err + "\n",
                               code=code)
                self.assertEqual(self.sent(), [self.listed()] if read else [])
        self.assertEqual(self.labels_of(11), {"env": "prod", "team": "core"})
        # A bad label needs no token.
        r = self.vyr("ssh-key", "add-label", "laptop", "novalue", env={"VYR_TOKEN": None})
        self.assertRun(r, err='error: invalid label "novalue": expected key=value\n', code=2)

    def test_remove_label(self):
        cases = [
            (["laptop", "team"], "Label(s) team removed from SSH key 11\n",
             '{"labels":{"env":"prod"}}'),
            (["laptop", "team", "env"], "Label(s) team, env removed from SSH key 11\n",
             '{"labels":{}}'),
            (["--all", "laptop"], "All labels removed from SSH key 11\n", '{"labels":{}}'),
            (["laptop", "-a"], "All labels removed from SSH key 11\n", '{"labels":{}}'),
        ]
        for args, out, body in cases:
            with self.subTest(args=args):
                self.setUp()
                self.assertRun(self.vyr("ssh-key", "remove-label", *args), out=out)
                self.assertEqual(self.sent(), [self.listed(), self.put(11, body)])
        # --all on a key without labels still sends the empty map.
        self.assertRun(self.vyr("ssh-key", "remove-label", "--all", "bare"),
                       out="All labels removed from SSH key 12\n")
        self.assertEqual(self.sent()[-1], self.put(12, '{"labels":{}}'))

    def test_remove_label_refused(self):
        cases = [
            (["laptop", "Team"], "label Team does not exist on SSH key 11", 2, True),
            (["laptop", "team", "nope"], "label nope does not exist on SSH key 11", 2, True),
            (["laptop", "nope", "team"], "label nope does not exist on SSH key 11", 2, True),
            (["laptop", "team", "team"], "label team does not exist on SSH key 11", 2, True),
            (["laptop", "team,env"], "label team,env does not exist on SSH key 11", 2, True),
            (["laptop"], "specify either --all or at least one label key", 2, False),
            (["--all", "laptop", "team"], "specify either --all or at least one label key", 2,
             False),
            ([], "vyr ssh-key remove-label expects at least 1 argument(s), got 0\n"
                 "Usage: vyr ssh-key remove-label <ssh-key> (--all | <key>...) [flags]", 2, False),
            (["nope", "team"], "SSH key not found: nope", 1, True),
        ]
        for args, err, code, read in cases:
            with self.subTest(args=args):
                self.fake.clear_log()
                self.assertRun(self.vyr("ssh-key", "remove-label", *args),
                               err="error: " + err + "\n", code=code)
                self.assertEqual(self.sent(), [self.listed()] if read else [])
        self.assertEqual(self.labels_of(11), {"env": "prod", "team": "core"})

    def test_quiet(self):
        self.assertRun(self.vyr("-q", "ssh-key", "add-label", "laptop", "a=b"))
        self.assertRun(self.vyr("ssh-key", "remove-label", "--quiet", "laptop", "a"))
        self.assertRun(self.vyr("ssh-key", "remove-label", "-q", "laptop", "a"),
                       err="error: label a does not exist on SSH key 11\n", code=2)
        self.assertEqual(self.labels_of(11), {"env": "prod", "team": "core"})


class CompletionTest(SSHKeyTestCase):
    def test_names_offered_as_text(self):
        self.seed(key(11, "laptop"), key(12, "$(touch x)"), key(13, ""), key(14, "laptop"),
                  key(15, "a;b `c` 'd'"))
        names = "laptop\n$(touch x)\n13\nlaptop\na;b `c` 'd'\n:4\n"
        with tempfile.TemporaryDirectory() as cwd:
            here = os.getcwd()
            os.chdir(cwd)
            try:
                for cmd in ("describe", "delete", "add-label", "remove-label", "update"):
                    with self.subTest(cmd=cmd):
                        self.fake.clear_log()
                        self.assertRun(self.vyr("__complete", "ssh-key", cmd, ""), out=names,
                                       err=NOTE)
                        self.assertEqual(self.sent(), [self.listed()])
                # The typed text does not filter; the second argument offers nothing.
                self.assertRun(self.vyr("__complete", "ssh-key", "describe", "zz"), out=names,
                               err=NOTE)
                self.fake.clear_log()
                self.assertRun(self.vyr("__complete", "ssh-key", "delete", "laptop", ""),
                               out=":4\n", err=NOTE)
                self.assertEqual(self.sent(), [])
                self.assertEqual(os.listdir(cwd), [])
            finally:
                os.chdir(here)

    def test_failures_offer_nothing_silently(self):
        self.seed(key(11, "laptop"))
        self.assertRun(self.vyr("__complete", "ssh-key", "describe", "", env={"VYR_TOKEN": None}),
                       out=":4\n", err=NOTE)
        self.fake.script({"method": "GET", "path": "/v1/ssh_keys", "status": 500})
        self.assertRun(self.vyr("__complete", "ssh-key", "describe", ""), out=":4\n", err=NOTE)
        # An API that does not answer: tests/unit/cli/sshkey_commands_test.cc, under a short
        # deadline of the test's own.


class CreateTest(SSHKeyTestCase):
    PUB = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGk5 me@laptop"

    def setUp(self):
        super().setUp()
        self.fake.clear_log()
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def file(self, name, text):
        path = os.path.join(self.dir.name, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def created(self, body):
        return [("POST", "/v1/ssh_keys", "", body)]

    def test_creates_from_flag_file_and_stdin(self):
        cases = [
            (["--public-key", "  %s\t\n" % self.PUB], None,
             '{"name":"laptop","public_key":"%s"}' % self.PUB),
            (["--public-key-from-file", self.file("id.pub", self.PUB + "\n")], None,
             '{"name":"laptop","public_key":"%s"}' % self.PUB),
            (["--public-key-from-file", "-"], "\u00a0" + self.PUB + "\r\n\u2028",
             '{"name":"laptop","public_key":"%s"}' % self.PUB),
            (["--public-key", self.PUB, "--label", "env=prod,team=core", "--label", "env=dev"],
             None,
             '{"labels":{"env":"dev","team":"core"},"name":"laptop","public_key":"%s"}' % self.PUB),
        ]
        for flags, stdin, body in cases:
            with self.subTest(flags=flags):
                self.fake.clear_log()
                r = self.vyr("ssh-key", "create", "--name", "laptop", *flags, stdin=stdin)
                ident = self.fake.state()["ssh_keys"][-1]["id"]
                self.assertRun(r, out="SSH key %d created\n" % ident)
                self.assertEqual(self.sent(), self.created(body))
        self.assertRun(self.vyr("-q", "ssh-key", "create", "--name", "q", "--public-key", self.PUB))
        self.assertEqual(len(self.fake.state()["ssh_keys"]), len(cases) + 1)

    def test_refused(self):
        blank = self.file("blank.pub", " \n\t\n")
        missing = os.path.join(self.dir.name, "missing.pub")
        hint = "\nRun 'vyr ssh-key create --help' for usage.\n"
        cases = [
            (["--name", "x"], "error: pass --public-key or --public-key-from-file\n"),
            (["--name", "x", "--public-key", " \n "],
             "error: pass --public-key or --public-key-from-file\n"),
            (["--name", "x", "--public-key-from-file", blank],
             "error: pass --public-key or --public-key-from-file\n"),
            (["--name", "x", "--public-key-from-file", missing],
             "error: open %s: no such file or directory\n" % missing),
            # The labels are read before the key file.
            (["--name", "x", "--label", "bad", "--public-key-from-file", missing],
             'error: invalid label "bad": expected key=value\n'),
            (["--name", "x", "--label", "bad"], 'error: invalid label "bad": expected key=value\n'),
            (["--public-key", self.PUB], 'error: required flag(s) "name" not set' + hint),
            (["--name", "x", "--public-key", "a", "--public-key-from-file", blank],
             "error: if any flags in the group [public-key public-key-from-file] are set none of "
             "the others can be; [public-key public-key-from-file] were all set" + hint),
            (["--name", "x", "extra"], "error: vyr ssh-key create expects 0 argument(s), got 1\n"
                                       "Usage: vyr ssh-key create --name <name> (--public-key "
                                       "<key> | --public-key-from-file <file>) [flags]\n"),
        ]
        for flags, err in cases:
            with self.subTest(flags=flags):
                self.assertRun(self.vyr("ssh-key", "create", *flags), err=err, code=2)
        self.assertEqual(self.sent(), [])
        # The API judges the key.
        self.assertRun(self.vyr("ssh-key", "create", "--name", "x", "--public-key", "junk"),
                       err="error: invalid public key (invalid_input)\n", code=1)

    def test_help(self):
        r = self.vyr("ssh-key", "create", "--help")
        self.assertEqual(r.code, 0)
        self.assertIn("Examples:\n  vyr ssh-key create --name laptop --public-key-from-file "
                      "~/.ssh/id_ed25519.pub\n", r.stdout)
        for line in ("      --label stringArray             label key=value (repeatable)\n",
                     "      --name string                   key name (required)\n",
                     "      --public-key string             public key\n",
                     "      --public-key-from-file string   read the public key from a file "
                     "(use - for stdin)\n"):
            self.assertIn(line, r.stdout)


class UpdateTest(SSHKeyTestCase):
    def test_rename(self):
        self.seed(key(11, "laptop", labels={"env": "prod"}), key(12, "old"))
        self.assertRun(self.vyr("ssh-key", "update", "--name", "new", "old"),
                       out="SSH key 12 updated\n")
        self.assertEqual(self.sent(), [self.listed(), ("PUT", "/v1/ssh_keys/12", "",
                                                       '{"name":"new"}')])
        self.assertRun(self.vyr("-q", "ssh-key", "update", "11", "--name", "main"))
        state = {k["id"]: (k["name"], k["labels"]) for k in self.fake.state()["ssh_keys"]}
        self.assertEqual(state, {11: ("main", {"env": "prod"}), 12: ("new", {})})

    def test_refused(self):
        self.seed(key(11, "laptop"))
        self.assertRun(self.vyr("ssh-key", "update", "laptop"),
                       err="error: nothing to update: pass --name\n", code=2)
        self.assertRun(self.vyr("ssh-key", "update", "--name", "", "laptop"),
                       err="error: nothing to update: pass --name\n", code=2)
        self.assertRun(self.vyr("ssh-key", "update", "--name", "x"),
                       err="error: vyr ssh-key update expects 1 argument(s), got 0\n"
                           "Usage: vyr ssh-key update --name <name> <ssh-key> [flags]\n", code=2)
        self.assertEqual(self.sent(), [])
        self.assertRun(self.vyr("ssh-key", "update", "--name", "x", "nope"),
                       err="error: SSH key not found: nope\n", code=1)
        self.fake.script({"method": "PUT", "path": "/v1/ssh_keys/11", "status": 200,
                          "raw": "ok", "content_type": "text/plain"})
        self.assertRun(self.vyr("ssh-key", "update", "--name", "x", "laptop"),
                       err="error: unexpected API response for PUT /ssh_keys/{id} (HTTP 200)\n",
                       code=1)


if __name__ == "__main__":
    unittest.main()
