/*
 * Carries cancellation and an optional deadline. All copies of a Context share one Root, made by
 * the default constructor, that holds an atomic flag and a non-blocking pipe, while each copy
 * keeps its own deadline. Cancel sets the flag and makes the pipe readable, so anything that polls
 * Fd() wakes up. Done and Err check the flag first and the deadline second, and Sleep waits on the
 * pipe until the time runs out, the deadline passes or the context is cancelled.
 */
#include "vyr/base/context.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace vyr::base {

struct Context::Root {
  std::atomic<bool> cancelled{false};
  int fds[2] = {-1, -1};
  Root() {
    // If the pipe cannot be made, both ends stay -1. Fd() then returns -1, so cancellation shows
    // only through the flag, and Sleep polls no descriptor and just waits out its timeout.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) fds[0] = fds[1] = -1;
  }
  ~Root() {
    if (fds[0] >= 0) ::close(fds[0]);
    if (fds[1] >= 0) ::close(fds[1]);
  }
};

Context::Context() : root_(std::make_shared<Root>()) {}

void Context::Cancel() const {
  // The exchange lets only the first Cancel write. The byte is never read, so the pipe stays
  // readable for every later poll.
  if (root_->cancelled.exchange(true)) return;
  if (root_->fds[1] >= 0) {
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(root_->fds[1], &c, 1);
  }
}

bool Context::Cancelled() const { return root_->cancelled.load(); }

bool Context::Done() const { return Cancelled() || (deadline_ && Clock::now() >= *deadline_); }

Error Context::Err() const {
  if (Cancelled()) return MakeError<CancelledError>();
  if (deadline_ && Clock::now() >= *deadline_) return MakeError<DeadlineError>();
  return {};
}

Context Context::WithTimeout(Duration d) const {
  Context c = *this;
  auto at = Clock::now() + d;
  // A timeout can only bring the deadline nearer: with 5s left, WithTimeout of 10s keeps the 5s
  // deadline.
  if (!c.deadline_ || at < *c.deadline_) c.deadline_ = at;
  return c;
}

std::optional<Clock::time_point> Context::Deadline() const { return deadline_; }

int Context::Fd() const { return root_->fds[0]; }

Error Context::Sleep(Duration d) const {
  auto until = Clock::now() + d;
  if (deadline_ && *deadline_ < until) until = *deadline_;
  for (;;) {
    if (Cancelled()) return Err();
    auto now = Clock::now();
    if (now >= until) break;
    // Rounding up keeps poll from waking just before until, and the cap below keeps the value
    // inside an int.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    pollfd p{Fd(), POLLIN, 0};
    int rc = ::poll(&p, Fd() >= 0 ? 1 : 0, static_cast<int>(std::min<long long>(ms, 1 << 30)));
    // EINTR loops to check the flag and the time again. Any other poll failure ends the wait, and
    // Err reports the state at that moment.
    if (rc < 0 && errno != EINTR) break;
  }
  return Err();
}

}  // namespace vyr::base
