// What the run's sender shows and where it sends, through whole command lines: a proxy's
// password never printed.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vyr::testing
