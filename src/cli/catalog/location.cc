// The location group (alias region): the provider's locations, read-only.
#include "cli/groups.h"
#include "cli/resource/call.h"
#include "cli/resource/columns.h"
#include "cli/resource/lists.h"
#include "cli/resource/record.h"
#include "vyr/output/describe.h"

namespace vyr::cli {

using api::Region;

namespace {

// Every column is wrapped in output::Shown, unlike the server-type table, where description,
// deprecated and both price columns are not.
std::shared_ptr<output::Table<Region>> locationTable() {
  return tableOf<Region>({
      output::Shown(idColumn<Region>()),
      output::Shown(nameColumn<Region>()),
      output::Shown(column("description", &Region::description)),
      output::Shown(column("network_zone", &Region::network_zone)),
      output::Shown(column("country", &Region::country)),
      output::Shown(column("city", &Region::city)),
      output::Shown(column("status", &Region::status)),
  });
}

void describeLocation(CLI& c, const Region& r) {
  output::describer d(*c.Out);
  describeIDName(d, r);
  d.line("Description", "{}", r.description);
  d.line("Network Zone", "{}", r.network_zone);
  d.line("Country", "{}", r.country);
  d.line("City", "{}", r.city);
  // The status member is not passed directly; it is formatted through its str() text.
  d.line("Status", "{}", r.status.str());
}

}  // namespace

void locationCmd(CLI& c, cmd::Command& group) {
  groupCmd(group);
  auto r = newResource<Region>("location", "location");
  // noSelect is set, and only a list operation and a describer are bound, so no get, update or
  // delete is attached here.
  r->noSelect = true;
  r->table = locationTable();
  r->list = listOp<&Api::ListRegionsWithResponse>();
  r->describe = describeLocation;
  // Comes after the fields are filled in, since it is handed the finished resource.
  r->standard(c, group);
}

}  // namespace vyr::cli
