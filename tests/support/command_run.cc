#include "support/command_run.h"

#include <stdlib.h>

#include <filesystem>

#include "vyr/base/io.h"

namespace vyr::testing {

constexpr const char* kRunToken = "vyr_test-token-0123456789";

void PrintTo(const RunResult& r, std::ostream* os) {
  *os << "exit " << r.code << "\n--- stdout\n" << r.out << "--- stderr\n" << r.err;
}

CommandRunner::CommandRunner(FakeAPI* fake) {
  char tmpl[] = "/tmp/vyr-run-XXXXXX";
  if (::mkdtemp(tmpl)) home_ = tmpl;
  env = {{"HOME", home_}, {"XDG_CONFIG_HOME", home_ + "/.config"}};
  if (fake) {
    env["VYR_ENDPOINT"] = fake->endpoint;
    env["VYR_TOKEN"] = kRunToken;
  }
}

CommandRunner::~CommandRunner() {
  std::error_code ec;
  if (!home_.empty()) std::filesystem::remove_all(home_, ec);
}

RunResult CommandRunner::Run(const std::vector<std::string>& args, std::string stdinText) {
  base::StringReader in(std::move(stdinText));
  base::StringWriter out, err;
  int code = cli::ExecuteWith(ctx, in, out, err, args, [this](cli::CLI& c) {
    c.Getenv = [env = env](std::string_view name) {
      auto it = env.find(std::string(name));
      return it == env.end() ? std::string() : it->second;
    };
    c.Now = [t = now] { return t; };
    c.completionTimeout = completionTimeout;
    if (!curlLibrary.empty()) c.curlLibrary = curlLibrary;
    c.retryWait = [this](const base::Context&, base::Duration d) {
      retryWaits.push_back(d);
      return base::Error();
    };
  });
  return {out.str(), err.str(), code};
}

}  // namespace vyr::testing
