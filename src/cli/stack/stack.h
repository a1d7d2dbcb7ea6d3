// The stack group: the stack kind, the operations its commands share, plans and following.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/resource/kind_fwd.h"
#include "cli/stack/document.h"
#include "vyr/api/types.h"
#include "vyr/base/context.h"
#include "vyr/base/error.h"
#include "vyr/cli/cli.h"
#include "vyr/cmd/command.h"
#include "vyr/output/options.h"
#include "vyr/output/table.h"

namespace vyr::cli {

// One row of the plan table: a plan item, field for field.
struct planItem {
  std::string Action;
  std::string BaseKey;
  std::vector<std::string> Changes;
  std::string Key;
  std::string Name;
  api::Price PriceMonthly;
  std::optional<int64_t> ResourceId;
  std::string Type;
};

// The plan table: action, key, type, name, id, monthly, changes, all shown by default.
output::Table<planItem> planTable();
// The rows of a plan, in its order.
std::vector<planItem> planItems(const api::StackPlan& plan);
// "%d to create, %d to update, %d to delete".
std::string planCounts(const api::StackPlan& plan);
// The plan as a table, then (without noheader and columns=) its summary, cost, warnings and
// errors.
base::Error renderPlan(CLI& c, const output::Options& opts, const api::StackPlan& plan);

// The error lines of a stack on Err ("  key: message (code)"), also when quiet.
void printStackErrors(CLI& c, const std::vector<api::StackError>& errors);
// The entries of the "errors" detail of an API error on Err, when it holds two or more.
void printPlanErrors(CLI& c, const base::Error& err);
// A detail entry as text: a text as it is, any other value as compact JSON.
std::string detailText(const nlohmann::json& v);

// One stack by ID.
base::Result<api::Stack> getStack(CLI& c, const base::Context& ctx, int64_t id);
// Changes a stack; the reply's stack is not used.
base::Error updateStack(CLI& c, const base::Context& ctx, int64_t id,
                        const api::UpdateStackJSONRequestBody& body);

// Follows an applied or deleted stack until it is applied, gone or failed, printing each
// resource's status changes on Err.
base::Error followStack(CLI& c, const base::Context& ctx, const api::Stack& stack, bool deleting);

// The stack kind's record, built once per run by the group.
std::shared_ptr<resource<api::Stack>> stackResource(CLI& c);

// The group's own commands.
cmd::Declaration stackCreateCmd(CLI& c, const Kind& k);
std::unique_ptr<cmd::Command> stackUpdateCmd(CLI& c, std::shared_ptr<KindOf<api::Stack>> r);
std::unique_ptr<cmd::Command> stackPlanCmd(CLI& c, std::shared_ptr<KindOf<api::Stack>> r);
std::unique_ptr<cmd::Command> stackApplyCmd(CLI& c, std::shared_ptr<KindOf<api::Stack>> r);
std::unique_ptr<cmd::Command> stackDeleteCmd(CLI& c, std::shared_ptr<KindOf<api::Stack>> r);
std::unique_ptr<cmd::Command> stackTopologyCmd(CLI& c);
std::unique_ptr<cmd::Command> stackDraftCmd(CLI& c);

}  // namespace vyr::cli
