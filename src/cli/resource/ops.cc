#include "cli/resource/ops.h"

#include <cstdint>

namespace vyr::cli {

void bindUpdateFn(Kind& k, const UpdateFn& update, bool protection) {
  k.setLabels = [update](const base::Context& ctx, CLI& c, int64_t id, const LabelMap& labels) {
    UpdateFields u;
    u.labels = labels;
    return update(ctx, c, id, u);
  };
  if (protection) {
    k.setProt = [update](const base::Context& ctx, CLI& c, int64_t id, bool enable) {
      UpdateFields u;
      u.protection = enable;
      return update(ctx, c, id, u);
    };
  }
}

}  // namespace vyr::cli
