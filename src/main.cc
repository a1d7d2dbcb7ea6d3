// The entry point: binds the termination signals to the run context, runs one command, exits.
#include <csignal>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "vyr/base/context.h"
#include "vyr/base/io.h"
#include "vyr/base/process.h"
#include "vyr/cli/cli.h"

namespace {

const vyr::base::Context* runContext = nullptr;

// The first interrupt or termination cancels the run; later ones are absorbed while the
// command unwinds.
extern "C" void onSignal(int) {
  if (runContext) runContext->Cancel();
}

vyr::base::Writer* errStream = nullptr;

// An allocation that cannot be served ends the run at once with one clear line, whatever was
// being built; nothing half-done is reported as done.
[[noreturn]] void onOutOfMemory() {
  if (errStream) errStream->Write("error: out of memory\n").Ignore();
  std::_Exit(1);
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
  if (vyr::base::Error e = vyr::base::OpenClosedStandardStreams()) {
    vyr::base::FdWriter(2).Write("error: " + e.Message() + "\n").Ignore();
    return 1;
  }
  // A closed standard output ends the program quietly, as for any Unix tool.
  signal(SIGPIPE, SIG_DFL);
  vyr::base::Context ctx;
  runContext = &ctx;
  bind(onSignal);
  vyr::base::FdReader in(0, &ctx);
  vyr::base::FdWriter out(1);
  vyr::base::FdWriter err(2);
  errStream = &err;
  std::set_new_handler(onOutOfMemory);
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = vyr::cli::Execute(ctx, in, out, err, args, true);
  bind(SIG_DFL);
  runContext = nullptr;
  return code;
}
