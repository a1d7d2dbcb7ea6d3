#!/usr/bin/env python3
"""Compares a hand-kept listing of the API against the description in api/.

usage: crosscheck.py LISTING.md FILE.api...

The listing holds one item per line, in this notation:

  - `Name`: members `key` (type[, optional|nullable]), ...; free text
  - `Name` (request body of `Op`): members ...
  - `Name` (query of `Op`), in this order: `key` (type[, optional]), ...
  - `OpWithResponse` (run context, ...): METHOD /path; success status N; payload `JSON20x`,
    an object with `key` (type), ...          (or: no payload member)
  - Text enumerations, ...: `Enum` and `Enum` ("value", ...); ...

where a type is text, integer, 64-bit integer, boolean, time, 32-bit floating-point number,
any JSON value, `Name`, list of TYPE, map from text to TYPE, or object with MEMBERS (a
nested record, compared member by member). Every record, operation and enumeration value of
the listing must be in the description with the same members in the same order, presence
and types. Prints each difference and exits with status 1 when there is one.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import apidesc  # noqa: E402

BASIC = {
    "text": {"text", "decimal"},
    "integer": {"int"},
    "64-bit integer": {"int"},
    "boolean": {"bool"},
    "time": {"time"},
    "32-bit floating-point number": {"float32"},
    "any JSON value": {"any"},
}


class ListingError(Exception):
    pass


def parse_type(s, i):
    for word, kind in (("list of ", "list"), ("map from text to ", "map")):
        if s.startswith(word, i):
            t, i = parse_type(s, i + len(word))
            return (kind, t), i
    if s.startswith("object with ", i):
        members, i = parse_members(s, i + len("object with "))
        return ("object", members), i
    if s[i] == "`":
        end = s.index("`", i + 1)
        return ("name", s[i + 1:end]), end + 1
    m = re.compile(r"[^,)]+").match(s, i)
    if not m:
        raise ListingError(f"no type at {s[i:i + 30]!r}")
    return ("basic", m.group(0).strip()), m.end()


def parse_members(s, i):
    """Parses `key` (type[, optional|nullable]) items joined by ", "."""
    members = []
    while True:
        if s[i] != "`":
            raise ListingError(f"no member at {s[i:i + 30]!r}")
        end = s.index("`", i + 1)
        key = s[i + 1:end]
        i = end
        if not s.startswith("` (", i):
            raise ListingError(f"no type after member {key}")
        t, i = parse_type(s, i + 3)
        presence = "required"
        for p in ("optional", "nullable"):
            if s.startswith(", " + p, i):
                presence = p
                i += len(p) + 2
        if s[i] != ")":
            raise ListingError(f"member {key} not closed at {s[i:i + 30]!r}")
        i += 1
        members.append((key, t, presence))
        if s.startswith(", `", i):
            i += 2
            continue
        return members, i


class Checker:
    def __init__(self, api):
        self.api = api
        self.problems = []
        self.records = 0
        self.ops = 0
        self.enum_values = 0

    def fail(self, where, msg):
        self.problems.append(f"{where}: {msg}")

    def same_type(self, where, listed, t):
        """Compares a listed type with a description type (following aliases)."""
        resolved = apidesc.resolve(self.api, t)
        kind = listed[0]
        if kind == "basic":
            ok = resolved[0] == "name" and resolved[1] in BASIC.get(listed[1], set())
            if not ok:
                self.fail(where, f"type {listed[1]} is {apidesc.type_text(t)} in the description")
        elif kind == "name":
            name = listed[1]
            if t == ("name", name) or apidesc.resolve(self.api, ("name", name)) == resolved:
                if name in self.api.records or name in self.api.aliases or name in self.api.enums:
                    return
            self.fail(where, f"type {name} is {apidesc.type_text(t)} in the description")
        elif kind in ("list", "map"):
            if resolved[0] != kind:
                self.fail(where, f"{kind} is {apidesc.type_text(t)} in the description")
            else:
                self.same_type(where, listed[1], resolved[1])
        elif kind == "object":
            if resolved[0] != "name" or resolved[1] not in self.api.records:
                self.fail(where, f"object is {apidesc.type_text(t)} in the description")
            else:
                self.same_members(f"{where} ({resolved[1]})", listed[1], self.api.records[resolved[1]])

    def same_members(self, where, listed, rec):
        if rec.alias_of:
            rec = self.api.records[rec.alias_of]
        have = [m.key for m in rec.members]
        want = [k for k, _, _ in listed]
        if have != want:
            self.fail(where, f"members {want} are {have} in the description")
            return
        for (key, t, presence), m in zip(listed, rec.members):
            if presence != m.presence:
                self.fail(f"{where}.{key}", f"{presence} is {m.presence} in the description")
            self.same_type(f"{where}.{key}", t, m.type)

    def record_line(self, line):
        m = re.match(r"- `(\w+)`( \([^)]*\))?(: members |, in this order: )", line)
        if not m:
            return False
        name = m.group(1)
        members, _ = parse_members(line, m.end())
        rec = self.api.records.get(name)
        if rec is None:
            self.fail(name, "not in the description")
            return True
        self.records += 1
        self.same_members(name, members, rec)
        return True

    def op_line(self, line):
        m = re.match(r"- `(\w+)WithResponse` \(([^)]*)\): (GET|POST|PUT|DELETE) (\S+); "
                     r"success status (\d+); ", line)
        if not m:
            return False
        name, args, method, path, status = m.groups()
        raw = name.endswith("WithBody")
        if raw:
            name = name[: -len("WithBody")]
        op = self.api.ops.get(name)
        if op is None:
            self.fail(name, "operation not in the description")
            return True
        self.ops += 1
        if (op.method, op.path, op.status) != (method, path, int(status)):
            self.fail(name, f"{method} {path} {status} is {op.method} {op.path} {op.status}")
        names = re.findall(r"`(\w+)`", args)
        want_params = next((n for n in names if n.endswith("Params")), None)
        want_body = next((n for n in names if not n.endswith("Params")), None)
        if op.params != want_params:
            self.fail(name, f"parameter record {want_params} is {op.params}")
        if raw:
            if op.body != "raw":
                self.fail(name, "takes a raw body in the listing")
        else:
            body = op.body if op.body != "raw" else None
            alias = self.api.records[body].alias_of if body else None
            if want_body not in (body, alias):
                self.fail(name, f"body {want_body} is {op.body}")
        rest = line[m.end():]
        if rest.startswith("no payload member"):
            if op.payload is not None:
                self.fail(name, "has a payload in the description")
            return True
        pm = re.match(r"payload `JSON(\d+)`, an object with ", rest)
        if not pm:
            self.fail(name, f"unreadable payload {rest[:40]!r}")
            return True
        if int(pm.group(1)) != op.status:
            self.fail(name, f"payload JSON{pm.group(1)} for status {op.status}")
        members, _ = parse_members(rest, pm.end())
        if op.payload is None:
            self.fail(name, "has no payload in the description")
        else:
            self.same_members(f"{name} payload", members, op.payload)
        return True

    def enum_line(self, line):
        if not line.startswith("- Text enumerations"):
            return False
        for group in re.finditer(r"((?:`\w+`(?:, | and )?)+) \(([^)]*)\)", line):
            names = re.findall(r"`(\w+)`", group.group(1))
            values = re.findall(r'"([^"]*)"', group.group(2))
            for n in names:
                e = self.api.enums.get(n)
                if e is None:
                    self.fail(n, "enumeration not in the description")
                    continue
                for v in values:
                    self.enum_values += 1
                    if v not in e.values:
                        self.fail(n, f"value {v!r} not named in the description")
        tail = line.rsplit(";", 1)[-1]
        for n in re.findall(r"`(\w+)`", tail):
            if n not in self.api.enums:
                self.fail(n, "enumeration not in the description")
        return True


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    api = apidesc.read(sys.argv[2:])
    c = Checker(api)
    with open(sys.argv[1], encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            try:
                c.enum_line(line) or c.op_line(line) or c.record_line(line)
            except ListingError as e:
                c.fail(line[:50], str(e))
    for p in c.problems:
        print(p)
    print(f"{c.records} records, {c.ops} operations and {c.enum_values} enumeration values "
          f"compared; {len(c.problems)} differences")
    return 1 if c.problems else 0


if __name__ == "__main__":
    sys.exit(main())
