#include "cli/resource/call.h"

#include <optional>

namespace vyr::cli {

base::Error waitFor(CLI& c, const base::Context& ctx, const std::optional<api::Action>& action) {
  return c.wait(ctx, action ? &*action : nullptr);
}

base::Error waitKeeping(CLI& c, const base::Context& ctx, const api::Action* action,
                        std::string_view kept) {
  base::Error err = c.wait(ctx, action);
  // The output goes before the error, which stays the command's result whatever the write gives.
  if (err && !kept.empty()) c.Out->Write(kept).Ignore();
  return err;
}

}  // namespace vyr::cli
