// The transport under the sender: TLS, interrupts, time limits, connections and redirects.
#include "vyr/http/curl_client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <new>
#include <thread>

#include "sender_fixture.h"
#include "support/memory_room.h"
#include "support/result.h"

namespace vyr::http {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Cancels ctx after d from another thread, as the signal watcher does.
class CancelLater {
 public:
  CancelLater(const base::Context& ctx, base::Duration d)
      : t_([ctx, d, this] {
          std::this_thread::sleep_for(d);
          at_ = Clock::now();
          ctx.Cancel();
        }) {}
  ~CancelLater() { Wait(); }
  // When the context was cancelled.
  Clock::time_point Wait() {
    if (t_.joinable()) t_.join();
    return at_;
  }

 private:
  Clock::time_point at_;
  std::thread t_;
};

using CurlClientTest = SenderTest;

TEST_F(CurlClientTest, InterruptEndsARequestInFlight) {
  fake_->Script({{{"path", "/v1/servers"}, {"hang", 20}}});
  httpDoer d = Doer();
  base::Context ctx;
  CancelLater cancel(ctx, 300ms);
  auto resp = d.Do(ctx, Req("GET", "/servers"));
  auto done = Clock::now();
  EXPECT_LT(done - cancel.Wait(), 500ms);
  ASSERT_FALSE(resp.ok());
  EXPECT_TRUE(resp.error().Is<base::CancelledError>());
  EXPECT_EQ(resp.error().Message(), "cannot reach the API at http://127.0.0.1:" +
                                        std::to_string(fake_->port) + ": context canceled");
}

TEST_F(CurlClientTest, InterruptEndsARateLimitWait) {
  fake_->Script({{{"path", "/v1/servers"}, {"status", 429}, {"headers", {{"Retry-After", "30"}}}}});
  httpDoer d = Doer();
  std::unique_ptr<CancelLater> cancel;
  d.sleep = [&](const base::Context& ctx, base::Duration w) {
    cancel = std::make_unique<CancelLater>(ctx, 200ms);  // once the wait has begun
    return ctx.Sleep(w);
  };
  auto resp = d.Do(base::Context(), Req("GET", "/servers"));
  auto done = Clock::now();
  ASSERT_TRUE(cancel);
  EXPECT_LT(done - cancel->Wait(), 500ms);
  ASSERT_ERROR(resp, "context canceled");
  EXPECT_EQ(warn_.str(), "rate limit reached, retrying in 30s\n");
  EXPECT_EQ(fake_->Requests().size(), 1u);
}

TEST_F(CurlClientTest, RealWaitBeforeTheRetry) {
  fake_->Script({{{"path", "/v1/servers"}, {"status", 429}, {"headers", {{"Retry-After", "1"}}}}});
  httpDoer d = Doer();
  d.sleep = [](const base::Context& ctx, base::Duration w) { return ctx.Sleep(w); };
  auto start = Clock::now();
  auto resp = d.Do(base::Context(), Req("GET", "/servers"));
  ASSERT_OK(resp);
  EXPECT_EQ(resp->status, 200);
  EXPECT_GE(Clock::now() - start, 1s);
}

TEST_F(CurlClientTest, AttemptTimeLimit) {
  fake_->Script({{{"path", "/v1/servers"}, {"hang", 20}}});
  CurlConfig cfg;
  cfg.timeout = 300ms;
  httpDoer d = Doer(cfg);
  auto start = Clock::now();
  auto resp = d.Do(base::Context(), Req("GET", "/servers"));
  EXPECT_LT(Clock::now() - start, 3s);
  ASSERT_FALSE(resp.ok());
  EXPECT_FALSE(resp.error().Is<base::CancelledError>());
  EXPECT_NE(resp.error().Message().find("timed out"), std::string::npos) << resp.error().Message();
}

TEST_F(CurlClientTest, ContextDeadlineShortensTheAttempt) {
  fake_->Script({{{"path", "/v1/servers"}, {"hang", 20}}});
  httpDoer d = Doer();
  auto start = Clock::now();
  auto resp = d.Do(base::Context().WithTimeout(300ms), Req("GET", "/servers"));
  EXPECT_LT(Clock::now() - start, 3s);
  ASSERT_FALSE(resp.ok());
  EXPECT_TRUE(resp.error().Is<base::DeadlineError>()) << resp.error().Message();
}

TEST_F(CurlClientTest, ConnectionIsKeptBetweenRequests) {
  httpDoer d = Doer();
  for (int i = 0; i < 3; ++i) ASSERT_OK(d.Do(base::Context(), Req("GET", "/regions")));
  json log = fake_->Requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0]["peer"], log[1]["peer"]);
  EXPECT_EQ(log[1]["peer"], log[2]["peer"]);
}

// A body given back is read into again: each reply still holds its own bytes alone, whether
// it is longer or shorter than the one before it.
TEST_F(CurlClientTest, ABodyGivenBackHoldsOnlyTheNextReply) {
  const std::vector<std::string> bodies = {std::string(300 << 10, 'x'), "{}",
                                           std::string(700 << 10, 'y'), "", "z"};
  json script = json::array();
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    script.push_back({{"path", "/v1/page" + std::to_string(i)},
                      {"status", 200},
                      {"raw", bodies[i]},
                      {"content_type", "application/json"}});
  }
  fake_->Script(script);
  httpDoer d = Doer();
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    auto resp = d.Do(base::Context(), Req("GET", "/page" + std::to_string(i)));
    ASSERT_OK(resp);
    EXPECT_EQ(resp->body, bodies[i]) << "reply " << i;
    d.Reuse(std::move(resp->body));
  }
}

TEST_F(CurlClientTest, RedirectsStayOnHttp) {
  fake_->Script({
      {{"path", "/v1/servers"},
       {"status", 302},
       {"raw", ""},
       {"headers", {{"Location", "/v1/regions"}}}},
      {{"path", "/v1/volumes"},
       {"status", 302},
       {"raw", ""},
       {"headers", {{"Location", "file:///etc/passwd"}}}},
  });
  httpDoer d = Doer();
  auto resp = d.Do(base::Context(), Req("GET", "/servers"));
  ASSERT_OK(resp);
  EXPECT_NE(resp->body.find("regions"), std::string::npos);
  resp = d.Do(base::Context(), Req("GET", "/volumes"));
  ASSERT_ERROR(resp, "redirect to file:///etc/passwd leaves the endpoint");
}

TEST_F(CurlClientTest, AChangeIsNeverSentOnToARedirect) {
  for (const char* method : {"DELETE", "PUT", "POST"}) {
    for (int status : {301, 302, 303, 307, 308}) {
      SCOPED_TRACE(std::string(method) + " " + std::to_string(status));
      fake_->Reset();
      fake_->Seed({{"ssh_keys", {{{"id", 999}, {"name", "other"}, {"public_key", "k"}}}}});
      fake_->Script({{{"path", "/v1/ssh_keys/7"},
                      {"status", status},
                      {"raw", ""},
                      {"headers", {{"Location", "/v1/ssh_keys/999"}}}}});
      httpDoer d = Doer();
      std::optional<std::string> body;
      if (std::string(method) != "DELETE") body = R"({"name":"x"})";
      auto resp = d.Do(base::Context(), Req(method, "/ssh_keys/7", body));
      ASSERT_ERROR(resp, "unexpected API response for " + std::string(method) +
                             " /v1/ssh_keys/7 (HTTP " + std::to_string(status) + ")");
      json log = fake_->Requests();
      ASSERT_EQ(log.size(), 1u) << log.dump();
      EXPECT_EQ(log[0]["path"], "/v1/ssh_keys/7");
    }
  }
}

TEST_F(CurlClientTest, AChangeIsNeverSentTwiceWhenTheConnectionCloses) {
  for (const char* method : {"DELETE", "PUT", "POST"}) {
    SCOPED_TRACE(method);
    fake_->Reset();
    fake_->Script({{{"method", method}, {"path", "/v1/ssh_keys/7"}, {"close", true}}});
    httpDoer d = Doer();
    // The change would go out on the connection that this request leaves open.
    ASSERT_OK(d.Do(base::Context(), Req("GET", "/ssh_keys")));
    std::optional<std::string> body;
    if (std::string(method) != "DELETE") body = R"({"name":"x"})";
    auto resp = d.Do(base::Context(), Req(method, "/ssh_keys/7", body));
    ASSERT_FALSE(resp.ok());
    json log = fake_->Requests();
    ASSERT_EQ(log.size(), 2u) << log.dump();
    EXPECT_EQ(log[1]["method"], method);
  }
}

TEST_F(CurlClientTest, AGetIsSentAgainWhenAKeptConnectionCloses) {
  // A read is safe to repeat: libcurl's second try on a new connection stays.
  fake_->Script({{{"path", "/v1/servers"}, {"close", true}}});
  httpDoer d = Doer();
  ASSERT_OK(d.Do(base::Context(), Req("GET", "/regions")));
  ASSERT_OK(d.Do(base::Context(), Req("GET", "/servers")));
  json log = fake_->Requests();
  ASSERT_EQ(log.size(), 3u) << log.dump();
  EXPECT_NE(log[1]["peer"], log[2]["peer"]);
}

TEST_F(CurlClientTest, ARedirectToAnotherHostGetsNoToken) {
  // localhost is the same server under another host name.
  std::string other = "http://localhost:" + std::to_string(fake_->port) + "/v1/regions";
  fake_->Script({{{"path", "/v1/servers"},
                  {"status", 302},
                  {"raw", ""},
                  {"headers", {{"Location", other}}}}});
  httpDoer d = Doer();
  auto resp = d.Do(base::Context(), Req("GET", "/servers"));
  json log = fake_->Requests();
  // Not followed at all: another host is another origin, whatever it resolves to.
  ASSERT_EQ(log.size(), 1u) << log.dump();
  ASSERT_ERROR(resp, "redirect to " + other + " leaves the endpoint");
  EXPECT_EQ(resp.error().Message().find(kToken), std::string::npos);
}

TEST_F(CurlClientTest, RefusedConnection) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
  ::close(s);  // nothing listens on this port now
  std::string hostport = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  httpDoer d = Doer();
  auto resp = d.Do(base::Context(), {"GET", "http://" + hostport + "/v1/servers", {}, {}});
  ASSERT_FALSE(resp.ok());
  std::string want = "cannot reach the API at http://" + hostport + ": ";
  EXPECT_EQ(resp.error().Message().substr(0, want.size()), want);
  EXPECT_NE(resp.error().Message().find("refused"), std::string::npos) << resp.error().Message();
}

TEST_F(CurlClientTest, ProxiesServeOtherHostsButNeverLoopback) {
  CurlConfig cfg;
  cfg.httpProxy = fake_->url;  // the fake answers requests in proxy form as well
  httpDoer d = Doer(cfg);
  auto resp = d.Do(base::Context(), {"GET", "http://api.example.test/v1/regions", {}, {}});
  ASSERT_OK(resp);
  json log = fake_->Requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(testing::LoggedHeader(log[0], "Host"), "api.example.test");

  cfg.httpProxy = "http://127.0.0.1:1";  // nothing listens there
  d = Doer(cfg);
  resp = d.Do(base::Context(), Req("GET", "/regions"));
  EXPECT_OK(resp);
}

// libcurl quotes a proxy it cannot use whole, password and all, even one no URL parser can
// split: the message keeps the proxy but never its user information.
TEST_F(CurlClientTest, AProxyPasswordNeverShows) {
  struct Case {
    std::string proxy, shown;
  } cases[] = {
      {"http://me:s3cretPW@[::1", "Unsupported proxy syntax in 'http://***@[::1'"},
      {"me:s3cretPW@[::1", "Unsupported proxy syntax in '***@[::1'"},
      {"foo://me:s3cretPW@proxy.example.test:8080",
       "Unsupported proxy scheme for 'foo://***@proxy.example.test:8080'"},
  };
  for (const auto& c : cases) {
    for (const std::string scheme : {"https", "http"}) {
      SCOPED_TRACE(scheme + " through " + c.proxy);
      CurlConfig cfg;
      (scheme == "https" ? cfg.httpsProxy : cfg.httpProxy) = c.proxy;
      httpDoer d = Doer(cfg);
      auto resp = d.Do(base::Context(), {"GET", scheme + "://api.example.test/v1/servers", {}, {}});
      EXPECT_ERROR(resp, "cannot reach the API at " + scheme + "://api.example.test: " + c.shown);
    }
  }
}

TEST_F(CurlClientTest, MemoryThatRunsOutInTheHeadIsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves the address space";
#endif
  // Two header lines of 90 KB: within the longest line libcurl holds and within the head's
  // bound. With a little more room at each step, libcurl's room for them, or ours, cannot be
  // had: every such run is out of memory, none a head too large, until one has room.
  const std::string a(90000, 'a'), b(90000, 'b');
  fake_->Script({{{"path", "/v1/servers"},
                  {"times", -1},
                  {"headers", {{"X-A", a}, {"X-B", b}}},
                  {"body", {{"servers", json::array()}}}}});
  ASSERT_TRUE(Doer().Do(base::Context(), Req("GET", "/servers")).ok());  // libcurl is loaded
  enum Outcome { kSent, kOutOfMemory, kHeadTooLarge, kOtherError, kSignal };
  std::map<int, int> seen;
  for (std::size_t more = 0; more <= (std::size_t{4} << 20); more += 32 << 10) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      httpDoer d = Doer();  // a client and a connection of its own
      api::HttpRequest req = Req("GET", "/servers");
      testing::LeaveRoom(more);
      int outcome = kOtherError;
      try {
        auto resp = d.Do(base::Context(), req);
        if (resp.ok()) {
          outcome = kSent;
        } else if (resp.error().Is<ReplyTooLargeError>()) {
          outcome = kHeadTooLarge;
        }
      } catch (const std::bad_alloc&) {
        outcome = kOutOfMemory;
      }
      _exit(outcome);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ++seen[WIFEXITED(status) ? WEXITSTATUS(status) : kSignal];
  }
  EXPECT_EQ(seen[kHeadTooLarge], 0);
  EXPECT_EQ(seen[kOtherError], 0);
  EXPECT_EQ(seen[kSignal], 0);
  EXPECT_GT(seen[kOutOfMemory], 0);
  EXPECT_GT(seen[kSent], 0);
}

TEST(CurlClientHttps, TrustsTheNamedCAAndNoOther) {
  auto fake = testing::FakeAPI::Start(/*https=*/true);
  ASSERT_TRUE(fake);
  for (bool trusted : {true, false}) {
    SCOPED_TRACE(trusted ? "trusted CA" : "untrusted CA");
    CurlConfig cfg;
    cfg.caFile = trusted ? fake->caFile : fake->untrustedCaFile;
    httpDoer d;
    d.hc = NewCurlClient(cfg);
    d.token = "t";
    d.ua = UserAgent("1");
    auto resp = d.Do(base::Context(), {"GET", fake->endpoint + "/regions", {}, std::nullopt});
    if (trusted) {
      ASSERT_OK(resp);
      EXPECT_EQ(resp->status, 200);
    } else {
      ASSERT_FALSE(resp.ok());
      std::string want = "cannot reach the API at https://127.0.0.1:" + std::to_string(fake->port);
      EXPECT_EQ(resp.error().Message().substr(0, want.size()), want);
    }
  }
}

TEST(CurlConfigFromEnv, ReadsTheUsualVariables) {
  std::map<std::string, std::string, std::less<>> env = {
      {"SSL_CERT_FILE", "/ca.pem"},      {"SSL_CERT_DIR", "/certs"},
      {"http_proxy", "http://p:1"},      {"HTTPS_PROXY", "http://p:2"},
      {"https_proxy", "http://ignored"}, {"no_proxy", "a.test"}};
  CurlConfig c = CurlConfigFromEnv([&](std::string_view k) {
    auto it = env.find(k);
    return it == env.end() ? std::string() : it->second;
  });
  EXPECT_EQ(c.caFile, "/ca.pem");
  EXPECT_EQ(c.caDir, "/certs");
  EXPECT_EQ(c.httpProxy, "http://p:1");
  EXPECT_EQ(c.httpsProxy, "http://p:2");
  EXPECT_EQ(c.noProxy, "a.test");
}

TEST(CurlConfigFromEnv, TrustStoreAsTheCurlToolReadsIt) {
  struct Case {
    std::map<std::string, std::string, std::less<>> env;
    std::string caFile, caDir;
  };
  const Case cases[] = {
      {{{"CURL_CA_BUNDLE", "/bundle.pem"}}, "/bundle.pem", ""},
      // A bundle named for curl wins over both of the others.
      {{{"CURL_CA_BUNDLE", "/bundle.pem"},
        {"SSL_CERT_FILE", "/ca.pem"},
        {"SSL_CERT_DIR", "/certs"}},
       "/bundle.pem",
       ""},
      {{{"CURL_CA_BUNDLE", ""}, {"SSL_CERT_FILE", "/ca.pem"}, {"SSL_CERT_DIR", "/certs"}},
       "/ca.pem",
       "/certs"},
      {{{"SSL_CERT_DIR", "/certs"}}, "", "/certs"},
      {{}, "", ""},
  };
  for (const Case& c : cases) {
    CurlConfig got = CurlConfigFromEnv([&](std::string_view k) {
      auto it = c.env.find(k);
      return it == c.env.end() ? std::string() : it->second;
    });
    EXPECT_EQ(got.caFile, c.caFile) << c.caFile << " " << c.caDir;
    EXPECT_EQ(got.caDir, c.caDir) << c.caFile << " " << c.caDir;
  }
}

}  // namespace
}  // namespace vyr::http
