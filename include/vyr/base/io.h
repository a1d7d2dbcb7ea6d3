// Byte streams over file descriptors and strings.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

// Reads the reader to its end.
Result<std::string> ReadAll(Reader& r);

// The error of a write to a pipe or socket whose reader has gone away.
class BrokenPipeError : public ErrorInfo {
 public:
  std::string Message() const override { return "write: broken pipe"; }
};

// Unbuffered writer over a file descriptor it does not own.
class FdWriter : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  Error Write(std::string_view data) override;
  int Fd() const override { return fd_; }

 private:
  int fd_;
};

class FdReader : public Reader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  Result<std::size_t> Read(char* buf, std::size_t n) override;
  int Fd() const override { return fd_; }

 private:
  int fd_;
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
