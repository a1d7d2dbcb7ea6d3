// The server-type group: the server types with their prices per location, read-only.
#include <fmt/format.h>

#include "cli/catalog/price.h"
#include "cli/groups.h"
#include "cli/resource/call.h"
#include "cli/resource/columns.h"
#include "cli/resource/lists.h"
#include "cli/resource/record.h"
#include "vyr/output/describe.h"

namespace vyr::cli {

using api::ServerType;

namespace {

// The shortest text that reads back as the same single-precision value: 16 GB, 0.5 GB.
std::string memoryText(float gb) { return fmt::format("{} GB", gb); }

// Description, deprecated, price_hourly and price_monthly are the columns not wrapped in Shown;
// the rest are.
std::shared_ptr<output::Table<ServerType>> serverTypeTable() {
  using Col = output::Column<ServerType>;
  return tableOf<ServerType>({
      output::Shown(idColumn<ServerType>()),
      output::Shown(nameColumn<ServerType>()),
      column("description", &ServerType::description),
      output::Shown(Col{"cores", [](const ServerType& t) { return output::i64(t.cores); }}),
      output::Shown(column("cpu_type", &ServerType::cpu_type)),
      output::Shown(Col{"memory", [](const ServerType& t) { return memoryText(t.memory); }}),
      output::Shown(Col{"disk", [](const ServerType& t) { return fmt::format("{} GB", t.disk); }}),
      output::Shown(
          Col{"traffic", [](const ServerType& t) { return output::Bytes(t.included_traffic); }}),
      Col{"deprecated", [](const ServerType& t) { return t.deprecated ? "yes" : "no"; }},
      Col{"price_hourly", [](const ServerType& t) { return priceRange(t.prices, false); }},
      Col{"price_monthly", [](const ServerType& t) { return priceRange(t.prices, true); }},
  });
}

void describeServerType(CLI& c, const ServerType& t) {
  output::describer d(*c.Out);
  describeIDName(d, t);
  d.line("Description", "{}", t.description);
  d.line("Cores", "{}", t.cores);
  // cpu_type is written through its str() text.
  d.line("CPU Type", "{}", t.cpu_type.str());
  d.line("Memory", "{}", memoryText(t.memory));
  d.line("Disk", "{} GB", t.disk);
  d.line("Included Traffic", "{}", output::Bytes(t.included_traffic));
  d.line("Deprecated", "{}", t.deprecated ? "yes" : "no");
  // Ends the description with the per-location prices, or "No prices" when the list is empty.
  describePrices(d, t.prices);
}

}  // namespace

void serverTypeCmd(CLI& c, cmd::Command& group) {
  groupCmd(group);
  auto r = newResource<ServerType>("server type", "server-type");
  // As with locations, the resource is marked noSelect and gets only a list operation and a
  // describer.
  r->noSelect = true;
  r->table = serverTypeTable();
  r->list = listOp<&Api::ListServerTypesWithResponse>();
  r->describe = describeServerType;
  r->standard(c, group);
}

}  // namespace vyr::cli
