// A fixture with the test process's fake API and a sender whose waits are recorded.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/fake_api.h"
#include "vyr/base/io.h"
#include "vyr/http/curl_client.h"
#include "vyr/http/http_doer.h"

namespace vyr::http {

inline constexpr const char* kToken = "tok-0123456789-secret";

class SenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_ = testing::SharedFakeAPI();
    ASSERT_TRUE(fake_) << "the fake API did not start";
    fake_->Reset();
  }

  // A sender over a new client; its waits are recorded instead of waited out.
  httpDoer Doer(CurlConfig cfg = {}) {
    httpDoer d;
    d.hc = NewCurlClient(std::move(cfg));
    d.endpoint = fake_->endpoint;
    d.token = kToken;
    d.ua = UserAgent("1.2.3");
    d.warn = &warn_;
    d.sleep = [this](const base::Context&, base::Duration w) {
      slept_.push_back(w);
      return base::Error();
    };
    return d;
  }

  api::HttpRequest Req(std::string method, const std::string& path,
                       std::optional<std::string> body = std::nullopt) {
    api::HttpRequest r{std::move(method), fake_->endpoint + path, {}, std::move(body)};
    if (r.body) r.headers.push_back({"Content-Type", "application/json"});
    return r;
  }

  testing::FakeAPI* fake_ = nullptr;
  base::StringWriter warn_;
  base::StringWriter debug_;
  std::vector<base::Duration> slept_;
};

}  // namespace vyr::http
