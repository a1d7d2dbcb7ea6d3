// The command side's HTTP sender: credentials and identification headers, rate-limit retries,
// the debug trace, and error replies turned into APIError.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "vyr/api/http.h"
#include "vyr/base/context.h"
#include "vyr/base/error.h"
#include "vyr/base/io.h"

namespace vyr::http {

// Sends one attempt of a request and reads its reply whole. A failure is the transport's
// own cause ("connection refused", "context canceled"), not yet put in words for users.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual base::Result<api::HttpResponse> Send(const base::Context& ctx,
                                               const api::HttpRequest& req) = 0;
  // As api::HttpRequestDoer::Reuse.
  virtual void Reuse(std::string body) { (void)body; }
  // As api::HttpRequestDoer::Meanwhile: for the next Send.
  virtual void Meanwhile(std::function<void()> work) { (void)work; }
};

// The most that the header lines and the body of one reply may hold; a larger reply is
// refused rather than read.
inline constexpr std::size_t kMaxReplyHeader = std::size_t{256} << 10;
inline constexpr std::size_t kMaxReplyBody = std::size_t{64} << 20;

// A reply refused for its size. The API was reached, so it is reported as it is.
class ReplyTooLargeError : public base::ErrorInfo {
 public:
  enum Part { kHeader, kBody };
  explicit ReplyTooLargeError(Part part) : part_(part) {}
  std::string Message() const override {
    return part_ == kHeader ? "the API's reply header is too large"
                            : "the API's reply is too large (more than 64 MiB)";
  }

 private:
  Part part_;
};

// The User-Agent value "vyr/<version> (<os>/<arch>)" of the platform this was built for.
std::string UserAgent(std::string_view version);

// The wait before the next attempt after a 429, from its Retry-After value: seconds or an
// HTTP date (relative to now), 1 second when neither, clamped to 1..60 seconds.
base::Duration retryAfter(std::string_view value, std::chrono::system_clock::time_point now);

// The most redirects one exchange follows.
inline constexpr int kMaxRedirects = 10;

// Where a redirect of a request to url leads, location resolved against url (RFC 3986), when
// it stays within the endpoint: the same scheme, user information, host and port, and a path
// at or below the endpoint's that no decoded dot segment leads out of. Anywhere else, and a
// location that is no URL, is the error "redirect to %s leaves the endpoint" naming it with
// its user information masked: the token and the caller's headers go nowhere else.
base::Result<std::string> redirectWithin(std::string_view endpoint, std::string_view url,
                                         std::string_view location);

class httpDoer final : public api::HttpRequestDoer {
 public:
  std::shared_ptr<HttpClient> hc;  // sends each attempt
  std::string endpoint;            // the API base URL: redirects are followed only below it
  std::string token;               // sent only in the Authorization header
  std::string ua;                  // the User-Agent value
  base::Writer* debug = nullptr;   // where the trace goes, or none
  base::Writer* warn = nullptr;    // where rate-limit notices go, or none

  // The clock that HTTP dates are measured against, and the wait between attempts; tests
  // replace them.
  std::function<std::chrono::system_clock::time_point()> now = [] {
    return std::chrono::system_clock::now();
  };
  std::function<base::Error(const base::Context&, base::Duration)> sleep =
      [](const base::Context& ctx, base::Duration d) { return ctx.Sleep(d); };

  // Sends req with up to three retries after a 429 and, for a GET, follows redirects within
  // the endpoint; every reply of 400 or above is an APIError.
  base::Result<api::HttpResponse> Do(const base::Context& ctx,
                                     const api::HttpRequest& req) override;
  void Reuse(std::string body) override {
    if (hc) hc->Reuse(std::move(body));
  }
  void Meanwhile(std::function<void()> work) override {
    if (hc) hc->Meanwhile(std::move(work));
  }

  // The same exchange, headers, retries and trace, but a reply of 400 or above is returned
  // as it came, for a caller that shows it itself.
  base::Result<api::HttpResponse> DoRaw(const base::Context& ctx, const api::HttpRequest& req);

  // One attempt with its trace line; a transport failure becomes the "cannot reach" error.
  base::Result<api::HttpResponse> attempt(const base::Context& ctx, const api::HttpRequest& req);

  // The last step for the reply that ends the exchange; with apiErrors a reply of 400 or
  // above becomes an APIError.
  base::Result<api::HttpResponse> finish(const api::HttpRequest& req, api::HttpResponse resp,
                                         bool apiErrors = true);

 private:
  // The reply line of the trace, when there is one.
  void traceReply(const api::HttpRequest& req, const api::HttpResponse& resp);
  base::Result<api::HttpResponse> exchange(const base::Context& ctx, const api::HttpRequest& in,
                                           bool apiErrors);
};

}  // namespace vyr::http
