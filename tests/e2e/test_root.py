"""The root command run as the built binary: a few smoke runs of its help, a usage error, the
version line, completion, and what only a process shows (a closed stdout). The cases of the
help, usage and completion texts are tables in tests/unit/cli/root_commands_test.cc, run
in-process."""

import re
import subprocess
import unittest

from vyrtest import PROJECT_VERSION, VYR, VyrTestCase, golden

ROOT_HELP = golden("root_help")


class SmokeTest(VyrTestCase):
    def test_help_and_a_usage_error(self):
        self.assertRun(self.vyr(), out=ROOT_HELP)
        self.assertRun(self.vyr("help", "no-such-command"), out=ROOT_HELP)
        self.assertRun(self.vyr("server", "bogus"),
                       err='error: unknown command "bogus" for "vyr server"\n'
                           "Run 'vyr server --help' for usage.\n", code=2)
        self.assertRun(self.vyr("--poll-interval", "5"),
                       err='error: invalid argument "5" for "--poll-interval" flag: missing unit in '
                           "duration\nRun 'vyr --help' for usage.\n", code=2)

    def test_version_line(self):
        # This build is not a release build: the project's version, then the git revision
        # where the tree is a checkout.
        r = self.vyr("version")
        self.assertEqual((r.err, r.code), ("", 0))
        self.assertRegex(r.out, r"^vyr %s(\+[0-9a-f]{4,})?\n$" % re.escape(PROJECT_VERSION))

    def test_completion(self):
        self.assertRun(self.vyr("__complete", "serv"),
                       out="server\tManage servers\nserver-type\tShow server types\n:4\n",
                       err="Completion ended with directive: nofilecomp\n")
        self.assertEqual(
            self.vyr("__complete", "serv", env={"VYR_COMPLETION_DESCRIPTIONS": "0"}).out,
            "server\nserver-type\n:4\n")
        r = self.vyr("completion", "zsh")
        self.assertEqual((r.err, r.code), ("", 0))
        self.assertTrue(r.out.startswith("#compdef vyr\n"))

    def test_a_closed_stdout_ends_quietly(self):
        proc = subprocess.Popen([VYR, "--help"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=self.env)
        proc.stdout.close()
        err = proc.stderr.read()
        proc.wait(timeout=10)
        self.assertEqual(err, b"")


if __name__ == "__main__":
    unittest.main()
