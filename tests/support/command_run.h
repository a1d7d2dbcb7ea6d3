// Command lines run in-process through Execute, as the binary would run them, with string
// streams, a fixed environment, a fixed clock, a temporary home and rate-limit waits that are
// recorded rather than waited (unless asked), against the fake API:
//
//   CommandRunner vyr(SharedFakeAPI());
//   fake->Seed({{"ssh_keys", {{{"id", 11}, {"name", "laptop"}}}}});
//   EXPECT_EQ(vyr.Run({"ssh-key", "delete", "laptop"}), (RunResult{"SSH key 11 deleted\n"}));
//
// Many cases then cost one fake and no process each.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/fake_api.h"
#include "vyr/base/context.h"
#include "vyr/cli/cli.h"

namespace vyr::api {
class HttpRequestDoer;
}

namespace vyr::testing {

// What one run printed and its exit code.
struct RunResult {
  std::string out, err;
  int code = 0;
  bool operator==(const RunResult&) const = default;
};
void PrintTo(const RunResult& r, std::ostream* os);

// The clock of every run unless a test sets another: 2024-05-01 12:00:00 UTC.
inline const cli::TimePoint kRunNow = std::chrono::system_clock::from_time_t(1714564800);

class CommandRunner {
 public:
  // Runs against fake when given: its endpoint and a test token are in the environment.
  explicit CommandRunner(FakeAPI* fake = nullptr);
  ~CommandRunner();  // removes the home
  CommandRunner(const CommandRunner&) = delete;
  CommandRunner& operator=(const CommandRunner&) = delete;

  // All the environment a run sees: HOME and XDG_CONFIG_HOME (below the temporary home), and
  // with a fake VYR_ENDPOINT and VYR_TOKEN. Tests change or erase entries freely. The default
  // configuration file is the exception: runs find it through the process's environment, so
  // the runner points the process's VYR_CONFIG at home()/.config/vyr/config.toml while it
  // lives (runners nest; the last one gone puts the old value back).
  std::map<std::string, std::string> env;
  // What the runs' clock reads.
  cli::TimePoint now = kRunNow;
  // Name completion gives the API this long, so no test waits out the real deadline.
  base::Duration completionTimeout = std::chrono::milliseconds(300);
  // The libcurl file the runs open; empty for the system's own.
  std::string curlLibrary;
  // The waits before rate-limited requests were sent again, in order: recorded, and waited
  // (until the run's context is done) only when waitRetries is set.
  std::vector<base::Duration> retryWaits;
  bool waitRetries = false;
  // The run's context: cancel it, or give it a deadline, to end runs early.
  base::Context ctx;
  // Where set, the runs' requests go to it instead of over HTTP, without a configuration or a
  // token: a source of replies in the test process, for a test that needs thousands of them.
  std::shared_ptr<api::HttpRequestDoer> sender;

  // The temporary home directory; the default configuration file is home()/.config/vyr/...
  const std::string& home() const { return home_; }

  RunResult Run(const std::vector<std::string>& args, std::string stdinText = "");

 private:
  std::string home_;
  std::optional<std::string> savedConfig_;
};

}  // namespace vyr::testing
