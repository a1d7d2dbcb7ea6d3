// The error kinds of the command side; their kind decides a run's exit code.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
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

// An HTTP reply of the API with status 400 or above.
class APIError : public ErrorInfo {
 public:
  int StatusCode = 0;
  std::string Code;
  std::string Message_;  // the API's message; Message() is the error's text
  std::optional<nlohmann::json> Details;
  std::string Message() const override { return Message_ + " (" + Code + ")"; }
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

// The standard reason phrase of an HTTP status ("Not Found"); empty when it has none.
std::string_view ReasonPhrase(int status);

// Reads the API's error body of a reply with the given status. Never fails: a body that is
// not the API's error object is reported with the code "http_<status>".
Error parseAPIError(int status, std::string_view body);

}  // namespace vyr::base
