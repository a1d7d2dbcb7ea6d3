#!/usr/bin/env python3
"""The big-list benchmark: `vyr server list -o json` against curl over the same pages.

    bench/biglist/run.py [--build DIR] [--sizes 1000,10000,50000] [--runs 5] [--prepare]
    bench/biglist/run.py --describe [--build DIR] [--runs 31]

For each size, a local server (bench/biglist/biglist_bench.cc) serves that many servers in pages of
50 from memory, over kept-alive connections. vyr lists them all as JSON; curl fetches the same
pages in one invocation (URL globbing, one connection). The runs alternate between the two;
the figures are medians of --runs runs. Both write to /dev/null.

Reported per size: total JSON size of the pages, wall time of both and their ratio (target at
most 1.3), vyr's peak RSS against 1.5 times the JSON size plus vyr's baseline (the peak RSS of a
one-page list of one server), and the time per thousand servers (linear growth: about equal
across the sizes). vyr's JSON output is checked once per size: one array with every server,
in order.

--describe measures a single request instead: `vyr server describe 1` against curl fetching
the same server (GET /v1/servers/1, the first server of the pages), alternating, the median of
each and of the pairs' ratios (target at most 1.05), and the least page faults of each: at this
size most of either's time is the kernel mapping pages in. Both write to /dev/null.

--prepare builds the server and writes the pages (build/bench/biglist/), then stops; do that
before taking a measurement lock, since writing 50,000 servers takes a few seconds.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PER_PAGE = 50
BENCH = None


def pages_file(build, count):
    return os.path.join(build, "bench", "biglist", "servers-%d.jsonl" % count)


def prepare(build, sizes):
    subprocess.run(["cmake", "--build", build, "--target", "biglist_bench", "vyr"], check=True,
                   stdout=subprocess.DEVNULL)
    os.makedirs(os.path.join(build, "bench", "biglist"), exist_ok=True)
    gen = os.path.join(HERE, "pages.py")
    for count in [1] + sizes:
        path = pages_file(build, count)
        if not os.path.exists(path) or os.path.getmtime(path) < os.path.getmtime(gen):
            subprocess.run([sys.executable, gen, str(count), path], check=True)
    write_server_file(build)


def server_file(build):
    return os.path.join(build, "bench", "biglist", "server-1.json")


def write_server_file(build):
    """The reply body of GET /v1/servers/1: the first server of the one-server page."""
    with open(pages_file(build, 1)) as f:
        page = json.loads(f.readline())
    with open(server_file(build), "w") as f:
        f.write(json.dumps({"server": page["servers"][0]}, separators=(",", ":")) + "\n")


class Server:
    def __init__(self, build, count, one=None):
        self.proc = subprocess.Popen(
            [bench_bin(build), "serve", pages_file(build, count)] + ([one] if one else []),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline())
        self.endpoint = "http://127.0.0.1:%d/v1" % self.port

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait()


def bench_bin(build):
    return os.path.join(build, "bench", "biglist_bench")


def measure(argv, env, stdout, faults=False):
    """Runs argv once through the runner: (wall seconds, peak RSS in bytes[, page faults])."""
    got = subprocess.run([BENCH, "run", stdout, *argv], env=env, stdout=subprocess.PIPE,
                         text=True)
    if got.returncode != 0:
        sys.exit("failed: %s" % " ".join(argv))
    us, kb, flt = got.stdout.split()
    if faults:
        return int(us) / 1e6, int(kb) * 1024, int(flt)
    return int(us) / 1e6, int(kb) * 1024


def which(name):
    for d in os.environ.get("PATH", "").split(os.pathsep):
        p = os.path.join(d, name)
        if os.access(p, os.X_OK):
            return p
    sys.exit("no %s on the search path" % name)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--sizes", default="1000,10000,50000")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--prepare", action="store_true")
    ap.add_argument("--describe", action="store_true")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    sizes = [int(s) for s in args.sizes.split(",")]
    if args.prepare:
        prepare(build, sizes)
        return
    for count in [1] + sizes:
        if not os.path.exists(pages_file(build, count)):
            sys.exit("no pages for %d servers: run %s --prepare first" % (count, sys.argv[0]))

    global BENCH
    BENCH = bench_bin(build)
    vyr = os.path.join(build, "vyr")
    curl = which("curl")
    home = tempfile.mkdtemp(prefix="biglist-")
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "TZ": "UTC",
           "XDG_CONFIG_HOME": os.path.join(home, "config"), "VYR_TOKEN": "bench-token"}
    headers = ["-H", "Authorization: Bearer bench-token", "-H", "User-Agent: vyr/bench",
               "-H", "Accept: application/json"]

    # The baseline: one page of one server.
    srv = Server(build, 1)
    env["VYR_ENDPOINT"] = srv.endpoint
    list_argv = [vyr, "server", "list", "-o", "json"]
    measure(list_argv, env, os.devnull)
    baseline = statistics.median(
        measure(list_argv, env, os.devnull)[1] for _ in range(args.runs))
    version_rss = statistics.median(
        measure([vyr, "version"], env, os.devnull)[1] for _ in range(args.runs))
    srv.stop()

    if args.describe:
        describe(build, vyr, curl, env, headers, args.runs)
        return

    rows = []
    for count in sizes:
        with open(pages_file(build, count), "rb") as f:
            json_bytes = sum(len(line) - 1 for line in f)
        pages = (count + PER_PAGE - 1) // PER_PAGE
        srv = Server(build, count)
        env["VYR_ENDPOINT"] = srv.endpoint
        # vyr reads one page past the last only when the last one names a next page: it does
        # not, so both sides fetch the same pages.
        url = "%s/servers?page=[1-%d]&per_page=%d" % (srv.endpoint, pages, PER_PAGE)
        curl_argv = [curl, "-s", "-f", *headers, url]

        out = os.path.join(home, "out.json")
        measure(list_argv, env, out)
        with open(out) as f:
            got = json.load(f)
        ids = [s["id"] for s in got]
        if ids != list(range(1, count + 1)):
            sys.exit("vyr listed %d servers, not the %d expected in order" % (len(ids), count))
        output_bytes = os.path.getsize(out)
        os.remove(out)
        measure(curl_argv, env, out)
        if os.path.getsize(out) != json_bytes:
            sys.exit("curl fetched %d bytes, not %d" % (os.path.getsize(out), json_bytes))
        os.remove(out)

        v_t, v_m, c_t = [], [], []
        for _ in range(args.runs):
            t, m = measure(list_argv, env, os.devnull)
            v_t.append(t)
            v_m.append(m)
            c_t.append(measure(curl_argv, env, os.devnull)[0])
        srv.stop()
        rows.append((count, pages, json_bytes, output_bytes, statistics.median(v_t),
                     statistics.median(c_t), max(v_m)))

    mb = 1024 * 1024
    print("vyr server list -o json against curl over the same pages (median of %d runs)"
          % args.runs)
    print("baseline peak RSS: %.1f MB (one-page list), %.1f MB (vyr version)"
          % (baseline / mb, version_rss / mb))
    print("%8s %6s %9s %9s %9s %9s %7s %9s %9s %6s %9s" % (
        "servers", "pages", "JSON MB", "out MB", "vyr ms", "curl ms", "ratio", "RSS MB",
        "limit MB", "RSS/x", "vyr us/srv"))
    for count, pages, jb, ob, vt, ct, vm in rows:
        limit = 1.5 * jb + baseline
        print("%8d %6d %9.1f %9.1f %9.1f %9.1f %7.2f %9.1f %9.1f %6.2f %9.1f" % (
            count, pages, jb / mb, ob / mb, vt * 1e3, ct * 1e3, vt / ct, vm / mb, limit / mb,
            (vm - baseline) / jb, vt * 1e6 / count))
    print("targets: ratio <= 1.30; RSS <= limit (1.5 x JSON + baseline), i.e. RSS/x <= 1.50;"
          " us/srv about equal across sizes")


def describe(build, vyr, curl, env, headers, runs):
    if not os.path.exists(server_file(build)):
        sys.exit("no server reply: run %s --prepare first" % sys.argv[0])
    srv = Server(build, 1, server_file(build))
    env["VYR_ENDPOINT"] = srv.endpoint
    vyr_argv = [vyr, "server", "describe", "1"]
    curl_argv = [curl, "-s", "-f", *headers, "%s/servers/1" % srv.endpoint]
    measure(vyr_argv, env, os.devnull)
    measure(curl_argv, env, os.devnull)
    v_t, c_t, ratios, v_f, c_f = [], [], [], [], []
    for _ in range(runs):
        v, _, vf = measure(vyr_argv, env, os.devnull, faults=True)
        c, _, cf = measure(curl_argv, env, os.devnull, faults=True)
        v_t.append(v)
        c_t.append(c)
        ratios.append(v / c)
        v_f.append(vf)
        c_f.append(cf)
    srv.stop()
    print("vyr server describe 1 against curl GET /v1/servers/1 (median of %d runs)" % runs)
    print("vyr %.2f ms, curl %.2f ms, ratio of medians %.3f, median of pair ratios %.3f"
          " (target <= 1.05)" % (statistics.median(v_t) * 1e3, statistics.median(c_t) * 1e3,
                                 statistics.median(v_t) / statistics.median(c_t),
                                 statistics.median(ratios)))
    print("page faults (least): vyr %d, curl %d" % (min(v_f), min(c_f)))


if __name__ == "__main__":
    main()
