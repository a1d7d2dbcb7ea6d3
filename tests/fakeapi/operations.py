"""The operations of the provider API that the fake serves: those of the API description in
api/ (read by tools/apigen/apidesc.py, as the generator reads it), each written as one line

    Name METHOD /path [q=key:type,...] [b=key,...] [raw]

q= lists the query parameters in their order (type int, bool, time or text; "!" marks a required
one); b= lists the members a JSON body may hold ("!" marks a required one); raw marks a body the
caller encodes itself. An operation without b= or raw takes no body and no Content-Type. A
request that fits none of them is refused, as the provider refuses it.
"""

import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "apigen"))

import apidesc  # noqa: E402

# The fake's name for the query type of a description type; an enumeration is text.
QUERY_TYPES = {"int": "int", "bool": "bool", "time": "time", "text": "text"}


def read_description(folder=os.path.join(ROOT, "api")):
    return apidesc.read(sorted(os.path.join(folder, f) for f in os.listdir(folder)
                               if f.endswith(".api")))


def line_of(api, op):
    """The table line of a described operation."""
    words = [op.name, op.method, op.path]
    if op.params is not None:
        query = []
        for m in api.records[op.params].members:
            t = apidesc.resolve(api, m.type)[1]
            t = "text" if t in api.enums else QUERY_TYPES[t]
            query.append(m.key + ("" if t == "text" else ":" + t)
                         + ("!" if m.presence == "required" else ""))
        words.append("q=" + ",".join(query))
    if op.body == "raw":
        words.append("raw")
    elif op.body is not None:
        rec = api.records[op.body]
        if rec.alias_of:
            rec = api.records[rec.alias_of]
        # A member that the request always carries (required, or null while unset) is required.
        words.append("b=" + ",".join(m.key + ("" if m.presence == "optional" else "!")
                                     for m in rec.members))
    return " ".join(words)



class Param:
    def __init__(self, spec):
        self.required = spec.endswith("!")
        spec = spec.rstrip("!")
        self.name, _, self.type = spec.partition(":")
        self.type = self.type or "text"


class Operation:
    def __init__(self, line):
        words = line.split()
        self.name, self.method, self.path = words[0], words[1], words[2]
        self.query = []
        self.body = None  # None: no body allowed; else list of Param
        self.raw = False
        for w in words[3:]:
            if w.startswith("q="):
                self.query = [Param(p) for p in w[2:].split(",")]
            elif w.startswith("b="):
                self.body = [Param(p) for p in w[2:].split(",")]
            elif w == "raw":
                self.raw = True
            else:
                raise ValueError("bad operation line: " + line)
        self.segments = self.path.strip("/").split("/")

    @property
    def takes_body(self):
        return self.body is not None or self.raw

    def match(self, method, segments):
        """Returns the path id (or 0 when the path has none) when the request fits, else None."""
        if method != self.method or len(segments) != len(self.segments):
            return None
        ident = 0
        for want, got in zip(self.segments, segments):
            if want == "{id}":
                if not got.isdigit() and not (got.startswith("-") and got[1:].isdigit()):
                    return None
                ident = int(got)
            elif want != got:
                return None
        return ident


def table(api):
    """The table lines of every described operation, in the description's order."""
    return [line_of(api, op) for op in api.ops.values()]


OPERATIONS = [Operation(line) for line in table(read_description())]


def find(method, segments):
    """Returns (operation, id) for a request, or (None, None)."""
    for op in OPERATIONS:
        ident = op.match(method, segments)
        if ident is not None:
            return op, ident
    return None, None
