#!/usr/bin/env python3
"""The big-list benchmark: every output form of `vyr server list` against curl over the same pages.

    bench/biglist/run.py [--build DIR] [--sizes 1000,10000,50000] [--runs 5]
                         [--forms table,yaml,json,columns] [--prepare]
    bench/biglist/run.py --describe [--build DIR] [--runs 31]

For each size, a local server (bench/biglist/biglist_bench.cc) serves that many servers in pages of
50 from memory, over kept-alive connections. vyr lists them all once per form; curl fetches the
same pages in one invocation (URL globbing, one connection). Within a run every form and curl
go one after the other, so that all of them see the same machine; the figures are medians of
--runs runs. All write to /dev/null.

The forms (--forms picks some, in this order):
    table    `vyr server list`, the default table every user sees
    yaml     `vyr server list -o yaml`
    json     `vyr server list -o json`
    columns  `vyr server list -o columns=id,name`, a narrow table
    paginate `vyr api --paginate /servers`, the raw list merged (not among the defaults)
    complete `vyr __complete server describe ''`, the names a TAB press offers (not among
             the defaults)

How to read it: one line per size and form. "ratio" is vyr's median wall time over curl's
median of the same runs (targets: table and columns at most 1.5, yaml at most 2.5, json at most
1.3). "RSS MB" is vyr's largest peak RSS over the runs, "limit MB" 1.5 times the JSON size of
the pages plus vyr's baseline (the peak RSS of a one-page list of one server, in the same
form), and "RSS/x" the peak over the baseline per byte of JSON (target at most 1.5 for every
form). "us/srv" is vyr's time per server (linear growth: about equal across the sizes). On a
shared machine compare ratios, not times, and pin both to the same cores (taskset -c).

Each form's output is checked once per size: JSON is one array with every server in order;
the tables have a header and one line per server whose first cell is its ID, in order; YAML
holds one top-level item per server.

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


# name: (the options after "server list", the target ratio to curl).
FORMS = {
    "table": ([], 1.5),
    "yaml": (["-o", "yaml"], 2.5),
    "json": (["-o", "json"], 1.3),
    "columns": (["-o", "columns=id,name"], 1.5),
}

# The other roads that read the whole list: name: (vyr's arguments, the target ratio to curl).
ROADS = {
    "paginate": (["api", "--paginate", "/servers"], 2.0),
    "complete": (["__complete", "server", "describe", ""], 1.5),
}


def check_output(form, path, count):
    """Exits unless the output at path lists the servers 1 to count in order."""
    if form == "json":
        with open(path) as f:
            ids = [s["id"] for s in json.load(f)]
    elif form == "paginate":
        with open(path) as f:
            ids = [s["id"] for s in json.load(f)["servers"]]
    elif form == "complete":
        # One name a line, then the directive.
        with open(path) as f:
            lines = f.read().split("\n")
        if lines[-1] != "" or not lines[-2].startswith(":"):
            sys.exit("complete: no directive line at the end")
        ids = list(range(1, len(lines) - 1))
    elif form == "yaml":
        # Every item of the top-level sequence starts a line with "- "; the pages' servers have
        # no text that would put one there otherwise.
        with open(path) as f:
            items = sum(1 for line in f if line.startswith("- "))
        ids = list(range(1, items + 1))
    else:
        with open(path) as f:
            lines = f.read().split("\n")
        if lines[-1] != "" or not lines[0].startswith("ID "):
            sys.exit("%s: not a table with a header" % form)
        ids = [int(line.split(" ", 1)[0]) for line in lines[1:-1]]
    if ids != list(range(1, count + 1)):
        sys.exit("%s: vyr listed %d servers, not the %d expected in order" % (form, len(ids), count))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--sizes", default="1000,10000,50000")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--forms", default=",".join(FORMS))
    ap.add_argument("--prepare", action="store_true")
    ap.add_argument("--describe", action="store_true")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    sizes = [int(s) for s in args.sizes.split(",")]
    forms = [f for f in args.forms.split(",") if f]
    for f in forms:
        if f not in FORMS and f not in ROADS:
            sys.exit("unknown form %s (use %s)" % (f, ", ".join(list(FORMS) + list(ROADS))))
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

    def argv_of(form):
        if form in ROADS:
            return [vyr, *ROADS[form][0]]
        return [vyr, "server", "list", *FORMS[form][0]]

    if args.describe:
        describe(build, vyr, curl, env, headers, args.runs)
        return

    # The baselines: one page of one server, in each form.
    srv = Server(build, 1)
    env["VYR_ENDPOINT"] = srv.endpoint
    baseline = {}
    for form in forms:
        measure(argv_of(form), env, os.devnull)
        baseline[form] = statistics.median(
            measure(argv_of(form), env, os.devnull)[1] for _ in range(args.runs))
    version_rss = statistics.median(
        measure([vyr, "version"], env, os.devnull)[1] for _ in range(args.runs))
    srv.stop()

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

        out = os.path.join(home, "out.txt")
        output_bytes = {}
        for form in forms:
            measure(argv_of(form), env, out)
            check_output(form, out, count)
            output_bytes[form] = os.path.getsize(out)
            os.remove(out)
        measure(curl_argv, env, out)
        if os.path.getsize(out) != json_bytes:
            sys.exit("curl fetched %d bytes, not %d" % (os.path.getsize(out), json_bytes))
        os.remove(out)

        times = {form: [] for form in forms}
        peaks = {form: [] for form in forms}
        c_t = []
        for _ in range(args.runs):
            for form in forms:
                t, m = measure(argv_of(form), env, os.devnull)
                times[form].append(t)
                peaks[form].append(m)
            c_t.append(measure(curl_argv, env, os.devnull)[0])
        srv.stop()
        ct = statistics.median(c_t)
        for form in forms:
            rows.append((count, pages, json_bytes, form, output_bytes[form],
                         statistics.median(times[form]), ct, max(peaks[form])))

    mb = 1024 * 1024
    print("vyr server list in each form against curl over the same pages (median of %d runs)"
          % args.runs)
    print("baseline peak RSS (one-page list): %s; vyr version %.1f MB" % (
        ", ".join("%s %.1f MB" % (f, baseline[f] / mb) for f in forms), version_rss / mb))
    print("%8s %6s %9s %-8s %9s %9s %9s %7s %7s %9s %9s %6s %9s" % (
        "servers", "pages", "JSON MB", "form", "out MB", "vyr ms", "curl ms", "ratio",
        "target", "RSS MB", "limit MB", "RSS/x", "us/srv"))
    for count, pages, jb, form, ob, vt, ct, vm in rows:
        limit = 1.5 * jb + baseline[form]
        print("%8d %6d %9.1f %-8s %9.1f %9.1f %9.1f %7.2f %7.2f %9.1f %9.1f %6.2f %9.1f" % (
            count, pages, jb / mb, form, ob / mb, vt * 1e3, ct * 1e3, vt / ct,
            (ROADS.get(form) or FORMS[form])[1],
            vm / mb, limit / mb, (vm - baseline[form]) / jb, vt * 1e6 / count))
    print("targets: ratio <= target; RSS <= limit (1.5 x JSON + baseline), i.e. RSS/x <= 1.50;"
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
