// The request and reply records exchanged with the one HTTP sender of a run.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vyr/base/context.h"
#include "vyr/base/error.h"

namespace vyr::api {

struct Header {
  std::string name;
  std::string value;
};

// Finds a header by name, without regard to case; empty when absent.
std::string_view HeaderValue(const std::vector<Header>& headers, std::string_view name);

struct HttpRequest {
  std::string method;  // "GET", "POST", "PUT", "DELETE"
  std::string url;     // absolute URL, already escaped
  std::vector<Header> headers;
  // The body bytes; absent for requests without a body. A string, so a retry can resend it.
  std::optional<std::string> body;
};

struct HttpResponse {
  int status = 0;
  std::vector<Header> headers;
  std::string body;  // read whole
  // The protocol of the status line ("HTTP/1.1", "HTTP/2"); empty when not known.
  std::string protocol;
};

// Sends one request and returns its reply (the sender decides which statuses are errors).
class HttpRequestDoer {
 public:
  virtual ~HttpRequestDoer() = default;
  virtual base::Result<HttpResponse> Do(const base::Context& ctx, const HttpRequest& req) = 0;
  // Takes back the body of a reply that has been read, so that the next reply can be read
  // into its memory: a long run of pages then neither frees nor grows a buffer per page.
  virtual void Reuse(std::string body) { (void)body; }
  // Hands over work to be done while the reply of the next request is awaited: a sender that
  // waits runs it once, after the request is sent; one that does not, never. The caller
  // tells by the work itself whether it ran, and runs it itself when it did not.
  virtual void Meanwhile(std::function<void()> work) { (void)work; }
};

// A hook that may change a request before it is sent; an error stops the request.
using RequestEditorFn = std::function<base::Error(const base::Context&, HttpRequest&)>;

}  // namespace vyr::api
