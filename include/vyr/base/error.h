// Error values: failures travel up the call chain as values, never as exceptions.
#pragma once

#include <fmt/format.h>

#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace vyr::base {

class Error;

// The payload of an error. Each error kind derives from it.
class ErrorInfo {
 public:
  virtual ~ErrorInfo() = default;
  virtual std::string Message() const = 0;
  // The error this one wraps, if any.
  virtual const Error* Cause() const { return nullptr; }
};

// An error value, or none. Cheap to copy (shared, immutable payload).
class [[nodiscard]] Error {
 public:
  Error() = default;
  explicit Error(std::shared_ptr<const ErrorInfo> info) : info_(std::move(info)) {}

  explicit operator bool() const { return info_ != nullptr; }
  bool ok() const { return info_ == nullptr; }

  std::string Message() const { return info_ ? info_->Message() : std::string(); }
  const ErrorInfo* Info() const { return info_.get(); }
  // The wrapped error, or an empty error at the end of the chain.
  Error Cause() const {
    if (!info_) return {};
    const Error* c = info_->Cause();
    return c ? *c : Error();
  }

  // The first error of kind T in the chain (this error, its cause, and so on).
  template <class T>
  const T* As() const {
    for (const ErrorInfo* e = info_.get(); e != nullptr;) {
      if (auto* t = dynamic_cast<const T*>(e)) return t;
      const Error* c = e->Cause();
      e = c ? c->info_.get() : nullptr;
    }
    return nullptr;
  }
  template <class T>
  bool Is() const {
    return As<T>() != nullptr;
  }

  // Marks an error as deliberately ignored.
  void Ignore() const {}

 private:
  std::shared_ptr<const ErrorInfo> info_;
};

// A plain message error, optionally wrapping a cause.
class MessageError : public ErrorInfo {
 public:
  explicit MessageError(std::string msg, Error cause = {})
      : msg_(std::move(msg)), cause_(std::move(cause)) {}
  std::string Message() const override { return msg_; }
  const Error* Cause() const override { return cause_ ? &cause_ : nullptr; }

 private:
  std::string msg_;
  Error cause_;
};

template <class T, class... A>
Error MakeError(A&&... args) {
  return Error(std::make_shared<const T>(std::forward<A>(args)...));
}

inline Error NewError(std::string msg) { return MakeError<MessageError>(std::move(msg)); }

template <class... A>
Error Errorf(fmt::format_string<A...> f, A&&... args) {
  return NewError(fmt::format(f, std::forward<A>(args)...));
}

// An error whose whole message is msg and whose cause is cause.
inline Error Wrap(Error cause, std::string msg) {
  return MakeError<MessageError>(std::move(msg), std::move(cause));
}

// A value or an error.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(Error err) : v_(std::move(err)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  Error error() const { return ok() ? Error() : std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace vyr::base

// Lets an error be formatted with {} as its message.
template <>
struct fmt::formatter<vyr::base::Error> : fmt::formatter<std::string> {
  auto format(const vyr::base::Error& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string>::format(e.Message(), ctx);
  }
};
