// The error kinds of the command side; their kind decides a run's exit code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vyr/base/error.h"

namespace vyr::base {

// Wrong use of the program: arguments, flags, option values, input files, missing settings.
// Its message is shown unchanged; anywhere in a chain it makes the exit code 2.
class UsageError : public ErrorInfo {
 public:
  explicit UsageError(std::string m) : msg(std::move(m)) {}
  std::string Message() const override { return msg; }
  std::string msg;
};

template <class... A>
Error usageErrorf(fmt::format_string<A...> f, A&&... args) {
  return MakeError<UsageError>(fmt::format(f, std::forward<A>(args)...));
}
inline Error usageError(std::string msg) { return MakeError<UsageError>(std::move(msg)); }

// Marks an error returned by a command's run function; its message is that error's.
class runError : public ErrorInfo {
 public:
  explicit runError(Error e) : err(std::move(e)) {}
  std::string Message() const override { return err.Message(); }
  const Error* Cause() const override { return &err; }
  Error err;
};

// An asynchronous action that ended with the status "error".
class ActionError : public ErrorInfo {
 public:
  int64_t ActionID = 0;
  std::string Command;
  std::string Code;
  std::string Message_;
  std::string Message() const override { return Message_ + " (" + Code + ")"; }
};

// Ends a run with the given exit code and no error line: what the run had to report is
// already printed (a plan that has changes, several actions of which some failed).
class ExitStatus : public ErrorInfo {
 public:
  explicit ExitStatus(int c) : code(c) {}
  std::string Message() const override { return ""; }
  int code;
};

}  // namespace vyr::base
