// Failures of operating-system calls on a path, with the platform's message.
#pragma once

#include <string>

#include "vyr/base/error.h"

namespace vyr::base {

// The platform's message for an errno value, beginning in lower case ("permission denied").
std::string ErrnoText(int errnum);

// "op path: message", such as "open /etc/vyr.toml: permission denied". Errnum is kept so
// callers can tell a missing file from other failures.
class PathError : public ErrorInfo {
 public:
  PathError(std::string op, std::string path, int errnum)
      : op_(std::move(op)), path_(std::move(path)), errnum_(errnum) {}
  std::string Message() const override { return op_ + " " + path_ + ": " + ErrnoText(errnum_); }
  int Errno() const { return errnum_; }
  const std::string& Path() const { return path_; }

 private:
  std::string op_;
  std::string path_;
  int errnum_;
};

inline Error MakePathError(std::string op, std::string path, int errnum) {
  return MakeError<PathError>(std::move(op), std::move(path), errnum);
}

}  // namespace vyr::base
