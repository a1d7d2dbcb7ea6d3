#!/usr/bin/env python3
"""Writes the symbol order that lays out vyr's start-up code and data together.

    tools/startup_order.py [--valgrind PATH] [--map MAP --script SCRIPT] [--reuse DIR] VYR OUT

Runs VYR (a first link of the program, without an order) under valgrind's lackey for
`version`, `--help` and `__complete ""`, with an empty environment and a scratch home, and
writes to OUT the names of the program's own symbols (functions and data) those runs touch,
in the order they are first touched, one a line: what the linker's --symbol-ordering-file
takes. The program is linked at a fixed address, so the trace's addresses are the symbol
table's; the same program gives the same file.

Starting then touches a few pages of the binary instead of one here and there across it:
every page is a page fault, which costs more than the instructions of a short command.
Without valgrind OUT is empty, and the link keeps the linker's own order.

After those, OUT names the functions that single requests run and the start-up does not:
`server describe`, then `server list` as a table and as JSON, against the project's fake API
on loopback (tests/fakeapi), under valgrind's callgrind (code only, a second or two; lackey's
memory trace of the same run takes close to a minute), each request's new ones in their
address order in VYR. Loading libcurl costs the same page faults as in curl itself; vyr's own
code along the request is what a layout can save, one fault per 64 KB block it spans. Without
the fake (a tree without tests/) that part is left out.

With --map (the linker's map of VYR), SCRIPT gets the layout of the read-only data: the
symbol order cannot place what has no name of its own (a function's constants and jump
tables, the pooled string literals), so the input sections the runs read go first, by file
and section name, then the pools of constants and strings, then the rest.

OUT.key gets a hash of what the files were made from: VYR's bytes, the read-only sections
of the map, this script, the fake API's sources and the valgrind used. With --reuse, another
build folder whose files of the same names have the same key gives them to this one, copied
instead of profiled again (the profiling runs take seconds of valgrind on every link): the
package's release build links the same program as the normal build beside it.
"""

import argparse
import bisect
import concurrent.futures
import contextlib
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

RUNS = [["version"], ["--help"], ["__complete", ""]]
# The requests profiled after them, the one a single command's speed is measured by first.
REQUESTS = [["server", "describe", "1"], ["server", "list"], ["server", "list", "-o", "json"]]
TESTS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests")


def symbols(exe):
    """(start addresses, [(start, end, name)]) of the symbols with a size, sorted.

    Code without a recorded size (the C runtime's own start-up functions, such as the one
    that runs the constructors, are written without one) reaches up to the next symbol: left
    out, it would stay behind the ordered code and cost a page of its own at every start.
    """
    out = subprocess.run(["nm", "-S", "-n", "--defined-only", exe], check=True,
                         capture_output=True, text=True).stdout
    syms = []
    unsized = []
    for line in out.splitlines():
        f = line.split()
        if len(f) == 4 and int(f[1], 16) > 0:
            start = int(f[0], 16)
            syms.append((start, start + int(f[1], 16), f[3]))
        elif len(f) == 3 and f[1] in "tT":
            unsized.append((int(f[0], 16), f[2]))
    starts = sorted({s[0] for s in syms} | {u[0] for u in unsized})
    for start, name in unsized:
        i = bisect.bisect_right(starts, start)
        if i < len(starts) and not any(s[0] <= start < s[1] for s in syms):
            syms.append((start, starts[i], name))
    syms.sort()
    return [s[0] for s in syms], syms


def touched(valgrind, exe, args, home):
    """The addresses one run touches, instructions and data, in first-touch order."""
    with tempfile.NamedTemporaryFile("r", suffix=".lackey") as log:
        env = {"HOME": home, "PATH": "/usr/bin:/bin", "XDG_CONFIG_HOME": home}
        subprocess.run([valgrind, "--tool=lackey", "--trace-mem=yes", "--log-file=" + log.name,
                        exe, *args], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
        seen = {}
        for line in log:
            # "I  0401ab70,3", " L 007c6db8,8", " S ...", " M ..."; the rest is valgrind's own.
            if line.startswith("=="):
                continue
            f = line.split()
            if len(f) != 2:
                continue
            addr = f[1].split(",")[0]
            if addr not in seen:
                seen[addr] = len(seen)
        return [int(a, 16) for a in seen]


def described_server(catalog):
    """A server with every member filled, nested records too: each member has code of its own
    to read and show it."""
    image = dict(catalog.IMAGES[0], created_from=1001, deprecated="2030-01-01T00:00:00Z",
                 image_size=2.25, labels={"os": "debian"})
    return {
        "id": 1, "name": "web-1", "created": "2024-02-02T01:01:07Z", "status": "running",
        "labels": {"env": "prod", "role": "web"}, "image": image,
        "location": catalog.REGIONS[0], "server_type": catalog.SERVER_TYPES[1],
        "backup_window": "22-02", "placement_group": 5, "primary_disk_size": 40,
        "primary_network": 10, "private_net": [{"ip": "10.0.0.2", "network": 10}],
        "public_net": {
            "elastic_ip": {"id": 7, "ip": "198.51.100.7"},
            "ipv4": {"blocked": False, "dns_ptr": "web-1.example.net", "id": 2,
                     "ip": "203.0.113.2"},
            "ipv6": {"blocked": False, "dns_ptr": "web-1.example.net", "id": 3,
                     "ip": "2001:db8:1::/64"},
        },
        "floating_ips": [11, 12], "volumes": [3, 4], "protection": {"delete": True},
        "locked": False, "network_blocked": False, "rescue_enabled": False,
    }


def request_functions(valgrind, exe, home):
    """For each of REQUESTS, the names of the program's functions it runs, in any order.

    The layout only speeds the program up: a fake that cannot be loaded, bound or seeded
    leaves the requests' code where the linker puts it, and the build goes on."""
    try:
        return profile_requests(valgrind, exe, home)
    except (ImportError, OSError, RuntimeError) as e:
        print("startup_order: no fake API to profile a request against (%s), the request path"
              " keeps the linker's order" % e, file=sys.stderr)
        return []


def profile_requests(valgrind, exe, home):
    sys.path.insert(0, TESTS)
    from fakeapi import catalog
    from fakeapi.harness import Fake, vyr_env

    with Fake() as fake, contextlib.ExitStack() as outs:
        fake.seed(servers=[described_server(catalog)])
        runs = []
        for i, args in enumerate(REQUESTS):
            out = outs.enter_context(tempfile.NamedTemporaryFile("r", suffix=".callgrind"))
            run_home = os.path.join(home, str(i))
            os.mkdir(run_home)
            runs.append((out, subprocess.Popen(
                [valgrind, "--tool=callgrind", "--demangle=no", "--compress-strings=no",
                 "--callgrind-out-file=" + out.name, exe, *args], env=vyr_env(fake, run_home),
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)))
        ran = []
        for out, proc in runs:
            proc.wait()
            # "ob=FILE" names the object of the "fn=NAME" lines that follow; "cob="/"cfn="
            # name a call's target, which has an "fn=" block of its own when it ran. A
            # recursive function's deeper calls are counted apart, as NAME'2 and so on.
            names, ob = set(), None
            for line in out:
                if line.startswith("ob="):
                    ob = line[3:].rstrip("\n")
                elif line.startswith("fn=") and ob == exe:
                    names.add(re.sub(r"'\d+$", "", line[3:].rstrip("\n")))
            ran.append(names)
        return ran


def rodata_sections(mapfile):
    """[(start, end, pattern)] of the named input sections of .rodata in the map, sorted.

    A pattern names the section in a linker script: an archive's member as
    `*/libx.a:member.o(.section)`, a plain object by its file name, since the final link's
    objects of the program's own main lie in another directory than the first link's.
    """
    # "VMA LMA Size Align" then the name, indented by its kind: an output section by none,
    # an input section by 8 blanks, a symbol by 16.
    row = re.compile(r"^\s*([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+\d+ ( *)(\S.*)$")
    secs = []
    out = None
    with open(mapfile) as f:
        for line in f:
            m = row.match(line.rstrip("\n"))
            if not m:
                continue
            depth, text = len(m.group(3)), m.group(4)
            if depth == 0:
                out = text
                continue
            if depth != 8 or out != ".rodata" or not text.endswith(")") or ":(" not in text:
                continue
            where, section = text[:-1].rsplit(":(", 1)
            if where.startswith("<"):
                continue
            if where.endswith(")") and "(" in where:
                archive, member = where[:-1].split("(", 1)
                pattern = "*/{}:{}".format(os.path.basename(archive), member)
            else:
                pattern = "*/" + os.path.basename(where)
            start, size = int(m.group(1), 16), int(m.group(2), 16)
            if size:
                secs.append((start, start + size, "{}({})".format(pattern, section)))
    secs.sort()
    return secs


def write_script(path, patterns):
    """The read-only data's layout: the given input sections first, in this order."""
    lines = ["/* Written by tools/startup_order.py: the read-only data the start-up reads, first. */",
             "SECTIONS {", "  .rodata : {"]
    lines += ["    " + p for p in patterns]
    lines += ["    *(.rodata.cst*)", "    *(.rodata.str*)",
              "    *(.rodata .rodata.* .gnu.linkonce.r.*)", "  }",
              "} INSERT BEFORE .gcc_except_table;", ""]
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write("\n".join(lines))
    os.replace(tmp, path)


def made_from(exe, ro, valgrind):
    """The key of the files written: a hash of everything the profile and the layout read."""
    h = hashlib.sha256()

    def add(label, data):
        h.update(b"%s %d\n" % (label.encode(), len(data)))
        h.update(data)

    with open(exe, "rb") as f:
        add("exe", f.read())
    with open(os.path.abspath(__file__), "rb") as f:
        add("script", f.read())
    fake = os.path.join(TESTS, "fakeapi")
    if os.path.isdir(fake):
        for name in sorted(os.listdir(fake)):
            if name.endswith(".py"):
                with open(os.path.join(fake, name), "rb") as f:
                    add("fakeapi/" + name, f.read())
    add("valgrind", (valgrind or "").encode())
    add("rodata", repr(ro).encode())
    return h.hexdigest()


def reuse(folder, key, outs):
    """Copies the files of outs from folder when its key for them is this key."""
    theirs = [os.path.join(folder, os.path.basename(o)) for o in outs]
    try:
        with open(theirs[0] + ".key") as f:
            if f.read().strip() != key:
                return False
        copies = []
        for src, dst in zip(theirs, outs):
            with open(src, "rb") as f:
                copies.append((dst, f.read()))
    except OSError:
        return False
    for dst, data in copies:
        with open(dst + ".tmp", "wb") as f:
            f.write(data)
        os.replace(dst + ".tmp", dst)
    return True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--valgrind", default=shutil.which("valgrind"))
    ap.add_argument("--map")
    ap.add_argument("--script")
    ap.add_argument("--reuse")
    ap.add_argument("exe")
    ap.add_argument("out")
    a = ap.parse_args()
    ro = rodata_sections(a.map) if a.valgrind and a.map and a.script else []
    key = made_from(a.exe, ro, a.valgrind)
    outs = [a.out] + ([a.script] if a.script else [])
    # The key goes last: files left half written by a stopped run have no key that matches.
    with contextlib.suppress(FileNotFoundError):
        os.remove(a.out + ".key")
    if a.reuse and os.path.abspath(a.reuse) != os.path.abspath(os.path.dirname(a.out)) \
            and reuse(a.reuse, key, outs):
        write_key(a.out, key)
        return
    names = []
    patterns = []
    if a.valgrind:
        starts, syms = symbols(a.exe)
        ro_starts = [r[0] for r in ro]
        seen = set()
        home = tempfile.mkdtemp(prefix="vyr-order-")
        exe = os.path.abspath(a.exe)
        try:
            # The runs are independent (a home each): run side by side, each mostly waiting on
            # its valgrind, they take about the time of the longest instead of the sum. Their
            # results are taken in a fixed order, so the order written stays the same.
            homes = [os.path.join(home, str(i)) for i in range(len(RUNS) + 1)]
            for h in homes:
                os.mkdir(h)
            with concurrent.futures.ThreadPoolExecutor(len(homes)) as pool:
                request = pool.submit(request_functions, a.valgrind, exe, homes[-1])
                runs = [pool.submit(touched, a.valgrind, exe, args, h)
                        for args, h in zip(RUNS, homes)]
                traces = [r.result() for r in runs]
                ran = request.result()
            for trace in traces:
                for addr in trace:
                    i = bisect.bisect_right(starts, addr) - 1
                    if i >= 0 and addr < syms[i][1] and syms[i][2] not in seen:
                        seen.add(syms[i][2])
                        names.append(syms[i][2])
                    i = bisect.bisect_right(ro_starts, addr) - 1
                    if i >= 0 and addr < ro[i][1] and ro[i][2] not in seen:
                        seen.add(ro[i][2])
                        patterns.append(ro[i][2])
            at = {}
            for start, _, name in syms:
                at.setdefault(name, start)
            for request in ran:
                new = sorted((n for n in request if n in at and n not in seen),
                             key=lambda n: (at[n], n))
                seen.update(new)
                names += new
        finally:
            shutil.rmtree(home, ignore_errors=True)
    else:
        print("startup_order: no valgrind, the link keeps its own order", file=sys.stderr)
    tmp = a.out + ".tmp"
    with open(tmp, "w") as f:
        f.write("".join(n + "\n" for n in names))
    os.replace(tmp, a.out)
    if a.script:
        write_script(a.script, patterns)
    write_key(a.out, key)


def write_key(out, key):
    with open(out + ".key.tmp", "w") as f:
        f.write(key + "\n")
    os.replace(out + ".key.tmp", out + ".key")


if __name__ == "__main__":
    main()
