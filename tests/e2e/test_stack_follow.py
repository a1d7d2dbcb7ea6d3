"""The stack group's changes against the fake API: apply and delete with and without following,
the interrupt while following, and the assistant's drafts."""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from vyrtest import FakeAPITestCase, rfc3339
from fakeapi.harness import interrupt, vyr_env  # noqa: E402  (vyrtest puts tests/ on the path)

FAST = ["--poll-interval", "1ms"]


def res(ident, key, type_, status):
    return {"id": ident, "key": key, "name": key, "status": status, "type": type_}


def stack(status, resources=(), errors=()):
    return {"id": 7, "name": "web", "status": status, "location": "lok3", "description": "",
            "labels": {}, "spec": {"resources": [{"key": "web-1", "type": "server"}]},
            "resources": list(resources), "errors": list(errors)}


def plan(*actions):
    items = [{"action": a, "base_key": "k%d" % i, "changes": [], "key": "k%d" % i, "name": "n",
              "price_monthly": {"currency": "EUR", "gross": "1.00", "net": "1.00"},
              "resource_id": None, "type": "server"} for i, a in enumerate(actions)]
    zero = {"currency": "EUR", "gross": "0.00", "net": "0.00"}
    return {"items": items, "monthly_before": zero, "monthly_after": zero, "warnings": [],
            "errors": []}


class StackChangeTestCase(FakeAPITestCase):
    def setUp(self):
        super().setUp()
        rec = stack("applied", [res(101, "web-1", "server", "running")])
        rec["created"] = rec["updated"] = rfc3339(self.t.now)
        self.seed(stacks=[rec])

    def apply_reply(self, reply_stack, reply_plan=None, status=202):
        self.fake.script({"method": "POST", "path": "/v1/stacks/7/apply", "status": status,
                          "body": {"plan": reply_plan or plan("create"), "stack": reply_stack}})


class ApplyTest(StackChangeTestCase):
    def test_without_wait(self):
        self.apply_reply(stack("applying"), plan("create", "create", "update", "delete", "keep"))
        self.assertRun(self.vyr("stack", "apply", "web"), out=(
            "Applying stack 7: 2 to create, 1 to update, 1 to delete\n"
            "Follow it with 'vyr stack describe 7'\n"))
        self.assertEqual(self.sent(), [("GET", "/v1/stacks", "", ""),
                                       ("POST", "/v1/stacks/7/apply", "", "")])
        self.apply_reply(stack("applying"))
        self.assertRun(self.vyr("stack", "apply", "-q", "web"))

    def test_wait_prints_each_change_once(self):
        self.apply_reply(stack("applying", [res(11, "a", "server", "creating"),
                                            res(12, "b", "volume", "")]))
        self.fake.steps("stacks", 7, [
            {"status": "applying", "resources": [res(11, "a", "server", "creating"),
                                                 res(12, "b", "volume", "creating")]},
            {"status": "applying", "resources": [res(11, "a", "server", "creating"),
                                                 res(12, "b", "volume", "creating")]},
            {"status": "applied", "resources": [res(11, "a", "server", "running"),
                                                res(12, "b", "volume", "running")]},
        ])
        self.assertRun(self.vyr("stack", "apply", "--wait", "web", *FAST),
                       out="Applying stack 7: 1 to create, 0 to update, 0 to delete\n"
                           "Stack 7 applied\n",
                       err="  a (server 11): creating\n"
                           "  b (volume 12): creating\n"
                           "  a (server 11): running\n"
                           "  b (volume 12): running\n")
        self.assertEqual(self.sent()[2:], [("GET", "/v1/stacks/7", "", "")] * 3)

    def test_wait_against_the_real_course(self):
        self.fake.reset()
        self.seed(stacks=[stack("new")])
        r = self.vyr("stack", "apply", "-w", "7", *FAST)
        ident = json.loads(self.fake.requests()[1]["reply"])["stack"]["resources"][0]["id"]
        self.assertRun(r, out="Applying stack 7: 1 to create, 0 to update, 0 to delete\n"
                              "Stack 7 applied\n",
                       err="  web-1 (server %d): creating\n  web-1 (server %d): running\n"
                           % (ident, ident))

    def test_failure_prints_the_stack_errors(self):
        self.apply_reply(stack("applying", [res(11, "a", "server", "creating")]))
        self.fake.steps("stacks", 7, [{"status": "failed", "errors": [
            {"code": "limit", "key": "", "message": "quota exceeded"},
            {"code": "invalid", "key": "a", "message": "bad type"}],
            "resources": [res(11, "a", "server", "error")]}])
        for quiet in ([], ["-q"]):
            with self.subTest(quiet=quiet):
                r = self.vyr("stack", "apply", "--wait", "web", *FAST, *quiet)
                lines = "" if quiet else "  a (server 11): creating\n  a (server 11): error\n"
                self.assertRun(r, out="" if quiet else
                               "Applying stack 7: 1 to create, 0 to update, 0 to delete\n",
                               err=lines + "  stack: quota exceeded (limit)\n"
                                           "  a: bad type (invalid)\n"
                                           "error: apply of stack 7 failed\n", code=1)
                self.apply_reply(stack("applying", [res(11, "a", "server", "creating")]))
                self.fake.steps("stacks", 7, [{"status": "failed", "errors": [
                    {"code": "limit", "key": "", "message": "quota exceeded"},
                    {"code": "invalid", "key": "a", "message": "bad type"}],
                    "resources": [res(11, "a", "server", "error")]}])

    def test_gone_while_applying_is_an_error(self):
        self.apply_reply(stack("applying"))
        self.fake.steps("stacks", 7, [{"__delete__": True}])
        self.assertRun(self.vyr("stack", "apply", "--wait", "web", *FAST),
                       out="Applying stack 7: 1 to create, 0 to update, 0 to delete\n",
                       err="error: stack not found (not_found)\n", code=1)

    def test_api_error_details(self):
        cases = [
            (["one"], ""),
            (["network missing", {"key": "web", "code": 7}, 3],
             '  network missing\n  {"code":7,"key":"web"}\n  3\n'),
        ]
        for details, lines in cases:
            with self.subTest(details=details):
                self.fake.script({"method": "POST", "path": "/v1/stacks/7/apply", "status": 422,
                                  "body": {"error": {"code": "invalid_input",
                                                     "message": "plan has errors",
                                                     "details": {"errors": details}}}})
                self.assertRun(self.vyr("stack", "apply", "web"),
                               err=lines + "error: plan has errors (invalid_input)\n", code=1)

    def test_zero_poll_interval(self):
        self.apply_reply(stack("applying"))
        self.assertRun(self.vyr("stack", "apply", "--wait", "web", "--poll-interval", "0s"),
                       out="Applying stack 7: 1 to create, 0 to update, 0 to delete\n",
                       err="error: --poll-interval must be positive, got 0s\n", code=2)

    def test_usage(self):
        self.assertRun(self.vyr("stack", "apply"),
                       err="error: vyr stack apply expects 1 argument(s), got 0\n"
                           "Usage: vyr stack apply [--wait] <stack> [flags]\n", code=2)
        self.assertEqual(self.sent(), [])


class DeleteTest(StackChangeTestCase):
    def test_without_wait(self):
        self.assertRun(self.vyr("stack", "delete", "web"), out=(
            "Deleting stack 7: 0 to create, 0 to update, 1 to delete\n"
            "Follow it with 'vyr stack describe 7'\n"))
        self.assertEqual(self.sent()[1], ("DELETE", "/v1/stacks/7", "", ""))

    def test_wait_ends_when_gone(self):
        self.assertRun(self.vyr("stack", "delete", "--wait", "web", *FAST),
                       out="Deleting stack 7: 0 to create, 0 to update, 1 to delete\n"
                           "Stack 7 deleted\n",
                       err="  web-1 (server 101): running\n")
        self.assertEqual(self.sent()[1:], [("DELETE", "/v1/stacks/7", "", ""),
                                           ("GET", "/v1/stacks/7", "", ""),
                                           ("GET", "/v1/stacks/7", "", "")])

    def test_applied_does_not_end_a_deletion_and_failure(self):
        self.fake.script({"method": "DELETE", "path": "/v1/stacks/7",
                          "body": {"stack": stack("applied")}})
        self.fake.steps("stacks", 7, [{"status": "applied"},
                                      {"status": "failed", "errors": [
                                          {"code": "busy", "key": "web-1", "message": "in use"}]}])
        self.assertRun(self.vyr("stack", "delete", "-w", "web", *FAST, "-q"),
                       err="  web-1: in use (busy)\nerror: deletion of stack 7 failed\n", code=1)

    def test_keep_resources(self):
        self.assertRun(self.vyr("stack", "delete", "--keep-resources", "--wait", "web", *FAST),
                       out="Stack 7 deleted, its resources were kept\n")
        self.assertEqual(self.sent()[1:], [("DELETE", "/v1/stacks/7", "keep_resources=true", "")])

    def test_reply_without_plan(self):
        self.fake.script({"method": "DELETE", "path": "/v1/stacks/7",
                          "body": {"stack": stack("deleting")}})
        self.assertRun(self.vyr("stack", "delete", "web"),
                       out="Follow it with 'vyr stack describe 7'\n")



class FollowTickerTest(StackChangeTestCase):
    """Following on a 200 ms ticker past fetches that the fake delays: a tick that falls during
    a fetch is kept for one fetch at once after it, the others are dropped, and the fetches
    after that are back on the grid of the start (200, 400, 600, ... ms)."""

    def test_fetch_times(self):
        def get(reply_stack=None, delay=0, status=200):
            rule = {"method": "GET", "path": "/v1/stacks/7", "status": status, "delay": delay}
            if reply_stack is not None:
                rule["body"] = {"stack": reply_stack}
            return rule

        changes = {
            "apply": {"method": "POST", "path": "/v1/stacks/7/apply", "status": 202,
                      "body": {"plan": plan("create"), "stack": stack("applying")}},
            "delete": {"method": "DELETE", "path": "/v1/stacks/7",
                       "body": {"plan": plan("delete"), "stack": stack("deleting")}},
        }
        cases = [
            ("apply, several periods missed in the first fetch", "apply",
             [get(stack("applying"), 0.9), get(stack("applying")), get(stack("applied"))],
             [200, 1100, 1200],
             "Applying stack 7: 1 to create, 0 to update, 0 to delete\nStack 7 applied\n"),
            ("delete, a slow fetch after a quick one", "delete",
             [get(stack("deleting")), get(stack("deleting"), 0.5), get(stack("deleting")),
              get(status=404)],
             [200, 400, 900, 1000],
             "Deleting stack 7: 0 to create, 0 to update, 1 to delete\nStack 7 deleted\n"),
        ]

        def run(verb, rules, want, out):
            """One follow; the fetches that came before their tick or well after it."""
            self.fake.clear_log()
            self.fake.script(changes[verb], *rules)
            self.assertRun(self.vyr("stack", verb, "--wait", "web", "--poll-interval", "200ms"),
                           out=out)
            log = self.fake.requests()
            # The number of fetches does not depend on the host's speed.
            self.assertEqual([q["path"] for q in log[2:]], ["/v1/stacks/7"] * len(want))
            # The ticker starts once the change was accepted.
            begun = log[1]["at"]
            late = []
            for i, (q, at) in enumerate(zip(log[2:], want)):
                ms = (q["at"] - begun) * 1000
                if not at - 15 <= ms <= at + 80:
                    late.append("fetch %d at %.0f ms, due at %d ms" % (i + 1, ms, at))
            return late

        for name, verb, rules, want, out in cases:
            with self.subTest(name):
                # A busy host can hold one run back past its tolerance; a fault shows in
                # every run.
                late = run(verb, rules, want, out) or run(verb, rules, want, out)
                self.assertEqual(late, [])

class InterruptTest(StackChangeTestCase):
    def test_interrupt_while_following(self):
        home = tempfile.mkdtemp(prefix="vyr-home-")
        self.addCleanup(shutil.rmtree, home, True)
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig):
                self.apply_reply(stack("applying"))
                self.fake.script({"method": "GET", "path": "/v1/stacks/7", "times": -1,
                                  "body": {"stack": stack("applying")}})
                self.fake.clear_log()
                proc = subprocess.Popen(
                    [os.environ["VYR_BIN"], "stack", "apply", "--wait", "web",
                     "--poll-interval", "50ms"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                    stdin=subprocess.DEVNULL, env=vyr_env(self.fake, home, None))
                deadline = time.monotonic() + 10
                while time.monotonic() < deadline:
                    if [q for q in self.sent() if q[0] == "GET" and q[1] == "/v1/stacks/7"]:
                        break
                    time.sleep(0.02)
                time.sleep(0.2)
                out, err, code, took = interrupt(proc, sig)
                self.assertLess(took, 2.0)
                self.assertEqual((out, err, code),
                                 (b"Applying stack 7: 1 to create, 0 to update, 0 to delete\n",
                                  b"error: interrupted\n", 1))
                polls = [q for q in self.sent() if q[1] == "/v1/stacks/7"]
                self.assertGreaterEqual(len(polls), 2)
                self.assertEqual(set(polls), {("GET", "/v1/stacks/7", "", "")})


def draft_reply(status, spec=None, message=None, problems=(), error=None, ident=55):
    return {"draft": {"created": "2024-01-01T00:00:00Z", "error": error, "id": ident,
                      "message": message, "problems": list(problems), "spec": spec,
                      "status": status}}


class DraftTest(FakeAPITestCase):
    def setUp(self):
        super().setUp()
        self.dir = tempfile.mkdtemp(prefix="vyr-draft-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def script_draft(self, reply):
        self.fake.script({"method": "POST", "path": "/v1/stacks/assistant", "status": 202,
                          "body": reply})

    def test_polls_every_two_seconds_and_writes_yaml(self):
        out = self.path("web.yaml")
        start = time.monotonic()
        r = self.vyr("stack", "draft", "--location", "lok3", "-p", "  two servers", "--out", out,
                     "--poll-interval", "1ms")
        took = time.monotonic() - start
        self.assertRun(r, out="Document with 1 resource written to %s\n" % out,
                       err="drafted from:   two servers\n")
        self.assertGreaterEqual(took, 1.9)
        with open(out) as f:
            self.assertEqual(f.read(), "resources:\n  - key: web\n    name: web\n    type: server\n")
        sent = self.sent()
        self.assertEqual(sent[:2], [
            ("GET", "/v1/stacks/assistant", "", ""),
            ("POST", "/v1/stacks/assistant", "", '{"location":"lok3","prompt":"  two servers"}')])
        self.assertEqual([q[:2] for q in sent[2:]], [("GET", "/v1/stacks/assistant/drafts/%d"
                                                      % json.loads(self.fake.requests()[1]
                                                                   ["reply"])["draft"]["id"])])

    def test_refine_a_file_in_place(self):
        doc = self.path("web.yaml")
        with open(doc, "w") as f:
            f.write("resources:\n  - key: db\n    port: 5432\n  - key: app\n")
        self.assertRun(self.vyr("stack", "draft", "--location", "lok3", "--file", doc,
                                "--prompt", "add a volume", "--out", doc, "-q"))
        with open(doc) as f:
            self.assertEqual(f.read(), "resources:\n  - key: db\n    port: 5432\n  - key: app\n")
        self.assertEqual(self.sent()[1][3], '{"location":"lok3","prompt":"add a volume","spec":'
                                            '{"resources":[{"key":"db","port":5432},{"key":"app"}]}}')
        self.assertEqual(os.listdir(self.dir), ["web.yaml"])

    def test_finished_draft_notes_and_problems(self):
        spec = {"resources": [{"key": "a"}, {"key": "b"}]}
        cases = [
            ([], "\n  notes here \n", "notes here\nProblem: no backups\nProblem: big\n"),
            (["-q"], "notes", "Problem: no backups\nProblem: big\n"),
            ([], "   ", "\nProblem: no backups\nProblem: big\n"),
        ]
        for flags, message, err in cases:
            with self.subTest(flags=flags, message=message):
                self.script_draft(draft_reply("done", spec, message, ["no backups", "big"]))
                self.fake.clear_log()
                r = self.vyr("stack", "draft", "--location", "lok3", "-p", "x", "--out", "-",
                             "-o", "yaml", *flags)
                self.assertRun(r, out="resources:\n  - key: a\n  - key: b\n", err=err)
                self.assertEqual(len(self.sent()), 2)
        self.script_draft(draft_reply("done", spec))
        r = self.vyr("stack", "draft", "--location", "lok3", "-p", "x")
        self.assertRun(r, out='{\n  "resources": [\n    {\n      "key": "a"\n    },\n'
                              '    {\n      "key": "b"\n    }\n  ]\n}\n')

    def test_failures(self):
        cases = [
            (draft_reply("failed", {"resources": []}, "m"), "error: the assistant failed\n"),
            (draft_reply("failed", None, None, (), {"code": "x", "message": "too vague"}),
             "error: the assistant failed: too vague\n"),
            (draft_reply("done", None), "error: the assistant failed\n"),
        ]
        for reply, err in cases:
            with self.subTest(err=err):
                self.script_draft(reply)
                self.assertRun(self.vyr("stack", "draft", "--location", "lok3", "-p", "x"),
                               err=err, code=1)
        self.fake.config(assistant_enabled=False)
        self.fake.clear_log()
        self.assertRun(self.vyr("stack", "draft", "--location", "lok3", "-p", "x"),
                       err="error: the stack assistant is not available\n", code=1)
        self.assertEqual(self.sent(), [("GET", "/v1/stacks/assistant", "", "")])

    def test_usage_errors_before_any_request(self):
        bad = self.path("bad.json")
        with open(bad, "w") as f:
            f.write('{"resources": {}}')
        cases = [
            (["-p", " \t ", "-o", "noheader"],
             "error: this command supports only -o json or -o yaml\n"),
            (["-p", " \t "], "error: --prompt must not be empty\n"),
            (["-p", "x", "--file", bad],
             'error: invalid stack document: "resources" must be a list\n'),
        ]
        for flags, err in cases:
            with self.subTest(flags=flags):
                self.assertRun(self.vyr("stack", "draft", "--location", "lok3", *flags),
                               err=err, code=2)
        self.assertRun(self.vyr("stack", "draft", "--location", "lok3"),
                       err='error: required flag(s) "prompt" not set\n'
                           "Run 'vyr stack draft --help' for usage.\n", code=2)
        self.assertEqual(self.sent(), [])

    def test_interrupt_while_polling(self):
        self.script_draft(draft_reply("running"))
        home = tempfile.mkdtemp(prefix="vyr-home-")
        self.addCleanup(shutil.rmtree, home, True)
        proc = subprocess.Popen(
            [os.environ["VYR_BIN"], "stack", "draft", "--location", "lok3", "-p", "x"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
            env=vyr_env(self.fake, home, None))
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and len(self.sent()) < 2:
            time.sleep(0.02)
        time.sleep(0.2)
        out, err, code, took = interrupt(proc)
        self.assertLess(took, 1.0)
        self.assertEqual((out, err, code), (b"", b"error: interrupted\n", 1))
        self.assertEqual(len(self.sent()), 2)


if __name__ == "__main__":
    unittest.main()
