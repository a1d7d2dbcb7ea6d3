"""The generic commands of every resource kind (list, describe, delete, add-label, remove-label,
enable-protection, disable-protection) run as the built binary against the fake API: one table
over the kinds, a run or two per kind and command. The groups' own tables (tests/unit/cli, in
process) pin each command's cases; this file shows that every kind has the commands it should,
and only those, and that each reaches the API."""

import json
import unittest

import vyrtest
from vyrtest import FakeAPITestCase, rfc3339

ALL_SEVEN = ("list", "describe", "delete", "add-label", "remove-label", "enable-protection",
             "disable-protection")


class Kind:
    def __init__(self, word, collection, noun, commands, delete_action=None, selector=True,
                 paged=False, own=(), local_selector=False):
        self.word = word
        self.collection = collection
        self.noun = noun
        self.commands = commands
        # The action a deletion starts, which delete waits for; None when it starts none.
        self.delete_action = delete_action
        self.selector = selector  # whether list takes -l/--selector
        self.paged = paged        # whether the list is fetched page by page
        self.own = own            # generic command words that the group gives a command of its own
        self.local_selector = local_selector  # whether the selector is applied to the fetched list

    def __repr__(self):
        return self.word

    @property
    def title(self):
        return self.noun[0].upper() + self.noun[1:]

    def path(self, ident=None):
        return "/v1/%s" % self.collection + ("" if ident is None else "/%d" % ident)


def kind_of(row):
    g = row["generic"]
    return Kind(row["word"], row["collection"], row["noun"], tuple(g["commands"]),
                g.get("delete_action"), g.get("selector", True), g.get("paged", False),
                tuple(g.get("own", ())), g.get("local_selector", False))


# The kinds of tests/kinds.json that have the generic commands. Those whose items a test seeds:
# each gets one item, 7 "alpha", labelled env=prod.
SEEDED = [kind_of(r) for r in vyrtest.kinds() if "generic" in r and "catalog" not in r["generic"]]

# The catalogs: read only, from the fake's default catalog; and the action log, from its actions.
CATALOGS = [
    # (kind, a reference, the ID it names, its name)
    (kind_of(r), r["generic"]["catalog"]["ref"], r["generic"]["catalog"]["id"],
     r["generic"]["catalog"]["name"])
    for r in vyrtest.kinds() if "catalog" in r.get("generic", {})
]


def finished_action(ident, command, resource, t):
    """The record of an action that has succeeded on item 7 of a kind."""
    return {"id": ident, "command": command, "status": "success", "progress": 100,
            "started": rfc3339(t.now), "finished": rfc3339(t.now),
            "resources": [{"id": 7, "type": resource}]}


def usage_error(word, command):
    return ('error: unknown command "%s" for "vyr %s"\nRun \'vyr %s --help\' for usage.\n'
            % (command, word, word))


class KindsTestCase(FakeAPITestCase):
    poll_interval = "1ms"

    def setUp(self):
        super().setUp()
        self.seed(**{k.collection: [{"id": 7, "name": "alpha", "labels": {"env": "prod"}}]
                     for k in SEEDED})

    def writes(self):
        """The requests that changed something; every other request must be a read."""
        sent = self.sent()
        for method, path, _, _ in sent:
            self.assertIn(method, ("GET", "POST", "PUT", "DELETE"), sent)
        return [(m, p, b) for m, p, _, b in sent if m != "GET"]

    def kinds_with(self, command):
        return [k for k in SEEDED if command in k.commands]


class ListTest(KindsTestCase):
    def test_list(self):
        for kind in SEEDED:
            with self.subTest(kind=kind):
                self.fake.clear_log()
                flags = ["-l", "env=prod"] if kind.selector else []
                self.assertRun(self.vyr(kind.word, "list", "-o", "columns=id,name", *flags),
                               out="ID   NAME\n7    alpha\n")
                query = ("label_selector=env%3Dprod"
                         if kind.selector and not kind.local_selector else "")
                if kind.paged:
                    query = "page=1&per_page=50" + ("&" + query if query else "")
                self.assertEqual(self.sent(), [("GET", kind.path(), query, "")])
        for kind, _, ident, name in CATALOGS:
            with self.subTest(kind=kind):
                r = self.vyr(kind.word, "list", "-o", "columns=id,name", "-o", "noheader")
                self.assertEqual((r.stderr, r.code), ("", 0), r)
                self.assertIn("%d   %s\n" % (ident, name), r.stdout)
        # The action log, with its actions (a deletion's, as DeleteTest's runs leave it).
        self.seed(actions=[finished_action(101, "delete_server", "server", self.t)])
        self.assertRun(self.vyr("action", "list", "-o", "columns=id,command,status"),
                       out="ID    COMMAND         STATUS\n"
                           "101   delete_server   success\n")


class DescribeTest(KindsTestCase):
    def test_describe_by_name_and_by_id(self):
        for kind in SEEDED:
            for ref in ("alpha", "7"):
                with self.subTest(kind=kind, ref=ref):
                    self.fake.clear_log()
                    r = self.vyr(kind.word, "describe", ref, "-o", "json")
                    self.assertEqual((r.stderr, r.code), ("", 0), r)
                    item = json.loads(r.stdout)
                    self.assertEqual((item["id"], item["name"], item["labels"]),
                                     (7, "alpha", {"env": "prod"}))
                    self.assertEqual(self.writes(), [])
            with self.subTest(kind=kind):
                self.assertRun(self.vyr(kind.word, "describe", "nope"),
                               err="error: %s not found: nope\n" % kind.noun, code=1)
                r = self.vyr(kind.word, "describe", "alpha")
                self.assertEqual((r.stderr, r.code), ("", 0), r)
                self.assertTrue(r.stdout.startswith("ID:"), r.stdout)
                self.assertIn("alpha\n", r.stdout)
        for kind, ref, ident, name in CATALOGS:
            with self.subTest(kind=kind):
                r = self.vyr(kind.word, "describe", ref, "-o", "json")
                self.assertEqual((r.stderr, r.code), ("", 0), r)
                self.assertEqual((json.loads(r.stdout)["id"], json.loads(r.stdout)["name"]),
                                 (ident, name))
                self.assertRun(self.vyr(kind.word, "describe", "nope"),
                               err="error: %s not found: nope\n" % kind.noun, code=1)
        self.seed(actions=[finished_action(101, "delete_network", "network", self.t)])
        r = self.vyr("action", "describe", "101", "-o", "json")
        self.assertEqual((r.stderr, r.code), ("", 0), r)
        self.assertEqual(json.loads(r.stdout)["command"], "delete_network")
        self.assertRun(self.vyr("action", "describe", "999"),
                       err="error: action not found (not_found)\n", code=1)


class DeleteTest(KindsTestCase):
    def test_delete_waits_for_the_action_it_starts(self):
        for kind in self.kinds_with("delete"):
            with self.subTest(kind=kind):
                self.fake.clear_log()
                r = self.vyr(kind.word, "delete", "alpha")
                err = ""
                if kind.delete_action:
                    text = "Waiting for %s (%s: 7)" % (kind.delete_action, kind.collection[:-1])
                    err = "%s ... 0%%\n%s ... done\n" % (text, text)
                self.assertRun(r, out="%s 7 deleted\n" % kind.title, err=err)
                self.assertEqual(self.writes(), [("DELETE", kind.path(7), "")])
                self.assertNotIn(7, [x["id"] for x in self.fake.state()[kind.collection]])
                self.assertRun(self.vyr(kind.word, "delete", "alpha"),
                               err="error: %s not found: alpha\n" % kind.noun, code=1)

    def test_no_wait_announces_the_deletion(self):
        for kind in self.kinds_with("delete"):
            with self.subTest(kind=kind):
                r = self.vyr(kind.word, "delete", "--no-wait", "7")
                if kind.delete_action:
                    action = self.fake.state()["actions"][-1]["id"]
                    self.assertRun(r, out="Deletion of %s 7 started\n" % kind.noun,
                                   err="Action %d (%s) started (%s: 7)\n"
                                       % (action, kind.delete_action, kind.collection[:-1]))
                else:
                    self.assertRun(r, out="%s 7 deleted\n" % kind.title)

    def test_api_refusal(self):
        for kind in self.kinds_with("delete"):
            with self.subTest(kind=kind):
                self.fake.script({"method": "DELETE", "path": kind.path(7), "status": 409,
                                  "code": "conflict", "message": "still in use"})
                self.assertRun(self.vyr(kind.word, "delete", "alpha"),
                               err="error: still in use (conflict)\n", code=1)
                self.assertIn(7, [x["id"] for x in self.fake.state()[kind.collection]])


class LabelTest(KindsTestCase):
    def test_add_and_remove(self):
        for kind in self.kinds_with("add-label"):
            with self.subTest(kind=kind):
                self.fake.clear_log()
                self.assertRun(self.vyr(kind.word, "add-label", "alpha", "tier=web"),
                               out="Label(s) tier added to %s 7\n" % kind.noun)
                self.assertRun(self.vyr(kind.word, "remove-label", "7", "env"),
                               out="Label(s) env removed from %s 7\n" % kind.noun)
                self.assertRun(self.vyr(kind.word, "remove-label", "--all", "alpha"),
                               out="All labels removed from %s 7\n" % kind.noun)
                self.assertEqual(self.writes(), [
                    ("PUT", kind.path(7), '{"labels":{"env":"prod","tier":"web"}}'),
                    ("PUT", kind.path(7), '{"labels":{"tier":"web"}}'),
                    ("PUT", kind.path(7), '{"labels":{}}')])


class LabelRefusalTest(KindsTestCase):
    def test_refused(self):
        for kind in self.kinds_with("add-label"):
            with self.subTest(kind=kind):
                self.fake.clear_log()
                self.assertRun(self.vyr(kind.word, "add-label", "alpha", "env=dev"),
                               err="error: label env on %s 7 already exists (use --overwrite)\n"
                                   % kind.noun, code=2)
                self.assertRun(self.vyr(kind.word, "remove-label", "alpha", "nope"),
                               err="error: label nope does not exist on %s 7\n" % kind.noun,
                               code=2)
                self.assertRun(self.vyr(kind.word, "add-label", "nope", "a=b"),
                               err="error: %s not found: nope\n" % kind.noun, code=1)
                self.assertEqual(self.writes(), [])


class ProtectionTest(KindsTestCase):
    def test_enable_and_disable(self):
        for kind in self.kinds_with("enable-protection"):
            with self.subTest(kind=kind):
                self.fake.clear_log()
                self.assertRun(self.vyr(kind.word, "enable-protection", "alpha", "delete"),
                               out="Resource protection enabled for %s 7\n" % kind.noun)
                self.assertRun(self.vyr(kind.word, "disable-protection", "7"),
                               out="Resource protection disabled for %s 7\n" % kind.noun)
                self.assertEqual(self.writes(), [
                    ("PUT", kind.path(7), '{"protection":{"delete":true}}'),
                    ("PUT", kind.path(7), '{"protection":{"delete":false}}')])

    def test_commands_a_kind_lacks(self):
        kinds = SEEDED + [k for k, _, _, _ in CATALOGS]
        for kind in kinds:
            for command in ALL_SEVEN:
                if command in kind.commands or command in kind.own:
                    continue
                with self.subTest(kind=kind, command=command):
                    self.assertRun(self.vyr(kind.word, command, "alpha"),
                                   err=usage_error(kind.word, command), code=2)
        self.assertEqual(self.sent(), [])


if __name__ == "__main__":
    unittest.main()
