// What the in-process tests of the resource groups share: a fixture over the test process's
// fake API, the requests it received with their bodies, and the time texts of outputs for
// records seeded at fixed ages before the runner's clock.
#pragma once

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/command_run.h"
#include "support/fake_api.h"
#include "support/golden.h"

namespace vyr::testing {

// One logged request: method, path, raw query and body text.
using Sent = std::tuple<std::string, std::string, std::string, std::string>;

// The line on stderr that ends every completion reply offering no file names.
inline const char kNoFileComp[] = "Completion ended with directive: nofilecomp\n";

// Ages before kRunNow that stay the same whatever the test does: 3h, 2d, 45m and 1y.
inline const cli::TimePoint kH3 = kRunNow - std::chrono::minutes(3 * 60 + 1);
inline const cli::TimePoint kD2 = kRunNow - std::chrono::hours(2 * 24 + 1);
inline const cli::TimePoint kM45 = kRunNow - std::chrono::seconds(45 * 60 + 10);
inline const cli::TimePoint kY1 = kRunNow - std::chrono::hours(400 * 24);

inline std::string FormatUTC(cli::TimePoint t, const char* format) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

// A time as the API sends it: 2024-01-02T03:04:05Z.
inline std::string RFC3339(cli::TimePoint t) { return FormatUTC(t, "%Y-%m-%dT%H:%M:%SZ"); }

// The created cell of a table: 2024-01-02 03:04:05 UTC.
inline std::string Cell(cli::TimePoint t) { return FormatUTC(t, "%Y-%m-%d %H:%M:%S UTC"); }

// The Created line of a describe layout: Tue Jan  2 03:04:05 UTC 2024 (3h ago).
inline std::string LongTime(cli::TimePoint t, const std::string& age) {
  return FormatUTC(t, "%a %b %e %H:%M:%S UTC %Y") + " (" + age + " ago)";
}

// Describe key lines ("key:" then the value) whose values start in column width + 1.
inline std::string Desc(size_t width,
                        std::initializer_list<std::pair<std::string, std::string>> pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    std::string head = key + ":";
    if (head.size() < width) head.resize(width, ' ');
    out += head + value + "\n";
  }
  return out;
}

// The two lines a waited action prints on stderr when stderr is not a terminal.
inline std::string Waited(const std::string& command, const std::string& resources) {
  return "Waiting for " + command + " (" + resources + ") ... 0%\nWaiting for " + command + " (" +
         resources + ") ... done\n";
}

// A run that succeeded with this output; and one that failed with this error and exit code.
inline RunResult Out(std::string out, std::string err = "") {
  return {std::move(out), std::move(err), 0};
}
inline RunResult Fail(std::string err, int code) { return {"", std::move(err), code}; }

// The arguments of a then those of b.
inline std::vector<std::string> Cat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Whether text holds part (a failure shows the text).
inline ::testing::AssertionResult Holds(const std::string& text, const std::string& part) {
  if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no\n" << part << "\nin\n" << text;
}

class GroupCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(fake_, nullptr);
    fake_->Reset();
    // No fake here hangs: completion gets the time a loaded machine may need for its list.
    vyr.completionTimeout = std::chrono::seconds(10);
  }

  // Runs vyr with these arguments after a short poll interval, so that runs waiting for
  // actions do not spend the default half second before each poll.
  RunResult run(std::vector<std::string> args, std::string stdinText = "") {
    args.insert(args.begin(), {"--poll-interval", "10ms"});
    return vyr.Run(args, std::move(stdinText));
  }

  // Stores records over each kind's defaults and clears the log.
  void seed(const nlohmann::json& kinds) {
    fake_->Seed(kinds);
    fake_->ClearLog();
  }

  // Starts again from the fake's records without the default catalog.
  void resetWithoutCatalog() { fake_->Control("POST", "/__control/reset", {{"catalog", false}}); }

  // The requests received since the last reset, seed or ClearLog, in order.
  std::vector<Sent> sent() {
    std::vector<Sent> lines;
    for (const auto& r : fake_->Requests()) {
      lines.emplace_back(r["method"], r["path"], r["query"], r["body"]);
    }
    return lines;
  }

  // The stored record of a kind by ID, or null.
  nlohmann::json record(const std::string& kind, int id) {
    nlohmann::json state = fake_->Control("GET", "/__control/state");
    for (const auto& rec : state[kind]) {
      if (rec["id"] == id) return rec;
    }
    return nullptr;
  }

  // The next actions the fake starts take these scripts ({"status": "error", ...}).
  void nextActions(const nlohmann::json& scripts) {
    fake_->Control("POST", "/__control/next_actions", scripts);
  }

  FakeAPI* fake_ = SharedFakeAPI();
  CommandRunner vyr{fake_};
};

}  // namespace vyr::testing
