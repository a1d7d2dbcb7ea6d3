#!/usr/bin/env python3
"""Writes the seed corpora of the `cli` and `replies` targets from real exchanges.

    fuzz/make_corpus.py build/vyr

Runs a list of command lines with the built binary against the project's fake API through a
small recording proxy. Each command line becomes a `cli` seed (its arguments, its standard
input and the replies it got, in the target's record format); each reply of a known operation
becomes a `replies` seed (operation index, status byte, body). Files are named after the
command line, so running it again replaces them. Review the result before committing it.
"""

import http.client
import http.server
import os
import re
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests"))

from fakeapi.harness import Fake, TEST_TOKEN  # noqa: E402

KEY = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIB6yQ3mXx6o6JUZK7vxG0bI6i3k0H7r3mJmY5PqAqvWd me@laptop"
RULES = ('[{"direction":"in","protocol":"tcp","port":"22","source_ips":["0.0.0.0/0","::/0"]},'
         '{"direction":"in","protocol":"icmp","source_ips":["10.0.0.0/8"]}]')
STACK = ("name: web\nresources:\n  - key: web\n    type: server\n    properties:\n"
         "      server_type: vs1\n      image: debian-12\n")

# (seed name, arguments, standard input); run in this order against one fake.
RUNS = [
    ("sshkey-create", ["ssh-key", "create", "--name", "laptop", "--public-key-from-file", "-",
                       "--label", "env=prod"], KEY),
    ("sshkey-list-json", ["ssh-key", "list", "-o", "json"], ""),
    ("sshkey-describe", ["ssh-key", "describe", "laptop"], ""),
    ("server-create", ["server", "create", "--name", "web", "--type", "vs1", "--image",
                       "debian-12", "--location", "lok1", "--ssh-key", "laptop", "--label",
                       "env=prod"], ""),
    ("server-list", ["server", "list"], ""),
    ("server-list-selector-yaml", ["server", "list", "-l", "env=prod", "-o", "yaml"], ""),
    ("server-describe", ["server", "describe", "web"], ""),
    ("server-describe-json", ["server", "describe", "web", "-o", "json"], ""),
    ("server-poweroff", ["server", "poweroff", "web"], ""),
    ("server-add-label", ["server", "add-label", "web", "tier=front"], ""),
    ("firewall-create", ["firewall", "create", "--name", "fw", "--rules-file", "-"], RULES),
    ("firewall-describe", ["firewall", "describe", "fw"], ""),
    ("firewall-replace-rules", ["firewall", "replace-rules", "fw", "--rules-file", "-"], RULES),
    ("volume-create", ["volume", "create", "--name", "data", "--size", "10", "--location",
                       "lok1"], ""),
    ("volume-list", ["volume", "list", "-o", "json"], ""),
    ("network-create", ["network", "create", "--name", "net", "--ip-range", "10.0.0.0/16",
                        "--location", "lok1"], ""),
    ("network-describe", ["network", "describe", "net"], ""),
    ("floating-ip-create", ["floating-ip", "create", "--type", "ipv4", "--server", "web"], ""),
    ("stack-create", ["stack", "create", "--name", "web", "--location", "lok1", "--file", "-"],
     STACK),
    ("stack-describe", ["stack", "describe", "web"], ""),
    ("stack-plan", ["stack", "plan", "web"], ""),
    ("image-list", ["image", "list"], ""),
    ("location-list", ["location", "list"], ""),
    ("server-type-list", ["server-type", "list", "-o", "yaml"], ""),
    ("load-balancer-type-list", ["load-balancer-type", "list"], ""),
    ("action-list", ["action", "list"], ""),
    ("complete-server", ["__complete", "server", "describe", ""], ""),
    ("server-delete", ["server", "delete", "web"], ""),
    ("not-found", ["volume", "describe", "missing"], ""),
]
# Command lines that send nothing.
OFFLINE = [
    ("context-list", ["context", "list"]),
    ("context-use", ["context", "use", "lab"]),
    ("context-delete", ["context", "delete", "lab"]),
    ("help-server", ["server", "--help"]),
    ("completion-zsh", ["completion", "zsh"]),
    ("unknown-flag", ["server", "list", "--bogus"]),
    ("version", ["version"]),
]


def operations():
    """(name, method, path regex) of every operation, in name order (the target's index)."""
    ops = {}
    for f in sorted(os.listdir(os.path.join(ROOT, "api"))):
        if not f.endswith(".api"):
            continue
        for line in open(os.path.join(ROOT, "api", f), encoding="utf-8"):
            m = re.match(r"op (\w+) (\w+) (\S+)", line)
            if m:
                pattern = "^" + re.sub(r"\\\{\w+\\\}", "[^/]+", re.escape(m.group(3))) + "$"
                ops[m.group(1)] = (m.group(2), re.compile(pattern))
    return [(n,) + ops[n] for n in sorted(ops)]


class Recorder:
    def __init__(self, upstream_port):
        self.upstream_port = upstream_port
        self.exchanges = []
        rec = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *a):
                pass

            def forward(self):
                n = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(n) if n else None
                conn = http.client.HTTPConnection("127.0.0.1", rec.upstream_port)
                headers = {k: v for k, v in self.headers.items() if k.lower() != "host"}
                conn.request(self.command, self.path, body=body, headers=headers)
                resp = conn.getresponse()
                data = resp.read()
                rec.exchanges.append((self.command, self.path, resp.status, data))
                self.send_response(resp.status)
                for k, v in resp.getheaders():
                    if k.lower() not in ("content-length", "connection", "transfer-encoding"):
                        self.send_header(k, v)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            do_GET = do_POST = do_PUT = do_DELETE = forward

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()


def record(args, stdin):
    """The cli target's input for one command line and its replies."""
    parts = [a.encode() for a in args] + [b"", stdin.encode()]
    return parts


def main():
    vyr = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/vyr"))
    ops = operations()
    corpus = os.path.join(HERE, "corpus")
    seen_ops = set()
    with Fake() as fake, tempfile.TemporaryDirectory() as home:
        rec = Recorder(fake.server.port)
        endpoint = "http://127.0.0.1:%d/v1" % rec.server.server_address[1]
        env = {"HOME": home, "XDG_CONFIG_HOME": home + "/.config", "TZ": "UTC",
               "VYR_ENDPOINT": endpoint, "VYR_TOKEN": TEST_TOKEN, "PATH": os.environ["PATH"]}
        for name, args, stdin in RUNS:
            rec.exchanges.clear()
            p = subprocess.run([vyr, "--poll-interval", "10ms"] + args, input=stdin.encode(),
                               env=env, capture_output=True, timeout=60)
            if p.returncode != 0 and name != "not-found":
                print("%s: exit %d: %s" % (name, p.returncode, p.stderr.decode()), file=sys.stderr)
            parts = record(args, stdin)
            for method, path, status, body in rec.exchanges:
                parts.append(b"%d" % status + body)
                path = path.split("?")[0][len("/v1"):]
                for i, (op, m, rx) in enumerate(ops):
                    if m == method and rx.match(path) and op not in seen_ops:
                        seen_ops.add(op)
                        status_byte = 0 if status < 400 else 1
                        with open(os.path.join(corpus, "replies", op), "wb") as f:
                            f.write(bytes([i, status_byte]) + body)
                        break
            with open(os.path.join(corpus, "cli", name), "wb") as f:
                f.write(b"\0".join(parts))
    for name, args in OFFLINE:
        with open(os.path.join(corpus, "cli", name), "wb") as f:
            f.write(b"\0".join(record(args, "")))
    print("cli: %d seeds, replies: %d operations" % (len(RUNS) + len(OFFLINE), len(seen_ops)))


if __name__ == "__main__":
    main()
