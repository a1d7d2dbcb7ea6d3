#include "vyr/output/file_arg.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "vyr/base/errors.h"
#include "vyr/base/syserror.h"

namespace vyr::output {

base::Result<std::string> ReadFileArg(base::Reader& in, std::string_view path,
                                      const base::Context* ctx) {
  if (path == "-") {
    auto got = base::ReadAll(in, kMaxFileArg);
    if (!got.ok() && got.error().Is<base::InputTooLargeError>()) {
      return base::Errorf("standard input is too large ({})", got.error().Message());
    }
    return got;
  }
  std::string p(path);
  int fd;
  // Opening a FIFO waits for its writer; an interrupt ends that wait.
  for (;;) {
    // An interrupt that came before the open would not end it: look first.
    if (ctx && ctx->Cancelled()) return ctx->Err();
    fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 || errno != EINTR) break;
  }
  if (fd < 0) return base::usageError(base::MakePathError("open", p, errno).Message());
  base::FdReader file(fd, ctx);
  auto got = base::ReadAll(file, kMaxFileArg);
  ::close(fd);
  if (got.ok()) return got;
  if (ctx && ctx->Cancelled()) return ctx->Err();
  if (got.error().Is<base::InputTooLargeError>()) {
    return base::usageErrorf("read {}: file too large ({})", p, got.error().Message());
  }
  // The reader's "read: <reason>" with the path put in.
  std::string why = got.error().Message();
  if (why.rfind("read: ", 0) == 0) why = why.substr(6);
  return base::usageErrorf("read {}: {}", p, why);
}

}  // namespace vyr::output
