#include "vyr/base/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "vyr/base/syserror.h"

namespace vyr::base {

Error OpenClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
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

}  // namespace vyr::base
