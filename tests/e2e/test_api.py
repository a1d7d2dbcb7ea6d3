"""vyr api against the fake API: a reply printed, every page merged, a URL of another host
refused without a request, a redirect out of the endpoint not followed, the trace masked, the
server's text shown visibly."""

import json
import re
import unittest

import vyrtest
from vyrtest import PROJECT_VERSION, FakeAPITestCase


class APITest(FakeAPITestCase):
    def setUp(self):
        super().setUp()
        self.seed(servers=[{"id": i, "name": "web-%d" % i} for i in (1, 2, 3)])

    def test_reply_and_pages(self):
        r = self.vyr("api", "/servers/2")
        self.assertEqual((r.stderr, r.code), ("", 0))
        self.assertEqual(json.loads(r.stdout)["server"]["name"], "web-2")
        self.assertTrue(r.stdout.startswith('{\n  "server": {\n    "'), r.stdout)
        self.assertEqual(self.sent(), [("GET", "/v1/servers/2", "", "")])
        # The User-Agent names the same version as `vyr version`.
        version = self.vyr("version").stdout.removeprefix("vyr ").rstrip("\n")
        agent = [v for k, v in self.fake.requests()[0]["headers"] if k.lower() == "user-agent"]
        self.assertEqual(len(agent), 1, agent)
        self.assertRegex(agent[0], r"^vyr/%s \(" % re.escape(version))
        self.assertTrue(version.startswith(PROJECT_VERSION))

        self.fake.config(max_per_page=1)
        self.fake.clear_log()
        r = self.vyr("api", "--paginate", "servers")
        self.assertEqual((r.stderr, r.code), ("", 0))
        self.assertEqual([s["id"] for s in json.loads(r.stdout)["servers"]], [1, 2, 3])
        self.assertEqual([q for _, _, q, _ in self.sent()],
                         ["page=%d&per_page=50" % n for n in (1, 2, 3)])

    def test_refused_without_a_request(self):
        for path in ("https://evil.example/v1/servers", "//evil.example/servers", "../__log"):
            with self.subTest(path=path):
                self.assertRun(self.vyr("api", path), err=(
                    'error: invalid path "%s": give a path below the endpoint, such as '
                    '/servers\n' % path), code=2)
        self.assertEqual(self.sent(), [])

    def test_errors_and_trace(self):
        self.assertRun(self.vyr("api", "/servers/9"),
                       out='{\n  "error": {\n    "code": "not_found",\n'
                           '    "message": "server not found"\n  }\n}\n',
                       err="error: server not found (not_found)\n", code=1)
        self.fake.script({"method": "POST", "path": "/v1/servers/1/actions/reset_password",
                          "status": 201, "body": {"root_password": "s3cret"}})
        r = self.vyr("--debug", "api", "-X", "POST", "/servers/1/actions/reset_password",
                     "-F", "password=hunter2")
        self.assertEqual(r.code, 0, r.stderr)
        self.assertIn(' {"password":"***"}\n', r.stderr)
        self.assertIn('<-- 201 /v1/servers/1/actions/reset_password {"root_password": "***"}\n',
                      r.stderr)
        self.assertNotIn("hunter2", r.stderr)
        self.assertEqual(r.stdout, '{\n  "root_password": "s3cret"\n}\n')

    def test_redirect_out_of_the_endpoint(self):
        other = vyrtest.shared_fake(self.__module__ + ".other")
        other.reset()
        self.fake.script({"method": "GET", "path": "/v1/servers", "status": 302, "raw": "",
                          "headers": {"Location": other.endpoint + "/servers"}})
        self.assertRun(self.vyr("api", "-H", "X-Trace: t-1", "/servers"),
                       err="error: redirect to %s/servers leaves the endpoint\n" % other.endpoint,
                       code=1)
        self.assertEqual(other.requests(), [])

    def test_server_text_shown_visibly(self):
        self.fake.script({"method": "GET", "path": "/v1/servers/1", "raw": "\x1b[2Jdown\r\n",
                          "content_type": "text/plain", "headers": {"X-Note": "\x1b]0;t\x07x"}})
        r = self.vyr("--debug", "api", "-i", "/servers/1")
        self.assertEqual(r.code, 0, r.stderr)
        self.assertIn("\nX-Note: \\x1b]0;t\\x07x\n", r.stdout)
        # The body is the reply's data, printed as it came.
        self.assertTrue(r.stdout.endswith("\n\n\x1b[2Jdown\r\n"), r.stdout)
        self.assertEqual(r.stderr, "--> GET %s/servers/1 \n<-- 200 /v1/servers/1 \\x1b[2Jdown\n"
                         % self.fake.endpoint)

    def test_help(self):
        out = self.vyr("api", "--help").stdout
        self.assertIn("\nUsage:\n  vyr api [options] <path> [flags]\n", out)
        self.assertIn("  -X, --method string        HTTP method: GET, POST, PUT, PATCH or DELETE "
                      "(default GET, or POST with a body)\n", out)


if __name__ == "__main__":
    unittest.main()
