#include "cli/resource/call.h"

#include <optional>

namespace vyr::cli {

base::Error waitFor(CLI& c, const base::Context& ctx, const std::optional<api::Action>& action) {
  return c.wait(ctx, action ? &*action : nullptr);
}

}  // namespace vyr::cli
