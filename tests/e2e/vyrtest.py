"""Shared scaffolding of the end-to-end tests: runs the built vyr binary, alone (VyrTestCase) or
against one fake API per test file (FakeAPITestCase), and the time texts that outputs show.

    from vyrtest import FakeAPITestCase, cell, rfc3339

    class VolumeTest(FakeAPITestCase):
        def test_list(self):
            self.seed(volumes=[{"id": 4, "name": "data", "created": rfc3339(self.t.ago(hours=3))}])
            self.assertRun(self.vyr("volume", "list"), out="ID   NAME ...\n")
            self.assertEqual(self.sent(), [("GET", "/v1/volumes", "", "")])
"""

import datetime
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from fakeapi.harness import Fake, run_vyr  # noqa: E402

VYR = os.environ.get("VYR_BIN", os.path.join(os.path.dirname(__file__), "..", "..", "build", "vyr"))


def _project_version():
    """The project's version (the build passes it; by hand, from the project's CMakeLists.txt)."""
    if os.environ.get("VYR_PROJECT_VERSION"):
        return os.environ["VYR_PROJECT_VERSION"]
    with open(os.path.join(os.path.dirname(__file__), "..", "..", "CMakeLists.txt")) as f:
        for line in f:
            if line.startswith("project(vyr VERSION "):
                return line.split()[2]
    raise RuntimeError("no project version in CMakeLists.txt")


PROJECT_VERSION = _project_version()

# The line on stderr that ends every `__complete` reply offering no file names.
NOFILECOMP = "Completion ended with directive: nofilecomp\n"


# --- the time texts of outputs -------------------------------------------------------------------

class Times:
    """Times taken when a test starts, whole seconds in UTC: ago(hours=3, minutes=1) stays "3h"
    old for the whole test however slow it runs."""

    def __init__(self):
        self.now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)

    def ago(self, **delta):
        return self.now - datetime.timedelta(**delta)


def rfc3339(t):
    """A time as the API sends it: 2024-01-02T03:04:05Z."""
    return t.strftime("%Y-%m-%dT%H:%M:%SZ")


def cell(t):
    """The created cell of a table (TZ=UTC): 2024-01-02 03:04:05 UTC."""
    return t.strftime("%Y-%m-%d %H:%M:%S UTC")


def long_time(t, age):
    """The Created line of a describe layout: Tue Jan  2 03:04:05 UTC 2024 (3h ago)."""
    return "%s %2d %s (%s ago)" % (t.strftime("%a %b"), t.day, t.strftime("%H:%M:%S UTC %Y"), age)


# --- the table of kinds --------------------------------------------------------------------------

def kinds():
    """The rows of tests/kinds.json, one per resource kind, which the in-process fault tests read
    too (its "about" says what a row holds)."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "kinds.json")
    with open(path, encoding="utf-8") as f:
        return json.load(f)["kinds"]


# --- golden texts --------------------------------------------------------------------------------

GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "golden")


def golden(name, **fields):
    """The golden text tests/golden/<name>.txt, which the in-process tests compare with too,
    with each "{field}" of fields filled in: golden("server_describe_full", created=...)."""
    with open(os.path.join(GOLDEN, name + ".txt"), encoding="utf-8", newline="") as f:
        text = f.read()
    for field, value in fields.items():
        mark = "{%s}" % field
        if mark not in text:
            raise KeyError("golden text %s has no %s" % (name, mark))
        text = text.replace(mark, value)
    return text


# --- runs without a fake -------------------------------------------------------------------------

class Result:
    def __init__(self, proc):
        self.out = proc.stdout.decode("utf-8", "surrogateescape")
        self.err = proc.stderr.decode("utf-8", "surrogateescape")
        self.code = proc.returncode

    # The names of the fake API's runs, so one assertRun serves both kinds of test.
    stdout = property(lambda self: self.out)
    stderr = property(lambda self: self.err)

    def __repr__(self):
        return f"exit {self.code}\n--- stdout\n{self.out}--- stderr\n{self.err}"


class RunAssertions:
    maxDiff = None

    def assertRun(self, result, out="", err="", code=0):
        """The whole outcome of a run at once: stdout, stderr and exit code, byte for byte."""
        self.assertEqual((result.stdout, result.stderr, result.code), (out, err, code))


class VyrTestCase(RunAssertions, unittest.TestCase):
    """Each test gets an empty home directory and an environment without VYR_ variables."""

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="vyr-e2e-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.env = {
            "HOME": self.home,
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "TZ": "UTC",
            "LANG": "C.UTF-8",
        }

    def vyr(self, *args, env=None, stdin=b"", timeout=30):
        full_env = dict(self.env)
        if env:
            full_env.update(env)
        proc = subprocess.run([VYR, *args], input=stdin, capture_output=True, env=full_env,
                              timeout=timeout)
        return Result(proc)


# --- runs against the fake API -------------------------------------------------------------------

_fakes = {}


def shared_fake(module, https=False):
    """The fake API of a test module: started on first use, stopped once the module's tests have
    run (whichever of its classes asked first)."""
    key = (module, https)
    if key not in _fakes:
        fake = _fakes[key] = Fake(https=https)

        def stop():
            del _fakes[key]
            fake.close()

        unittest.addModuleCleanup(stop)
    return _fakes[key]


class FakeAPITestCase(RunAssertions, unittest.TestCase):
    """Tests against the fake API: one fake per test file, reset before every test (records,
    scripts, log and settings; the default catalog back). self.t holds the test's Times.

    Every run gets a fresh home, TZ=UTC, the fake's endpoint and a test token (see
    fakeapi.harness.vyr_env; env={"VYR_TOKEN": None} removes one)."""

    https = False       # serve over TLS with a test CA the runs trust
    times = Times       # the class of self.t: a subclass may name the test's own times
    # When set ("10ms"), every run starts with --poll-interval and this value, so that runs
    # that wait for actions do not spend the default half second before each poll.
    poll_interval = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.fake = shared_fake(cls.__module__, cls.https)

    def setUp(self):
        super().setUp()
        self.fake.reset()
        self.t = self.times()

    def seed(self, **kinds):
        """Stores records over each kind's defaults (seed(volumes=[{...}])) and clears the log,
        so sent() shows only what the next runs send. Returns the stored records by kind."""
        stored = self.fake.seed(**kinds)
        self.fake.clear_log()
        return stored

    def vyr(self, *args, stdin=None, env=None, timeout=60):
        """Runs vyr with these arguments; stdin is a text or bytes (no stdin: /dev/null)."""
        pre = ["--poll-interval", self.poll_interval] if self.poll_interval else []
        return run_vyr(pre + list(args), fake=self.fake, stdin=stdin, env=env, timeout=timeout)

    def sent(self, since=0):
        """The API requests received since the last reset, seed or clear_log, in order:
        (method, path, raw query, body text)."""
        return [(q["method"], q["path"], q["query"], q["body"])
                for q in self.fake.requests(since)]
