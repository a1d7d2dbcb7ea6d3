/*
 * Sends requests through the client's doer after running request editors over them. When no sender
 * is installed, the default doer fails every request with its method and URL.
 */
#include "vyr/api/client_core.h"

#include <utility>

namespace vyr::api {
namespace {

// Stands in for a sender when the program installs none: fails every request.
class NoSender final : public HttpRequestDoer {
 public:
  base::Result<HttpResponse> Do(const base::Context&, const HttpRequest& req) override {
    return base::Errorf("{} {}: no HTTP sender installed", req.method, req.url);
  }
};

}  // namespace

std::shared_ptr<HttpRequestDoer> DefaultHttpDoer() { return std::make_shared<NoSender>(); }

base::Error ClientCore::applyEditors(const base::Context& ctx, HttpRequest& req,
                                     const EditorFns& editors) const {
  // The client's own editors run first, then those given for this call; the first error stops the
  // rest and the request is not sent.
  for (const RequestEditorFn& fn : RequestEditors) {
    if (base::Error err = fn(ctx, req)) return err;
  }
  for (const RequestEditorFn& fn : editors) {
    if (base::Error err = fn(ctx, req)) return err;
  }
  return {};
}

base::Result<HttpResponse> ClientCore::send(const base::Context& ctx, base::Result<HttpRequest> req,
                                            const EditorFns& editors) const {
  // A request that failed to build comes back as its error before any editor runs.
  if (!req) return req.error();
  if (base::Error err = applyEditors(ctx, *req, editors)) return err;
  return Doer->Do(ctx, *req);
}

}  // namespace vyr::api
