"""The configuration file and the context commands, run as the built binary."""

import fcntl
import os
import select
import signal
import stat
import subprocess
import termios
import time
import unittest

from vyrtest import VYR, VyrTestCase

WARN_PREFIX = 'warning: Tavrin Cloud API tokens normally start with "vyr_"\n'
NOTE = "Completion ended with directive: nofilecomp\n"


def wait_for_interrupt_handler(test, pid):
    """Waits until the process catches SIGINT, so that a signal cannot end it unhandled."""
    deadline = time.monotonic() + 20
    while True:
        with open(f"/proc/{pid}/status") as f:
            caught = next(int(l.split()[1], 16) for l in f if l.startswith("SigCgt:"))
        if caught & (1 << (signal.SIGINT - 1)):
            return
        test.assertLess(time.monotonic(), deadline, "no SIGINT handler was installed")
        time.sleep(0.01)


class ContextTestCase(VyrTestCase):
    def default_path(self):
        return os.path.join(self.home, ".config", "vyr", "config.toml")

    def read(self, path=None):
        with open(path or self.default_path(), "rb") as f:
            return f.read().decode("utf-8")

    def write(self, text, path=None):
        path = path or self.default_path()
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(text.encode("utf-8"))

    def create(self, name, token, *flags, env=None):
        return self.vyr("context", "create", *flags, name, stdin=token.encode() + b"\n", env=env)


class ConfigPathTest(ContextTestCase):
    def test_where_the_file_is_found(self):
        d = self.home
        cases = [
            # (flags, environment, the file that is written)
            (["--config", f"{d}/flag.toml"], {"VYR_CONFIG": f"{d}/env.toml"}, f"{d}/flag.toml"),
            ([], {"VYR_CONFIG": f"{d}/env.toml", "XDG_CONFIG_HOME": f"{d}/xdg"}, f"{d}/env.toml"),
            ([], {"XDG_CONFIG_HOME": f"{d}/xdg//"}, f"{d}/xdg/vyr/config.toml"),
            ([], {"XDG_CONFIG_HOME": "", "VYR_CONFIG": ""}, f"{d}/.config/vyr/config.toml"),
            ([], {}, f"{d}/.config/vyr/config.toml"),
        ]
        for i, (flags, env, path) in enumerate(cases):
            with self.subTest(path=path, env=env):
                name = f"c{i}"
                full = dict(env, VYR_TOKEN="vyr_token")
                r = self.vyr(*flags, "context", "create", "--token-from-env", name, env=full)
                self.assertRun(r, out=f"Context {name} created and activated\n")
                self.assertIn(f'name = "{name}"', self.read(path))
                self.assertRun(self.vyr(*flags, "context", "active", env=env), out=f"{name}\n")

    def test_no_home_directory(self):
        env = dict(self.env)
        del env["HOME"]
        proc = subprocess.run([VYR, "context", "active"], capture_output=True, env=env)
        self.assertEqual(proc.stdout, b"")
        self.assertEqual(proc.stderr, b"error: cannot find home directory: $HOME is not defined\n")
        self.assertEqual(proc.returncode, 1)

    def test_owner_only_permissions(self):
        self.assertRun(self.create("prod", "vyr_token"),
                       out="Context prod created and activated\n")
        path = self.default_path()
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(path)).st_mode), 0o700)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.home, ".config")).st_mode), 0o700)
        # An existing file with wider permissions is narrowed on the next save; the
        # directory that exists is left as it is.
        os.chmod(path, 0o644)
        os.chmod(os.path.dirname(path), 0o755)
        self.assertRun(self.vyr("-q", "context", "use", "prod"))
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(path)).st_mode), 0o755)
        # No temporary file is left; the lock file beside the config stays, owner-only.
        self.assertEqual(sorted(os.listdir(os.path.dirname(path))),
                         ["config.toml", "config.toml.lock"])
        self.assertEqual(stat.S_IMODE(os.stat(path + ".lock").st_mode), 0o600)


class FileFormTest(ContextTestCase):
    def test_one_context(self):
        self.assertRun(self.create("prod", "vyr_abc"), out="Context prod created and activated\n")
        self.assertEqual(self.read(), 'active_context = "prod"\n'
                                      '\n'
                                      '[[contexts]]\n'
                                      '  name = "prod"\n'
                                      '  token = "vyr_abc"\n')

    def test_several_contexts_escapes_and_deletion(self):
        self.assertRun(self.create("prod", 'vyr_a"b\\c'), out="Context prod created and activated\n")
        self.assertRun(self.create("dev", "vyr_dev", "--endpoint", "http://127.0.0.1:8080/v1//"),
                       out="Context dev created and activated\n")
        self.assertRun(self.create("grün", "vyr_ü"), out="Context grün created and activated\n")
        self.assertRun(self.vyr("context", "use", "prod"), out="Switched to context prod\n")
        self.assertEqual(self.read(), 'active_context = "prod"\n'
                                      '\n'
                                      '[[contexts]]\n'
                                      '  name = "prod"\n'
                                      '  token = "vyr_a\\"b\\\\c"\n'
                                      '\n'
                                      '[[contexts]]\n'
                                      '  name = "dev"\n'
                                      '  token = "vyr_dev"\n'
                                      '  endpoint = "http://127.0.0.1:8080/v1"\n'
                                      '\n'
                                      '[[contexts]]\n'
                                      '  name = "grün"\n'
                                      '  token = "vyr_ü"\n')
        self.assertRun(self.vyr("context", "delete", "dev"), out="Context dev deleted\n")
        self.assertRun(self.vyr("context", "delete", "grün"), out="Context grün deleted\n")
        self.assertRun(self.vyr("context", "delete", "prod"), out="Context prod deleted\n",
                       err="warning: the active context was deleted; run 'vyr context use <name>'\n")
        self.assertEqual(self.read(), 'active_context = ""\ncontexts = []\n')

    def test_hand_edited_file(self):
        self.write("# my contexts\n"
                   "theme = 'dark'\n"
                   "Active_Context = 'b'\n"
                   "[[contexts]]\n"
                   "name = 'a'\n"
                   "token = 'vyr_a'\n"
                   "[[contexts]]\n"
                   "NAME = 'b'\n"
                   "token = 'vyr_b'\n"
                   "endpoint = 'https://b.example/v1'\n")
        self.assertRun(self.vyr("context", "active"), out="b\n")
        self.assertRun(self.vyr("-q", "context", "use", "a"))
        self.assertEqual(self.read(), 'active_context = "a"\n'
                                      '\n'
                                      '[[contexts]]\n'
                                      '  name = "a"\n'
                                      '  token = "vyr_a"\n'
                                      '\n'
                                      '[[contexts]]\n'
                                      '  name = "b"\n'
                                      '  token = "vyr_b"\n'
                                      '  endpoint = "https://b.example/v1"\n')

    def test_broken_file_is_reported_and_kept(self):
        cases = [
            ('active_context = "a"\n[[contexts]]\nname = "a"\ntoken = "vyr_secret\n',
             "line 4, column "),
            ('active_context = 7\n', "line 1: active_context: expected a string, got an integer"),
        ]
        for text, detail in cases:
            self.write(text)
            for args in (["context", "create", "b"], ["context", "use", "a"],
                         ["context", "delete", "a"], ["context", "active"]):
                with self.subTest(text=text, args=args):
                    r = self.vyr(*args, stdin=b"vyr_token\n")
                    prefix = f"error: invalid config file {self.default_path()}: {detail}"
                    self.assertTrue(r.err.startswith(prefix), r)
                    self.assertNotIn("secret", r.err)
                    self.assertEqual((r.out, r.code), ("", 2))
                    self.assertEqual(self.read(), text)

    def test_unreadable_file(self):
        os.makedirs(self.default_path())  # a directory where the file should be
        self.assertRun(self.vyr("context", "active"), code=2,
                       err=f"error: read {self.default_path()}: is a directory\n")


class CommandsTest(ContextTestCase):
    def test_create(self):
        self.assertRun(self.create("  prod  ", "  vyr_prod  "),
                       out="Context prod created and activated\n")
        self.assertRun(self.create("prod", "vyr_other"), code=2,
                       err='error: context "prod" already exists\n')
        self.assertRun(self.vyr("context", "create", "--token-from-env", "prod",
                                env={"VYR_TOKEN": "vyr_x"}),
                       code=2, err='error: context "prod" already exists\n')
        self.assertRun(self.vyr("context", "create", "--token-from-env", "dev"), code=2,
                       err="error: --token-from-env given but VYR_TOKEN is empty\n")
        self.assertRun(self.vyr("context", "create", "dev"), code=2,
                       err="error: no token on stdin\n")
        self.assertRun(self.vyr("context", "create", "dev", stdin=b"\n"), code=2,
                       err="error: token must not be empty\n")
        self.assertRun(self.vyr("context", "create", "dev", stdin=b"vyr_a\x07b\n"), code=2,
                       err="error: token must not contain control characters\n")
        self.assertRun(self.create("dev", "abc", "-q"), err=WARN_PREFIX)
        self.assertRun(self.vyr("context", "active"), out="dev\n")

    def test_use_delete_active(self):
        self.create("a", "vyr_a")
        self.create("b", "vyr_b")
        self.assertRun(self.vyr("context", "use", "A"), code=2,
                       err='error: context "A" not found\n')
        self.assertRun(self.vyr("context", "use", "a"), out="Switched to context a\n")
        self.assertRun(self.vyr("context", "delete", "b"), out="Context b deleted\n")
        self.assertRun(self.vyr("context", "delete", "b"), code=2,
                       err='error: context "b" not found\n')
        # The name printed comes from the flag, then the environment, then the file.
        self.assertRun(self.vyr("context", "active"), out="a\n")
        self.assertRun(self.vyr("context", "active", env={"VYR_CONTEXT": "env"}), out="env\n")
        self.assertRun(self.vyr("--context", "flag", "context", "active",
                                env={"VYR_CONTEXT": "env"}), out="flag\n")
        self.assertRun(self.vyr("-q", "context", "delete", "a"),
                       err="warning: the active context was deleted; run 'vyr context use <name>'\n")
        self.assertRun(self.vyr("context", "active"))

    def test_completion_offers_context_names(self):
        self.create("prod", "vyr_p")
        self.create("dev", "vyr_d")
        for verb in ("use", "delete"):
            with self.subTest(verb=verb):
                self.assertRun(self.vyr("__complete", "context", verb, ""),
                               out="prod\ndev\n:4\n", err=NOTE)
                self.assertRun(self.vyr("__complete", "context", verb, "prod", ""),
                               out=":4\n", err=NOTE)
        self.assertRun(self.vyr("__complete", "--config", f"{self.home}/none.toml", "context",
                                "use", ""), out=":4\n", err=NOTE)

    def test_a_blocked_stdin_read_ends_on_interrupt(self):
        proc = subprocess.Popen([VYR, "context", "create", "prod"], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env)
        wait_for_interrupt_handler(self, proc.pid)
        time.sleep(0.2)  # most likely blocked in the read by now; any moment must work
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=10)
        proc.stdin.close()
        self.assertEqual((out, err, proc.returncode), (b"", b"error: interrupted\n", 1))
        self.assertFalse(os.path.exists(self.default_path()))


class ListTest(ContextTestCase):
    def test_without_contexts(self):
        cases = [
            ([], "ACTIVE   NAME   ENDPOINT\n"),
            (["-o", "noheader"], ""),
            (["-o", "json"], "[]\n"),
            (["-o", "yaml"], "[]\n"),
        ]
        for flags, out in cases:
            with self.subTest(flags=flags):
                self.assertRun(self.vyr("context", "list", *flags), out=out)
        self.assertFalse(os.path.exists(self.default_path()))  # listing writes nothing

    def test_rows_and_masked_tokens(self):
        self.create("prod", "vyr_1234567")  # 11 bytes: cut after 10
        self.create("dev", "vyr_123456", "--endpoint", "http://127.0.0.1:8080/v1/")  # 10 bytes
        self.assertRun(self.vyr("-q", "context", "use", "prod"))
        self.assertRun(self.vyr("context", "list"),
                       out="ACTIVE   NAME   ENDPOINT\n"
                           "*        prod   https://api.tavrin.cloud/v1\n"
                           "         dev    http://127.0.0.1:8080/v1\n")
        self.assertRun(self.vyr("context", "ls", "-o", "noheader", "-o", "columns=name,token"),
                       out="prod   vyr_123456…\n"
                           "dev    ****\n")
        self.assertRun(self.vyr("context", "list", "-o", "json"),
                       out='[\n'
                           '  {\n'
                           '    "name": "prod",\n'
                           '    "active": true,\n'
                           '    "endpoint": "https://api.tavrin.cloud/v1",\n'
                           '    "token": "vyr_123456…"\n'
                           '  },\n'
                           '  {\n'
                           '    "name": "dev",\n'
                           '    "active": false,\n'
                           '    "endpoint": "http://127.0.0.1:8080/v1",\n'
                           '    "token": "****"\n'
                           '  }\n'
                           ']\n')
        self.assertRun(self.vyr("context", "list", "-o", "yaml"),
                       out="- active: true\n"
                           "  endpoint: https://api.tavrin.cloud/v1\n"
                           "  name: prod\n"
                           "  token: vyr_123456…\n"
                           "- active: false\n"
                           "  endpoint: http://127.0.0.1:8080/v1\n"
                           "  name: dev\n"
                           "  token: '****'\n")

    def test_the_token_never_shows(self):
        token = "vyr_0123456789abcdef_secret"
        self.create("prod", token)
        for flags in ([], ["-o", "columns=active,name,endpoint,token"], ["-o", "json"],
                      ["-o", "yaml"]):
            with self.subTest(flags=flags):
                r = self.vyr("context", "list", *flags)
                self.assertEqual(r.code, 0, r)
                self.assertNotIn("secret", r.out + r.err)

    def test_errors(self):
        self.assertRun(self.vyr("context", "list", "-o", "JSON"), code=2,
                       err='error: invalid output option "JSON" (use json, yaml, noheader or '
                           'columns=a,b)\n')
        self.assertRun(self.vyr("context", "list", "-o", "columns=nope"), code=2,
                       err='error: unknown column "nope" (available: active, endpoint, name, '
                           'token)\n')
        self.assertRun(self.vyr("context", "list", "extra"), code=2,
                       err="error: vyr context list expects 0 argument(s), got 1\n"
                           "Usage: vyr context list [flags]\n")
        # The file is read before the option is looked at.
        self.write("active_context = 1\n")
        r = self.vyr("context", "list", "-o", "JSON")
        self.assertEqual(r.code, 2)
        self.assertTrue(r.err.startswith(f"error: invalid config file {self.default_path()}: "), r)


class PromptTest(ContextTestCase):
    """The hidden token prompt, with standard input a pseudo-terminal."""

    def setUp(self):
        super().setUp()
        self.master, self.slave = os.openpty()
        self.addCleanup(os.close, self.master)
        self.addCleanup(os.close, self.slave)
        attrs = termios.tcgetattr(self.slave)
        attrs[3] |= termios.ECHO | termios.ICANON | termios.ISIG
        termios.tcsetattr(self.slave, termios.TCSANOW, attrs)
        self.before = termios.tcgetattr(self.slave)

    def start(self, *args):
        def controlling_terminal():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        return subprocess.Popen([VYR, *args], stdin=self.slave, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=self.env, start_new_session=True,
                                preexec_fn=controlling_terminal)

    def wait_for_no_echo(self):
        deadline = time.monotonic() + 10
        while termios.tcgetattr(self.slave)[3] & termios.ECHO:
            self.assertLess(time.monotonic(), deadline, "echo was never switched off")
            time.sleep(0.01)

    def echoed(self):
        out = b""
        while select.select([self.master], [], [], 0.2)[0]:
            chunk = os.read(self.master, 4096)
            if not chunk:
                break
            out += chunk
        return out

    def assertRestored(self):
        now = termios.tcgetattr(self.slave)
        self.assertEqual(now[3], self.before[3])  # local modes: echo back on
        self.assertEqual(now[0], self.before[0])

    def test_token_typed_without_echo(self):
        proc = self.start("context", "create", "prod")
        self.wait_for_no_echo()
        os.write(self.master, b"vyr_typed_secret\r")
        out, err = proc.communicate(timeout=10)
        self.assertEqual((out, err, proc.returncode),
                         (b"Context prod created and activated\n", b"Token: \n", 0))
        self.assertNotIn(b"secret", self.echoed())
        self.assertRestored()
        self.assertIn('token = "vyr_typed_secret"', self.read())

    def test_interrupt_restores_the_terminal(self):
        for how in ("ctrl-c", "sigterm"):
            with self.subTest(how=how):
                proc = self.start("context", "create", "prod")
                self.wait_for_no_echo()
                if how == "ctrl-c":
                    os.write(self.master, b"vyr_half\x03")
                else:
                    proc.send_signal(signal.SIGTERM)
                out, err = proc.communicate(timeout=10)
                self.assertEqual((out, err, proc.returncode),
                                 (b"", b"Token: \nerror: interrupted\n", 1))
                self.assertRestored()
                self.assertFalse(os.path.exists(self.default_path()))
                self.echoed()

    def test_taken_name_shows_no_prompt(self):
        self.create("prod", "vyr_p")
        proc = self.start("context", "create", "prod")
        out, err = proc.communicate(timeout=10)
        self.assertEqual((out, err, proc.returncode),
                         (b"", b'error: context "prod" already exists\n', 2))


if __name__ == "__main__":
    unittest.main()
