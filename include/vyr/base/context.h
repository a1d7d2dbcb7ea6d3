// The run context: cancellation (by a signal) and deadlines, shared by every blocking step.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "vyr/base/error.h"

namespace vyr::base {

using Clock = std::chrono::steady_clock;
using Duration = std::chrono::nanoseconds;

// The error of a step that ended because its context was cancelled.
class CancelledError : public ErrorInfo {
 public:
  std::string Message() const override { return "context canceled"; }
};

// The error of a step that ended because its context's deadline passed.
class DeadlineError : public ErrorInfo {
 public:
  std::string Message() const override { return "context deadline exceeded"; }
};

class Context {
 public:
  // A new root context that nothing has cancelled.
  Context();

  // Cancels this context and every context derived from it. Async-signal-safe.
  void Cancel() const;
  // True once this context or an ancestor was cancelled (a passed deadline does not count).
  bool Cancelled() const;
  // True once cancelled or past its deadline.
  bool Done() const;
  // CancelledError, DeadlineError, or none.
  Error Err() const;

  // A context that is done when this one is, or when d has passed.
  Context WithTimeout(Duration d) const;
  std::optional<Clock::time_point> Deadline() const;

  // A descriptor that becomes readable when the context is cancelled, for poll().
  int Fd() const;

  // Waits for d or until done; returns Err() when it ended early, else none.
  Error Sleep(Duration d) const;

 private:
  struct Root;
  std::shared_ptr<Root> root_;
  std::optional<Clock::time_point> deadline_;
};

}  // namespace vyr::base
