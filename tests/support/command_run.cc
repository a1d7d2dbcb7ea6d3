/*
 * Runs vyr command lines inside the test process. The constructor makes a temporary home, fills
 * env and points the process's VYR_CONFIG below that home. Run gives string streams and a setup
 * hook to cli::ExecuteWith, and the hook uses the runner's public fields as they stand at that
 * call. The destructor restores VYR_CONFIG and deletes the home.
 */
#include "support/command_run.h"

#include <stdlib.h>

#include <filesystem>

#include "vyr/api/responses.h"
#include "vyr/base/io.h"

namespace vyr::testing {

constexpr const char* kRunToken = "vyr_test-token-0123456789";

void PrintTo(const RunResult& r, std::ostream* os) {
  *os << "exit " << r.code << "\n--- stdout\n" << r.out << "--- stderr\n" << r.err;
}

CommandRunner::CommandRunner(FakeAPI* fake) {
  char tmpl[] = "/tmp/vyr-run-XXXXXX";
  // When mkdtemp fails, home_ stays empty: HOME is then empty and the destructor removes nothing.
  if (::mkdtemp(tmpl)) home_ = tmpl;
  env = {{"HOME", home_}, {"XDG_CONFIG_HOME", home_ + "/.config"}};
  // A run finds its default file through the process's own environment, not through env:
  // while this runner lives, that names the file below the temporary home, so no run reads
  // or writes the real user's configuration.
  if (const char* was = ::getenv("VYR_CONFIG")) savedConfig_ = was;
  ::setenv("VYR_CONFIG", (home_ + "/.config/vyr/config.toml").c_str(), 1);
  if (fake) {
    env["VYR_ENDPOINT"] = fake->endpoint;
    env["VYR_TOKEN"] = kRunToken;
  }
}

CommandRunner::~CommandRunner() {
  if (savedConfig_) {
    ::setenv("VYR_CONFIG", savedConfig_->c_str(), 1);
  } else {
    ::unsetenv("VYR_CONFIG");
  }
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!home_.empty()) std::filesystem::remove_all(home_, ec);
}

RunResult CommandRunner::Run(const std::vector<std::string>& args, std::string stdinText) {
  base::StringReader in(std::move(stdinText));
  base::StringWriter out, err;
  int code = cli::ExecuteWith(ctx, in, out, err, args, [this](cli::CLI& c) {
    // The lambda copies env as it is at this Run, so later edits to the map reach only later runs.
    c.Getenv = [env = env](std::string_view name) {
      auto it = env.find(std::string(name));
      return it == env.end() ? std::string() : it->second;
    };
    c.Now = [t = now] { return t; };
    c.completionTimeout = completionTimeout;
    if (!curlLibrary.empty()) c.curlLibrary = curlLibrary;
    c.retryWait = [this](const base::Context& runCtx, base::Duration d) {
      retryWaits.push_back(d);
      // Without waitRetries the wait is only recorded, and an empty Error comes back at once.
      return waitRetries ? runCtx.Sleep(d) : base::Error();
    };
    if (sender) {
      auto it = env.find("VYR_ENDPOINT");
      auto client = api::NewClientWithResponses(
          it == env.end() ? "http://127.0.0.1:1/v1" : it->second, {api::WithHTTPClient(sender)});
      if (client.ok()) c.client = std::make_shared<api::ClientWithResponses>(std::move(*client));
    }
  });
  return {out.str(), err.str(), code};
}

}  // namespace vyr::testing
