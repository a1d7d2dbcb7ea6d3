// The run object shared by every command of one run, and the program's entry points.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vyr/base/context.h"
#include "vyr/base/error.h"
#include "vyr/base/io.h"
#include "vyr/base/ticker.h"
#include "vyr/base/visible.h"
#include "vyr/cmd/command.h"

namespace vyr::config {
struct Config;
}
namespace vyr::api {
class ClientWithResponses;
struct Action;
}  // namespace vyr::api

namespace vyr::cli {

// The three standard streams of a run.
struct Streams {
  base::Reader* In = nullptr;
  base::Writer* Out = nullptr;
  base::Writer* Err = nullptr;
};

using TimePoint = std::chrono::system_clock::time_point;

// The one object of a run. Flag fields are bound directly to their flags.
struct CLI : Streams {
  std::function<std::string(std::string_view)> Getenv;
  std::function<TimePoint()> Now;

  std::string configPath;
  std::string contextName;
  std::string endpoint;
  base::Duration pollInterval = std::chrono::milliseconds(500);
  // How long name completion waits for the API before it offers nothing.
  base::Duration completionTimeout = std::chrono::seconds(5);
  bool debug = false;
  bool quiet = false;
  bool noWait = false;
  // The libcurl file the run's API client opens; empty for the system's own. Only code sets it
  // (tests name one that is missing): no flag or variable reaches it.
  std::string curlLibrary;
  // The wait before a rate-limited request is sent again; none: the run's context sleeps it.
  // Only code sets it (tests record the waits rather than wait them out).
  std::function<base::Error(const base::Context&, base::Duration)> retryWait;

  // The context of the run, set by Execute: the reads of file arguments end when it is
  // cancelled. None outside Execute.
  const base::Context* runContext = nullptr;

  std::shared_ptr<config::Config> cfg;
  std::shared_ptr<api::ClientWithResponses> client;

  // Writes a confirmation or hint to Out unless quiet; write errors are ignored. Names and
  // addresses in it may come from the API: controls other than line feeds and tabs are shown
  // in their visible form.
  template <class... A>
  void printf(fmt::format_string<A...> f, A&&... args) {
    if (quiet) return;
    Out->Write(
           base::Visible(fmt::format(f, std::forward<A>(args)...), {.lineFeed = true, .tab = true}))
        .Ignore();
  }

  // Registers the command's --no-wait flag, bound to noWait.
  void addWaitFlag(cmd::Command& c);

  // The run's configuration, read on first use and shared by every later caller, and the
  // path it belongs to (--config, else the default path, worked out on every call). A file
  // that cannot be read is a usage error.
  base::Result<std::pair<config::Config*, std::string>> loadConfig();

  // Changes the configuration file under its lock: reads it afresh, applies change and saves
  // it, unless change fails. The run's configuration is the changed one afterwards.
  base::Error editConfig(const std::function<base::Error(config::Config&)>& change);

  // The whole content of a file argument: "-" reads In (its failure returned unchanged), a
  // path is read whole (a failure is a usage error with the system's error text).
  base::Result<std::string> readFileArg(std::string_view path);

  // The run's typed API client, built on first use from the configuration, the chosen
  // context, token and endpoint; later calls return the same client.
  base::Result<api::ClientWithResponses*> API();

  // A ticker with the poll interval, started now, for the loops that follow progress; a
  // usage error when the interval is not positive.
  base::Result<base::Ticker> pollTicker() const;

  // Follows an action until it ends, with progress on Err; with --no-wait only announces
  // it. No action: nothing to do.
  base::Error wait(const base::Context& ctx, const api::Action* action);

  // True when Err is a terminal.
  bool stderrIsTerminal() const;
};

// Builds the whole command tree and the run's CLI.
std::pair<std::unique_ptr<cmd::Command>, std::unique_ptr<CLI>> NewRootCommand(base::Reader& in,
                                                                              base::Writer& out,
                                                                              base::Writer& err);

// Runs one command; prints the error line, if any, and returns the exit code 0, 1 or 2. With
// processEnds (the program's own run) the command tree is left in place for the exit.
int Execute(const base::Context& ctx, base::Reader& in, base::Writer& out, base::Writer& err,
            const std::vector<std::string>& args, bool processEnds = false);

// Like Execute, with the run's CLI adjusted by setup before the command line is parsed (tests
// give it their environment, clock and deadlines).
int ExecuteWith(const base::Context& ctx, base::Reader& in, base::Writer& out, base::Writer& err,
                const std::vector<std::string>& args, const std::function<void(CLI&)>& setup,
                bool processEnds = false);

// The exit code of a run's error.
int ExitCode(const base::Error& err);

// Wraps the run functions of c and all its built descendants so their errors are run errors
// (and sorts their sub-commands); a run already wrapped stays as it is. The root does it to
// every command built later, once its builder has run.
void markRunErrors(cmd::Command& c);

// The version text recorded at build time, or "dev".
std::string version();

}  // namespace vyr::cli
