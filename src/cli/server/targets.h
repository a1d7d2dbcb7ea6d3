// The request targets that firewalls and load balancers share: a server named by a reference,
// or a label selector. In is the command's input, with the target record it sends (`target`,
// with `type`, `server` and `label_selector`) and the target's text in its confirmation.
#pragma once

#include <fmt/format.h>

#include <string>

#include "cli/server/server.h"
#include "vyr/base/context.h"
#include "vyr/base/error.h"
#include "vyr/cli/cli.h"
#include "vyr/output/labels.h"

namespace vyr::cli {

// The server that ref names as the target: type "server" and its ID, "server <id>".
template <class In>
base::Error setServerTarget(const base::Context& ctx, CLI& c, const std::string& ref, In& in) {
  base::Result<api::Server> s = getServer(c, ctx, ref);
  if (!s.ok()) return s.error();
  in.target = decltype(in.target)();
  in.target.type = decltype(in.target.type)::kServer;
  in.target.server = s->id;
  in.text = fmt::format("server {}", s->id);
  return {};
}

// A valid label selector as the target: type "label_selector", "label selector <selector>".
template <class In>
base::Error setSelectorTarget(In& in, const std::string& selector) {
  if (base::Error err = output::ValidateSelector(selector)) return err;
  in.target = decltype(in.target)();
  in.target.type = decltype(in.target.type)::kLabelSelector;
  in.target.label_selector = selector;
  in.text = "label selector " + selector;
  return {};
}

}  // namespace vyr::cli
