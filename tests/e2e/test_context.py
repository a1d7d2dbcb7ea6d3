"""The configuration file and the context commands run as the built binary: a smoke run of the
commands, and what needs the process (where the file is found, which the process's own
environment decides; no home directory; file permissions; an interrupted read; the token prompt
on a terminal). The cases of the commands and of the file's form are
tables in tests/unit/cli/context_commands_test.cc, run in-process."""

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


class SmokeTest(ContextTestCase):
    def test_create_use_list_delete(self):
        self.assertRun(self.create("prod", "vyr_1234567"),
                       out="Context prod created and activated\n")
        self.assertRun(self.create("dev", "vyr_d", "--endpoint", "http://127.0.0.1:8080/v1/"),
                       out="Context dev created and activated\n")
        self.assertRun(self.vyr("context", "use", "prod"), out="Switched to context prod\n")
        self.assertRun(self.vyr("context", "list"),
                       out="ACTIVE   NAME   ENDPOINT\n"
                           "*        prod   https://api.tavrin.cloud/v1\n"
                           "         dev    http://127.0.0.1:8080/v1\n")
        self.assertRun(self.vyr("context", "delete", "prod"), out="Context prod deleted\n",
                       err="warning: the active context was deleted; run 'vyr context use <name>'\n")
        self.assertEqual(self.read(), 'active_context = ""\n'
                                      '\n'
                                      '[[contexts]]\n'
                                      '  name = "dev"\n'
                                      '  token = "vyr_d"\n'
                                      '  endpoint = "http://127.0.0.1:8080/v1"\n')
        self.assertRun(self.vyr("context", "use", "A"), code=2,
                       err='error: context "A" not found\n')


class InterruptTest(ContextTestCase):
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
        # The file as `context create prod` leaves it (SmokeTest runs that).
        self.write('active_context = "prod"\n\n[[contexts]]\n  name = "prod"\n  token = "vyr_p"\n')
        proc = self.start("context", "create", "prod")
        out, err = proc.communicate(timeout=10)
        self.assertEqual((out, err, proc.returncode),
                         (b"", b'error: context "prod" already exists\n', 2))


if __name__ == "__main__":
    unittest.main()
