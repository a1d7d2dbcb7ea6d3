"""An interrupt ends a run at once with "error: interrupted", also while a request waits."""

import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from fakeapi.harness import Fake, interrupt, vyr_env, wait_for_requests  # noqa: E402


class InterruptTest(unittest.TestCase):
    def test_sigint_during_a_request(self):
        with Fake() as fake, tempfile.TemporaryDirectory() as home:
            fake.script({"path": "/v1/ssh_keys", "hang": 30})
            for n, sig in enumerate((signal.SIGINT, signal.SIGTERM), 1):
                with self.subTest(signal=sig):
                    proc = subprocess.Popen([os.environ["VYR_BIN"], "ssh-key", "list"],
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                            stdin=subprocess.DEVNULL,
                                            env=vyr_env(fake, home, None))
                    # The request is in flight once the fake has it.
                    wait_for_requests(fake, "GET", "/v1/ssh_keys", n, proc)
                    time.sleep(0.05)
                    out, err, code, took = interrupt(proc, sig)
                    self.assertLess(took, 2.0)
                    self.assertEqual((out, err, code),
                                     (b"", b"error: interrupted\n", 1))
                    fake.script({"path": "/v1/ssh_keys", "hang": 30})


if __name__ == "__main__":
    unittest.main()
