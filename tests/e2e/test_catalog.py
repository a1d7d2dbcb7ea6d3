"""The catalog groups run as the real binary against the fake API: a few smoke runs across the
process boundary (locations through the alias, the server type table and describes, a load
balancer type describe and errors). Their behaviour is tested in process in
tests/unit/cli/catalog_commands_test.cc."""

import unittest

from kindcase import KindTestCase, desc

REGIONS = "page=1&per_page=50"


def row(widths, *cells):
    """A table line: each cell but the last filled to its column's width."""
    return "".join(c.ljust(w) for c, w in zip(cells, widths)) + cells[-1] + "\n"


def price(location, hourly, monthly):
    return {"location": location,
            "price_hourly": {"currency": "EUR", "net": hourly[0], "gross": hourly[1]},
            "price_monthly": {"currency": "EUR", "net": monthly[0], "gross": monthly[1]}}


SERVER_TYPES = [
    {"id": 1, "name": "cx1", "description": "Tiny", "cores": 1, "cpu_type": "shared",
     "memory": 0.5, "disk": 20, "included_traffic": 21990232555520, "deprecated": False,
     "prices": [price("lok1", ("0.0050", "0.0060"), ("3.2900", "3.9151")),
                price("brn1", ("0.0100", "0.0120"), ("4.6200", "5.5000"))]},
    {"id": 2, "name": "cx16", "description": "Big", "cores": 8, "cpu_type": "dedicated",
     "memory": 16, "disk": 240, "included_traffic": 1536, "deprecated": True, "prices": []},
]

LB_TYPES = [
    {"id": 1, "name": "lb11", "description": "LB11", "max_services": 5, "max_connections": 10000,
     "max_targets": 25, "prices": [price("lok1", ("0.0080", "0.0095"), ("5.3900", "6.4141"))]},
    {"id": 2, "name": "lb21", "description": "LB21", "max_services": 15,
     "max_connections": 20000, "max_targets": 75, "prices": []},
]


class LocationTest(KindTestCase):
    TABLE = ("ID   NAME   DESCRIPTION     NETWORK ZONE   COUNTRY   CITY       STATUS\n"
             "1    lok1   Lokstedt DC 1   eu-central     DE        Lokstedt   available\n"
             "2    lok3   Lokstedt DC 3   eu-central     DE        Lokstedt   available\n"
             "3    brn1   Bern DC 1       eu-central     CH        Bern       available\n")

    def test_table_and_alias(self):
        for group in ("location", "region"):
            with self.subTest(group=group):
                self.fake.clear_log()
                self.assertRun(self.vyr(group, "list"), out=self.TABLE)
                self.assertEqual(self.sent(), [("GET", "/v1/regions", REGIONS, "")])


class ServerTypeTest(KindTestCase):
    catalog = False

    def setUp(self):
        super().setUp()
        self.seed(server_types=SERVER_TYPES)

    def test_tables(self):
        self.assertRun(self.vyr("server-type", "list"), out=(
            "ID   NAME   CORES   CPU TYPE    MEMORY   DISK     TRAFFIC\n"
            "1    cx1    1       shared      0.5 GB   20 GB    20 TiB\n"
            "2    cx16   8       dedicated   16 GB    240 GB   1.5 KiB\n"))
        self.assertEqual(self.sent(), [("GET", "/v1/server_types", REGIONS, "")])
        w = (5, 14, 13, 35)
        self.assertRun(self.vyr("server-type", "ls", "-o",
                                "columns=id,description,deprecated,price_hourly,price_monthly"),
                       out=row(w, "ID", "DESCRIPTION", "DEPRECATED", "PRICE HOURLY",
                               "PRICE MONTHLY") +
                       row(w, "1", "Tiny", "no", "lok1: 0.006 EUR, brn1: 0.012 EUR",
                           "lok1: 3.9151 EUR, brn1: 5.50 EUR") +
                       row(w, "2", "Big", "yes", "-", "-"))
        self.assertRun(self.vyr("server-type", "list", "-o", "columns=id,price_monthly"), out=(
            "ID   PRICE MONTHLY\n"
            "1    lok1: 3.9151 EUR, brn1: 5.50 EUR\n"
            "2    -\n"))

    def test_describe(self):
        self.assertRun(self.vyr("server-type", "describe", "cx1"), out=desc(
            18, ("ID", "1"), ("Name", "cx1"), ("Description", "Tiny"), ("Cores", "1"),
            ("CPU Type", "shared"), ("Memory", "0.5 GB"), ("Disk", "20 GB"),
            ("Included Traffic", "20 TiB"), ("Deprecated", "no")) +
            "Pricings per Location:\n" +
            desc(14, ("  - Location", "lok1"),
                 ("    Hourly", "0.006 EUR (gross), 0.005 EUR (net)"),
                 ("    Monthly", "3.9151 EUR (gross), 3.29 EUR (net)"),
                 ("  - Location", "brn1"),
                 ("    Hourly", "0.012 EUR (gross), 0.01 EUR (net)"),
                 ("    Monthly", "5.50 EUR (gross), 4.62 EUR (net)")))
        self.assertRun(self.vyr("server-type", "describe", "2"), out=desc(
            23, ("ID", "2"), ("Name", "cx16"), ("Description", "Big"), ("Cores", "8"),
            ("CPU Type", "dedicated"), ("Memory", "16 GB"), ("Disk", "240 GB"),
            ("Included Traffic", "1.5 KiB"), ("Deprecated", "yes"),
            ("Pricings per Location", "No prices")))
        self.assertRun(self.vyr("server-type", "describe", "cx2"),
                       err="error: server type not found: cx2\n", code=1)


class LoadBalancerTypeTest(KindTestCase):
    catalog = False

    def setUp(self):
        super().setUp()
        self.seed(load_balancer_types=LB_TYPES)

    def test_describe(self):
        self.assertRun(self.vyr("lb-type", "describe", "lb11"), out=desc(
            17, ("ID", "1"), ("Name", "lb11"), ("Description", "LB11"), ("Max Services", "5"),
            ("Max Connections", "10000"), ("Max Targets", "25")) +
            "Pricings per Location:\n" +
            desc(14, ("  - Location", "lok1"),
                 ("    Hourly", "0.0095 EUR (gross), 0.008 EUR (net)"),
                 ("    Monthly", "6.4141 EUR (gross), 5.39 EUR (net)")))
        self.assertRun(self.vyr("load-balancer-type", "describe", "2"), out=desc(
            23, ("ID", "2"), ("Name", "lb21"), ("Description", "LB21"), ("Max Services", "15"),
            ("Max Connections", "20000"), ("Max Targets", "75"),
            ("Pricings per Location", "No prices")))
        self.assertEqual(self.sent(), [("GET", "/v1/load_balancer_types", "", "")] * 2)
        self.assertRun(self.vyr("lb-type", "describe", "lb31"),
                       err="error: load balancer type not found: lb31\n", code=1)
        self.fake.script({"method": "GET", "path": "/v1/load_balancer_types", "status": 200,
                          "raw": "", "content_type": "text/plain"})
        self.assertRun(self.vyr("lb-type", "list"),
                       err="error: unexpected API response for GET /load_balancer_types "
                           "(HTTP 200)\n", code=1)


if __name__ == "__main__":
    unittest.main()
