"""An interactive shell on a pseudo-terminal, driven by typed text."""

import fcntl
import os
import pty
import select
import signal
import struct
import termios
import time


class ShellPty:
    """Runs argv on a new pseudo-terminal; type() sends keys, run() waits for a command."""

    def __init__(self, argv, env, cwd):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                os.chdir(cwd)
                os.execve(argv[0], argv, env)
            finally:
                os._exit(127)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 200, 0, 0))
        self.output = ""
        self.marks = 0

    def type(self, text):
        os.write(self.fd, text.encode())

    def wait_for_editor(self, timeout=20.0):
        """Waits until the shell's line editor reads the terminal key by key.

        Between two prompts the terminal is back in its line mode, where the terminal driver
        itself edits what is typed ahead: a ^U there erases the pending text before the shell
        ever reads it. Keys meant for the line editor are typed once it has taken the terminal
        over. Output that arrives meanwhile is kept for read_until."""
        deadline = time.monotonic() + timeout
        while termios.tcgetattr(self.fd)[3] & termios.ICANON:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"the line editor never started; output:\n{self.output[-3000:]}")
            ready, _, _ = select.select([self.fd], [], [], min(left, 0.01))
            if ready:
                self._read()

    def _read(self):
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            data = b""
        if not data:
            raise EOFError(f"shell ended; output:\n{self.output[-3000:]}")
        self.output += data.decode(errors="replace")

    def read_until(self, needle, timeout=20.0):
        """Reads until needle appears in the output read since the last call; returns it."""
        deadline = time.monotonic() + timeout
        while needle not in self.output:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"no {needle!r} in shell output:\n{self.output[-3000:]}")
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                self._read()
        head, _, self.output = self.output.partition(needle)
        return head

    def sync(self, timeout=20.0):
        """Types a command that prints a mark and waits for it; returns the output before it."""
        self.marks += 1
        # The mark is printed from two pieces so that the echo of the typed line never matches.
        self.type(f"printf '%s%s\\n' __MARK_ {self.marks}__\n")
        return self.read_until(f"__MARK_{self.marks}__", timeout)

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)
