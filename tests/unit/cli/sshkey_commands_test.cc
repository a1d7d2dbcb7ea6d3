// The ssh-key commands run in-process against the test process's fake API: tables of command
// lines with no process per case.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>

#include "support/command_run.h"
#include "support/fake_api.h"

namespace vyr::testing {
namespace {

using nlohmann::json;

const char kNote[] = "Completion ended with directive: nofilecomp\n";

class SSHKeyCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(fake_, nullptr);
    fake_->Reset();
  }

  // Stores these keys (ID and name) and clears the log.
  void seed(const std::vector<std::pair<int, std::string>>& keys) {
    json records = json::array();
    for (const auto& [id, name] : keys) {
      records.push_back({{"id", id}, {"name", name}, {"created", "2024-05-01T09:00:00Z"}});
    }
    fake_->Seed({{"ssh_keys", records}});
    fake_->ClearLog();
  }

  FakeAPI* fake_ = SharedFakeAPI();
  CommandRunner vyr{fake_};
};

TEST_F(SSHKeyCommandsTest, LookupByIDThenByName) {
  seed({{5, "12"},
        {12, "ci"},
        {13, "web"},
        {20, "deploy"},
        {21, "deploy"},
        {30, ""},
        {31, "13x"},
        {40, "99"}});
  struct Case {
    std::string ref;
    std::optional<int> id;  // the key found, or none for not found
  } cases[] = {
      {"12", 12},  // the ID, though the key named 12 comes first in the list
      {"+12", 12},
      {"012", 12},
      {"5", 5},
      {"99", 40},      // no key has that ID: the name
      {"deploy", 20},  // the first of two equal names
      {"web", 13},
      {"Web", std::nullopt},   // names are case-sensitive
      {"web ", std::nullopt},  // and not trimmed
      {"-12", std::nullopt},   // no ID, and no key has that name
      {"0", std::nullopt},
      {"9223372036854775807", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},  // the empty reference names nothing, not the unnamed key
      {"missing", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("ref " + c.ref);
    fake_->ClearLog();
    RunResult r = vyr.Run({"ssh-key", "describe", "-o", "json", "--", c.ref});
    if (!c.id) {
      EXPECT_EQ(r, (RunResult{"", "error: SSH key not found: " + c.ref + "\n", 1}));
    } else {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.code, 0);
      EXPECT_EQ(json::parse(r.out, nullptr, false).value("id", 0), *c.id);
    }
    // One list request without paging or selector, whatever the reference.
    EXPECT_EQ(SentLines(*fake_), std::vector<std::string>{"GET /v1/ssh_keys"});
  }
}

TEST_F(SSHKeyCommandsTest, CompletionGivesUpOnAnAPIThatDoesNotAnswer) {
  seed({{11, "laptop"}});
  fake_->Script({{{"method", "GET"}, {"path", "/v1/ssh_keys"}, {"hang", 20}}});
  vyr.completionTimeout = std::chrono::milliseconds(300);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(vyr.Run({"__complete", "ssh-key", "describe", ""}), (RunResult{":4\n", kNote, 0}));
  auto took = std::chrono::steady_clock::now() - start;
  // Ended by the deadline of the run, not by the API nor the standard five seconds.
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_LT(took, std::chrono::seconds(3));
}

}  // namespace
}  // namespace vyr::testing
