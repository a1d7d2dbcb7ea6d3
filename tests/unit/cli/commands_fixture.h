// What the in-process tables of the groups share: the test process's fake API reset before
// each test, a runner against it, and the requests it received as one line each.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/command_run.h"
#include "support/fake_api.h"

namespace vyr::testing {

using Lines = std::vector<std::string>;
using Args = std::vector<std::string>;

// These arguments, then more.
inline Args Cat(Args head, const Args& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(fake_, nullptr);
    fake_->Reset();
  }

  // Stores records by kind ({"ssh_keys": [...]}) over the defaults and clears the log, so
  // that requests() shows only what the next runs send.
  void seedKinds(const nlohmann::json& kinds) {
    fake_->Seed(kinds);
    fake_->ClearLog();
  }

  // The requests received since the last seed or ClearLog, as "METHOD path?query" and the
  // body, when there is one, after a blank.
  Lines requests() {
    Lines lines;
    for (const auto& r : fake_->Requests()) {
      std::string query = r["query"], body = r["body"];
      lines.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>() +
                      (query.empty() ? "" : "?" + query) + (body.empty() ? "" : " " + body));
    }
    return lines;
  }

  // The stored records of a kind.
  nlohmann::json stored(const std::string& kind) {
    return fake_->Control("GET", "/__control/state")[kind];
  }

  FakeAPI* fake_ = SharedFakeAPI();
  CommandRunner vyr{fake_};
};

}  // namespace vyr::testing
