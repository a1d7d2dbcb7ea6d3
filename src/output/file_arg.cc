#include "vyr/output/file_arg.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "vyr/base/errors.h"
#include "vyr/base/syserror.h"

namespace vyr::output {

base::Result<std::string> ReadFileArg(base::Reader& in, std::string_view path) {
  if (path == "-") return base::ReadAll(in);
  std::string p(path);
  int fd;
  do {
    fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return base::usageError(base::MakePathError("open", p, errno).Message());
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    int e = errno;
    ::close(fd);
    return base::usageError(base::MakePathError("read", p, e).Message());
  }
  ::close(fd);
  return out;
}

}  // namespace vyr::output
