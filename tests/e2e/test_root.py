"""The root command, help and usage texts, parser errors and exit codes."""

import os
import signal
import subprocess
import time
import unittest

from vyrtest import VYR, VyrTestCase

GLOBAL_FLAGS = """\
      --config string            config file path (default ~/.config/vyr/config.toml, or $VYR_CONFIG)
      --context string           context to use (default: the active context, or $VYR_CONTEXT)
      --debug                    print HTTP requests and responses to stderr
      --endpoint string          API endpoint (default https://api.tavrin.cloud/v1, or $VYR_ENDPOINT)
      --poll-interval duration   interval between action status checks (default 500ms)
  -q, --quiet                    only print essential output
"""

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

VERSION_HELP = """\
Print the vyr version

Usage:
  vyr version [flags]

Flags:
  -h, --help   help for version

Global Flags:
""" + GLOBAL_FLAGS

COMPLETION_HELP = """\
Generate a shell completion script.

  bash:        source <(vyr completion bash)
  zsh:         vyr completion zsh > "${fpath[1]}/_vyr"
  fish:        vyr completion fish | source
  powershell:  vyr completion powershell | Out-String | Invoke-Expression

Usage:
  vyr completion [bash|zsh|fish|powershell] [flags]

Flags:
  -h, --help   help for completion

Global Flags:
""" + GLOBAL_FLAGS

HELP_HELP = """\
Help provides help for any command in the application.
Simply type vyr help [path to command] for full details.

Usage:
  vyr help [command] [flags]

Flags:
  -h, --help   help for help

Global Flags:
""" + GLOBAL_FLAGS


class HelpTest(VyrTestCase):
    def test_root_help_in_every_form(self):
        for args in [(), ("--help",), ("-h",), ("help",), ("help", "no-such-command"),
                     ("--help", "server"), ("-q",)]:
            with self.subTest(args=args):
                self.assertRun(self.vyr(*args), out=ROOT_HELP)

    def test_leaf_help(self):
        self.assertRun(self.vyr("version", "--help"), out=VERSION_HELP)
        self.assertRun(self.vyr("help", "version"), out=VERSION_HELP)
        # Help wins over the argument check.
        self.assertRun(self.vyr("version", "--help", "extra", "words"), out=VERSION_HELP)
        self.assertRun(self.vyr("completion", "-h"), out=COMPLETION_HELP)
        self.assertRun(self.vyr("help", "help"), out=HELP_HELP)

    def test_leaf_help_has_no_command_lines(self):
        out = self.vyr("version", "-h").out
        self.assertNotIn("[command]", out)
        self.assertNotIn("\nUse ", out)

    def test_group_help(self):
        stack = self.vyr("stack", "--help")
        self.assertEqual(stack.code, 0)
        self.assertTrue(stack.out.startswith(
            "Manage stacks.\n\nA stack describes a set of resources in one location as a document:"
            " networks,\nNAT gateways, servers, volumes, firewalls, load balancers, Elastic IPs,\n"
            "floating IPs and placement groups, referencing each other by key. Applying it\n"
            "creates what is missing, updates what changed and deletes what was removed.\n\n"
            "  vyr stack create --name web --location lok3 --file web.yaml\n"
            "  vyr stack plan web\n  vyr stack apply --wait web\n\nUsage:\n"), stack.out)
        lb = self.vyr("lb", "-h")
        self.assertIn("\nAliases:\n  load-balancer, lb\n", lb.out)
        self.assertIn("\nGlobal Flags:\n" + GLOBAL_FLAGS, lb.out)
        self.assertEqual(self.vyr("server").out, self.vyr("help", "server").out)

    def test_help_goes_to_stdout_whatever_the_flag_position(self):
        self.assertEqual(self.vyr("version", "-q", "--help").out, VERSION_HELP)


class ErrorTest(VyrTestCase):
    def test_parser_and_usage_errors(self):
        cases = [
            (("bogus",), 'error: unknown command "bogus" for "vyr"\nRun \'vyr --help\' for usage.\n'),
            (("server", "bogus"),
             'error: unknown command "bogus" for "vyr server"\nRun \'vyr server --help\' for usage.\n'),
            (("server", "help"),
             'error: unknown command "help" for "vyr server"\nRun \'vyr server --help\' for usage.\n'),
            (("--bogus",), "error: unknown flag: --bogus\nRun 'vyr --help' for usage.\n"),
            (("version", "--bogus", "--help"),
             "error: unknown flag: --bogus\nRun 'vyr version --help' for usage.\n"),
            (("version", "-x"),
             "error: unknown shorthand flag: 'x' in -x\nRun 'vyr version --help' for usage.\n"),
            (("version", "-qx"),
             "error: unknown shorthand flag: 'x' in -x\nRun 'vyr version --help' for usage.\n"),
            (("version", "--config"),
             "error: flag needs an argument: --config\nRun 'vyr version --help' for usage.\n"),
            (("--poll-interval", "5"),
             'error: invalid argument "5" for "--poll-interval" flag: missing unit in duration\n'
             "Run 'vyr --help' for usage.\n"),
            (("version", "-q=maybe"),
             'error: invalid argument "maybe" for "-q, --quiet" flag: not a boolean\n'
             "Run 'vyr version --help' for usage.\n"),
            (("version", "---x"), "error: bad flag syntax: ---x\nRun 'vyr version --help' for usage.\n"),
            (("version", "x"),
             "error: vyr version expects 0 argument(s), got 1\nUsage: vyr version [flags]\n"),
            (("completion",),
             "error: vyr completion expects 1 argument(s), got 0\n"
             "Usage: vyr completion [bash|zsh|fish|powershell] [flags]\n"),
            (("completion", "tcsh"),
             'error: unsupported shell "tcsh" (use bash, zsh, fish or powershell)\n'),
            (("completion", "Bash"),
             'error: unsupported shell "Bash" (use bash, zsh, fish or powershell)\n'),
            (("__complete",),
             "error: requires at least 1 arg(s), only received 0\n"
             "Run 'vyr __complete --help' for usage.\n"),
            (("version", "--", "-q"),
             "error: vyr version expects 0 argument(s), got 1\nUsage: vyr version [flags]\n"),
        ]
        for args, err in cases:
            with self.subTest(args=args):
                self.assertRun(self.vyr(*args), err=err, code=2)

    def test_quiet_flag_syntax_and_position(self):
        self.assertRun(self.vyr("-q=false", "version"), out=f"vyr {self.version()}\n")
        self.assertRun(self.vyr("--quiet", "version"), out=f"vyr {self.version()}\n")
        # "-q false": quiet is set and "false" is a positional argument.
        self.assertRun(self.vyr("version", "-q", "false"),
                       err="error: vyr version expects 0 argument(s), got 1\n"
                           "Usage: vyr version [flags]\n", code=2)

    def version(self):
        out = self.vyr("version").out
        self.assertRegex(out, r"^vyr \S+\n$")
        return out.split()[1]

    def test_a_closed_stdout_ends_quietly(self):
        proc = subprocess.Popen([VYR, "--help"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=self.env)
        proc.stdout.close()
        err = proc.stderr.read()
        proc.wait(timeout=10)
        self.assertEqual(err, b"")


class VersionTest(VyrTestCase):
    def test_version_line(self):
        r = self.vyr("version")
        self.assertEqual((r.err, r.code), ("", 0))
        self.assertRegex(r.out, r"^vyr (dev|[0-9a-f]{4,})\n$")
        self.assertEqual(self.vyr("-q", "version").out, r.out)


class CompletionTest(VyrTestCase):
    def test_requests(self):
        root_names = self.vyr("__complete", "").out
        self.assertTrue(root_names.startswith("action\tShow actions\n"
                                              "api\tSend a raw request to the API\n"
                                              "completion\t"), root_names)
        self.assertTrue(root_names.endswith("\nvolume\tManage volumes\n:4\n"), root_names)
        self.assertNotIn("__complete", root_names)
        cases = [
            (("serv",), "server\tManage servers\nserver-type\tShow server types\n:4\n"),
            (("completion", ""), "bash\nzsh\nfish\npowershell\n:4\n"),
            (("completion", "z"), "zsh\n:4\n"),
            (("--config", ""), ":0\n"),
            (("help", "vol"), "volume\tManage volumes\n:4\n"),
            (("version", "--h"), "--help\thelp for version\n:4\n"),
            (("version", "--help", ""), ":4\n"),
            (("lb", "--q"), "--quiet\tonly print essential output\n:4\n"),
        ]
        for args, out in cases:
            with self.subTest(args=args):
                r = self.vyr("__complete", *args)
                self.assertEqual(r.out, out)
                self.assertEqual(r.code, 0)
        self.assertEqual(self.vyr("__complete", "--config", "").err,
                         "Completion ended with directive: default\n")

    def test_without_descriptions(self):
        want = "server\nserver-type\n:4\n"
        self.assertEqual(self.vyr("__completeNoDesc", "serv").out, want)
        for value in ["false", "0", "F"]:
            self.assertEqual(
                self.vyr("__complete", "serv", env={"VYR_COMPLETION_DESCRIPTIONS": value}).out, want)
        self.assertEqual(
            self.vyr("__complete", "serv", env={"VYR_COMPLETION_DESCRIPTIONS": "true"}).out,
            "server\tManage servers\nserver-type\tShow server types\n:4\n")

    def test_flag_error_note(self):
        r = self.vyr("__complete", "version", "--bogus", "")
        self.assertRun(r, out=":0\n",
                       err="[Debug] [Error] Error while parsing flags from args [--bogus]: "
                           "unknown flag: --bogus\nCompletion ended with directive: default\n")

    def test_scripts(self):
        for shell in ["bash", "zsh", "fish", "powershell"]:
            with self.subTest(shell=shell):
                r = self.vyr("completion", shell)
                self.assertEqual((r.err, r.code), ("", 0))
                self.assertIn("vyr", r.out)
        self.assertTrue(self.vyr("completion", "zsh").out.startswith("#compdef vyr\n"))


if __name__ == "__main__":
    unittest.main()
