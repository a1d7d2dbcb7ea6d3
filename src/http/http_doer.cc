#include "vyr/http/http_doer.h"

#include <utility>

#include "vyr/api/error.h"
#include "vyr/base/duration.h"
#include "vyr/base/errors.h"
#include "vyr/base/strings.h"
#include "vyr/base/visible.h"
#include "vyr/http/trace.h"

#ifndef VYR_BUILD_OS
#define VYR_BUILD_OS "unknown"
#endif
#ifndef VYR_BUILD_ARCH
#define VYR_BUILD_ARCH "unknown"
#endif

namespace vyr::http {

namespace {

void setHeader(std::vector<api::Header>& headers, std::string name, std::string value) {
  std::erase_if(headers, [&](const api::Header& h) { return base::EqualFold(h.name, name); });
  headers.push_back({std::move(name), std::move(value)});
}

// Trace text of a body: trimmed, secrets masked, and shown so that it cannot steer the
// terminal; nothing else changed or shortened. Line feeds and tabs stay: a body's lines and
// indentation read as they were sent, and neither can hide or overwrite what the line shows
// (a carriage return could, and is shown as \x0d).
std::string traceBody(std::string_view body) {
  return base::Visible(MaskSecrets(base::TrimSpace(body)), {.lineFeed = true, .tab = true});
}

// The redirect statuses that a GET follows to their Location.
bool followable(const api::HttpRequest& req, const api::HttpResponse& resp) {
  switch (resp.status) {
    case 301:
    case 302:
    case 303:
    case 307:
    case 308:
      return req.method == "GET" && !api::HeaderValue(resp.headers, "Location").empty();
    default:
      return false;
  }
}

}  // namespace

std::string UserAgent(std::string_view version) {
  return fmt::format("vyr/{} ({}/{})", version, VYR_BUILD_OS, VYR_BUILD_ARCH);
}

base::Result<api::HttpResponse> httpDoer::Do(const base::Context& ctx, const api::HttpRequest& in) {
  return exchange(ctx, in, true);
}

base::Result<api::HttpResponse> httpDoer::DoRaw(const base::Context& ctx,
                                                const api::HttpRequest& in) {
  return exchange(ctx, in, false);
}

base::Result<api::HttpResponse> httpDoer::exchange(const base::Context& ctx,
                                                   const api::HttpRequest& in, bool apiErrors) {
  api::HttpRequest req = in;
  setHeader(req.headers, "Authorization", "Bearer " + token);
  setHeader(req.headers, "User-Agent", ua);
  setHeader(req.headers, "Accept", "application/json");
  for (int retries = 0, redirects = 0;;) {
    auto resp = attempt(ctx, req);
    if (!resp.ok()) return resp.error();
    if (followable(req, *resp)) {
      // Followed here rather than by the client, so that where it leads is checked first.
      auto next = redirectWithin(endpoint, req.url, api::HeaderValue(resp->headers, "Location"));
      if (next.ok() && redirects == kMaxRedirects) {
        next =
            base::Errorf("more than {} redirects, the last to {}", kMaxRedirects, RedactURL(*next));
      }
      if (!next.ok()) {
        traceReply(req, *resp);
        return next.error();
      }
      req.url = std::move(*next);
      ++redirects;
      continue;
    }
    if (resp->status != 429 || retries == 3) return finish(req, std::move(resp).value(), apiErrors);
    ++retries;
    // The body is kept whole in the request, so every retry resends the same bytes.
    base::Duration wait = retryAfter(api::HeaderValue(resp->headers, "Retry-After"), now());
    if (warn) {
      base::Fprintf(*warn, "rate limit reached, retrying in {}\n", base::FormatDuration(wait))
          .Ignore();
    }
    if (base::Error err = sleep(ctx, wait)) return err;
  }
}

base::Result<api::HttpResponse> httpDoer::attempt(const base::Context& ctx,
                                                  const api::HttpRequest& req) {
  if (debug) {
    std::string body = req.body ? traceBody(*req.body) : std::string();
    base::Fprintf(*debug, "--> {} {} {}\n", req.method, base::Visible(RedactURL(req.url)), body)
        .Ignore();
  }
  auto resp = hc->Send(ctx, req);
  if (resp.ok()) return resp;
  URLParts u = SplitURL(req.url);
  base::Error cause = resp.error();
  if (cause.Is<ReplyTooLargeError>()) return cause;
  return base::Wrap(
      cause, fmt::format("cannot reach the API at {}://{}: {}", u.scheme, u.host, cause.Message()));
}

void httpDoer::traceReply(const api::HttpRequest& req, const api::HttpResponse& resp) {
  if (!debug) return;
  std::string rate;
  if (std::string_view limit = api::HeaderValue(resp.headers, "RateLimit-Limit"); !limit.empty()) {
    rate = fmt::format(" [ratelimit {}/{}, reset {}s]",
                       base::Visible(api::HeaderValue(resp.headers, "RateLimit-Remaining")),
                       base::Visible(limit),
                       base::Visible(api::HeaderValue(resp.headers, "RateLimit-Reset")));
  }
  base::Fprintf(*debug, "<-- {} {}{} {}\n", resp.status, SplitURL(req.url).path, rate,
                traceBody(resp.body))
      .Ignore();
}

base::Result<api::HttpResponse> httpDoer::finish(const api::HttpRequest& req,
                                                 api::HttpResponse resp, bool apiErrors) {
  traceReply(req, resp);
  if (resp.status >= 400) {
    if (apiErrors) return api::parseAPIError(resp.status, resp.body);
    return resp;
  }
  // A change is never sent on to where a redirect points (redirects are followed for GET
  // only), so a redirect here means the change was not made.
  if (resp.status >= 300 && req.method != "GET") {
    return base::Errorf("unexpected API response for {} {} (HTTP {})", req.method,
                        SplitURL(req.url).path, resp.status);
  }
  return resp;
}

}  // namespace vyr::http
