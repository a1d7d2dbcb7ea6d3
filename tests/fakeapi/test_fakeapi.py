"""Self-test of the fake API: run with python3 -m unittest from tests/ (CTest does)."""

import json
import os
import ssl
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from fakeapi.harness import Fake, run_vyr  # noqa: E402


class FakeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fake = Fake()

    @classmethod
    def tearDownClass(cls):
        cls.fake.close()

    def setUp(self):
        self.fake.reset()


class PagingTest(FakeTest):
    def test_pages(self):
        self.fake.seed(servers=[{"name": "s%03d" % i} for i in range(120)])
        cases = [
            ("?page=1&per_page=50", 50, "s000", {"page": 1, "per_page": 50, "total_entries": 120,
                                                  "previous_page": None, "next_page": 2,
                                                  "last_page": 3}),
            ("?page=3&per_page=50", 20, "s100", {"page": 3, "per_page": 50, "total_entries": 120,
                                                  "previous_page": 2, "next_page": None,
                                                  "last_page": 3}),
            ("?page=4&per_page=50", 0, None, {"page": 4, "per_page": 50, "total_entries": 120,
                                               "previous_page": 3, "next_page": None,
                                               "last_page": 3}),
            ("", 25, "s000", {"page": 1, "per_page": 25, "total_entries": 120,
                              "previous_page": None, "next_page": 2, "last_page": 5}),
        ]
        for query, count, first, meta in cases:
            with self.subTest(query=query):
                r = self.fake.api("GET", "/servers" + query)
                self.assertEqual(r.status, 200, r.body)
                body = r.json()
                self.assertEqual(len(body["servers"]), count)
                if first:
                    self.assertEqual(body["servers"][0]["name"], first)
                self.assertEqual(body["meta"]["pagination"], meta)

    def test_empty_paged_list(self):
        r = self.fake.api("GET", "/actions?page=1&per_page=50")
        self.assertEqual(r.json()["meta"]["pagination"]["next_page"], None)
        self.assertEqual(r.json()["actions"], [])

    def test_unpaged_lists_reject_paging_parameters(self):
        r = self.fake.api("GET", "/volumes?page=1")
        self.assertEqual(r.status, 501)
        self.assertEqual(r.json()["error"]["code"], "fake_rejected")
        r = self.fake.api("GET", "/volumes")
        self.assertNotIn("meta", r.json())

    def test_catalog_is_paged_except_load_balancer_types(self):
        self.assertIn("meta", self.fake.api("GET", "/regions?per_page=2").json())
        self.assertIn("meta", self.fake.api("GET", "/server_types").json())
        lbt = self.fake.api("GET", "/load_balancer_types").json()
        self.assertNotIn("meta", lbt)
        self.assertGreater(len(lbt["load_balancer_types"]), 0)


class CatalogRecordsTest(FakeTest):
    def test_a_kinds_catalog_records_are_in_every_fresh_fake(self):
        from fakeapi import kinds

        volumes = kinds.KINDS["volumes"]
        volumes.catalog_records = ({"id": 3, "name": "shared", "labels": {}, "size": 10},)
        try:
            def names():
                return [v["name"] for v in self.fake.api("GET", "/volumes").json()["volumes"]]

            for catalog, want in ((True, ["shared"]), (False, [])):
                with self.subTest(catalog=catalog):
                    self.fake.reset(catalog=catalog)
                    self.assertEqual(names(), want)
            # A change to a seeded record is forgotten at the next reset, never kept in the kind.
            self.fake.reset()
            self.assertEqual(self.fake.api("PUT", "/volumes/3", {"name": "renamed"}).status, 200)
            self.assertEqual(names(), ["renamed"])
            self.fake.reset()
            self.assertEqual(names(), ["shared"])
        finally:
            del volumes.catalog_records
            self.fake.reset()


class FilterTest(FakeTest):
    def setUp(self):
        super().setUp()
        self.fake.seed(volumes=[
            {"name": "a", "labels": {"env": "prod", "tier": "web"}},
            {"name": "b", "labels": {"env": "dev", "tier": "db"}},
            {"name": "c", "labels": {"env": "prod"}},
            {"name": "d", "labels": {}},
        ])

    def names(self, selector):
        from urllib.parse import quote

        r = self.fake.api("GET", "/volumes?label_selector=" + quote(selector, safe=""))
        self.assertEqual(r.status, 200, r.body)
        return [v["name"] for v in r.json()["volumes"]]

    def test_selectors(self):
        cases = [
            ("env=prod", ["a", "c"]),
            ("env==prod", ["a", "c"]),
            ("env!=prod", ["b", "d"]),
            ("tier", ["a", "b"]),
            ("!tier", ["c", "d"]),
            ("env=prod,tier", ["a"]),
            ("env=prod, !tier", ["c"]),
            ("env in (dev, prod)", ["a", "b", "c"]),
            ("tier notin (web)", ["b", "c", "d"]),
            ("env in (prod),tier in (web,db)", ["a"]),
            ("env=", []),
        ]
        for selector, want in cases:
            with self.subTest(selector=selector):
                self.assertEqual(self.names(selector), want)

    def test_invalid_selector(self):
        for selector in ("env=prod,", "env in (prod", "a b"):
            with self.subTest(selector=selector):
                from urllib.parse import quote

                r = self.fake.api("GET", "/volumes?label_selector=" + quote(selector))
                self.assertEqual(r.status, 400)
                self.assertEqual(r.json()["error"]["code"], "invalid_input")

    def test_name_and_type_filters(self):
        self.fake.seed(servers=[{"name": "web-1"}, {"name": "web-2"}])
        r = self.fake.api("GET", "/servers?page=1&per_page=50&name=web-2").json()
        self.assertEqual([s["name"] for s in r["servers"]], ["web-2"])
        r = self.fake.api("GET", "/images?type=system&name=debian-12").json()
        self.assertEqual([i["id"] for i in r["images"]], [1])
        r = self.fake.api("GET", "/images?type=snapshot").json()
        self.assertEqual(r["images"], [])


class ResourceTest(FakeTest):
    def test_volume_lifecycle(self):
        r = self.fake.api("POST", "/volumes", {"name": "data", "size": 10, "location": "lok3"})
        self.assertEqual(r.status, 201, r.body)
        created = r.json()
        vol, action = created["volume"], created["action"]
        self.assertEqual((vol["name"], vol["size"], vol["location"]), ("data", 10, "lok3"))
        self.assertEqual(action["status"], "running")
        self.assertEqual(action["resources"], [{"id": vol["id"], "type": "volume"}])

        path = "/volumes/%d" % vol["id"]
        r = self.fake.api("PUT", path, {"labels": {"a": "1"}, "protection": {"delete": True}})
        self.assertEqual(r.json()["volume"]["labels"], {"a": "1"})
        r = self.fake.api("DELETE", path)
        self.assertEqual(r.status, 423)
        self.fake.api("PUT", path, {"protection": {"delete": False}})
        r = self.fake.api("DELETE", path)
        self.assertEqual((r.status, r.body), (204, ""))
        r = self.fake.api("GET", path)
        self.assertEqual(r.status, 404)
        self.assertEqual(r.json(), {"error": {"code": "not_found", "message": "volume not found"}})

    def test_protection_set_on_a_record_without_it(self):
        # Images may come without a protection member.
        self.fake.seed(images=[{"id": 7, "protection": None}])
        r = self.fake.api("PUT", "/images/7", {"protection": {"delete": True}})
        self.assertEqual((r.status, r.json()["image"]["protection"]), (200, {"delete": True}))

    def test_server_create_and_actions(self):
        r = self.fake.api("POST", "/servers", {"image": "debian-12", "location": "lok1",
                                               "name": "web", "server_type": "vs2"})
        self.assertEqual(r.status, 201, r.body)
        body = r.json()
        self.assertEqual(body["root_password"], "fake-root-password")
        srv = body["server"]
        self.assertEqual(srv["server_type"]["name"], "vs2")
        pips = self.fake.api("GET", "/primary_ips").json()["primary_ips"]
        self.assertEqual(sorted(p["type"] for p in pips), ["ipv4", "ipv6"])

        r = self.fake.api("POST", "/servers/%d/actions/poweroff" % srv["id"])
        self.assertEqual(r.status, 201, r.body)
        self.assertEqual(r.json()["action"]["command"], "stop_server")
        srv = self.fake.api("GET", "/servers/%d" % srv["id"]).json()["server"]
        self.assertEqual(srv["status"], "off")

        r = self.fake.api("POST", "/servers", {"image": "nope", "location": "lok1",
                                               "name": "x", "server_type": "vs2"})
        self.assertEqual(r.status, 422)

    def test_every_kind_can_be_created_listed_and_read(self):
        server = self.fake.seed(servers=[{"name": "s"}])["servers"][0]
        network = self.fake.api("POST", "/networks", {"ip_range": "10.1.0.0/16",
                                                      "location": "lok1", "name": "n"}).json()
        self.assertEqual(network["network"]["gateway"], "10.1.0.1")
        creates = [
            ("ssh_keys", {"name": "k", "public_key": "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5 me"}),
            ("placement_groups", {"location": "lok1", "name": "pg", "type": "spread"}),
            ("firewalls", {"name": "fw", "apply_to": [{"type": "server", "server": server["id"]}]}),
            ("load_balancers", {"load_balancer_type": "lb11", "location": "lok1", "name": "lb"}),
            ("nat_gateways", {"name": "nat", "network": "n"}),
            ("elastic_ips", {"name": "eip", "location": "lok1"}),
            ("floating_ips", {"name": "fip", "type": "ipv4", "location": "lok1"}),
            ("stacks", {"name": "st", "location": "lok1", "spec": {"resources": []}}),
        ]
        for plural, body in creates:
            with self.subTest(kind=plural):
                r = self.fake.api("POST", "/" + plural, body)
                self.assertEqual(r.status, 201, r.body)
                listed = self.fake.api("GET", "/" + plural).json()[plural]
                self.assertEqual(len(listed), 1)

    def test_stack_apply_progresses_and_delete_ends_in_404(self):
        spec = {"resources": [{"key": "web", "name": "web", "type": "server"}]}
        st = self.fake.api("POST", "/stacks", {"name": "s", "location": "lok1",
                                               "spec": spec}).json()["stack"]
        path = "/stacks/%d" % st["id"]
        r = self.fake.api("POST", path + "/apply")
        self.assertEqual(r.status, 202)
        self.assertEqual(r.json()["stack"]["status"], "applying")
        self.assertEqual(self.fake.api("GET", path).json()["stack"]["status"], "applied")
        self.assertEqual(self.fake.api("DELETE", path).json()["stack"]["status"], "deleting")
        self.assertEqual(self.fake.api("GET", path).status, 200)
        self.assertEqual(self.fake.api("GET", path).status, 404)


    def test_plan_prices_servers_by_type_in_the_stack_location(self):
        spec = {"resources": [
            {"key": "a", "name": "a", "type": "server", "server_type": "vs2"},
            {"key": "b", "name": "b", "type": "server", "server_type": "3"},
            {"key": "n", "name": "n", "type": "network"},
            {"key": "c", "name": "c", "type": "server", "server_type": "nope"}]}
        st = self.fake.api("POST", "/stacks", {"name": "s", "location": "lok3",
                                               "spec": spec}).json()["stack"]
        plan = self.fake.api("POST", "/stacks/%d/plan" % st["id"]).json()["plan"]
        self.assertEqual([i["price_monthly"]["gross"] for i in plan["items"]],
                         ["5.9381", "11.2931", "0.00", "0.00"])
        self.assertEqual(plan["monthly_before"]["gross"], "0.00")
        self.assertEqual(plan["monthly_after"],
                         {"currency": "EUR", "gross": "17.2312", "net": "14.4800"})
    def test_auth_is_required(self):
        r = self.fake.api("GET", "/volumes", token=None)
        self.assertEqual(r.status, 401)
        self.assertEqual(r.json()["error"]["code"], "unauthorized")


class ActionTest(FakeTest):
    def test_progression_to_success(self):
        srv = self.fake.seed(servers=[{"name": "s", "status": "off"}])["servers"][0]
        self.fake.next_actions({"progress": [30, 60]})
        action = self.fake.api("POST", "/servers/%d/actions/poweron" % srv["id"]).json()["action"]
        self.assertEqual((action["status"], action["progress"]), ("running", 0))
        seen = []
        for _ in range(3):
            a = self.fake.api("GET", "/actions/%d" % action["id"]).json()["action"]
            seen.append((a["status"], a["progress"], "finished" in a))
        self.assertEqual(seen, [("running", 30, False), ("running", 60, False),
                                ("success", 100, True)])

    def test_progression_to_error(self):
        srv = self.fake.seed(servers=[{"name": "s"}])["servers"][0]
        self.fake.next_actions({"status": "error",
                                "error": {"code": "locked", "message": "server is locked"}})
        action = self.fake.api("POST", "/servers/%d/actions/reboot" % srv["id"]).json()["action"]
        a = self.fake.api("GET", "/actions/%d" % action["id"]).json()["action"]
        self.assertEqual(a["status"], "error")
        self.assertEqual(a["error"], {"code": "locked", "message": "server is locked"})

    def test_seeded_action_with_steps_and_list_filter(self):
        self.fake.seed(actions=[{"id": 7, "command": "x", "_steps": [{"status": "success"}]},
                                {"id": 8, "command": "y", "status": "success"}])
        r = self.fake.api("GET", "/actions?status=running").json()
        self.assertEqual([a["id"] for a in r["actions"]], [7])
        self.fake.api("GET", "/actions/7")
        r = self.fake.api("GET", "/actions?status=running").json()
        self.assertEqual(r["actions"], [])


class ScriptTest(FakeTest):
    def test_rate_limit_then_success(self):
        self.fake.script({"method": "GET", "path": "/v1/volumes", "status": 429, "times": 2,
                          "headers": {"Retry-After": "2"}})
        statuses = []
        for _ in range(3):
            r = self.fake.api("GET", "/volumes")
            statuses.append((r.status, r.header("Retry-After")))
        self.assertEqual(statuses, [(429, "2"), (429, "2"), (200, None)])
        self.assertEqual(self.fake.requests()[0]["reply"],
                         '{"error": {"code": "rate_limit_exceeded", "message": "scripted error"}}')

    def test_skip_raw_body_and_pass(self):
        self.fake.script({"path": "/v1/volumes", "skip": 1, "status": 502, "raw": "<html>",
                          "content_type": "text/html"},
                         {"path": "/v1/networks", "pass": True, "headers": {"X-Extra": "1"}})
        self.assertEqual(self.fake.api("GET", "/volumes").status, 200)
        r = self.fake.api("GET", "/volumes")
        self.assertEqual((r.status, r.body, r.header("Content-Type")), (502, "<html>", "text/html"))
        r = self.fake.api("GET", "/networks")
        self.assertEqual((r.status, r.header("X-Extra")), (200, "1"))

    def test_ratelimit_headers(self):
        self.fake.config(ratelimit_headers=True, ratelimit_limit=10)
        r = self.fake.api("GET", "/volumes")
        self.assertEqual((r.header("RateLimit-Limit"), r.header("RateLimit-Remaining"),
                          r.header("RateLimit-Reset")), ("10", "9", "1"))

    def test_endless_pages_of_filled_items(self):
        self.fake.script({"method": "GET", "path": "/v1/servers", "endless": True, "fill": 3000,
                          "body": {"servers": [{"id": 1, "name": "a", "labels": {"k": "v"}},
                                               {"id": 2, "name": "b"}], "zones": [{"id": 3}]},
                          "times": 2})
        for page in (1, 12):
            with self.subTest(page=page):
                r = self.fake.api("GET", "/servers?page=%d" % page)
                self.assertEqual(r.status, 200, r.body)
                self.assertEqual(int(r.header("Content-Length")), len(r.body))
                fill = ["%d-%d-%s" % (page, i, "x" * (3000 - len("%d-%d-" % (page, i))))
                        for i in (0, 1)]
                want = {"servers": [{"id": 1, "name": "a", "labels": {"fill": fill[0]}},
                                    {"id": 2, "name": "b", "labels": {"fill": fill[1]}}],
                        "zones": [{"id": 3, "labels": {"fill": fill[0]}}],
                        "meta": {"pagination": {
                            "page": page, "per_page": 50, "previous_page": page - 1 or None,
                            "next_page": page + 1, "last_page": None, "total_entries": None}}}
                # The text as json.dumps writes it, members in order.
                self.assertEqual(r.body, json.dumps(want))
        self.assertEqual([q["reply"] for q in self.fake.requests()], ["{ ...", "{ ..."])


class RejectionTest(FakeTest):
    def test_unknown_requests_are_rejected_and_logged(self):
        srv = self.fake.seed(servers=[{"name": "s"}])["servers"][0]
        cases = [
            ("GET", "/v1/nothing", None, {}),
            ("PATCH", "/v1/servers", None, {}),
            ("GET", "/servers", None, {}),
            ("GET", "/v1/servers?colour=red", None, {}),
            ("POST", "/v1/servers/%d/actions/poweron" % srv["id"], None,
             {"Content-Type": "application/x-www-form-urlencoded"}),
            ("POST", "/v1/volumes", {"name": "v", "size": 1, "colour": "red"}, {}),
            ("POST", "/v1/volumes", '{"name": "v", "size": 1}', {"Content-Type": "text/plain"}),
        ]
        for method, path, body, headers in cases:
            with self.subTest(method=method, path=path):
                self.fake.clear_log()
                r = self.fake.request(method, path, body, headers)
                self.assertEqual(r.status, 501, r.body)
                self.assertEqual(r.json()["error"]["code"], "fake_rejected")
                self.assertIn("rejected", self.fake.requests()[0])

    def test_missing_required_members(self):
        r = self.fake.api("POST", "/volumes", {"name": "v"})
        self.assertEqual(r.status, 422)
        r = self.fake.api("GET", "/servers/1/metrics?type=cpu")
        self.assertEqual(r.status, 400)


class LogTest(FakeTest):
    def test_log_records_the_request(self):
        self.fake.clear_log()
        self.fake.request("POST", "/v1/ssh_keys?", '{"name":"k","public_key":"ssh-rsa AAAA x"}',
                          {"Content-Type": "application/json", "User-Agent": "t/1"})
        (entry,) = self.fake.requests()
        self.assertEqual((entry["method"], entry["path"], entry["query"]),
                         ("POST", "/v1/ssh_keys", ""))
        self.assertEqual(entry["body"], '{"name":"k","public_key":"ssh-rsa AAAA x"}')
        self.assertEqual(entry["operation"], "CreateSshKey")
        self.assertEqual(entry["status"], 201)
        headers = {k.lower(): v for k, v in entry["headers"]}
        self.assertEqual(headers["user-agent"], "t/1")
        self.assertEqual(headers["authorization"], "Bearer test-token-0123456789")
        self.assertEqual(len(self.fake.requests(since=entry["seq"])), 0)

    def test_arrival_time_is_logged_before_the_delay(self):
        self.fake.script({"method": "GET", "path": "/v1/ssh_keys", "delay": 0.3, "pass": True})
        self.fake.clear_log()
        sent = time.monotonic()
        self.fake.api("GET", "/ssh_keys")
        answered = time.monotonic()
        (entry,) = self.fake.requests()
        self.assertGreaterEqual(answered - sent, 0.3)
        self.assertTrue(sent <= entry["at"] < sent + 0.25, (sent, entry["at"]))


class HttpsTest(unittest.TestCase):
    def test_https_with_test_ca(self):
        with Fake(https=True) as fake:
            self.assertTrue(fake.url.startswith("https://127.0.0.1:"))
            r = fake.api("GET", "/regions")
            self.assertEqual(r.status, 200)
            conn = fake.connect(ca_file=fake.untrusted_ca_file)
            with self.assertRaises(ssl.SSLError):
                conn.request("GET", "/v1/regions")
            conn.close()


class ProcessTest(unittest.TestCase):
    def test_command_line_start_prints_info_and_stops_with_stdin(self):
        here = os.path.dirname(os.path.abspath(__file__))
        p = subprocess.Popen([sys.executable, here, "--watch-stdin", "--quiet"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        info = json.loads(p.stdout.readline())
        self.assertTrue(info["endpoint"].endswith("/v1"))
        p.stdin.close()
        self.assertEqual(p.wait(timeout=10), 0)
        p.stdout.close()

    def test_run_vyr_plumbing(self):
        with Fake() as fake:
            r = run_vyr(["-c", "import os,sys; print(os.environ['VYR_ENDPOINT']);"
                               "sys.stderr.write(sys.stdin.read()); sys.exit(3)"],
                        fake=fake, stdin="in", binary=sys.executable)
            self.assertEqual((r.stdout, r.stderr, r.code), (fake.endpoint + "\n", "in", 3))


if __name__ == "__main__":
    unittest.main()
