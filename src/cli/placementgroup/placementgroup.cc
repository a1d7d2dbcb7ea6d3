// The placement-group group: how the provider places the servers that join a group.
#include <memory>
#include <string>
#include <vector>

#include "cli/groups.h"
#include "cli/resource/call.h"
#include "cli/resource/columns.h"
#include "cli/resource/create.h"
#include "cli/resource/lists.h"
#include "cli/resource/ops.h"
#include "cli/resource/record.h"
#include "vyr/base/errors.h"
#include "vyr/base/strings.h"
#include "vyr/cli/helpers.h"
#include "vyr/output/describe.h"

namespace vyr::cli {

using api::PlacementGroup;

namespace {

// Builds the list table; every column except labels and created is wrapped in output::Shown, and
// servers shows a count through plural.
std::shared_ptr<output::Table<PlacementGroup>> placementGroupTable(TimePoint now) {
  using Col = output::Column<PlacementGroup>;
  return tableOf<PlacementGroup>({
      output::Shown(idColumn<PlacementGroup>()),
      output::Shown(nameColumn<PlacementGroup>()),
      output::Shown(column("type", &PlacementGroup::type)),
      output::Shown(column("location", &PlacementGroup::location)),
      output::Shown(
          Col{"servers",
              [](const PlacementGroup& g) { return plural(std::ssize(g.servers), "server"); }}),
      labelsColumn<PlacementGroup>(),
      createdColumn<PlacementGroup>(),
      output::Shown(ageColumn<PlacementGroup>(now)),
  });
}

// Describe prints the type through its str() text and the servers as one line of IDs rather than
// as a list.
void describePlacementGroup(CLI& c, const PlacementGroup& g) {
  output::describer d(*c.Out);
  describeHead(d, g, c.Now());
  d.line("Type", "{}", g.type.str());
  d.line("Location", "{}", g.location);
  // An empty server list prints No servers; otherwise the IDs are joined by output::joinIDs.
  if (g.servers.empty()) {
    d.line("Servers", "No servers");
  } else {
    d.line("Servers", "{}", output::joinIDs(g.servers));
  }
  d.labels(g.labels);
}

using GroupType = api::CreatePlacementGroupJSONBodyType;

// Holds the raw flag text; type stays a string, and the check hook tests it against GroupType.
struct CreatePlacementGroupOptions {
  std::string name, location, type;
};

CreateRow createPlacementGroup() {
  auto o = std::make_shared<CreatePlacementGroupOptions>();
  // The usage line lists the allowed types from GroupType::kValues, joined with a bar.
  return {
      .use = "create --name <name> --location <location> [--type " +
             base::Join(GroupType::kValues, "|") + "]",
      .help = "Create a placement group",
      .run = [o](const CreateCall& in) -> base::Result<Created> {
        api::CreatePlacementGroupJSONRequestBody body;
        body.labels = in.labels;
        body.location = o->location;
        body.name = o->name;
        body.type = o->type;
        auto created = createOne<&Api::CreatePlacementGroupWithResponse>(in.cli, in.ctx, body);
        if (!created.ok()) return created.error();
        // Success reports only the new group's ID.
        return Created{.id = created->id};
      },
      .flags =
          [o](cmd::Command& cmd) {
            cmd::FlagSet& f = cmd.Flags();
            required(f.String(&o->name, "name", 0, "", "name"));
            required(f.String(&o->location, "location", 0, "", "location"));
            // Without --type the group is spread; any other text is left to the check hook.
            f.String(&o->type, "type", 0, "spread",
                     "spread (anti-affinity: servers on different hosts) or affinity (servers on "
                     "the same host)");
          },
      .check = [o]() -> base::Error {
        // A type outside GroupType's names is a usage error that quotes the given value and lists
        // the allowed choices.
        if (!GroupType::Named(o->type)) {
          return base::usageErrorf("invalid --type {} ({})", base::Quote(o->type),
                                   base::JoinChoices(GroupType::kValues));
        }
        // An empty Error means the options passed.
        return {};
      },
  };
}

}  // namespace

// Every operation of the record is filled in before r->standard attaches the shared commands;
// create and the name update come after.
void placementGroupCmd(CLI& c, cmd::Command& group) {
  groupCmd(group);
  auto r = newResource<PlacementGroup>("placement group", "placement-group");
  r->table = placementGroupTable(c.Now());
  r->list = listOp<&Api::ListPlacementGroupsWithResponse>();
  r->get = getByID<&Api::GetPlacementGroupWithResponse>(*r);
  r->describe = describePlacementGroup;
  // The update binding is kept and handed to the name-update command.
  UpdateFn update = bindUpdate<&Api::UpdatePlacementGroupWithResponse>(*r);
  r->del = deleteOp<&Api::DeletePlacementGroupWithResponse>();
  r->standard(c, group);
  group.AddCommand(createCmd(c, *r, createPlacementGroup()));
  group.AddCommand(r->updateNameCmd(c, "Update a placement group", update));
}

}  // namespace vyr::cli
