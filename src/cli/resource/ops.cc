/*
 * Makes kind callbacks from single operations: deleteWith sends an operation by ID and returns any
 * action in its reply, and bindUpdateFn sends label and protection changes through one update.
 */
#include "cli/resource/ops.h"

#include <cstdint>
#include <optional>

#include "vyr/api/types.h"

namespace vyr::cli {

DeleteFn deleteWith(const api::OperationInfo& op) {
  return [&op](const base::Context& ctx, CLI& c,
               int64_t id) -> base::Result<std::optional<api::Action>> {
    std::optional<api::Action> action;
    if (base::Error err =
            detail::sendOperation(c, ctx, op, {.id = id}, op.label, {.action = &action})) {
      return err;
    }
    return action;
  };
}

void bindUpdateFn(Kind& k, const UpdateFn& update, bool protection) {
  k.setLabels = [update](const base::Context& ctx, CLI& c, int64_t id, const LabelMap& labels) {
    UpdateFields u;
    u.labels = labels;
    return update(ctx, c, id, u);
  };
  // Otherwise setProt is left untouched, and standard adds the protection commands only when it is
  // set.
  if (protection) {
    k.setProt = [update](const base::Context& ctx, CLI& c, int64_t id, bool enable) {
      UpdateFields u;
      u.protection = enable;
      return update(ctx, c, id, u);
    };
  }
}

}  // namespace vyr::cli
