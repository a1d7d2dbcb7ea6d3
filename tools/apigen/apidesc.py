"""Reader and checker of the API description (the *.api files under api/).

The description format, one declaration per unindented line, members indented below it:

    # a comment runs to the end of the line
    enum NAME [VALUE ...]          open text enumeration; VALUEs are those the program names
    alias NAME TYPE                another name for a type (Labels, StackSpec)
    model NAME                     a record of the API; members follow
    body NAME                      a request body record; members follow
    body NAME = TYPE               a request body that is an existing record
    params NAME                    a query parameter record; members follow, in query order
    op NAME METHOD PATH [params=P] [body=B | body=raw] STATUS
                                   an operation; for a status other than 204 the members
                                   that follow are its reply payload (record NAME + "Payload")

A member line is `KEY TYPE [optional | nullable]` (required when neither is given).
TYPE is one of int, bool, text, decimal, time, float32, object (a free-form JSON object),
any (a free-form JSON value), a declared name, [TYPE] (a list) or {TYPE} (a map from text).

Members of models, bodies and payloads are declared in byte order of their keys; members
of parameter records in the order of the query.
"""

import re

BUILTINS = {"int", "bool", "text", "decimal", "time", "float32", "object", "any"}
METHODS = {"GET", "POST", "PUT", "DELETE"}
STATUSES = {200, 201, 202, 204}
PRESENCES = {"required", "optional", "nullable"}
PARAM_TYPES = {"int", "bool", "text", "time"}

IDENT = re.compile(r"^[A-Z][A-Za-z0-9]*$")
KEY = re.compile(r"^[a-z][a-z0-9_]*$")
SEGMENT = re.compile(r"^[a-z][a-z0-9_]*$")


class DescError(Exception):
    pass


class Member:
    def __init__(self, key, type_, presence, where):
        self.key = key
        self.type = type_
        self.presence = presence
        self.where = where


class Record:
    """A model, body, parameter record or reply payload."""

    def __init__(self, kind, name, where):
        self.kind = kind  # "model", "body", "params" or "payload"
        self.name = name
        self.where = where
        self.members = []
        self.alias_of = None  # for "body NAME = TYPE"


class Enum:
    def __init__(self, name, values, where):
        self.name = name
        self.values = values
        self.where = where


class Alias:
    def __init__(self, name, type_, where):
        self.name = name
        self.type = type_
        self.where = where


class Op:
    def __init__(self, name, method, path, params, body, status, where):
        self.name = name
        self.method = method
        self.path = path
        self.params = params  # record name or None
        self.body = body  # record name, "raw" or None
        self.status = status
        self.where = where
        self.payload = None  # Record or None

    @property
    def has_id(self):
        return "{id}" in self.path


class Api:
    def __init__(self):
        self.enums = {}
        self.aliases = {}
        self.records = {}
        self.ops = {}
        self.order = []  # every declaration in the order read

    def type_names(self):
        return set(self.enums) | set(self.aliases) | set(self.records)


def parse_type(text, where):
    """Returns a type as a tuple: ("list", T), ("map", T) or ("name", NAME)."""
    if text.startswith("[") and text.endswith("]"):
        return ("list", parse_type(text[1:-1], where))
    if text.startswith("{") and text.endswith("}"):
        return ("map", parse_type(text[1:-1], where))
    if not (text in BUILTINS or IDENT.match(text)):
        raise DescError(f"{where}: malformed type {text!r}")
    return ("name", text)


def type_text(t):
    if t[0] == "list":
        return "[" + type_text(t[1]) + "]"
    if t[0] == "map":
        return "{" + type_text(t[1]) + "}"
    return t[1]


def parse(files):
    """Reads the description from (path, text) pairs."""
    api = Api()
    taken = {}

    def declare(name, where):
        if not IDENT.match(name):
            raise DescError(f"{where}: malformed name {name!r}")
        if name in taken:
            raise DescError(f"{where}: duplicate name {name} (first declared at {taken[name]})")
        taken[name] = where

    for path, text in files:
        current = None  # the Record that member lines belong to
        for no, raw in enumerate(text.splitlines(), 1):
            where = f"{path}:{no}"
            line = raw.split("#", 1)[0].rstrip()
            if not line.strip():
                continue
            words = line.split()
            if line[0] in " \t":
                if current is None:
                    raise DescError(f"{where}: member line outside a record or operation")
                if current.alias_of is not None:
                    raise DescError(f"{where}: body {current.name} names a type and has no members")
                if len(words) not in (2, 3):
                    raise DescError(f"{where}: a member is KEY TYPE [optional|nullable]")
                key, tname = words[0], words[1]
                presence = words[2] if len(words) == 3 else "required"
                if not KEY.match(key):
                    raise DescError(f"{where}: malformed member key {key!r}")
                if presence not in PRESENCES:
                    raise DescError(f"{where}: unknown presence {presence!r}")
                if any(m.key == key for m in current.members):
                    raise DescError(f"{where}: duplicate member {key} in {current.name}")
                current.members.append(Member(key, parse_type(tname, where), presence, where))
                continue

            current = None
            kw = words[0]
            if kw == "enum":
                if len(words) < 2:
                    raise DescError(f"{where}: enum needs a name")
                declare(words[1], where)
                values = words[2:]
                if len(set(values)) != len(values):
                    raise DescError(f"{where}: duplicate value in enum {words[1]}")
                api.enums[words[1]] = Enum(words[1], values, where)
                api.order.append(("enum", words[1]))
            elif kw == "alias":
                if len(words) != 3:
                    raise DescError(f"{where}: alias is NAME TYPE")
                declare(words[1], where)
                api.aliases[words[1]] = Alias(words[1], parse_type(words[2], where), where)
                api.order.append(("alias", words[1]))
            elif kw in ("model", "body", "params"):
                if len(words) == 2:
                    alias_of = None
                elif kw == "body" and len(words) == 4 and words[2] == "=":
                    alias_of = words[3]
                else:
                    raise DescError(f"{where}: {kw} is {kw} NAME" + (" [= TYPE]" if kw == "body" else ""))
                declare(words[1], where)
                rec = Record(kw, words[1], where)
                rec.alias_of = alias_of
                api.records[rec.name] = rec
                api.order.append(("record", rec.name))
                current = rec
            elif kw == "op":
                if len(words) < 5:
                    raise DescError(f"{where}: op is NAME METHOD PATH [params=P] [body=B] STATUS")
                name, method, opath = words[1], words[2], words[3]
                if not IDENT.match(name):
                    raise DescError(f"{where}: malformed operation name {name!r}")
                if name in api.ops:
                    raise DescError(f"{where}: duplicate operation {name}")
                params = body = None
                for w in words[4:-1]:
                    if w.startswith("params=") and params is None:
                        params = w[len("params="):]
                    elif w.startswith("body=") and body is None:
                        body = w[len("body="):]
                    else:
                        raise DescError(f"{where}: unexpected {w!r} in operation {name}")
                try:
                    status = int(words[-1])
                except ValueError:
                    raise DescError(f"{where}: operation {name} ends without a status") from None
                op = Op(name, method, opath, params, body, status, where)
                api.ops[name] = op
                if status != 204:
                    payload = Record("payload", name + "Payload", where)
                    declare(payload.name, where)
                    api.records[payload.name] = payload
                    api.order.append(("record", payload.name))
                    op.payload = payload
                    current = payload
                else:
                    current = _NoPayload(name, where)
            else:
                raise DescError(f"{where}: unknown declaration {kw!r}")
    for name in api.ops:
        for derived in (name + "Response", name + "WithBody"):
            if derived in taken:
                raise DescError(f"{api.ops[name].where}: {derived} clashes with {taken[derived]}")
    check(api)
    return api


class _NoPayload(Record):
    """Stands for the payload of a 204 operation, which must stay empty."""

    def __init__(self, name, where):
        super().__init__("none", name, where)
        self.members = _Refuse(name)


class _Refuse(list):
    def __init__(self, name):
        super().__init__()
        self.name = name

    def append(self, m):
        raise DescError(f"{m.where}: operation {self.name} has status 204 and no payload")


def resolve(api, t):
    """Follows aliases; returns the underlying type tuple."""
    seen = set()
    while t[0] == "name" and t[1] in api.aliases:
        if t[1] in seen:
            raise DescError(f"{api.aliases[t[1]].where}: alias {t[1]} refers to itself")
        seen.add(t[1])
        t = api.aliases[t[1]].type
    return t


def check_type(api, t, where, top):
    """Checks that every name in t is known; time and object only as a member's own type."""
    if t[0] in ("list", "map"):
        inner = resolve(api, t[1])
        if inner == ("name", "object"):
            raise DescError(f"{where}: {inner[1]} cannot be an element type")
        check_type(api, t[1], where, False)
        return
    name = t[1]
    if name in BUILTINS:
        return
    if name not in api.type_names():
        raise DescError(f"{where}: unknown type {name}")
    if name in api.aliases:
        check_type(api, api.aliases[name].type, where, top)
        return
    if name in api.records:
        kind = api.records[name].kind
        if kind in ("params", "payload"):
            raise DescError(f"{where}: {kind} record {name} cannot be a member type")


def check(api):
    for a in api.aliases.values():
        check_type(api, a.type, a.where, True)
    for rec in api.records.values():
        if rec.alias_of is not None:
            target = api.records.get(rec.alias_of)
            if target is None or target.kind != "model":
                raise DescError(f"{rec.where}: body {rec.name} must name a model, not {rec.alias_of}")
            continue
        for m in rec.members:
            check_type(api, m.type, m.where, True)
            if rec.kind == "params":
                t = resolve(api, m.type)
                if not (t[0] == "name" and (t[1] in PARAM_TYPES or t[1] in api.enums)):
                    raise DescError(f"{m.where}: query member {m.key} cannot have type {type_text(m.type)}")
                if m.presence == "nullable":
                    raise DescError(f"{m.where}: query member {m.key} cannot be nullable")
        if rec.kind != "params":
            keys = [m.key.encode() for m in rec.members]
            for a, b in zip(keys, keys[1:]):
                if not a < b:
                    raise DescError(
                        f"{rec.where}: members of {rec.name} out of byte order of their keys "
                        f"({b.decode()} after {a.decode()})")
    for op in api.ops.values():
        if op.method not in METHODS:
            raise DescError(f"{op.where}: unknown method {op.method}")
        if op.status not in STATUSES:
            raise DescError(f"{op.where}: unsupported success status {op.status}")
        check_path(op)
        if op.params is not None:
            rec = api.records.get(op.params)
            if rec is None or rec.kind != "params":
                raise DescError(f"{op.where}: {op.params} is not a parameter record")
        if op.body is not None:
            if op.method in ("GET", "DELETE"):
                raise DescError(f"{op.where}: a {op.method} operation takes no body")
            if op.body != "raw":
                rec = api.records.get(op.body)
                if rec is None or rec.kind != "body":
                    raise DescError(f"{op.where}: {op.body} is not a body record")
        if op.payload is not None and not op.payload.members:
            raise DescError(f"{op.where}: operation {op.name} has status {op.status} and no payload")
    topo_order(api)


def check_path(op):
    if not op.path.startswith("/"):
        raise DescError(f"{op.where}: path {op.path} does not begin with /")
    ids = 0
    for seg in op.path[1:].split("/"):
        if seg == "{id}":
            ids += 1
        elif "{" in seg or "}" in seg:
            raise DescError(f"{op.where}: path parameter {seg} does not match {{id}}")
        elif not SEGMENT.match(seg):
            raise DescError(f"{op.where}: malformed path segment {seg!r}")
    if ids > 1:
        raise DescError(f"{op.where}: path {op.path} has more than one {{id}}")


def deps(api, t):
    """Record and alias names that type t needs complete."""
    if t[0] in ("list", "map"):
        return deps(api, t[1])
    name = t[1]
    if name in api.records:
        return {name}
    if name in api.aliases:
        return {name} | deps(api, api.aliases[name].type)
    return set()


def topo_order(api):
    """Records and aliases ordered so that each comes after what it contains."""
    nodes = [n for kind, n in api.order if kind in ("record", "alias")]
    need = {}
    for n in nodes:
        if n in api.aliases:
            need[n] = deps(api, api.aliases[n].type)
        else:
            rec = api.records[n]
            need[n] = {rec.alias_of} if rec.alias_of else set()
            for m in rec.members:
                need[n] |= deps(api, m.type)
    done, out, active = set(), [], []

    def visit(n):
        if n in done:
            return
        if n in active:
            raise DescError(f"records contain each other: {' -> '.join(active + [n])}")
        active.append(n)
        for d in sorted(need[n]):
            visit(d)
        active.pop()
        done.add(n)
        out.append(n)

    for n in nodes:
        visit(n)
    return out


def read(paths):
    files = []
    for p in paths:
        with open(p, encoding="utf-8") as f:
            files.append((p, f.read()))
    return parse(files)
