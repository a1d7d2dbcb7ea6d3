// What the process itself needs around a run: standard streams that are really there, and the
// signals that end a run bound to its context.
#pragma once

#include "vyr/base/context.h"
#include "vyr/base/error.h"

namespace vyr::base {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed. A closed one would
// otherwise be the number of the next file, pipe or socket the run opens, and reading "standard
// input" from the run's own cancellation pipe waits forever. Fails only when /dev/null cannot
// be opened. Call it first, before anything opens a descriptor.
Error OpenClosedStandardStreams();

// Binds interrupt, termination and hang-up to cancelling ctx until Release. The first such
// signal cancels the run; later ones are absorbed while the command unwinds. A hang-up that
// the caller ignores (as under nohup) stays ignored. SIGPIPE is ignored from here on: a reader
// that went away is an error of the write, so no signal ends the process between creating a
// temporary file and renaming or removing it.
class RunSignals {
 public:
  explicit RunSignals(const Context& ctx);
  RunSignals(const RunSignals&) = delete;
  RunSignals& operator=(const RunSignals&) = delete;
  ~RunSignals() { Release(); }
  // Gives the bound signals their default actions back (and the ignored hang-up stays so).
  void Release();

 private:
  bool bound_ = false;
  bool hangUp_ = false;
};

// Ends the process by SIGPIPE's default action, as a run whose standard output lost its reader
// always ended: a shell or a script tells it as before (status 141, no message).
[[noreturn]] void EndByBrokenPipe();

}  // namespace vyr::base
