"""The API operations: generic list, get, create, update, delete and action handlers over the
kinds of kinds.py, and the few operations that are not about one stored record."""

import copy
import datetime
import decimal
import math

from . import kinds as kinds_mod
from . import selector as selector_mod
from .state import ApiError


def _parse_time(text):
    t = text.replace("Z", "+00:00")
    return datetime.datetime.fromisoformat(t)


class Api:
    def __init__(self, state):
        self.state = state

    # --- helpers used by the kinds ------------------------------------------------------------

    def selector(self, text):
        try:
            return selector_mod.parse(text)
        except selector_mod.SelectorError as e:
            raise ApiError(400, "invalid_input", "label_selector: %s" % e)

    def new_action(self, command, resources, status=None):
        """Stores a new running action and schedules how its later reads progress."""
        script = self.state.next_actions.pop(0) if self.state.next_actions else {}
        rec = {"command": command, "id": None, "progress": 0,
               "resources": [{"id": i, "type": t} for i, t in resources],
               "started": self.state.now(), "status": "running"}
        rec = self.state.put("actions", rec)
        steps = [{"progress": p} for p in script.get("progress", [])]
        final = {"status": script.get("status", "success"), "finished": "$now"}
        if final["status"] == "success":
            final["progress"] = 100
        if "error" in script:
            final["error"] = script["error"]
        elif final["status"] == "error":
            final["error"] = {"code": "action_failed", "message": "action failed"}
        steps.append(final)
        self.state.add_steps("actions", rec["id"], steps)
        return copy.deepcopy(rec)

    # --- dispatch -----------------------------------------------------------------------------

    def handle(self, op, ident, query, body):
        """Runs one operation; returns (status, payload or None)."""
        special = getattr(self, "op_" + op.name, None)
        if special is not None:
            return special(ident, query, body)
        kind = kinds_mod.KINDS[op.segments[0]]
        segs = op.segments
        if len(segs) == 1:
            return self.list(kind, query) if op.method == "GET" else self.create(kind, body)
        if len(segs) == 2:
            return {"GET": self.get, "PUT": self.update, "DELETE": self.delete}[op.method](
                kind, ident, body)
        return self.action(kind, ident, segs[-1], body)

    def _record(self, kind, ident, advance=False):
        if advance and not self.state.advance(kind.plural, ident):
            raise kinds_mod.not_found(kind.singular.replace("_", " "))
        rec = self.state.get(kind.plural, ident)
        if rec is None:
            raise kinds_mod.not_found(kind.singular.replace("_", " "))
        return rec

    # --- generic handlers ---------------------------------------------------------------------

    def list(self, kind, query):
        items = self.state.records(kind.plural)
        for key in kind.filters:
            if key not in query:
                continue
            want = query[key]
            if key == "label_selector":
                sel = self.selector(want)
                items = [r for r in items if sel(r.get("labels"))]
            elif key == "location" and kind.plural == "images":
                items = [r for r in items if want in r.get("locations", [])]
            elif key == "resource_type":
                items = [r for r in items if any(x["type"] == want for x in r["resources"])]
            elif key == "resource_id":
                items = [r for r in items if any(x["id"] == want for x in r["resources"])]
            else:
                items = [r for r in items if r.get(key) == want]
        payload = {}
        if kind.paged:
            items, payload["meta"] = self._page(items, query)
        payload[kind.plural] = items
        return 200, payload

    def _page(self, items, query):
        cfg = self.state.config
        page = query.get("page", 1)
        per_page = query.get("per_page", cfg["default_per_page"])
        if page < 1 or per_page < 1:
            raise ApiError(400, "invalid_input", "page and per_page must be positive")
        per_page = min(per_page, cfg["max_per_page"])
        total = len(items)
        last = max(1, math.ceil(total / per_page))
        meta = {"pagination": {
            "last_page": last, "next_page": page + 1 if page < last else None, "page": page,
            "per_page": per_page, "previous_page": page - 1 if page > 1 else None,
            "total_entries": total}}
        return items[(page - 1) * per_page:page * per_page], meta

    def get(self, kind, ident, body=None):
        return 200, {kind.singular: self._record(kind, ident, advance=True)}

    def create(self, kind, body):
        rec = kind.defaults(self, self.state.new_id())
        extra = kind.create(self, rec, body)
        self.state.put(kind.plural, rec)
        payload = {kind.singular: rec}
        if kind.create_action:
            payload["action"] = self.new_action(kind.create_action, [(rec["id"], kind.singular)])
        payload.update(extra)
        return 201, payload

    def update(self, kind, ident, body):
        rec = self._record(kind, ident)
        for key, value in body.items():
            if key == "protection":
                if "delete" in value:
                    if rec.get("protection") is None:
                        rec["protection"] = {}
                    rec["protection"]["delete"] = bool(value["delete"])
            else:
                rec[key] = value
        if "updated" in rec:
            rec["updated"] = self.state.now()
        return 200, {kind.singular: rec}

    def delete(self, kind, ident, body=None):
        rec = self._record(kind, ident)
        if (rec.get("protection") or {}).get("delete"):
            raise ApiError(423, "protected", "%s is protected" % kind.singular.replace("_", " "))
        kind.on_delete(self, rec)
        self.state.delete(kind.plural, ident)
        if kind.delete == "action":
            return 200, {"action": self.new_action("delete_" + kind.singular,
                                                   [(ident, kind.singular)])}
        return 204, None

    def action(self, kind, ident, name, body):
        rec = self._record(kind, ident)
        hook = kind.actions.get(name)
        if hook is None:
            raise ApiError(501, "fake_not_implemented", "no fake action %s" % name)
        command, extra = hook(kind, self, rec, body if body is not None else {})
        payload = {"action": self.new_action(command, [(ident, kind.singular)])}
        payload.update(extra)
        return 201, payload

    # --- operations that are not generic ------------------------------------------------------

    def op_GetAction(self, ident, query, body):
        return self.get(kinds_mod.KINDS["actions"], ident)

    def op_GetServerMetrics(self, ident, query, body):
        self._record(kinds_mod.KINDS["servers"], ident)
        start, end = _parse_time(query["start"]), _parse_time(query["end"])
        if end < start:
            raise ApiError(400, "invalid_input", "end must not be before start")
        step = query.get("step") or max(1, int((end - start).total_seconds() // 10) or 1)
        names = {"cpu": ["cpu"],
                 "disk": ["disk.0.iops.read", "disk.0.iops.write"],
                 "network": ["network.0.bandwidth.in", "network.0.bandwidth.out"]}.get(query["type"])
        if names is None:
            raise ApiError(400, "invalid_input", "invalid metrics type %s" % query["type"])
        series = {}
        t0 = start.timestamp()
        count = int((end - start).total_seconds() // step) + 1
        for n, name in enumerate(names):
            series[name] = {"values": [[t0 + i * step, "%g" % (1.5 * (i + 1) + n)]
                                       for i in range(min(count, 100))]}
        return 200, {"metrics": {"end": query["end"], "start": query["start"], "step": step,
                                 "time_series": series}}

    def _server_price(self, res, location):
        """The monthly price of a server of the document: its type's price in the location."""
        if res.get("type") != "server" or res.get("server_type") is None:
            return None
        st = self.state.find("server_types", res["server_type"])
        for p in (st or {}).get("prices", []):
            if p["location"] == location:
                return p["price_monthly"]
        return None

    @staticmethod
    def _resources(spec):
        """The resources of a document that are records, in document order."""
        listed = spec.get("resources", []) if isinstance(spec, dict) else []
        return [r for r in listed if isinstance(r, dict)]

    def _plan(self, stack, deleting=False):
        """Deleting: every resource of the document. Otherwise against the document applied
        last: what it lacks is created, what differs updated, what it alone has deleted;
        before the first apply everything is created."""
        items = []
        spec = stack.get("spec") or {}
        applied = stack.get("applied_spec")
        before = {}
        if not deleting and isinstance(applied, dict):
            before = {r.get("key", ""): r for r in self._resources(applied)}
        total = {"gross": decimal.Decimal(0), "net": decimal.Decimal(0)}
        for res in self._resources(spec):
            price = {"currency": "EUR", "gross": "0.00", "net": "0.00"}
            known = None if deleting else self._server_price(res, stack.get("location"))
            if known is not None:
                price = dict(known)
                for k in total:
                    total[k] += decimal.Decimal(known[k])
            action, changes = ("delete" if deleting else "create"), []
            old = before.pop(res.get("key", ""), None)
            if old == res:
                continue
            if old is not None:
                action = "update"
                changes = sorted(k for k in set(res) | set(old) if res.get(k) != old.get(k))
            items.append({"action": action,
                          "base_key": res.get("key", ""), "changes": changes,
                          "key": res.get("key", ""),
                          "name": res.get("name", res.get("key", "")), "price_monthly": price,
                          "resource_id": None, "type": res.get("type", "")})
        for key, res in before.items():
            items.append({"action": "delete", "base_key": key, "changes": [], "key": key,
                          "name": res.get("name", key),
                          "price_monthly": {"currency": "EUR", "gross": "0.00", "net": "0.00"},
                          "resource_id": None, "type": res.get("type", "")})
        zero = {"currency": "EUR", "gross": "0.00", "net": "0.00"}
        after = zero
        if total["gross"] or total["net"]:
            after = {"currency": "EUR", "gross": "%.4f" % total["gross"],
                     "net": "%.4f" % total["net"]}
        return {"errors": [], "items": items, "monthly_after": after, "monthly_before": zero,
                "warnings": []}

    def op_PlanStack(self, ident, query, body):
        return 200, {"plan": self._plan(self._record(kinds_mod.KINDS["stacks"], ident))}

    def op_ApplyStack(self, ident, query, body):
        stack = self._record(kinds_mod.KINDS["stacks"], ident)
        plan = self._plan(stack)
        resources = [{"id": self.state.new_id(), "key": i["key"], "name": i["name"],
                      "status": "creating", "type": i["type"]} for i in plan["items"]]
        stack.update({"status": "applying", "resources": resources})
        done = [dict(r, status="running") for r in resources]
        self.state.add_steps("stacks", ident, [
            {"status": "applied", "resources": done, "applied_spec": stack["spec"],
             "updated": "$now"}])
        return 202, {"plan": plan, "stack": stack}

    def op_DeleteStack(self, ident, query, body):
        stack = self._record(kinds_mod.KINDS["stacks"], ident)
        stack["status"] = "deleting"
        self.state.add_steps("stacks", ident, [{}, {"__delete__": True}])
        return 200, {"plan": self._plan(stack, deleting=True), "stack": stack}

    def op_GetStackTopology(self, ident, query, body):
        loc = kinds_mod._location(self, query["location"])["name"]
        resources, spec = [], []
        for plural in ("networks", "servers", "volumes", "floating_ips", "load_balancers"):
            kind = kinds_mod.KINDS[plural]
            for rec in self.state.records(plural):
                where = rec.get("location")
                if isinstance(where, dict):
                    where = where.get("name")
                if where != loc:
                    continue
                key = "%s-%d" % (kind.singular, rec["id"])
                resources.append({"id": rec["id"], "key": key, "name": rec.get("name", ""),
                                  "status": "existing", "type": kind.singular})
                spec.append({"key": key, "name": rec.get("name", ""), "type": kind.singular})
        return 200, {"resources": resources, "spec": {"resources": spec}}

    def op_GetStackAssistant(self, ident, query, body):
        return 200, {"enabled": self.state.config.get("assistant_enabled", True)}

    def op_DraftStack(self, ident, query, body):
        kinds_mod._location(self, body["location"])
        draft = {"created": self.state.now(), "error": None, "id": None, "message": None,
                 "problems": [], "spec": None, "status": "running"}
        draft = self.state.put("drafts", draft)
        spec = body.get("spec") or {"resources": [
            {"key": "web", "name": "web", "type": "server"}]}
        self.state.add_steps("drafts", draft["id"], [
            {"status": "done", "spec": spec, "message": "drafted from: " + body["prompt"]}])
        return 202, {"draft": copy.deepcopy(draft)}

    def op_GetStackDraft(self, ident, query, body):
        if not self.state.advance("drafts", ident) or self.state.get("drafts", ident) is None:
            raise kinds_mod.not_found("draft")
        return 200, {"draft": self.state.get("drafts", ident)}

    def op_ChangeFloatingIpDnsPtr(self, ident, query, body):
        return self.action(kinds_mod.KINDS["floating_ips"], ident, "change_dns_ptr", body)

    def op_ChangePrimaryIpDnsPtr(self, ident, query, body):
        return self.action(kinds_mod.KINDS["primary_ips"], ident, "change_dns_ptr", body)
