#include "cli/resource/ops.h"

#include "cli/resource/columns.h"
#include "vyr/output/labels.h"

namespace vyr::cli {

base::Error waitFor(CLI& c, const base::Context& ctx, const std::optional<api::Action>& action) {
  return c.wait(ctx, action ? &*action : nullptr);
}

void describeProtection(output::describer& d, bool deleteProtected) {
  d.section("Protection", [&] { d.line("Delete", "{}", yesNo(deleteProtected)); });
}

void addLabelFlag(cmd::Command& c, std::vector<std::string>* values) {
  c.Flags().StringArray(values, "label", 0, {}, "label key=value (repeatable)");
}

base::Result<api::Labels> parseLabelFlags(const std::vector<std::string>& values) {
  base::Result<LabelMap> labels = output::ParseLabels(values);
  if (!labels.ok()) return labels.error();
  if (labels->empty()) return api::Labels();
  return api::Labels(std::move(*labels));
}

base::Error eachPage(const std::function<base::Result<PageEnd>(int64_t page)>& fetch) {
  int64_t page = 1;
  while (true) {
    base::Result<PageEnd> end = fetch(page);
    if (!end.ok()) return end.error();
    if (end->items == 0 || !end->next || *end->next <= page) return {};
    page = *end->next;
  }
}

}  // namespace vyr::cli
