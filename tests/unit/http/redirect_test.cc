// Redirects: followed only within the endpoint, so that the token and the caller's headers
// reach no other origin and no other path of the same host.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sender_fixture.h"
#include "support/result.h"
#include "vyr/http/http_doer.h"

namespace vyr::http {
namespace {

using nlohmann::json;

TEST(RedirectWithin, SameOriginAndBelowTheEndpointPath) {
  struct Case {
    std::string endpoint, location;
    std::string want;        // the URL followed, or empty when it leaves the endpoint
    std::string named = {};  // the URL the error names, when it is not the location
  } cases[] = {
      {"https://api.example.test/v1", "/v1/regions", "https://api.example.test/v1/regions"},
      {"https://api.example.test/v1", "regions?name=a#top",
       "https://api.example.test/v1/regions?name=a"},
      {"https://api.example.test/v1", "https://API.Example.TEST:443/v1/x",
       "https://API.Example.TEST:443/v1/x"},
      {"https://api.example.test/v1", "//api.example.test/v1/x", "https://api.example.test/v1/x"},
      {"https://api.example.test/v1", "/v1", "https://api.example.test/v1"},
      {"https://api.example.test/v1/", "/v1/x", "https://api.example.test/v1/x"},
      {"https://api.example.test/v1", "/v1/a%2Fb", "https://api.example.test/v1/a%2Fb"},
      {"https://api.example.test:443/v1", "https://api.example.test/v1/x",
       "https://api.example.test/v1/x"},
      {"http://127.0.0.1:8080", "/anything", "http://127.0.0.1:8080/anything"},
      {"http://[::1]:8080/v1", "http://[::1]:8080/v1/x", "http://[::1]:8080/v1/x"},
      // Another scheme, port, host or user.
      {"https://api.example.test/v1", "http://api.example.test/v1/x", ""},
      {"https://api.example.test/v1", "https://api.example.test:8443/v1/x", ""},
      {"https://api.example.test/v1", "https://other.example.test/v1/x", ""},
      {"https://api.example.test/v1", "https://api.example.test.other.test/v1/x", ""},
      {"https://api.example.test/v1", "//other.example.test/v1/x", "",
       "https://other.example.test/v1/x"},
      {"https://api.example.test/v1", "https://me:pw@api.example.test/v1/x", "",
       "https://***@api.example.test/v1/x"},
      {"https://api.example.test/v1", "ftp://api.example.test/v1/x", ""},
      {"http://127.0.0.1:8080", "http://127.0.0.1/x", ""},
      {"http://[::1]:8080/v1", "http://[::1]:8081/v1/x", ""},
      // Another path of the same host.
      {"https://api.example.test/v1", "/v2/x", "", "https://api.example.test/v2/x"},
      {"https://api.example.test/v1", "/", "", "https://api.example.test/"},
      {"https://api.example.test/v1", "/v1x", "", "https://api.example.test/v1x"},
      {"https://api.example.test/v1", "/v10/x", "", "https://api.example.test/v10/x"},
      {"https://api.example.test/v1", "/v1/../admin", "", "https://api.example.test/admin"},
      {"https://api.example.test/v1", "../admin", "", "https://api.example.test/admin"},
      // Dots that a server may decode before it resolves the path.
      {"https://api.example.test/v1", "/v1/%2e%2E/admin", "",
       "https://api.example.test/v1/%2e%2E/admin"},
      {"https://api.example.test/v1", "/v1/..%2Fadmin", "",
       "https://api.example.test/v1/..%2Fadmin"},
      {"https://api.example.test/v1", "/v1/x\\..\\..\\admin", "",
       "https://api.example.test/v1/x%5C..%5C..%5Cadmin"},
      // No URL at all, and no endpoint to be within.
      {"https://api.example.test/v1", "http://me:pw@[::1", "", "http://***@[::1"},
      {"", "/v1/x", "", "https://api.example.test/v1/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint + " to " + c.location);
    // The request redirected: a list of the endpoint.
    std::string from = c.endpoint.empty() ? "https://api.example.test/v1" : c.endpoint;
    if (from.back() == '/') from.pop_back();
    auto got = redirectWithin(c.endpoint, from + "/servers?page=1", c.location);
    if (!c.want.empty()) {
      ASSERT_OK(got);
      EXPECT_EQ(*got, c.want);
    } else {
      EXPECT_ERROR(
          got, "redirect to " + (c.named.empty() ? c.location : c.named) + " leaves the endpoint");
    }
  }
}

using RedirectTest = SenderTest;

// Within the endpoint a GET is followed, for every redirect status, with the token and the
// caller's own headers; the trace shows each request and the last reply.
TEST_F(RedirectTest, FollowedWithinTheEndpoint) {
  const std::string ep = fake_->endpoint;
  for (int status : {301, 302, 303, 307, 308}) {
    for (const std::string& location :
         {std::string("/v1/regions"), std::string("regions"), ep + "/regions"}) {
      SCOPED_TRACE(std::to_string(status) + " to " + location);
      fake_->Reset();
      fake_->Script({{{"path", "/v1/servers"},
                      {"status", status},
                      {"raw", "moved"},
                      {"headers", {{"Location", location}}}}});
      httpDoer d = Doer();
      d.debug = &debug_;
      debug_.clear();
      api::HttpRequest req = Req("GET", "/servers");
      req.headers.push_back({"X-Extra", "1"});
      auto resp = d.Do(base::Context(), req);
      ASSERT_OK(resp);
      EXPECT_NE(resp->body.find("\"regions\""), std::string::npos) << resp->body;
      json log = fake_->Requests();
      ASSERT_EQ(log.size(), 2u) << log.dump();
      EXPECT_EQ(log[1]["path"], "/v1/regions");
      EXPECT_EQ(testing::LoggedHeader(log[1], "Authorization"), std::string("Bearer ") + kToken);
      EXPECT_EQ(testing::LoggedHeader(log[1], "X-Extra"), "1");
      EXPECT_EQ(debug_.str().substr(0, debug_.str().find("<--")),
                "--> GET " + ep + "/servers \n--> GET " + ep + "/regions \n");
    }
  }
}

// Anywhere else the exchange ends at the redirect, naming where it pointed: nothing reaches
// the other place, and the redirect is the last reply of the trace.
TEST_F(RedirectTest, NotFollowedOutOfTheEndpoint) {
  std::unique_ptr<testing::FakeAPI> other = testing::FakeAPI::Start();
  ASSERT_TRUE(other) << "the second fake API did not start";
  const std::string hostport = "127.0.0.1:" + std::to_string(fake_->port);
  struct Case {
    std::string location, named;
  } cases[] = {
      {other->endpoint + "/regions", other->endpoint + "/regions"},
      {"//127.0.0.1:" + std::to_string(other->port) + "/v1/regions", other->endpoint + "/regions"},
      {"http://localhost:" + std::to_string(fake_->port) + "/v1/regions",
       "http://localhost:" + std::to_string(fake_->port) + "/v1/regions"},
      {"/other/regions", "http://" + hostport + "/other/regions"},
      {"/v1/../__log", "http://" + hostport + "/__log"},
      {"http://me:s3cretPW@" + hostport + "/v1/regions", "http://***@" + hostport + "/v1/regions"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    fake_->Reset();
    other->Reset();
    fake_->Script({{{"path", "/v1/servers"},
                    {"status", 302},
                    {"raw", ""},
                    {"headers", {{"Location", c.location}}}}});
    httpDoer d = Doer();
    d.debug = &debug_;
    debug_.clear();
    api::HttpRequest req = Req("GET", "/servers");
    req.headers.push_back({"X-Extra", "1"});
    auto resp = d.Do(base::Context(), req);
    ASSERT_ERROR(resp, "redirect to " + c.named + " leaves the endpoint");
    EXPECT_EQ(fake_->Requests().size(), 1u);
    EXPECT_EQ(other->Requests().size(), 0u);
    EXPECT_EQ(debug_.str(), "--> GET " + fake_->endpoint + "/servers \n<-- 302 /v1/servers \n");
    EXPECT_EQ(resp.error().Message().find("s3cretPW"), std::string::npos);
  }
}

// A redirect that leads back to itself ends after so many, naming the last.
TEST_F(RedirectTest, EndlessRedirects) {
  fake_->Script({{{"path", "/v1/servers"},
                  {"status", 307},
                  {"raw", ""},
                  {"times", -1},
                  {"headers", {{"Location", "/v1/servers"}}}}});
  httpDoer d = Doer();
  auto resp = d.Do(base::Context(), Req("GET", "/servers"));
  ASSERT_ERROR(resp, "more than 10 redirects, the last to " + fake_->endpoint + "/servers");
  EXPECT_EQ(fake_->Requests().size(), 11u);
}

}  // namespace
}  // namespace vyr::http
