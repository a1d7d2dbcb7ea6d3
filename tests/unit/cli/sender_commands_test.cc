// What the run's sender shows and where it sends, through whole command lines: a proxy's
// password never printed, and redirects followed only within the endpoint.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/command_run.h"
#include "support/fake_api.h"

namespace vyr::testing {
namespace {

using nlohmann::json;

class SenderCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(fake_, nullptr);
    fake_->Reset();
  }

  FakeAPI* fake_ = SharedFakeAPI();
  CommandRunner vyr{fake_};
};

// A proxy that libcurl cannot use is named in its message whole: the password is masked
// there, and shows nowhere else either, trace included. (Loopback never goes through a proxy,
// so the endpoint is another host; the proxy fails before anything is sent.)
TEST_F(SenderCommandTest, AProxyPasswordIsNeverPrinted) {
  struct Case {
    std::string variable, endpoint, proxy, shown;
  } cases[] = {
      {"HTTPS_PROXY", "https://api.example.test/v1", "http://me:s3cretPW@[::1",
       "Unsupported proxy syntax in 'http://***@[::1'"},
      {"https_proxy", "https://api.example.test/v1", "foo://me:s3cretPW@proxy.example.test:8080",
       "Unsupported proxy scheme for 'foo://***@proxy.example.test:8080'"},
      {"HTTPS_PROXY", "https://api.example.test/v1", "me:s3cretPW@[::1",
       "Unsupported proxy syntax in '***@[::1'"},
      {"HTTP_PROXY", "http://api.example.test/v1", "http://me:s3cretPW@[::1",
       "Unsupported proxy syntax in 'http://***@[::1'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable + "=" + c.proxy);
    vyr.env.erase("HTTPS_PROXY");
    vyr.env.erase("https_proxy");
    vyr.env.erase("HTTP_PROXY");
    vyr.env[c.variable] = c.proxy;
    vyr.env["VYR_ENDPOINT"] = c.endpoint;
    std::string host = c.endpoint.substr(0, c.endpoint.rfind('/'));
    EXPECT_EQ(vyr.Run({"server", "list"}),
              (RunResult{"", "error: cannot reach the API at " + host + ": " + c.shown + "\n", 1}));
    RunResult traced = vyr.Run({"--debug", "server", "list"});
    EXPECT_EQ(traced.code, 1);
    EXPECT_EQ(traced.err, "--> GET " + c.endpoint + "/servers?page=1&per_page=50 \n" +
                              "error: cannot reach the API at " + host + ": " + c.shown + "\n");
  }
}

// A typed command meets a redirect: followed within the endpoint; to another origin (another
// port of the same address) or above the endpoint's path it ends the run, exit code 1.
TEST_F(SenderCommandTest, RedirectsOfACommand) {
  std::unique_ptr<FakeAPI> other = FakeAPI::Start();
  ASSERT_TRUE(other) << "the second fake API did not start";
  fake_->Seed({{"ssh_keys", {{{"id", 7}, {"name", "laptop"}, {"public_key", "ssh-ed25519 A"}}}}});
  const std::string hostport = "127.0.0.1:" + std::to_string(fake_->port);
  struct Case {
    std::string location;
    RunResult want;
    std::vector<std::string> sent;
  } cases[] = {
      {"/v1/ssh_keys", {"laptop\n", "", 0}, {"GET /v1/ssh_keys", "GET /v1/ssh_keys"}},
      {other->endpoint + "/ssh_keys",
       {"", "error: redirect to " + other->endpoint + "/ssh_keys leaves the endpoint\n", 1},
       {"GET /v1/ssh_keys"}},
      {"/__log",
       {"", "error: redirect to http://" + hostport + "/__log leaves the endpoint\n", 1},
       {"GET /v1/ssh_keys"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    fake_->ClearLog();
    other->Reset();
    fake_->Script({{{"path", "/v1/ssh_keys"},
                    {"status", 301},
                    {"raw", ""},
                    {"headers", {{"Location", c.location}}}}});
    EXPECT_EQ(vyr.Run({"ssh-key", "list", "-o", "noheader", "-o", "columns=name"}), c.want);
    EXPECT_EQ(SentLines(*fake_), c.sent);
    EXPECT_EQ(other->Requests().size(), 0u);
  }
}

}  // namespace
}  // namespace vyr::testing
