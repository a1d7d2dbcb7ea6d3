#include "vyr/base/syserror.h"

#include <cerrno>
#include <cstring>

namespace vyr::base {

std::string ErrnoText(int errnum) {
  char buf[256];
  // The GNU strerror_r returns the message, which need not be in buf.
  std::string s = ::strerror_r(errnum, buf, sizeof buf);
  // "Permission denied" reads "permission denied" inside one of our messages; acronyms such
  // as "RPC" stay as they are.
  if (s.size() >= 2 && s[0] >= 'A' && s[0] <= 'Z' && s[1] >= 'a' && s[1] <= 'z') {
    s[0] = static_cast<char>(s[0] - 'A' + 'a');
  }
  return s;
}

Error WriteAllTo(ssize_t (*write)(int fd, const void* buf, std::size_t n), int fd,
                 std::string_view data, const std::string& name) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return MakePathError("write", name, errno);
    }
    if (n == 0) return MakePathError("write", name, EIO);
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace vyr::base
