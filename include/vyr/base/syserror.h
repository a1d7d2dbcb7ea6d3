// Failures of operating-system calls on a path, with the platform's message.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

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

// Writes all of data to fd through write (a system call or a test's stand-in), again after
// an interrupt. A failure, and a write that takes nothing, is the path error "write <name>".
Error WriteAllTo(ssize_t (*write)(int fd, const void* buf, std::size_t n), int fd,
                 std::string_view data, const std::string& name);

}  // namespace vyr::base
