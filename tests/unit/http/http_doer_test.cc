#include "vyr/http/http_doer.h"

#include <gtest/gtest.h>

#include "sender_fixture.h"
#include "support/result.h"
#include "vyr/api/error.h"
#include "vyr/base/errors.h"
#include "vyr/base/strings.h"

namespace vyr::http {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

TEST(UserAgent, NamesVersionAndBuildPlatform) {
  EXPECT_EQ(UserAgent("1.2.0"), "vyr/1.2.0 (" VYR_BUILD_OS "/" VYR_BUILD_ARCH ")");
}

using HttpDoerTest = SenderTest;

TEST_F(HttpDoerTest, SetsTheThreeHeadersReplacingTheCallers) {
  httpDoer d = Doer();
  api::HttpRequest r = Req("GET", "/regions");
  r.headers = {{"authorization", "Basic eA=="}, {"ACCEPT", "text/plain"}, {"X-Extra", "1"}};
  auto resp = d.Do(base::Context(), r);
  ASSERT_OK(resp);
  EXPECT_EQ(resp->status, 200);

  json log = fake_->Requests();
  ASSERT_EQ(log.size(), 1u);
  int auths = 0;
  for (const auto& h : log[0]["headers"]) {
    auths += base::ToLower(h[0].get<std::string>()) == "authorization";
  }
  EXPECT_EQ(auths, 1);
  EXPECT_EQ(testing::LoggedHeader(log[0], "Authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(testing::LoggedHeader(log[0], "User-Agent"), UserAgent("1.2.3"));
  EXPECT_EQ(testing::LoggedHeader(log[0], "Accept"), "application/json");
  EXPECT_EQ(testing::LoggedHeader(log[0], "X-Extra"), "1");
  // The caller's request is left as it was.
  EXPECT_EQ(r.headers[0].value, "Basic eA==");
}

TEST_F(HttpDoerTest, MethodsBodiesAndQueries) {
  json seeded = fake_->Seed({{"servers", {{{"name", "s"}}}}, {"ssh_keys", {{{"name", "k"}}}}});
  int64_t server = seeded["servers"][0]["id"], key = seeded["ssh_keys"][0]["id"];
  struct Case {
    api::HttpRequest req;
    int status;
    json contentType;  // null: none sent
    std::string body, query;
  } cases[] = {
      {Req("POST", "/servers/" + std::to_string(server) + "/actions/poweron"), 201, nullptr, "",
       ""},
      {Req("POST", "/ssh_keys", R"({"name":"k2","public_key":"ssh-ed25519 AAAA k"})"), 201,
       "application/json", R"({"name":"k2","public_key":"ssh-ed25519 AAAA k"})", ""},
      {Req("PUT", "/ssh_keys/" + std::to_string(key), R"({"name":"k3"})"), 200, "application/json",
       R"({"name":"k3"})", ""},
      {Req("DELETE", "/ssh_keys/" + std::to_string(key)), 204, nullptr, "", ""},
      {Req("GET", "/servers?page=1&per_page=50&label_selector=env%3Dprod"), 200, nullptr, "",
       "page=1&per_page=50&label_selector=env%3Dprod"},
  };
  httpDoer d = Doer();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.req.method + " " + c.req.url);
    fake_->ClearLog();
    auto resp = d.Do(base::Context(), c.req);
    ASSERT_OK(resp);
    EXPECT_EQ(resp->status, c.status);
    json log = fake_->Requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["method"], c.req.method);
    EXPECT_EQ(log[0]["body"], c.body);
    EXPECT_EQ(log[0]["query"], c.query);
    EXPECT_EQ(testing::LoggedHeader(log[0], "Content-Type"), c.contentType);
    if (c.status == 204) {
      EXPECT_EQ(resp->body, "");
    }
  }
}

TEST_F(HttpDoerTest, RetriesRateLimitedRequestsWithTheSameBody) {
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "with notices");
    fake_->Reset();
    slept_.clear();
    warn_.clear();
    fake_->Script(
        {{{"path", "/v1/ssh_keys"}, {"status", 429}, {"headers", {{"Retry-After", "2"}}}},
         {{"path", "/v1/ssh_keys"}, {"status", 429}, {"headers", {{"Retry-After", "x"}}}}});
    httpDoer d = Doer();
    if (quiet) d.warn = nullptr;
    std::string body = R"({"name":"k","public_key":"ssh-ed25519 AAAA k"})";
    auto resp = d.Do(base::Context(), Req("POST", "/ssh_keys", body));
    ASSERT_OK(resp);
    EXPECT_EQ(resp->status, 201);
    EXPECT_EQ(warn_.str(), quiet ? ""
                                 : "rate limit reached, retrying in 2s\n"
                                   "rate limit reached, retrying in 1s\n");
    EXPECT_EQ(slept_, (std::vector<base::Duration>{2s, 1s}));
    json log = fake_->Requests();
    ASSERT_EQ(log.size(), 3u);
    for (const auto& e : log) EXPECT_EQ(e["body"], body);
  }
}

TEST_F(HttpDoerTest, TheFourthRateLimitIsAnAPIError) {
  struct Case {
    std::string retryAfter, message;
    bool quiet;
    std::string notices, error;
    base::Duration wait;
  } cases[] = {
      {"120", "", false,
       "rate limit reached, retrying in 1m0s\n"
       "rate limit reached, retrying in 1m0s\n"
       "rate limit reached, retrying in 1m0s\n",
       "scripted error (rate_limit_exceeded)", 60s},
      {"1", "slow down", false,
       "rate limit reached, retrying in 1s\n"
       "rate limit reached, retrying in 1s\n"
       "rate limit reached, retrying in 1s\n",
       "slow down (rate_limit_exceeded)", 1s},
      // Quiet: the same retries without a word of them.
      {"1", "slow down", true, "", "slow down (rate_limit_exceeded)", 1s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.retryAfter + (c.quiet ? ", quiet" : ""));
    fake_->Reset();
    slept_.clear();
    warn_.clear();
    json rule = {{"path", "/v1/volumes"},
                 {"status", 429},
                 {"times", 4},
                 {"headers", {{"Retry-After", c.retryAfter}}}};
    if (!c.message.empty()) rule["message"] = c.message;
    fake_->Script({rule});
    httpDoer d = Doer();
    if (c.quiet) d.warn = nullptr;
    auto resp = d.Do(base::Context(), Req("GET", "/volumes"));
    ASSERT_FALSE(resp.ok());
    const auto* api = resp.error().As<api::APIError>();
    ASSERT_NE(api, nullptr) << resp.error().Message();
    EXPECT_EQ(api->StatusCode, 429);
    EXPECT_EQ(api->Code, "rate_limit_exceeded");
    EXPECT_EQ(resp.error().Message(), c.error);
    EXPECT_EQ(warn_.str(), c.notices);
    EXPECT_EQ(slept_, (std::vector<base::Duration>(3, c.wait)));
    EXPECT_EQ(fake_->Requests().size(), 4u);
  }
}

TEST_F(HttpDoerTest, WaitFromAnHTTPDate) {
  fake_->Script({{{"path", "/v1/volumes"},
                  {"status", 429},
                  {"headers", {{"Retry-After", "Mon, 01 Jan 2024 12:00:05 GMT"}}}}});
  httpDoer d = Doer();
  d.now = [] { return std::chrono::sys_days(std::chrono::year{2024} / 1 / 1) + 12h + 1880us; };
  ASSERT_OK(d.Do(base::Context(), Req("GET", "/volumes")));
  EXPECT_EQ(warn_.str(), "rate limit reached, retrying in 4.99812s\n");
}

TEST_F(HttpDoerTest, OnlyRateLimitsAreRetried) {
  fake_->Script({{{"path", "/v1/volumes"}, {"status", 503}, {"raw", ""}}});
  httpDoer d = Doer();
  auto resp = d.Do(base::Context(), Req("GET", "/volumes"));
  ASSERT_ERROR(resp, "Service Unavailable (http_503)");
  EXPECT_EQ(fake_->Requests().size(), 1u);
  EXPECT_EQ(warn_.str(), "");
}

TEST_F(HttpDoerTest, ErrorRepliesBecomeAPIErrors) {
  fake_->Script({
      {{"path", "/v1/networks"},
       {"status", 502},
       {"raw", "<html>bad</html>"},
       {"content_type", "text/html"}},
      {{"path", "/v1/firewalls"},
       {"status", 422},
       {"body",
        {{"error",
          {{"code", "invalid_input"},
           {"message", "bad name"},
           {"details", {{"fields", {"name"}}}}}}}}},
      {{"path", "/v1/images"}, {"status", 400}, {"raw", "  plain words \n"}},
  });
  struct Case {
    std::string path;
    int status;
    std::string code, message;
    bool details;
  } cases[] = {
      {"/volumes/999", 404, "not_found", "volume not found", false},
      {"/networks", 502, "http_502", "Bad Gateway", false},
      {"/firewalls", 422, "invalid_input", "bad name", true},
      {"/images", 400, "http_400", "plain words", false},
  };
  httpDoer d = Doer();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto resp = d.Do(base::Context(), Req("GET", c.path));
    ASSERT_FALSE(resp.ok());
    const auto* api = resp.error().As<api::APIError>();
    ASSERT_NE(api, nullptr) << resp.error().Message();
    EXPECT_EQ(api->StatusCode, c.status);
    EXPECT_EQ(api->Code, c.code);
    EXPECT_EQ(api->Message_, c.message);
    EXPECT_EQ(api->Details.has_value(), c.details);
  }
}

TEST_F(HttpDoerTest, ReturnsRepliesBelow400WithHeadersAndWholeBody) {
  std::string big(3 << 20, 'x');
  fake_->Script({{{"path", "/v1/volumes"},
                  {"status", 200},
                  {"raw", big},
                  {"content_type", "application/json"},
                  {"headers", {{"X-Test", "v"}}}}});
  httpDoer d = Doer();
  auto resp = d.Do(base::Context(), Req("GET", "/volumes"));
  ASSERT_OK(resp);
  EXPECT_EQ(resp->body.size(), big.size());
  bool found = false;
  for (const auto& h : resp->headers) found |= h.name == "X-Test" && h.value == "v";
  EXPECT_TRUE(found);
}

// The body's cap, whether or not the reply says its length first: a reply of exactly the cap
// is read whole, one byte more is refused as it arrives, and the request is not sent again.
// The body's memory never grows past the cap, even where no length says how much is coming.
TEST_F(HttpDoerTest, ReplyBodyCap) {
  struct Case {
    std::size_t size;
    bool saysLength, refused;
  } cases[] = {{kMaxReplyBody, true, false},
               {kMaxReplyBody + 1, true, true},
               {kMaxReplyBody, false, false},
               {kMaxReplyBody + 1, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.size << (c.saysLength ? " with" : " without") << " Content-Length");
    fake_->Reset();
    fake_->Script({{{"path", "/v1/volumes"}, {"size", c.size}, {"length", c.saysLength}}});
    httpDoer d = Doer();
    auto resp = d.Do(base::Context(), Req("GET", "/volumes"));
    if (c.refused) {
      ASSERT_FALSE(resp.ok());
      EXPECT_TRUE(resp.error().Is<ReplyTooLargeError>());
      EXPECT_EQ(resp.error().Message(), "the API's reply is too large (more than 64 MiB)");
    } else {
      ASSERT_OK(resp);
      EXPECT_EQ(resp->body.size(), c.size);
      EXPECT_LE(resp->body.capacity(), kMaxReplyBody);
    }
    EXPECT_EQ(fake_->Requests().size(), 1u);
  }
}

TEST_F(HttpDoerTest, TraceLines) {
  const std::string ep = fake_->endpoint;
  const std::string hostport = "127.0.0.1:" + std::to_string(fake_->port);
  fake_->Script({
      {{"path", "/v1/servers"},
       {"method", "GET"},
       {"status", 200},
       {"raw", "  {\"servers\": []}\n"},
       {"content_type", "application/json"},
       {"headers",
        {{"RateLimit-Limit", "3600"}, {"RateLimit-Remaining", "3599"}, {"RateLimit-Reset", "1"}}}},
      {{"path", "/v1/servers"},
       {"method", "POST"},
       {"status", 201},
       {"raw", R"({"root_password":"hunter2","server":{"id":1}})"}},
      {{"path", "/v1/volumes"}, {"status", 429}},
  });
  struct Case {
    api::HttpRequest req;
    std::string want;
  } cases[] = {
      {Req("GET", "/servers?page=1&per_page=50"),
       "--> GET " + ep +
           "/servers?page=1&per_page=50 \n"
           "<-- 200 /v1/servers [ratelimit 3599/3600, reset 1s] {\"servers\": []}\n"},
      {{"POST",
        "http://user:pw@" + hostport + "/v1/servers",
        {{"Content-Type", "application/json"}},
        " {\"name\":\"a\",\"password\":\"pw\"}\n"},
       "--> POST http://***@" + hostport +
           "/v1/servers {\"name\":\"a\",\"password\":\"***\"}\n"
           "<-- 201 /v1/servers {\"root_password\":\"***\",\"server\":{\"id\":1}}\n"},
      {Req("GET", "/volumes"), "--> GET " + ep + "/volumes \n--> GET " + ep +
                                   "/volumes \n<-- 200 /v1/volumes "
                                   "{\"volumes\": []}\n"},
      {Req("GET", "/volumes/7"),
       "--> GET " + ep +
           "/volumes/7 \n<-- 404 /v1/volumes/7 "
           "{\"error\": {\"code\": \"not_found\", \"message\": \"volume not found\"}}\n"},
      {{"GET", "ftp://" + hostport + "/v1/x", {}, std::nullopt},
       "--> GET ftp://" + hostport + "/v1/x \n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.req.url);
    debug_.clear();
    httpDoer d = Doer();
    d.debug = &debug_;
    d.Do(base::Context(), c.req).error().Ignore();
    EXPECT_EQ(debug_.str(), c.want);
    EXPECT_EQ(debug_.str().find(kToken), std::string::npos);
    EXPECT_EQ(debug_.str().find("Bearer"), std::string::npos);
  }
}

// The trace is read on a terminal: the server's words in it (a body that is not JSON, the
// rate-limit values) and a request body are shown so that they cannot steer it. Line feeds
// and tabs stay, so a body reads as it was sent.
TEST_F(HttpDoerTest, TraceShowsServerTextVisibly) {
  auto bytes = [](std::string_view text) {
    json list = json::array();
    for (char ch : text) list.push_back(static_cast<unsigned char>(ch));
    return list;
  };
  // Header values travel as Latin-1: these three characters are the UTF-8 bytes of U+202E.
  const std::string rlo = "\u00e2\u0080\u00ae";
  fake_->Script({
      {{"path", "/v1/servers"},
       {"raw", bytes("\x1b[2J<h1>down</h1>\r\n\tsee\nhere\xe2\x80\xae\xff\xc2\x9b")},
       {"content_type", "text/html"},
       {"headers",
        {{"RateLimit-Limit", "3600\x1b[8m"},
         {"RateLimit-Remaining", "1" + rlo},
         {"RateLimit-Reset", "\u00ff"}}}},
      {{"path", "/v1/volumes"}, {"status", 502}, {"raw", bytes("bad\x07\x1b]0;title\x07")}},
  });
  struct Case {
    api::HttpRequest req;
    std::string reply;
  } cases[] = {
      {Req("GET", "/servers"),
       "<-- 200 /v1/servers [ratelimit 1\\u202e/3600\\x1b[8m, reset \uFFFDs] "
       "\\x1b[2J<h1>down</h1>\\x0d\n\tsee\nhere\\u202e\uFFFD\\u009b\n"},
      {Req("GET", "/volumes"), "<-- 502 /v1/volumes bad\\x07\\x1b]0;title\\x07\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.req.url);
    debug_.clear();
    httpDoer d = Doer();
    d.debug = &debug_;
    d.Do(base::Context(), c.req).error().Ignore();
    EXPECT_EQ(debug_.str(), "--> GET " + c.req.url + " \n" + c.reply);
  }
  // A request body's own controls, as a stack document may carry them.
  debug_.clear();
  httpDoer d = Doer();
  d.debug = &debug_;
  d.Do(base::Context(), Req("POST", "/ssh_keys", "{\"name\":\"a\u202eb\xc2\x85\"}"))
      .error()
      .Ignore();
  EXPECT_EQ(debug_.str().substr(0, debug_.str().find('\n')),
            "--> POST " + fake_->endpoint + "/ssh_keys {\"name\":\"a\\u202eb\\u0085\"}");
}

TEST_F(HttpDoerTest, TransportErrors) {
  const std::string hostport = "127.0.0.1:" + std::to_string(fake_->port);
  struct Case {
    std::string url, token, library, want;
  } cases[] = {
      {"/v1/servers", kToken, "libcurl.so.4",
       "cannot reach the API at ://: unsupported protocol scheme \"\""},
      {"ftp://" + hostport + "/v1/servers", kToken, "libcurl.so.4",
       "cannot reach the API at ftp://" + hostport + ": unsupported protocol scheme \"ftp\""},
      {"http:///v1/servers", kToken, "libcurl.so.4",
       "cannot reach the API at http://: no host in request URL"},
      {fake_->endpoint + "/servers", "tok\n", "libcurl.so.4",
       "cannot reach the API at http://" + hostport +
           ": invalid header field value for \"Authorization\""},
      {fake_->endpoint + "/servers", kToken, "libcurl-missing.so.4",
       "cannot reach the API at http://" + hostport + ": cannot load libcurl-missing.so.4: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    CurlConfig cfg;
    cfg.library = c.library;
    httpDoer d = Doer(cfg);
    d.token = c.token;
    auto resp = d.Do(base::Context(), {"GET", c.url, {}, std::nullopt});
    ASSERT_FALSE(resp.ok());
    EXPECT_EQ(resp.error().Message().substr(0, c.want.size()), c.want);
    EXPECT_TRUE(resp.error().Cause()) << "the cause stays attached";
  }
  EXPECT_EQ(fake_->Requests().size(), 0u) << "nothing was sent";
}

}  // namespace
}  // namespace vyr::http
