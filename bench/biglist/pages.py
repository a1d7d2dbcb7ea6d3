"""Writes the pages of a big server list, one compact JSON reply body per line.

    pages.py COUNT FILE

COUNT servers, 50 per page, with every member of a server filled: image, location and server
type from the fake API's catalog, labels, private networks, public addresses with reverse DNS,
an Elastic IP, floating IPs and volumes. Each page carries meta.pagination as the API sends it.
"""

import copy
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))

from fakeapi import catalog  # noqa: E402

PER_PAGE = 50
STATUSES = ("running", "running", "running", "off", "starting")
ROLES = ("web", "db", "cache", "worker", "api")


def image(i):
    base = catalog.IMAGES[i % len(catalog.IMAGES)]
    rec = copy.deepcopy(base)
    rec.update({"created_from": 1000 + i % 97, "deprecated": "2030-01-01T00:00:00Z",
                "image_size": 2.25, "labels": {"os": rec["os_flavor"]}})
    return rec


IMAGES = [image(i) for i in range(len(catalog.IMAGES))]


def server(ident):
    location = catalog.REGIONS[ident % len(catalog.REGIONS)]
    server_type = catalog.SERVER_TYPES[ident % len(catalog.SERVER_TYPES)]
    role = ROLES[ident % len(ROLES)]
    net = 100 + ident % 8
    a, b = (ident >> 8) & 255, ident & 255
    return {
        "backup_window": "22-02",
        "created": "2024-%02d-%02dT%02d:%02d:%02dZ" % (
            ident % 12 + 1, ident % 28 + 1, ident % 24, ident % 60, (ident * 7) % 60),
        "floating_ips": [ident * 10 + 1, ident * 10 + 2],
        "id": ident,
        "image": IMAGES[ident % len(IMAGES)],
        "labels": {"env": "prod" if ident % 3 else "staging", "role": role,
                   "team": "team-%d" % (ident % 17)},
        "location": location,
        "locked": False,
        "name": "%s-%06d" % (role, ident),
        "network_blocked": False,
        "placement_group": 500 + ident % 40,
        "primary_disk_size": server_type["disk"],
        "primary_network": net,
        "private_net": [{"ip": "10.%d.%d.%d" % (net - 100, a, b), "network": net},
                        {"ip": "10.200.%d.%d" % (a, b), "network": 200}],
        "protection": {"delete": ident % 5 == 0},
        "public_net": {
            "elastic_ip": {"id": 70000 + ident, "ip": "198.51.%d.%d" % (a, b)},
            "ipv4": {"blocked": False, "dns_ptr": "static.%d.%d.113.203.clients.example.net" % (
                b, a), "id": 2 * ident, "ip": "203.0.%d.%d" % (a, b)},
            "ipv6": {"blocked": False, "dns_ptr": "%s-%06d.example.net" % (role, ident),
                     "id": 2 * ident + 1, "ip": "2001:db8:%x::/64" % ident},
        },
        "rescue_enabled": False,
        "server_type": server_type,
        "status": STATUSES[ident % len(STATUSES)],
        "volumes": [ident * 3, ident * 3 + 1],
    }


def main():
    count, path = int(sys.argv[1]), sys.argv[2]
    last = max(1, (count + PER_PAGE - 1) // PER_PAGE)
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        for page in range(1, last + 1):
            first = (page - 1) * PER_PAGE + 1
            servers = [server(i) for i in range(first, min(count, page * PER_PAGE) + 1)]
            meta = {"pagination": {
                "last_page": last, "next_page": page + 1 if page < last else None,
                "page": page, "per_page": PER_PAGE,
                "previous_page": page - 1 if page > 1 else None, "total_entries": count}}
            f.write(json.dumps({"meta": meta, "servers": servers}, separators=(",", ":")))
            f.write("\n")
    os.replace(tmp, path)


if __name__ == "__main__":
    main()
