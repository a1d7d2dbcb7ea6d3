"""Runs that cannot have the memory they need: the roads that hold a large tree (a stack
document read and sent, a raw list gathered page by page), each under an address space of
24 MiB to 1 GiB. Every run either succeeds or ends with the one line of a run out of memory:
never an abort, and never a fault of something else."""

import concurrent.futures
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from fakeapi.harness import Fake, is_sanitizer_build, vyr_env  # noqa: E402

VYR = os.environ.get("VYR_BIN", "")

MIB = 1 << 20
# A handful of steps from where a run barely starts to where every road succeeds.
LADDER = (24, 32, 48, 64, 96, 128, 256, 1024)
OUT_OF_MEMORY = "error: out of memory\n"


def write_document(path):
    """About 2.9 MB of YAML holding 150,000 scalar values: 50,000 resources of three members."""
    with open(path, "w") as f:
        f.write("resources:\n")
        for i in range(50000):
            f.write("  - {key: res-%05d, type: volume, name: data-volume-%05d-xxxxxxx}\n" % (i, i))


# 1,000 servers of twelve values a page, 60 pages: a tree of some 700,000 values.
SERVERS = [{"id": i + 1, "name": "web-%d" % i, "status": "running",
            "labels": {"k%d" % j: "v%d" % j for j in range(8)}} for i in range(1000)]


def run_capped(args, mib, env):
    def cap():
        resource.setrlimit(resource.RLIMIT_AS, (mib * MIB, mib * MIB))
    p = subprocess.run([VYR] + args, capture_output=True, env=env, preexec_fn=cap, timeout=120)
    return p.stdout, p.stderr.decode("utf-8", "replace"), p.returncode


def climb(args, prepare, home):
    """The outcome of args at every step of the ladder, against a fake of its own that prepare
    sets up afresh before each run."""
    with Fake() as fake:
        outcomes = []
        for mib in LADDER:
            fake.reset()
            prepare(fake)
            outcomes.append((mib,) + run_capped(args, mib, vyr_env(fake, home)))
        return outcomes


def nothing(fake):
    pass


def applied_stack(fake):
    fake.seed(stacks=[{"id": 7, "name": "big", "status": "applied", "location": "lok3",
                       "spec": {"resources": []}}])


def endless_pages(fake):
    fake.script({"method": "GET", "path": "/v1/servers", "endless": True,
                 "body": {"servers": SERVERS}, "times": 60})


@unittest.skipIf(not VYR or is_sanitizer_build(VYR), "the sanitizers reserve the address space")
class OutOfMemoryLadderTest(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="vyr-oom-")
        self.addCleanup(shutil.rmtree, self.home, True)

    def test_every_road_succeeds_or_runs_out_of_memory(self):
        doc = os.path.join(self.home, "big.yaml")
        write_document(doc)
        roads = {
            "stack create": (["stack", "create", "--name", "big", "--location", "lok3",
                              "--file", doc], nothing),
            "stack update": (["stack", "update", "big", "--file", doc], applied_stack),
            "stack draft": (["--poll-interval", "10ms", "stack", "draft", "--location", "lok3",
                             "--prompt", "a web tier", "--file", doc], nothing),
            "api --paginate": (["api", "--paginate", "/servers"], endless_pages),
        }
        # The roads climb side by side, each with its fake: one after another they take long.
        with concurrent.futures.ThreadPoolExecutor(len(roads)) as pool:
            climbs = {road: pool.submit(climb, args, prepare, self.home)
                      for road, (args, prepare) in roads.items()}
            outcomes = {road: done.result() for road, done in climbs.items()}
        for road, steps in outcomes.items():
            for mib, out, err, code in steps:
                with self.subTest(road=road, mib=mib):
                    if code != 0:
                        self.assertEqual((out, err, code), (b"", OUT_OF_MEMORY, 1))
            with self.subTest(road=road):
                # The ladder reaches from a run that cannot have what it needs to one that can.
                self.assertEqual((steps[0][3], steps[-1][3]), (1, 0))


if __name__ == "__main__":
    unittest.main()
