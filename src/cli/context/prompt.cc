#include <poll.h>

#include <cerrno>

#include "cli/context/context.h"
#include "vyr/base/errors.h"
#include "vyr/base/term.h"

namespace vyr::cli {

namespace {

// Waits until fd has input or ctx is done; true when there is input to read.
bool waitReadable(const base::Context& ctx, int fd) {
  for (;;) {
    if (ctx.Done()) return false;
    pollfd fds[2] = {{fd, POLLIN, 0}, {ctx.Fd(), POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno != EINTR) return true;  // let the read report it
    if (ctx.Done()) return false;
    if (n > 0 && fds[0].revents != 0) return true;
  }
}

}  // namespace

base::Result<std::string> promptToken(CLI& c, const base::Context& ctx) {
  if (c.In->Fd() == 0 && base::IsTerminal(0)) {
    c.Err->Write("Token: ").Ignore();
    auto token = base::ReadPassword(ctx, 0);
    c.Err->Write("\n").Ignore();
    return token;
  }

  // One line of standard input, line feed included; a last line without one counts. A line
  // longer than the configuration file that would hold it is refused as soon as it is: the
  // input may have no end.
  std::string line;
  char buf[4096];
  const int fd = c.In->Fd();
  for (;;) {
    if (fd >= 0 && !waitReadable(ctx, fd)) return ctx.Err();
    auto n = c.In->Read(buf, sizeof buf);
    if (!n.ok() || *n == 0) break;
    std::string_view chunk(buf, *n);
    std::size_t nl = chunk.find('\n');
    line.append(chunk.substr(0, nl == std::string_view::npos ? chunk.size() : nl + 1));
    if (line.size() > config::kMaxFileSize) {
      return base::usageErrorf("token too long (more than {} MiB)", config::kMaxFileSize >> 20);
    }
    if (nl != std::string_view::npos) return line;
  }
  if (line.empty()) return base::usageError("no token on stdin");
  return line;
}

}  // namespace vyr::cli
