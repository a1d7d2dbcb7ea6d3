// The entry point: binds the termination signals to the run context, runs one command, exits.
#include <cstdlib>
#include <string>
#include <vector>

#include "vyr/base/context.h"
#include "vyr/base/io.h"
#include "vyr/base/process.h"
#include "vyr/cli/cli.h"

int main(int argc, char** argv) {
  if (vyr::base::Error e = vyr::base::OpenClosedStandardStreams()) {
    vyr::base::FdWriter(2).Write("error: " + e.Message() + "\n").Ignore();
    return 1;
  }
  vyr::base::Context ctx;
  vyr::base::RunSignals signals(ctx);
  vyr::base::FdReader in(0, &ctx);
  vyr::base::FdWriter out(1);
  vyr::base::FdWriter err(2);
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = vyr::cli::Execute(ctx, in, out, err, args, true);
  signals.Release();
  // A reader of the output that went away (as in `vyr server list | head -1`) ends the run
  // quietly, once everything it started is finished or undone.
  if (out.BrokenPipe()) vyr::base::EndByBrokenPipe();
  return code;
}
