// The load-balancer-type group (alias lb-type): load balancer types with their prices per
// location, read-only.
#include "cli/catalog/price.h"
#include "cli/groups.h"
#include "cli/resource/call.h"
#include "cli/resource/columns.h"
#include "cli/resource/lists.h"
#include "cli/resource/record.h"
#include "vyr/output/describe.h"

namespace vyr::cli {

using api::LoadBalancerType;

namespace {

// The three limits are formatted with output::i64. The hourly and monthly price columns are the
// only ones not wrapped in output::Shown.
std::shared_ptr<output::Table<LoadBalancerType>> loadBalancerTypeTable() {
  using T = LoadBalancerType;
  using Col = output::Column<T>;
  return tableOf<T>({
      output::Shown(idColumn<T>()),
      output::Shown(nameColumn<T>()),
      output::Shown(column("description", &T::description)),
      output::Shown(Col{"max_services", [](const T& t) { return output::i64(t.max_services); }}),
      output::Shown(
          Col{"max_connections", [](const T& t) { return output::i64(t.max_connections); }}),
      output::Shown(Col{"max_targets", [](const T& t) { return output::i64(t.max_targets); }}),
      Col{"price_hourly", [](const T& t) { return priceRange(t.prices, false); }},
      Col{"price_monthly", [](const T& t) { return priceRange(t.prices, true); }},
  });
}

void describeLoadBalancerType(CLI& c, const LoadBalancerType& t) {
  output::describer d(*c.Out);
  // ID and name come first, written by the shared helper as for other resources.
  describeIDName(d, t);
  d.line("Description", "{}", t.description);
  d.line("Max Services", "{}", t.max_services);
  d.line("Max Connections", "{}", t.max_connections);
  d.line("Max Targets", "{}", t.max_targets);
  // The prices are described last, after the limits.
  describePrices(d, t.prices);
}

}  // namespace

void loadBalancerTypeCmd(CLI& c, cmd::Command& group) {
  groupCmd(group);
  auto r = newResource<LoadBalancerType>("load balancer type", "load-balancer-type");
  r->noSelect = true;
  r->table = loadBalancerTypeTable();
  r->list = listOp<&Api::ListLoadBalancerTypesWithResponse>();
  r->describe = describeLoadBalancerType;
  // Unlike the action group, which adds its commands one by one, this group leaves adding them to
  // r->standard.
  r->standard(c, group);
}

}  // namespace vyr::cli
