// The stack kind: its record, table and describe layout, and the stack group.
#include "cli/stack/stack.h"

#include <nlohmann/json.hpp>
#include <string>

#include "cli/groups.h"
#include "cli/resource/call.h"
#include "cli/resource/columns.h"
#include "cli/resource/lists.h"
#include "cli/resource/ops.h"
#include "cli/resource/record.h"
#include "vyr/cli/helpers.h"
#include "vyr/output/describe.h"
#include "vyr/output/format.h"

namespace vyr::cli {

using api::Stack;

namespace {

// Converts the container size to int64_t for plural.
std::string resourceCount(std::size_t n) { return plural(static_cast<int64_t>(n), "resource"); }

// The Document line counts the entries of the spec's own "resources" array, while the Resources
// list shows the resources the stack reports; the two counts can differ.
void describeStack(CLI& c, const Stack& s) {
  output::describer d(*c.Out);
  const TimePoint now = c.Now();
  describeIDName(d, s);
  d.line("Description", "{}", s.description);
  d.line("Status", "{}", s.status.str());
  d.line("Location", "{}", s.location);
  d.line("Created", "{}", output::Time(s.created, now));
  d.line("Updated", "{}", output::Time(s.updated, now));
  if (s.spec->is_object()) {
    auto it = s.spec->find("resources");
    if (it != s.spec->end() && it->is_array()) d.line("Document", "{}", resourceCount(it->size()));
  }
  d.list("Resources", "No resources", s.resources, [&](const api::StackResource& r) {
    d.line("- " + r.key, "{} {} ({}): {}", r.type, r.id, r.name, r.status);
  });
  if (!s.errors.empty()) {
    d.section("Errors", [&] {
      for (const api::StackError& e : s.errors) {
        // An error without a key is labelled "stack", the same way printStackErrors labels it.
        d.line("- " + (e.key.empty() ? std::string("stack") : e.key), "{} ({})", e.message, e.code);
      }
    });
  }
  d.labels(s.labels);
}

}  // namespace

// Only the columns wrapped in Shown appear by default; description, errors, labels, created and
// updated appear only when chosen. The age column reads c.Now() once, when the table is built.
std::shared_ptr<resource<Stack>> stackResource(CLI& c) {
  auto r = newResource<Stack>("stack", "stack");
  r->table = tableOf<Stack>(
      {output::Shown(idColumn<Stack>()),
       output::Shown(nameColumn<Stack>()),
       output::Shown(column("status", &Stack::status)),
       output::Shown(column("location", &Stack::location)),
       output::Shown<Stack>(
           {"resources", [](const Stack& s) { return resourceCount(s.resources.size()); }}),
       column("description", &Stack::description),
       {"errors", [](const Stack& s) { return std::to_string(s.errors.size()); }},
       labelsColumn<Stack>(),
       createdColumn<Stack>(),
       {"updated", [](const Stack& s) { return createdCell(s.updated); }},
       output::Shown(ageColumn<Stack>(c.Now()))});
  r->list = listOp<&Api::ListStacksWithResponse>();
  r->get = getByID<&Api::GetStackWithResponse>(*r);
  r->describe = describeStack;
  bindUpdate<&Api::UpdateStackWithResponse>(*r);
  r->noSelect = true;
  return r;
}

// One record, r, is built and shared by the standard commands and the stack commands; create gets
// a reference to it, while update, plan, apply and delete each hold a shared_ptr to it.
void stackCmd(CLI& c, cmd::Command& group) {
  groupCmd(group);
  group.longDesc =
      "Manage stacks.\n\nA stack describes a set of resources in one location as a document: "
      "networks,\nNAT gateways, servers, volumes, firewalls, load balancers, Elastic IPs,\n"
      "floating IPs and placement groups, referencing each other by key. Applying it\n"
      "creates what is missing, updates what changed and deletes what was removed.\n\n"
      "  vyr stack create --name web --location lok3 --file web.yaml\n"
      "  vyr stack plan web\n"
      "  vyr stack apply --wait web";
  std::shared_ptr<resource<Stack>> r = stackResource(c);
  r->standard(c, group);
  group.AddCommand(stackCreateCmd(c, *r));
  group.AddCommand(stackUpdateCmd(c, r));
  group.AddCommand(stackPlanCmd(c, r));
  group.AddCommand(stackApplyCmd(c, r));
  group.AddCommand(stackDeleteCmd(c, r));
  group.AddCommand(stackTopologyCmd(c));
  group.AddCommand(stackDraftCmd(c));
}

}  // namespace vyr::cli
