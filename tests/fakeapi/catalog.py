"""The default catalog of a fresh fake: locations, server types, load balancer types, images, and
the records that a kind of kinds.py lists as its catalog_records."""

CREATED = "2023-01-01T00:00:00Z"


def price(location, hourly, monthly):
    return {
        "location": location,
        "price_hourly": {"currency": "EUR", "gross": hourly[1], "net": hourly[0]},
        "price_monthly": {"currency": "EUR", "gross": monthly[1], "net": monthly[0]},
    }


REGIONS = [
    {"city": "Lokstedt", "country": "DE", "description": "Lokstedt DC 1", "id": 1, "name": "lok1",
     "network_zone": "eu-central", "status": "available"},
    {"city": "Lokstedt", "country": "DE", "description": "Lokstedt DC 3", "id": 2, "name": "lok3",
     "network_zone": "eu-central", "status": "available"},
    {"city": "Bern", "country": "CH", "description": "Bern DC 1", "id": 3, "name": "brn1",
     "network_zone": "eu-central", "status": "available"},
]


def _server_type(ident, name, cores, memory, disk, hourly, monthly):
    return {
        "cores": cores, "cpu_type": "shared", "deprecated": False,
        "description": "%s: %d vCPU, %g GB RAM" % (name.upper(), cores, memory), "disk": disk,
        "id": ident, "included_traffic": 21990232555520, "memory": memory, "name": name,
        "prices": [price(r["name"], hourly, monthly) for r in REGIONS],
    }


SERVER_TYPES = [
    _server_type(1, "vs1", 1, 0.5, 20, ("0.0050", "0.0060"), ("3.2900", "3.9151")),
    _server_type(2, "vs2", 2, 4, 40, ("0.0080", "0.0095"), ("4.9900", "5.9381")),
    _server_type(3, "vs3", 4, 8, 80, ("0.0150", "0.0179"), ("9.4900", "11.2931")),
]

LOAD_BALANCER_TYPES = [
    {"description": "LB11", "id": 1, "max_connections": 10000, "max_services": 5,
     "max_targets": 25, "name": "lb11",
     "prices": [price(r["name"], ("0.0080", "0.0095"), ("5.3900", "6.4141")) for r in REGIONS]},
    {"description": "LB21", "id": 2, "max_connections": 20000, "max_services": 15,
     "max_targets": 75, "name": "lb21",
     "prices": [price(r["name"], ("0.0270", "0.0321"), ("16.4900", "19.6231")) for r in REGIONS]},
]


def _image(ident, name, flavor, version):
    return {
        "architecture": "x86", "created": CREATED, "description": "%s %s" % (flavor.title(), version),
        "disk_size": 5, "id": ident, "image_size": None, "labels": {},
        "locations": [r["name"] for r in REGIONS], "name": name, "os_flavor": flavor,
        "os_version": version, "protection": {"delete": False}, "status": "available",
        "type": "system",
    }


IMAGES = [
    _image(1, "debian-12", "debian", "12"),
    _image(2, "ubuntu-24.04", "ubuntu", "24.04"),
]


def seed_defaults(state):
    import copy

    for kind, records in (("regions", REGIONS), ("server_types", SERVER_TYPES),
                          ("load_balancer_types", LOAD_BALANCER_TYPES), ("images", IMAGES)):
        for rec in copy.deepcopy(records):
            if kind == "images":
                rec.pop("image_size")
            state.table(kind)[rec["id"]] = rec
    from .kinds import KINDS

    for kind in KINDS.values():
        for rec in copy.deepcopy(list(kind.catalog_records)):
            state.table(kind.plural)[rec["id"]] = rec
