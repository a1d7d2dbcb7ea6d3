#include "vyr/base/io.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vyr/base/syserror.h"

namespace vyr::base {

namespace {

// Waits until fd is ready for events (a stream in non-blocking mode that had nothing to give
// or no room), or until ctx, when given, is cancelled. True when ready (or when poll itself
// fails: the next read or write reports the stream's state).
bool waitReady(int fd, short events, const Context* ctx) {
  for (;;) {
    if (ctx && ctx->Cancelled()) return false;
    pollfd fds[2] = {{fd, events, 0}, {ctx ? ctx->Fd() : -1, POLLIN, 0}};
    int n = ::poll(fds, ctx && ctx->Fd() >= 0 ? 2 : 1, -1);
    if (n < 0 && errno == EINTR) continue;
    if (ctx && ctx->Cancelled()) return false;
    if (n < 0 || fds[0].revents != 0) return true;
  }
}

}  // namespace

std::string InputTooLargeError::Message() const {
  return fmt::format("more than {} MiB", limit_ >> 20);
}

Result<std::string> ReadAll(Reader& r, std::size_t limit) {
  std::string out;
  char buf[65536];
  for (;;) {
    auto n = r.Read(buf, sizeof buf);
    if (!n.ok()) return n.error();
    if (*n == 0) return out;
    if (*n > limit - out.size()) return MakeError<InputTooLargeError>(limit);
    out.append(buf, *n);
  }
}

Error FdWriter::Write(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        waitReady(fd_, POLLOUT, nullptr);
        continue;
      }
      if (errno == EPIPE) {
        brokenPipe_ = true;
        return MakeError<BrokenPipeError>();
      }
      return Errorf("write: {}", ErrnoText(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<std::size_t> FdReader::Read(char* buf, std::size_t n) {
  // Waiting for input before the read keeps a cancellation from being missed between a
  // check and a read that blocks.
  if (ctx_ && !waitReady(fd_, POLLIN, ctx_)) return ctx_->Err();
  for (;;) {
    ssize_t got = ::read(fd_, buf, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) {
      if (ctx_ && ctx_->Cancelled()) return ctx_->Err();
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!waitReady(fd_, POLLIN, ctx_)) return ctx_->Err();
      continue;
    }
    return Errorf("read: {}", ErrnoText(errno));
  }
}

Result<std::size_t> StringReader::Read(char* buf, std::size_t n) {
  std::size_t k = std::min(n, data_.size() - pos_);
  std::memcpy(buf, data_.data() + pos_, k);
  pos_ += k;
  return k;
}

Error FailureRecorder::Write(std::string_view data) {
  if (failed_) return failed_;
  failed_ = w_.Write(data);
  return failed_;
}

}  // namespace vyr::base
