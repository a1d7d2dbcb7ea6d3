/*
 * Sets up the process. It reopens closed descriptors 0 to 2 on /dev/null, makes SIGINT and SIGTERM
 * (and SIGHUP unless it was ignored on entry) cancel one bound Context, ignores SIGPIPE, and can
 * end the process as a broken pipe would. RunSignals keeps a pointer to the context in a
 * file-scope variable until Release, so the context has to stay alive until then.
 */
#include "vyr/base/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "vyr/base/syserror.h"

namespace vyr::base {

namespace {

const Context* signalledContext = nullptr;

extern "C" void cancelOnSignal(int) {
  if (signalledContext) signalledContext->Cancel();
}

void setAction(int sig, void (*handler)(int)) {
  struct sigaction sa = {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

}  // namespace

Error OpenClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    // A descriptor counts as closed only when fcntl fails with EBADF; any other result leaves it
    // alone.
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lower ones are open by now, so the lowest free number is fd itself.
    int got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (got < 0) return MakePathError("open", "/dev/null", errno);
    if (got != fd) {
      int moved = ::dup2(got, fd);
      int err = errno;
      ::close(got);
      if (moved < 0) return MakePathError("open", "/dev/null", err);
    }
  }
  return {};
}

RunSignals::RunSignals(const Context& ctx) {
  signalledContext = &ctx;
  setAction(SIGPIPE, SIG_IGN);
  setAction(SIGINT, cancelOnSignal);
  setAction(SIGTERM, cancelOnSignal);
  struct sigaction old = {};
  // A SIGHUP that was ignored on entry stays ignored, and hangUp_ records whether Release has to
  // reset it.
  hangUp_ = sigaction(SIGHUP, nullptr, &old) == 0 && old.sa_handler != SIG_IGN;
  if (hangUp_) setAction(SIGHUP, cancelOnSignal);
  bound_ = true;
}

void RunSignals::Release() {
  if (!bound_) return;
  bound_ = false;
  setAction(SIGINT, SIG_DFL);
  setAction(SIGTERM, SIG_DFL);
  if (hangUp_) setAction(SIGHUP, SIG_DFL);
  signalledContext = nullptr;
}

// Restores the default action and unblocks SIGPIPE so that raising it kills the process and the
// parent sees the signal. _Exit with 128 + SIGPIPE runs only if raise returns.
void EndByBrokenPipe() {
  setAction(SIGPIPE, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(SIGPIPE);
  std::_Exit(128 + SIGPIPE);
}

}  // namespace vyr::base
