// Byte streams over file descriptors and strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vyr/base/context.h"
#include "vyr/base/error.h"

namespace vyr::base {

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of data, or fails.
  virtual Error Write(std::string_view data) = 0;
  // The file descriptor behind the writer, or -1.
  virtual int Fd() const { return -1; }
};

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to n bytes into buf; 0 at the end of input.
  virtual Result<std::size_t> Read(char* buf, std::size_t n) = 0;
  virtual int Fd() const { return -1; }
};

// The error of input longer than the limit of what is read from it.
class InputTooLargeError : public ErrorInfo {
 public:
  explicit InputTooLargeError(std::size_t limit) : limit_(limit) {}
  // "more than 16 MiB"
  std::string Message() const override;
  std::size_t Limit() const { return limit_; }

 private:
  std::size_t limit_;
};

// Reads the reader to its end; fails with InputTooLargeError past limit bytes.
Result<std::string> ReadAll(Reader& r, std::size_t limit = SIZE_MAX);

// The error of a write to a pipe or socket whose reader has gone away.
class BrokenPipeError : public ErrorInfo {
 public:
  std::string Message() const override { return "write: broken pipe"; }
};

// Unbuffered writer over a file descriptor it does not own. A descriptor in non-blocking mode
// is waited on until it takes the data.
class FdWriter : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  Error Write(std::string_view data) override;
  int Fd() const override { return fd_; }
  // True once a write failed because the reader had gone away.
  bool BrokenPipe() const { return brokenPipe_; }

 private:
  int fd_;
  bool brokenPipe_ = false;
};

// Reader over a file descriptor it does not own. With a context, a read that waits for input
// (a pipe, a FIFO, a terminal) ends with the context's error once it is cancelled.
class FdReader : public Reader {
 public:
  explicit FdReader(int fd, const Context* ctx = nullptr) : fd_(fd), ctx_(ctx) {}
  Result<std::size_t> Read(char* buf, std::size_t n) override;
  int Fd() const override { return fd_; }

 private:
  int fd_;
  const Context* ctx_;
};

// A writer that passes writes on to another and remembers the first failure; after it,
// every write fails the same way without being tried.
class FailureRecorder : public Writer {
 public:
  explicit FailureRecorder(Writer& w) : w_(w) {}
  Error Write(std::string_view data) override;
  int Fd() const override { return w_.Fd(); }
  // The first failed write's error, or none.
  const Error& Failure() const { return failed_; }

 private:
  Writer& w_;
  Error failed_;
};

class StringWriter : public Writer {
 public:
  Error Write(std::string_view data) override {
    buf_.append(data);
    return {};
  }
  const std::string& str() const { return buf_; }
  void clear() { buf_.clear(); }

 private:
  std::string buf_;
};

class StringReader : public Reader {
 public:
  explicit StringReader(std::string data) : data_(std::move(data)) {}
  Result<std::size_t> Read(char* buf, std::size_t n) override;

 private:
  std::string data_;
  std::size_t pos_ = 0;
};

// Formats and writes to w.
template <class... A>
Error Fprintf(Writer& w, fmt::format_string<A...> f, A&&... args) {
  return w.Write(fmt::format(f, std::forward<A>(args)...));
}

}  // namespace vyr::base
