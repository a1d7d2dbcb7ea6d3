"""The catalog groups against the fake API: locations (alias region), server types and load
balancer types (alias lb-type), with their paging and price texts."""

import unittest

from kindcase import NOFILECOMP, KindTestCase, desc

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

    def test_every_page(self):
        self.fake.config(max_per_page=2)
        self.assertRun(self.vyr("location", "list", "-o", "columns=name", "-o", "noheader"),
                       out="lok1\nlok3\nbrn1\n")
        self.assertEqual(self.sent(), [("GET", "/v1/regions", REGIONS, ""),
                                       ("GET", "/v1/regions", "page=2&per_page=50", "")])
        self.fake.clear_log()
        self.assertEqual(self.vyr("location", "describe", "brn1", "-o", "json").code, 0)
        self.assertEqual(len(self.sent()), 2)

    def test_paging_ends(self):
        one = {"city": "X", "country": "DE", "description": "X", "id": 1, "name": "x",
               "network_zone": "z", "status": "available"}
        cases = [
            # next_page not larger than the page: stop after it.
            {"meta": {"pagination": {"page": 1, "per_page": 50, "next_page": 1,
                                     "total_entries": 1}}, "regions": [one]},
            # An empty page ends the list whatever next_page says.
            {"meta": {"pagination": {"page": 1, "per_page": 50, "next_page": 5,
                                     "total_entries": 1}}, "regions": []},
            # No next_page.
            {"meta": {"pagination": {"page": 1, "per_page": 50, "total_entries": 1}},
             "regions": [one]},
        ]
        for body in cases:
            with self.subTest(body=body):
                self.fake.clear_log()
                self.fake.script({"method": "GET", "path": "/v1/regions", "body": body,
                                  "times": -1})
                r = self.vyr("location", "list", "-o", "columns=name", "-o", "noheader")
                self.assertRun(r, out="x\n" if body["regions"] else "")
                self.assertEqual(self.sent(), [("GET", "/v1/regions", REGIONS, "")])
                self.fake.reset()

    def test_describe(self):
        self.assertRun(self.vyr("region", "describe", "lok3"), out=desc(
            14, ("ID", "2"), ("Name", "lok3"), ("Description", "Lokstedt DC 3"),
            ("Network Zone", "eu-central"), ("Country", "DE"), ("City", "Lokstedt"),
            ("Status", "available")))
        # A number is an ID first, then a name, from the list: there is no fetch by ID.
        self.assertEqual(self.vyr("location", "describe", "3", "-o", "json").code, 0)
        self.assertEqual(self.sent(), [("GET", "/v1/regions", REGIONS, "")] * 2)
        self.fake.config(max_per_page=1)
        self.fake.clear_log()
        self.assertRun(self.vyr("location", "describe", "99"),
                       err="error: location not found: 99\n", code=1)
        self.assertEqual([q for _, _, q, _ in self.sent()],
                         ["page=1&per_page=50", "page=2&per_page=50", "page=3&per_page=50"])

    def test_refused(self):
        self.assertRun(self.vyr("location", "delete", "lok1"),
                       err='error: unknown command "delete" for "vyr location"\n'
                           "Run 'vyr location --help' for usage.\n", code=2)
        self.assertRun(self.vyr("region", "add-label", "lok1", "a=b"),
                       err='error: unknown command "add-label" for "vyr location"\n'
                           "Run 'vyr location --help' for usage.\n", code=2)
        r = self.vyr("location", "list", "-l", "x")
        self.assertEqual((r.stdout, r.code), ("", 2))
        self.assertTrue(r.stderr.startswith("error: unknown shorthand flag: 'l' in -l\n"),
                        r.stderr)
        self.assertEqual(self.sent(), [])
        self.fake.script({"method": "GET", "path": "/v1/regions", "status": 202, "body": {}})
        self.assertRun(self.vyr("location", "list"),
                       err="error: unexpected API response for GET /regions (HTTP 202)\n", code=1)

    def test_help_through_the_alias(self):
        for group in ("location", "region"):
            with self.subTest(group=group):
                r = self.vyr(group, "--help")
                self.assertEqual(r.code, 0)
                self.assertTrue(r.stdout.startswith("Show locations (regions)\n"), r.stdout)
                self.assertIn("  vyr location [command]\n", r.stdout)
                self.assertIn("Aliases:\n  location, region\n", r.stdout)
                self.assertIn("Available Commands:\n"
                              "  describe    Describe a location\n"
                              "  list        List locations\n", r.stdout)
                r = self.vyr(group, "list", "--help")
                self.assertTrue(r.stdout.startswith(
                    "List locations.\n\nColumns: city, country, description, id, name, "
                    "network_zone, status\n\nUsage:\n  vyr location list [options] [flags]\n"),
                    r.stdout)
                self.assertNotIn("--selector", r.stdout)
        self.assertRun(self.vyr("__complete", "region", "describe", ""),
                       out="lok1\nlok3\nbrn1\n:4\n", err=NOFILECOMP)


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

    def test_every_page(self):
        self.fake.config(max_per_page=1)
        self.assertRun(self.vyr("server-type", "list", "-o", "columns=name", "-o", "noheader"),
                       out="cx1\ncx16\n")
        self.assertEqual([q for _, _, q, _ in self.sent()],
                         ["page=1&per_page=50", "page=2&per_page=50"])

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

    def test_help(self):
        r = self.vyr("server-type")
        self.assertTrue(r.stdout.startswith("Show server types\n"), r.stdout)
        self.assertIn("Available Commands:\n"
                      "  describe    Describe a server type\n"
                      "  list        List server types\n", r.stdout)
        r = self.vyr("server-type", "list", "--help")
        self.assertTrue(r.stdout.startswith(
            "List server types.\n\nColumns: cores, cpu_type, deprecated, description, disk, id, "
            "memory, name, price_hourly, price_monthly, traffic\n"), r.stdout)


class LoadBalancerTypeTest(KindTestCase):
    catalog = False

    def setUp(self):
        super().setUp()
        self.seed(load_balancer_types=LB_TYPES)

    def test_tables_and_alias(self):
        table = ("ID   NAME   DESCRIPTION   MAX SERVICES   MAX CONNECTIONS   MAX TARGETS\n"
                 "1    lb11   LB11          5              10000             25\n"
                 "2    lb21   LB21          15             20000             75\n")
        for group in ("load-balancer-type", "lb-type"):
            with self.subTest(group=group):
                self.fake.clear_log()
                self.assertRun(self.vyr(group, "list"), out=table)
                self.assertEqual(self.sent(), [("GET", "/v1/load_balancer_types", "", "")])
        self.assertRun(self.vyr("lb-type", "list", "-o", "columns=name,price_hourly,price_monthly"),
                       out=("NAME   PRICE HOURLY       PRICE MONTHLY\n"
                            "lb11   lok1: 0.0095 EUR   lok1: 6.4141 EUR\n"
                            "lb21   -                  -\n"))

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

    def test_help_through_the_alias(self):
        r = self.vyr("lb-type", "--help")
        self.assertTrue(r.stdout.startswith("Show load balancer types\n"), r.stdout)
        self.assertIn("  vyr load-balancer-type [command]\n", r.stdout)
        self.assertIn("Aliases:\n  load-balancer-type, lb-type\n", r.stdout)
        self.assertIn("  describe    Describe a load balancer type\n"
                      "  list        List load balancer types\n", r.stdout)
        r = self.vyr("lb-type", "describe", "--help")
        self.assertIn("Usage:\n  vyr load-balancer-type describe <load-balancer-type> [flags]\n",
                      r.stdout)


if __name__ == "__main__":
    unittest.main()
