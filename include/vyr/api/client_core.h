// The parts of the request client that every operation shares: its state, the request
// editors and the hand-over to the sender.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vyr/api/http.h"
#include "vyr/base/context.h"
#include "vyr/base/error.h"

namespace vyr::api {

class Client;

// The per-call request editors of an operation method.
using EditorFns = std::vector<RequestEditorFn>;

// An option of NewClient, applied to the client under construction.
using ClientSetupFn = std::function<base::Error(Client&)>;

// The option that installs the sender of every request.
ClientSetupFn WithHTTPClient(std::shared_ptr<HttpRequestDoer> doer);

// The sender installed when no option installs one.
std::shared_ptr<HttpRequestDoer> DefaultHttpDoer();

class ClientCore {
 public:
  // The API base URL; ends in "/" once the client is built.
  std::string Server;
  // The sender of every request.
  std::shared_ptr<HttpRequestDoer> Doer;
  // Editors run on every request before the per-call editors.
  std::vector<RequestEditorFn> RequestEditors;

  // Runs RequestEditors, then editors, in order; the first error stops.
  base::Error applyEditors(const base::Context& ctx, HttpRequest& req,
                           const EditorFns& editors) const;

 protected:
  // Hands a built request to the sender after the editors; a builder or editor error is
  // returned unchanged and nothing is sent.
  base::Result<HttpResponse> send(const base::Context& ctx, base::Result<HttpRequest> req,
                                  const EditorFns& editors) const;
};

namespace detail {

// NewClient for the client type C (a ClientCore).
template <class C>
base::Result<C> NewClientOf(std::string_view server,
                            const std::vector<std::function<base::Error(C&)>>& options) {
  C c;
  c.Server = std::string(server);
  for (const auto& opt : options) {
    if (base::Error err = opt(c)) return err;
  }
  if (c.Server.empty() || c.Server.back() != '/') c.Server += '/';
  if (!c.Doer) c.Doer = DefaultHttpDoer();
  return c;
}

// WithHTTPClient for the client type C.
template <class C>
std::function<base::Error(C&)> WithDoer(std::shared_ptr<HttpRequestDoer> doer) {
  return [doer = std::move(doer)](C& c) {
    static_cast<ClientCore&>(c).Doer = doer;
    return base::Error();
  };
}

}  // namespace detail

}  // namespace vyr::api
