/*
 * Builds the volume kind's resource record and registers the volume command group. The record
 * holds the table columns, the list, get and delete operations, and a describe view. volumeCmd
 * builds the record first because the standard commands, the create command, the attach, detach
 * and resize verbs, and the rename command all read it. The age column is fixed to the CLI's
 * current time when the table is built.
 */
#include "cli/volume/volume.h"

#include <fmt/format.h>

#include "cli/groups.h"
#include "cli/resource/call.h"
#include "cli/resource/columns.h"
#include "cli/resource/lists.h"
#include "cli/resource/ops.h"
#include "cli/resource/record.h"
#include "vyr/output/describe.h"

namespace vyr::cli {

using api::Volume;

namespace {

// Columns wrapped in output::Shown are marked shown; the others are added unwrapped. now is
// captured once, so every row's age is measured from the same instant.
std::shared_ptr<output::Table<Volume>> volumeTable(TimePoint now) {
  using Col = output::Column<Volume>;
  return tableOf<Volume>({
      output::Shown(idColumn<Volume>()),
      output::Shown(nameColumn<Volume>()),
      output::Shown(Col{"size", [](const Volume& v) { return fmt::format("{} GB", v.size); }}),
      output::Shown(
          Col{"server",
              [](const Volume& v) { return v.server ? output::i64(*v.server) : std::string(); }}),
      output::Shown(column("location", &Volume::location)),
      column("status", &Volume::status),
      Col{"linux_device", [](const Volume& v) { return v.linux_device.value_or(""); }},
      protectionColumn<Volume>(),
      labelsColumn<Volume>(),
      createdColumn<Volume>(),
      output::Shown(ageColumn<Volume>(now)),
  });
}

void describeVolume(CLI& c, const Volume& v) {
  output::describer d(*c.Out);
  // describeHead writes the common heading, using the CLI's current time; the volume-specific
  // lines follow in a fixed order.
  describeHead(d, v, c.Now());
  d.line("Size", "{} GB", v.size);
  d.line("Linux Device", "{}", v.linux_device.value_or(""));
  d.line("Location", "{}", v.location);
  if (v.server) {
    d.line("Server", "{}", *v.server);
  } else {
    // The line is printed even when there is no server, so the Server line is always present.
    d.line("Server", "Not attached");
  }
  describeProtection(d, v.protection.delete_);
  d.labels(v.labels);
}

}  // namespace

std::shared_ptr<VolumeRecord> volumeResource(CLI& c) {
  auto r = newResource<Volume>("volume", "volume");
  r->table = volumeTable(c.Now());
  r->list = listOp<&Api::ListVolumesWithResponse>();
  r->get = getByID<&Api::GetVolumeWithResponse>(*r);
  r->describe = describeVolume;
  r->del = deleteOp<&Api::DeleteVolumeWithResponse>();
  return r;
}

void volumeCmd(CLI& c, cmd::Command& group) {
  groupCmd(group);
  std::shared_ptr<VolumeRecord> r = volumeResource(c);
  // The update function is bound before standard() runs, but only the rename command added last
  // uses it.
  UpdateFn update = bindUpdate<&Api::UpdateVolumeWithResponse>(*r);
  r->standard(c, group);
  group.AddCommand(volumeCreateCmd(c, *r));
  addVolumeVerbs(c, group, r);
  group.AddCommand(r->updateNameCmd(c, "Update a volume", update));
}

}  // namespace vyr::cli
