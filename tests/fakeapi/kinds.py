"""The resource kinds: their records, and what their create, update, delete and actions change.

Every kind shares the generic handlers of api.py; a kind only says how its records look and what
its own actions do. An action hook returns (command, extra reply members) or raises ApiError.
"""

import hashlib
import ipaddress
import base64

from .state import ApiError


def invalid(message, details=None):
    return ApiError(422, "invalid_input", message, details)


def not_found(what):
    return ApiError(404, "not_found", "%s not found" % what)


class Kind:
    plural = ""  # path segment and list key
    singular = ""  # reply key and action resource type
    paged = False
    filters = ("label_selector",)
    delete = "none"  # "none": 204 without body; "action": 200 with an action
    create_action = None  # command of the action a create returns, or None
    update_keys = ("labels", "name", "protection")
    actions = {}
    # The records every fresh project has, seeded with the default catalog (catalog.py).
    catalog_records = ()

    def defaults(self, api, ident):
        return {"created": api.state.now(), "id": ident, "labels": {}, "name": "%s-%d" % (
            self.singular.replace("_", "-"), ident)}

    def create(self, api, rec, body):
        """Fills a new record from the create body; returns extra reply members."""
        for key, value in body.items():
            if key in rec or key in ("labels", "name", "description"):
                rec[key] = value
        return {}

    def on_delete(self, api, rec):
        pass


def _location(api, ref, default="lok1"):
    rec = api.state.find("regions", ref if ref is not None else default)
    if rec is None:
        raise invalid("location %s not found" % ref)
    return rec


def _server(api, ref):
    rec = api.state.find("servers", ref)
    if rec is None:
        raise not_found("server")
    return rec


def _network(api, ref):
    rec = api.state.find("networks", ref)
    if rec is None:
        raise invalid("network %s not found" % ref)
    return rec


def _address4(ident):
    return "203.0.113.%d" % (ident % 250 + 1)


def _address6(ident):
    return "2001:db8:%x::/64" % ident


class Servers(Kind):
    plural, singular, paged = "servers", "server", True
    filters = ("label_selector", "name", "status")
    delete, create_action = "action", "create_server"

    def defaults(self, api, ident):
        rec = super().defaults(api, ident)
        rec.update({
            "floating_ips": [], "image": None, "location": _location(api, None), "locked": False,
            "primary_disk_size": 20, "primary_network": None, "private_net": [],
            "protection": {"delete": False},
            "public_net": {"elastic_ip": None, "ipv4": None, "ipv6": None},
            "rescue_enabled": False, "server_type": api.state.find("server_types", "vs1"),
            "status": "running", "volumes": [],
        })
        return rec

    def create(self, api, rec, body):
        st = api.state.find("server_types", body["server_type"])
        if st is None:
            raise invalid("server type %s not found" % body["server_type"])
        image = api.state.find("images", body["image"])
        if image is None:
            raise invalid("image %s not found" % body["image"])
        rec.update({"name": body["name"], "labels": body.get("labels") or {}, "server_type": st,
                    "image": image, "location": _location(api, body["location"]),
                    "primary_disk_size": st["disk"]})
        if body.get("start_after_create") is False:
            rec["status"] = "off"
        pub = body.get("public_net") or {}
        for family, address in (("ipv4", _address4), ("ipv6", _address6)):
            if pub.get("enable_" + family, True):
                pip = api.state.put("primary_ips", PrimaryIps().defaults(api, None))
                pip.update({"assignee_id": rec["id"], "ip": address(pip["id"]), "type": family,
                            "location": rec["location"]["name"]})
                rec["public_net"][family] = {"blocked": False, "id": pip["id"], "ip": pip["ip"]}
        for ref in body.get("networks") or []:
            _attach(api, rec, _network(api, ref), None)
        if body.get("networks") and not rec["public_net"]["ipv4"] and not rec["public_net"]["ipv6"]:
            rec["primary_network"] = rec["private_net"][0]["network"]
        if body.get("placement_group") is not None:
            pg = api.state.find("placement_groups", body["placement_group"])
            if pg is None:
                raise invalid("placement group %s not found" % body["placement_group"])
            rec["placement_group"] = pg["id"]
            pg["servers"].append(rec["id"])
        if body.get("ssh_keys"):
            return {}
        return {"root_password": "fake-root-password"}

    def on_delete(self, api, rec):
        for vol in api.state.records("volumes"):
            if vol.get("server") == rec["id"]:
                vol["server"] = None

    def _power(status, command):
        def act(self, api, rec, body):
            rec["status"] = status
            return command, {}
        return act

    def _simple(command, **changes):
        def act(self, api, rec, body):
            rec.update(changes)
            return command, {}
        return act

    def enable_backup(self, api, rec, body):
        rec["backup_window"] = "22-02"
        return "enable_backup", {}

    def disable_backup(self, api, rec, body):
        rec.pop("backup_window", None)
        return "disable_backup", {}

    def enable_rescue(self, api, rec, body):
        rec["rescue_enabled"] = True
        return "enable_rescue", {"root_password": "fake-rescue-password"}

    def rebuild(self, api, rec, body):
        image = api.state.find("images", body["image"])
        if image is None:
            raise invalid("image %s not found" % body["image"])
        rec["image"] = image
        return "rebuild_server", {"root_password": "fake-root-password"}

    def change_type(self, api, rec, body):
        st = api.state.find("server_types", body["server_type"])
        if st is None:
            raise invalid("server type %s not found" % body["server_type"])
        rec["server_type"] = st
        if body["upgrade_disk"]:
            rec["primary_disk_size"] = st["disk"]
        return "change_server_type", {}

    def create_image(self, api, rec, body):
        img = Images().defaults(api, api.state.new_id())
        img.update({"type": "snapshot", "created_from": rec["id"], "name": None,
                    "description": body.get("description", ""), "labels": body.get("labels") or {},
                    "locations": [rec["location"]["name"]], "status": "available"})
        img = api.state.put("images", img)
        return "create_image", {"image": img}

    def attach_to_network(self, api, rec, body):
        _attach(api, rec, _network(api, body["network"]), body.get("ip"))
        return "attach_to_network", {}

    def detach_from_network(self, api, rec, body):
        net = _network(api, body["network"])
        rec["private_net"] = [p for p in rec["private_net"] if p["network"] != net["id"]]
        net["servers"] = [s for s in net["servers"] if s["server"] != rec["id"]]
        return "detach_from_network", {}

    actions = {
        "poweron": _power("running", "start_server"),
        "poweroff": _power("off", "stop_server"),
        "shutdown": _power("off", "shutdown_server"),
        "reboot": _simple("reboot_server"),
        "reset": _simple("reset_server"),
        "enable_backup": enable_backup,
        "disable_backup": disable_backup,
        "enable_rescue": enable_rescue,
        "disable_rescue": _simple("disable_rescue", rescue_enabled=False),
        "rebuild": rebuild,
        "change_type": change_type,
        "create_image": create_image,
        "attach_to_network": attach_to_network,
        "detach_from_network": detach_from_network,
        "reset_password": lambda self, api, rec, body: (
            "reset_password", {"root_password": "fake-new-password"}),
        "request_console": lambda self, api, rec, body: (
            "request_console", {"wss_url": "wss://console.invalid/?server_id=%d" % rec["id"]}),
    }


def _attach(api, server, net, ip):
    if ip is None:
        first = ipaddress.ip_network(net["ip_range"], strict=False)
        ip = str(first.network_address + 2 + len(net["servers"]))
    server["private_net"].append({"ip": ip, "network": net["id"]})
    net["servers"].append({"ip": ip, "server": server["id"]})


class Images(Kind):
    plural, singular = "images", "image"
    filters = ("type", "location", "name", "label_selector")
    update_keys = ("description", "labels", "protection")

    def defaults(self, api, ident):
        rec = super().defaults(api, ident)
        rec.update({"architecture": "x86", "description": "", "disk_size": 20, "locations": [],
                    "os_flavor": "debian", "protection": {"delete": False},
                    "status": "available", "type": "snapshot"})
        return rec


class SshKeys(Kind):
    plural, singular = "ssh_keys", "ssh_key"
    update_keys = ("labels", "name")

    def defaults(self, api, ident):
        rec = super().defaults(api, ident)
        rec.update({"fingerprint": "", "public_key": ""})
        return rec

    def create(self, api, rec, body):
        super().create(api, rec, body)
        parts = body["public_key"].split()
        try:
            blob = base64.b64decode(parts[1], validate=True)
        except Exception:
            raise invalid("invalid public key")
        digest = hashlib.md5(blob).hexdigest()
        rec["fingerprint"] = ":".join(digest[i:i + 2] for i in range(0, 32, 2))
        return {}


class Volumes(Kind):
    plural, singular, create_action = "volumes", "volume", "create_volume"

    def defaults(self, api, ident):
        rec = super().defaults(api, ident)
        rec.update({"linux_device": "/dev/disk/by-id/scsi-0VOL_%d" % ident, "location": "lok1",
                    "protection": {"delete": False}, "server": None, "size": 10,
                    "status": "available"})
        return rec

    def create(self, api, rec, body):
        super().create(api, rec, body)
        rec["size"] = body["size"]
        if body.get("server") is not None:
            srv = _server(api, body["server"])
            rec["server"] = srv["id"]
            rec["location"] = srv["location"]["name"]
            srv["volumes"].append(rec["id"])
        elif body.get("location") is not None:
            rec["location"] = _location(api, body["location"])["name"]
        return {}

    def attach(self, api, rec, body):
        srv = _server(api, body["server"])
        rec["server"] = srv["id"]
        srv["volumes"].append(rec["id"])
        return "attach_volume", {}

    def detach(self, api, rec, body):
        srv = api.state.get("servers", rec.get("server"))
        if srv is not None:
            srv["volumes"] = [v for v in srv["volumes"] if v != rec["id"]]
        rec["server"] = None
        return "detach_volume", {}

    def resize(self, api, rec, body):
        if body["size"] < rec["size"]:
            raise invalid("volume size can only grow")
        rec["size"] = body["size"]
        return "resize_volume", {}

    actions = {"attach": attach, "detach": detach, "resize": resize}


class Networks(Kind):
    plural, singular, delete = "networks", "network", "action"

    def defaults(self, api, ident):
        rec = super().defaults(api, ident)
        rec.update({"gateway": "10.0.0.1", "ip_range": "10.0.0.0/16", "location": "lok1",
                    "nat_gateway": None, "protection": {"delete": False}, "servers": [],
                    "status": "available"})
        return rec

    def create(self, api, rec, body):
        super().create(api, rec, body)
        try:
            net = ipaddress.ip_network(body["ip_range"], strict=False)
        except ValueError:
            raise invalid("invalid ip_range")
        rec.update({"ip_range": body["ip_range"], "gateway": str(net.network_address + 1),
                    "location": _location(api, body["location"])["name"]})
        return {}


class PlacementGroups(Kind):
    plural, singular = "placement_groups", "placement_group"
    update_keys = ("labels", "name")

    def defaults(self, api, ident):
        rec = super().defaults(api, ident)
        rec.update({"location": "lok1", "servers": [], "type": "spread"})
        return rec

    def create(self, api, rec, body):
        super().create(api, rec, body)
        rec["location"] = _location(api, body["location"])["name"]
        rec["type"] = body.get("type", "spread")
        return {}


def _firewall_targets(api, targets):
    out = []
    for t in targets or []:
        if t.get("type") == "server":
            out.append({"server": _server(api, t.get("server"))["id"], "type": "server"})
        elif t.get("type") == "label_selector":
            sel = api.selector(t.get("label_selector", ""))
            ids = [s["id"] for s in api.state.records("servers") if sel(s.get("labels"))]
            out.append({"applied_to_servers": ids, "label_selector": t.get("label_selector"),
                        "type": "label_selector"})
        else:
            raise invalid("invalid firewall target type %r" % t.get("type"))
    return out


class Firewalls(Kind):
    plural, singular = "firewalls", "firewall"
    update_keys = ("labels", "name")

    def defaults(self, api, ident):
        rec = super().defaults(api, ident)
        rec.update({"applied_to": [], "rules": []})
        return rec

    def create(self, api, rec, body):
        super().create(api, rec, body)
        rec["rules"] = body.get("rules") or []
        rec["applied_to"] = _firewall_targets(api, body.get("apply_to"))
        if body.get("apply_to"):
            return {"action": api.new_action("apply_firewall", [(rec["id"], "firewall")])}
        return {}

    def apply_to_resources(self, api, rec, body):
        rec["applied_to"].extend(_firewall_targets(api, body["apply_to"]))
        return "apply_firewall", {}

    def remove_from_resources(self, api, rec, body):
        gone = _firewall_targets(api, body["remove_from"])
        key = lambda e: (e["type"], e.get("server"), e.get("label_selector"))
        drop = {key(e) for e in gone}
        rec["applied_to"] = [e for e in rec["applied_to"] if key(e) not in drop]
        return "remove_firewall", {}

    def set_rules(self, api, rec, body):
        rec["rules"] = body["rules"] if body["rules"] is not None else []
        return "set_firewall_rules", {}

    actions = {"apply_to_resources": apply_to_resources,
               "remove_from_resources": remove_from_resources, "set_rules": set_rules}


def _lb_target(api, t):
    kind = t.get("type")
    if kind == "server":
        return {"health": [], "server": _server(api, t.get("server"))["id"], "type": "server"}
    if kind == "label_selector":
        sel = api.selector(t.get("label_selector", ""))
        ids = [s["id"] for s in api.state.records("servers") if sel(s.get("labels"))]
        return {"health": [], "label_selector": t.get("label_selector"), "servers": ids,
                "type": "label_selector"}
    if kind == "ip":
        return {"health": [], "ip": t.get("ip"), "type": "ip"}
    raise invalid("invalid target type %r" % kind)


class LoadBalancers(Kind):
    plural, singular = "load_balancers", "load_balancer"
    delete, create_action = "action", "create_load_balancer"

    def defaults(self, api, ident):
        rec = super().defaults(api, ident)
        rec.update({"algorithm": "round_robin", "load_balancer_type": "lb11", "location": "lok1",
                    "network": None, "protection": {"delete": False},
                    "public_net": {"ipv4": _address4(ident), "ipv6": _address6(ident)},
                    "services": [], "status": "running", "targets": []})
        return rec

    def create(self, api, rec, body):
        super().create(api, rec, body)
        if api.state.find("load_balancer_types", body["load_balancer_type"]) is None:
            raise invalid("load balancer type %s not found" % body["load_balancer_type"])
        rec["load_balancer_type"] = body["load_balancer_type"]
        rec["location"] = _location(api, body["location"])["name"]
        rec["algorithm"] = body.get("algorithm", "round_robin")
        rec["services"] = body.get("services") or []
        rec["targets"] = [_lb_target(api, t) for t in body.get("targets") or []]
        if body.get("network") is not None:
            rec["network"] = _network(api, body["network"])["id"]
        return {}

    def add_target(self, api, rec, body):
        rec["targets"].append(_lb_target(api, body))
        return "add_target", {}

    def remove_target(self, api, rec, body):
        t = _lb_target(api, body)
        key = lambda e: (e["type"], e.get("server"), e.get("label_selector"), e.get("ip"))
        before = len(rec["targets"])
        rec["targets"] = [e for e in rec["targets"] if key(e) != key(t)]
        if len(rec["targets"]) == before:
            raise ApiError(422, "target_not_found", "target not found")
        return "remove_target", {}

    def attach_to_network(self, api, rec, body):
        if rec.get("network") is not None:
            raise ApiError(422, "load_balancer_already_attached",
                           "load balancer is already attached to a network")
        rec["network"] = _network(api, body["network"])["id"]
        return "attach_to_network", {}

    def detach_from_network(self, api, rec, body):
        rec["network"] = None
        return "detach_from_network", {}

    def change_type(self, api, rec, body):
        if api.state.find("load_balancer_types", body["load_balancer_type"]) is None:
            raise invalid("load balancer type %s not found" % body["load_balancer_type"])
        rec["load_balancer_type"] = body["load_balancer_type"]
        return "change_load_balancer_type", {}

    def update_services(self, api, rec, body):
        rec["services"] = body["services"] or []
        if "algorithm" in body:
            rec["algorithm"] = body["algorithm"]
        return "update_services", {}

    actions = {"add_target": add_target, "remove_target": remove_target,
               "attach_to_network": attach_to_network, "detach_from_network": detach_from_network,
               "change_type": change_type, "update_services": update_services}


class NatGateways(Kind):
    plural, singular = "nat_gateways", "nat_gateway"
    delete, create_action = "action", "create_nat_gateway"
    update_keys = ("labels", "name")

    def defaults(self, api, ident):
        rec = super().defaults(api, ident)
        rec.update({"location": "lok1", "network": 0, "private_ip": "10.0.0.1",
                    "public_ip": _address4(ident), "status": "running"})
        return rec

    def create(self, api, rec, body):
        super().create(api, rec, body)
        net = _network(api, body["network"])
        rec.update({"network": net["id"], "location": net["location"],
                    "private_ip": net["gateway"]})
        net["nat_gateway"] = rec["id"]
        return {}

    def on_delete(self, api, rec):
        net = api.state.get("networks", rec.get("network"))
        if net is not None:
            net["nat_gateway"] = None


def _assign(field, command):
    def act(self, api, rec, body):
        rec[field] = _server(api, body["server"])["id"]
        return command, {}
    return act


def _unassign(field, command):
    def act(self, api, rec, body):
        rec[field] = None
        return command, {}
    return act


def _change_dns_ptr(self, api, rec, body):
    if not isinstance(body, dict) or "dns_ptr" not in body:
        raise invalid("dns_ptr is required")
    if body["dns_ptr"] is None:
        rec.pop("dns_ptr", None)
    else:
        rec["dns_ptr"] = body["dns_ptr"]
    return "change_dns_ptr", {}


class ElasticIps(Kind):
    plural, singular = "elastic_ips", "elastic_ip"
    delete, create_action = "action", "create_elastic_ip"

    def defaults(self, api, ident):
        rec = super().defaults(api, ident)
        rec.update({"ip": _address4(ident), "location": "lok1", "protection": {"delete": False},
                    "server": None})
        return rec

    def create(self, api, rec, body):
        super().create(api, rec, body)
        if body.get("server") is not None:
            srv = _server(api, body["server"])
            rec["server"] = srv["id"]
            rec["location"] = srv["location"]["name"]
        elif body.get("location") is not None:
            rec["location"] = _location(api, body["location"])["name"]
        return {}

    actions = {"assign": _assign("server", "assign_elastic_ip"),
               "unassign": _unassign("server", "unassign_elastic_ip")}


class FloatingIps(Kind):
    plural, singular = "floating_ips", "floating_ip"
    delete, create_action = "action", "create_floating_ip"
    update_keys = ("description", "labels", "name", "protection")

    def defaults(self, api, ident):
        rec = super().defaults(api, ident)
        rec.update({"blocked": False, "description": "", "ip": _address4(ident),
                    "location": "lok1", "protection": {"delete": False}, "server": None,
                    "type": "ipv4"})
        return rec

    def create(self, api, rec, body):
        super().create(api, rec, body)
        rec["type"] = body["type"]
        if body["type"] == "ipv6":
            rec["ip"] = _address6(rec["id"])
        if body.get("server") is not None:
            srv = _server(api, body["server"])
            rec["server"] = srv["id"]
            rec["location"] = srv["location"]["name"]
        elif body.get("location") is not None:
            rec["location"] = _location(api, body["location"])["name"]
        return {}

    actions = {"assign": _assign("server", "assign_floating_ip"),
               "unassign": _unassign("server", "unassign_floating_ip"),
               "change_dns_ptr": _change_dns_ptr}


class PrimaryIps(Kind):
    plural, singular = "primary_ips", "primary_ip"

    def defaults(self, api, ident):
        rec = super().defaults(api, ident or 0)
        if ident is None:
            rec.pop("id")
            rec["name"] = "primary-ip"
        rec.update({"assignee_id": None, "auto_delete": True, "blocked": False,
                    "ip": _address4(ident or 0), "location": "lok1", "type": "ipv4"})
        return rec

    actions = {"change_dns_ptr": _change_dns_ptr}


class Stacks(Kind):
    plural, singular = "stacks", "stack"
    filters = ()
    update_keys = ("description", "labels", "name", "spec")

    def defaults(self, api, ident):
        rec = super().defaults(api, ident)
        rec.update({"applied_spec": None, "description": "", "errors": [], "location": "lok1",
                    "resources": [], "spec": None, "status": "new", "updated": rec["created"]})
        return rec

    def create(self, api, rec, body):
        super().create(api, rec, body)
        rec["location"] = _location(api, body["location"])["name"]
        rec["spec"] = body.get("spec")
        return {}


class Actions(Kind):
    plural, singular, paged = "actions", "action", True
    filters = ("status", "resource_type", "resource_id")

    def defaults(self, api, ident):
        return {"command": "fake_command", "id": ident, "progress": 0, "resources": [],
                "started": api.state.now(), "status": "running"}


class Catalog(Kind):
    filters = ()

    def __init__(self, plural, paged):
        self.plural, self.paged = plural, paged

    def defaults(self, api, ident):
        return {"id": ident}


KINDS = {k.plural: k for k in (
    Servers(), Images(), SshKeys(), Volumes(), Networks(), PlacementGroups(), Firewalls(),
    LoadBalancers(), NatGateways(), ElasticIps(), FloatingIps(), PrimaryIps(), Stacks(), Actions(),
    Catalog("regions", True), Catalog("server_types", True),
    Catalog("load_balancer_types", False))}
