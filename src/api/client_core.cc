#include "vyr/api/client_core.h"

#include <utility>

#include "vyr/api/client.h"

namespace vyr::api {
namespace {

// Stands in for a sender when the program installs none: fails every request.
class noSender final : public HttpRequestDoer {
 public:
  base::Result<HttpResponse> Do(const base::Context&, const HttpRequest& req) override {
    return base::Errorf("{} {}: no HTTP sender installed", req.method, req.url);
  }
};

}  // namespace

ClientSetupFn WithHTTPClient(std::shared_ptr<HttpRequestDoer> doer) {
  return [doer = std::move(doer)](Client& c) {
    c.Doer = doer;
    return base::Error();
  };
}

std::shared_ptr<HttpRequestDoer> DefaultHttpDoer() { return std::make_shared<noSender>(); }

base::Error ClientCore::applyEditors(const base::Context& ctx, HttpRequest& req,
                                     const EditorFns& editors) const {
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
  if (!req) return req.error();
  if (base::Error err = applyEditors(ctx, *req, editors)) return err;
  return Doer->Do(ctx, *req);
}

base::Result<Client> NewClient(std::string_view server, const std::vector<ClientSetupFn>& options) {
  Client c;
  c.Server = std::string(server);
  for (const ClientSetupFn& opt : options) {
    if (base::Error err = opt(c)) return err;
  }
  if (c.Server.empty() || c.Server.back() != '/') c.Server += '/';
  if (!c.Doer) c.Doer = DefaultHttpDoer();
  return c;
}

}  // namespace vyr::api
