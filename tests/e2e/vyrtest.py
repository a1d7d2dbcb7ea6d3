"""Runs the built vyr binary for end-to-end tests."""

import os
import shutil
import subprocess
import tempfile
import unittest

VYR = os.environ.get("VYR_BIN", os.path.join(os.path.dirname(__file__), "..", "..", "build", "vyr"))


class Result:
    def __init__(self, proc):
        self.out = proc.stdout.decode("utf-8", "surrogateescape")
        self.err = proc.stderr.decode("utf-8", "surrogateescape")
        self.code = proc.returncode

    def __repr__(self):
        return f"exit {self.code}\n--- stdout\n{self.out}--- stderr\n{self.err}"


class VyrTestCase(unittest.TestCase):
    """Each test gets an empty home directory and an environment without VYR_ variables."""

    maxDiff = None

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

    def assertRun(self, result, out="", err="", code=0):
        self.assertEqual((result.out, result.err, result.code), (out, err, code))
