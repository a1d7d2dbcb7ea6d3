"""The root command run as the built binary: a few smoke runs of its help, a usage error, the
version line, completion, and what only a process shows (a closed stdout). The cases of the
help, usage and completion texts are tables in tests/unit/cli/root_commands_test.cc, run
in-process."""

import re
import subprocess
import unittest

from vyrtest import PROJECT_VERSION, VYR, VyrTestCase

ROOT_HELP = """\
vyr is the command-line interface for Tavrin Cloud.

Create a context with a project API token first:

  vyr context create my-project

VYR_TOKEN, VYR_ENDPOINT and VYR_CONTEXT override the configuration file.

Usage:
  vyr [flags]
  vyr [command]

Resources:
  action             Show actions
  elastic-ip         Manage Elastic IPs
  firewall           Manage firewalls
  floating-ip        Manage floating IPs
  image              Manage images (system images and snapshots)
  load-balancer      Manage load balancers
  nat-gateway        Manage NAT gateways
  network            Manage private networks
  placement-group    Manage placement groups
  primary-ip         Manage primary IPs
  server             Manage servers
  ssh-key            Manage SSH keys
  stack              Manage stacks (sets of resources applied from a document)
  volume             Manage volumes

Catalog:
  load-balancer-type Show load balancer types
  location           Show locations (regions)
  server-type        Show server types

Other:
  api                Send a raw request to the API
  completion         Generate a shell completion script
  context            Manage contexts (named API tokens)
  help               Help about any command
  version            Print the vyr version

Flags:
      --config string            config file path (default ~/.config/vyr/config.toml, or $VYR_CONFIG)
      --context string           context to use (default: the active context, or $VYR_CONTEXT)
      --debug                    print HTTP requests and responses to stderr
      --endpoint string          API endpoint (default https://api.tavrin.cloud/v1, or $VYR_ENDPOINT)
  -h, --help                     help for vyr
      --poll-interval duration   interval between action status checks (default 500ms)
  -q, --quiet                    only print essential output

Use "vyr [command] --help" for more information about a command.
"""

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
