// The placement-group group: how the provider places the servers that join a group.
#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/resource/resource.h"
#include "vyr/base/errors.h"
#include "vyr/base/strings.h"
#include "vyr/cli/groups.h"
#include "vyr/output/describe.h"
#include "vyr/output/labels.h"

namespace vyr::cli {

using api::PlacementGroup;

namespace {

std::shared_ptr<output::Table<PlacementGroup>> placementGroupTable(TimePoint now) {
  using Col = output::Column<PlacementGroup>;
  return tableOf<PlacementGroup>({"id", "name", "type", "location", "servers", "age"},
                                 {
                                     idColumn<PlacementGroup>(),
                                     nameColumn<PlacementGroup>(),
                                     column("type", &PlacementGroup::type),
                                     column("location", &PlacementGroup::location),
                                     Col{"servers",
                                         [](const PlacementGroup& g) {
                                           return g.servers.size() == 1
                                                      ? std::string("1 server")
                                                      : fmt::format("{} servers", g.servers.size());
                                         }},
                                     labelsColumn<PlacementGroup>(),
                                     createdColumn<PlacementGroup>(),
                                     ageColumn<PlacementGroup>(now),
                                 });
}

void describePlacementGroup(CLI& c, const PlacementGroup& g) {
  output::describer d(*c.Out);
  describeHead(d, g, c.Now());
  d.line("Type", "{}", g.type.str());
  d.line("Location", "{}", g.location);
  if (g.servers.empty()) {
    d.line("Servers", "No servers");
  } else {
    d.line("Servers", "{}", output::joinIDs(g.servers));
  }
  d.labels(g.labels);
}

struct CreatePlacementGroupOptions {
  std::string name, location, type;
  std::vector<std::string> labels;
};

base::Error runCreatePlacementGroup(CLI& c, const base::Context& ctx,
                                    const CreatePlacementGroupOptions& o) {
  using Type = api::CreatePlacementGroupJSONBodyType;
  if (!Type::Named(o.type)) {
    return base::usageErrorf("invalid --type {} ({})", base::Quote(o.type),
                             base::JoinChoices(Type::kValues));
  }
  base::Result<LabelMap> labels = output::ParseLabels(o.labels);
  if (!labels.ok()) return labels.error();
  api::CreatePlacementGroupJSONRequestBody body;
  if (!labels->empty()) body.labels = api::Labels(*labels);
  body.location = o.location;
  body.name = o.name;
  body.type = o.type;
  auto created = createOne<&Api::CreatePlacementGroupWithResponse>(c, ctx, body);
  if (!created.ok()) return created.error();
  c.printf("Placement group {} created\n", created->id);
  return {};
}

std::unique_ptr<cmd::Command> createPlacementGroupCmd(CLI& c) {
  auto cmd = std::make_unique<cmd::Command>(
      "create --name <name> --location <location> [--type spread|affinity]",
      "Create a placement group");
  cmd->args = exactArgs(0);
  auto o = std::make_shared<CreatePlacementGroupOptions>();
  cmd::FlagSet& f = cmd->Flags();
  f.String(&o->name, "name", 0, "", "name (required)");
  f.String(&o->location, "location", 0, "", "location (required)");
  f.String(&o->type, "type", 0, "spread",
           "spread (anti-affinity: servers on different hosts) or affinity (servers on the same "
           "host)");
  f.StringArray(&o->labels, "label", 0, {}, "label key=value (repeatable)");
  c.addWaitFlag(*cmd);
  cmd->MarkFlagRequired("name");
  cmd->MarkFlagRequired("location");
  cmd->run = [cli = &c, o](cmd::Command& self, const cmd::Args&) {
    return runCreatePlacementGroup(*cli, self.Context(), *o);
  };
  return cmd;
}

}  // namespace

void placementGroupCmd(CLI& c, cmd::Command& group) {
  groupCmd(group);
  auto r = newResource<PlacementGroup>("placement group", "placement-group");
  r->table = placementGroupTable(c.Now());
  r->list = listOp<&Api::ListPlacementGroupsWithResponse>();
  r->get = getByID<&Api::GetPlacementGroupWithResponse>(*r);
  r->describe = describePlacementGroup;
  UpdateFn update = bindUpdate<&Api::UpdatePlacementGroupWithResponse>(*r);
  r->del = deleteOp<&Api::DeletePlacementGroupWithResponse>();
  r->standard(c, group);
  group.AddCommand(createPlacementGroupCmd(c));
  group.AddCommand(r->updateNameCmd(c, "Update a placement group", update));
}

}  // namespace vyr::cli
