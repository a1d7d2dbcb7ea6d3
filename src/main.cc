// The entry point: binds the termination signals to the run context, runs one command, exits.
#include <csignal>
#include <string>
#include <vector>

#include "vyr/base/context.h"
#include "vyr/base/io.h"
#include "vyr/cli/cli.h"

namespace {

const vyr::base::Context* runContext = nullptr;

// The first interrupt or termination cancels the run; later ones are absorbed while the
// command unwinds.
extern "C" void onSignal(int) {
  if (runContext) runContext->Cancel();
}

void bind(void (*handler)(int)) {
  struct sigaction sa = {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard output ends the program quietly, as for any Unix tool.
  signal(SIGPIPE, SIG_DFL);
  vyr::base::Context ctx;
  runContext = &ctx;
  bind(onSignal);
  vyr::base::FdReader in(0);
  vyr::base::FdWriter out(1);
  vyr::base::FdWriter err(2);
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = vyr::cli::Execute(ctx, in, out, err, args);
  bind(SIG_DFL);
  runContext = nullptr;
  return code;
}
