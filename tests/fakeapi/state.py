"""The fake's state: stored resources, the request log, scripted replies and settings."""

import copy
import datetime
import threading


class ApiError(Exception):
    """A reply in the API's error form."""

    def __init__(self, status, code, message, details=None, headers=None):
        super().__init__(message)
        self.status, self.code, self.message = status, code, message
        self.details, self.headers = details, headers or {}

    def body(self):
        err = {"code": self.code, "message": self.message}
        if self.details is not None:
            err["details"] = self.details
        return {"error": err}


class Rejected(Exception):
    """A request the fake does not know or that breaks the API's rules: answered loudly."""


DEFAULT_CONFIG = {
    "now": None,  # fixed RFC 3339 time for every timestamp, or None for the real clock
    "token": None,  # the only accepted token, or None to accept any non-empty one
    "ratelimit_headers": False,  # send RateLimit-Limit/-Remaining/-Reset on API replies
    "ratelimit_limit": 3600,
    "default_per_page": 25,
    "max_per_page": 50,
    "strict": True,  # reject unknown query parameters, body members and stray bodies
}


class State:
    def __init__(self):
        self.lock = threading.RLock()
        self.log = []
        self.config = dict(DEFAULT_CONFIG)
        self.reset()

    def reset(self, catalog=True, keep_config=False):
        from . import catalog as catalog_mod

        with self.lock:
            self.store = {}
            self.next_id = 100
            self.rules = []
            self.next_actions = []
            self.steps = {}
            self.remaining = None
            self.log = []
            if not keep_config:
                self.config = dict(DEFAULT_CONFIG)
            if catalog:
                catalog_mod.seed_defaults(self)

    # --- time and ids -------------------------------------------------------------------------

    def now(self):
        if self.config.get("now"):
            return self.config["now"]
        t = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
        return t.strftime("%Y-%m-%dT%H:%M:%SZ")

    def new_id(self):
        with self.lock:
            self.next_id += 1
            return self.next_id

    # --- resources ----------------------------------------------------------------------------

    def table(self, kind):
        return self.store.setdefault(kind, {})

    def put(self, kind, record):
        with self.lock:
            if "id" not in record or record["id"] is None:
                record["id"] = self.new_id()
            self.next_id = max(self.next_id, int(record["id"]))
            self.table(kind)[record["id"]] = record
            return record

    def get(self, kind, ident):
        return self.table(kind).get(ident)

    def find(self, kind, ref):
        """Finds a record by a reference as the API resolves it: decimal ID or exact name."""
        text = str(ref)
        if text.isdigit():
            return self.get(kind, int(text))
        for rec in self.table(kind).values():
            if rec.get("name") == text:
                return rec
        return None

    def records(self, kind):
        return [self.table(kind)[k] for k in sorted(self.table(kind))]

    def delete(self, kind, ident):
        with self.lock:
            self.table(kind).pop(ident, None)
            self.steps.pop((kind, ident), None)

    def dump(self):
        with self.lock:
            return {k: self.records(k) for k in sorted(self.store)}

    # --- steps: changes applied to a record at each read --------------------------------------

    def add_steps(self, kind, ident, steps):
        with self.lock:
            self.steps.setdefault((kind, ident), []).extend(copy.deepcopy(steps))

    def advance(self, kind, ident):
        """Applies the next step of a record before it is read. Returns False when it is gone."""
        with self.lock:
            queue = self.steps.get((kind, ident))
            if not queue:
                return True
            step = queue.pop(0)
            rec = self.get(kind, ident)
            if rec is None:
                return False
            if step.get("__delete__"):
                self.delete(kind, ident)
                return False
            for key, value in step.items():
                rec[key] = self.now() if value == "$now" else value
            return True

    # --- scripted replies ---------------------------------------------------------------------

    def add_rules(self, rules):
        with self.lock:
            for r in rules:
                r = dict(r)
                r.setdefault("times", 1)
                r.setdefault("skip", 0)
                self.rules.append(r)

    def take_rule(self, method, path, query):
        """Returns the first scripted reply that fits the request, counting it as used."""
        with self.lock:
            for r in self.rules:
                if r.get("method") and r["method"] != method:
                    continue
                want = r.get("path")
                if want:
                    if want.endswith("*"):
                        if not path.startswith(want[:-1]):
                            continue
                    elif want != path:
                        continue
                if r.get("query") is not None and r["query"] != query:
                    continue
                if r["skip"] > 0:
                    r["skip"] -= 1
                    continue
                if r["times"] == 0:
                    continue
                if r["times"] > 0:
                    r["times"] -= 1
                return r
            return None

    # --- request log --------------------------------------------------------------------------

    def record(self, entry):
        with self.lock:
            entry["seq"] = len(self.log) + 1
            self.log.append(entry)
