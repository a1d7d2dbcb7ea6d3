// The action group: the log of the provider's asynchronous actions, listed (optionally by
// status), described by ID and waited for.
#include "cli/action/action.h"

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/groups.h"
#include "cli/resource/call.h"
#include "cli/resource/columns.h"
#include "cli/resource/lists.h"
#include "cli/resource/record.h"
#include "vyr/base/errors.h"
#include "vyr/base/strings.h"
#include "vyr/output/describe.h"

namespace vyr::cli {

using api::Action;

namespace {

using ActionRecord = resource<Action>;

// An absent time gives an empty cell.
std::string agoCell(const std::optional<base::Time>& t, TimePoint now) {
  return t ? output::Age(*t, now) + " ago" : std::string();
}

// now is fixed when the table is built, so every row's age is measured against the same instant.
std::shared_ptr<output::Table<Action>> actionTable(TimePoint now) {
  using Col = output::Column<Action>;
  return tableOf<Action>({
      output::Shown(idColumn<Action>()),
      output::Shown(column("command", &Action::command)),
      output::Shown(column("status", &Action::status)),
      output::Shown(
          Col{"progress", [](const Action& a) { return fmt::format("{}%", a.progress); }}),
      output::Shown(Col{"started", [now](const Action& a) { return agoCell(a.started, now); }}),
      Col{"finished", [now](const Action& a) { return agoCell(a.finished, now); }},
      output::Shown(Col{"resources",
                        [](const Action& a) {
                          std::vector<std::string> parts;
                          for (const api::ActionResource& r : a.resources) {
                            // Each resource is shown as "type: id", joined with ", ", e.g.
                            // "server: 42, volume: 7".
                            parts.push_back(fmt::format("{}: {}", r.type, r.id));
                          }
                          return base::Join(parts, ", ");
                        }}),
      Col{"error",
          [](const Action& a) {
            // Shown as "message (code)"; empty when the action has no error.
            return a.error ? fmt::format("{} ({})", a.error->message, a.error->code)
                           : std::string();
          }},
  });
}

void describeAction(CLI& c, const Action& a) {
  output::describer d(*c.Out);
  d.line("ID", "{}", a.id);
  d.line("Command", "{}", a.command);
  d.line("Status", "{}", a.status.str());
  d.line("Progress", "{}%", a.progress);
  d.line("Started", "{}", output::Time(a.started, c.Now()));
  if (a.finished) {
    d.line("Finished", "{}", output::Time(*a.finished, c.Now()));
  } else {
    // An action still running shows "-" rather than a time.
    d.line("Finished", "-");
  }
  d.list("Resources", "None", a.resources, [&](const api::ActionResource& r) {
    d.line("- Type", "{}", r.type);
    d.line("  ID", "{}", r.id);
  });
  if (a.error) {
    // The error section appears only when the action reports one.
    d.section("Error", [&] {
      d.line("Code", "{}", a.error->code);
      d.line("Message", "{}", a.error->message);
    });
  }
}

// Actions have no names: a reference is an ID or nothing.
base::Result<Action> getAction(const base::Context& ctx, CLI& c, const std::string& ref) {
  // There is no name lookup, so a reference such as "web" is a usage error before any request is
  // made.
  std::optional<int64_t> id = positiveID(ref);
  if (!id) return base::usageErrorf("invalid action ID {}", base::Quote(ref));
  return fetchOne<&Api::GetActionWithResponse>(c, ctx, *id);
}

ActionRecord::CustomizeFn listHook(CLI& c) {
  return [cli = &c](cmd::Command& cmd) -> ActionRecord::FetchFn {
    // Shared so the flag's storage outlives this lambda; the fetch closure reads it when the
    // command runs, after the flags are parsed.
    auto status = std::make_shared<std::string>();
    cmd.Flags().String(status.get(), "status", 0, "",
                       "only actions with this status: " +
                           base::JoinChoices(api::ListActionsParamsStatus::kValues));
    return [cli, status](const base::Context& ctx,
                         const std::string&) -> base::Result<std::vector<Action>> {
      const std::string& s = *status;
      using Status = api::ListActionsParamsStatus;
      // Checked when the list runs rather than when the flag is set; an empty value means no
      // status filter.
      if (!s.empty() && !Status::Named(s)) {
        return base::usageErrorf("invalid --status {} (use {})", base::Quote(s),
                                 base::JoinChoices(Status::kValues));
      }
      api::ListActionsParams params;
      if (!s.empty()) params.status = s;
      return listPages<&Api::ListActionsWithResponse>(*cli, ctx, std::move(params));
    };
  };
}

}  // namespace

void actionCmd(CLI& c, cmd::Command& group) {
  groupCmd(group);
  auto r = newResource<Action>("action", "action");
  r->noSelect = true;
  // The current time is read once, when the group is registered, and every later age is measured
  // from it.
  r->table = actionTable(c.Now());
  r->get = getAction;
  r->describe = describeAction;
  group.AddCommand(r->listCmd(c, listHook(c)));
  // No list callback: describe offers no names to complete and resolves through get alone.
  group.AddCommand(r->describeCmd(c));
  group.AddCommand(actionWaitCmd(c));
}

}  // namespace vyr::cli
