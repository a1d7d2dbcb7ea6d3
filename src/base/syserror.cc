#include "vyr/base/syserror.h"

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

}  // namespace vyr::base
