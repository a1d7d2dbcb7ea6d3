// Plans: the plan table with its summary lines, and the error details of stacks and plans.
#include <string>
#include <utility>
#include <vector>

#include "cli/catalog/price.h"
#include "cli/stack/stack.h"
#include "vyr/api/error.h"
#include "vyr/base/errors.h"
#include "vyr/base/strings.h"
#include "vyr/base/visible.h"
#include "vyr/output/format.h"
#include "vyr/output/json_text.h"

namespace vyr::cli {

namespace {

// The monthly price as "12.50 EUR"; empty when it has no gross amount.
std::string priceText(const api::Price& p) {
  if (p.gross.empty()) return "";
  return trimPrice(p.gross) + " " + p.currency;
}

}  // namespace

output::Table<planItem> planTable() {
  return output::NewTable<planItem>({
      output::Shown<planItem>({"action", [](const planItem& i) { return i.Action; }}),
      output::Shown<planItem>({"key", [](const planItem& i) { return i.Key; }}),
      output::Shown<planItem>({"type", [](const planItem& i) { return i.Type; }}),
      output::Shown<planItem>({"name", [](const planItem& i) { return i.Name; }}),
      output::Shown<planItem>({"id",
                               [](const planItem& i) {
                                 // An item without a resource ID gets an empty cell.
                                 return i.ResourceId ? output::i64(*i.ResourceId) : std::string();
                               }}),
      output::Shown<planItem>(
          {"monthly", [](const planItem& i) { return priceText(i.PriceMonthly); }}),
      output::Shown<planItem>(
          {"changes", [](const planItem& i) { return base::Join(i.Changes, "; "); }}),
  });
}

std::vector<planItem> planItems(const api::StackPlan& plan) {
  std::vector<planItem> rows;
  rows.reserve(plan.items.size());
  for (const api::StackPlanItem& it : plan.items) {
    // The aggregate follows planItem's field order (Action, BaseKey, Changes, Key, Name,
    // PriceMonthly, ResourceId, Type); reordering those fields would silently put the strings into
    // the wrong columns.
    rows.push_back(planItem{it.action.str(), it.base_key, it.changes, it.key, it.name,
                            it.price_monthly, it.resource_id, it.type});
  }
  return rows;
}

// Actions other than create, update and delete are not counted. For example, two creates and one
// delete give "2 to create, 0 to update, 1 to delete".
std::string planCounts(const api::StackPlan& plan) {
  int64_t create = 0, update = 0, del = 0;
  for (const api::StackPlanItem& it : plan.items) {
    if (it.action == api::StackPlanItemsAction::kCreate) ++create;
    if (it.action == api::StackPlanItemsAction::kUpdate) ++update;
    if (it.action == api::StackPlanItemsAction::kDelete) ++del;
  }
  return fmt::format("{} to create, {} to update, {} to delete", create, update, del);
}

base::Error renderPlan(CLI& c, const output::Options& opts, const api::StackPlan& plan) {
  // A failure to render the table is reported as a usage error.
  if (base::Error err = planTable().Render(*c.Out, planItems(plan), opts.NoHeader, opts.Columns)) {
    return base::usageError(err.Message());
  }
  // With no header or a chosen set of columns, the summary lines are left out, so the output holds
  // only the table rows.
  if (opts.NoHeader || !opts.Columns.empty()) return {};
  // Part of the requested output: printed also when quiet.
  std::string text = fmt::format("\nPlan: {}\n", planCounts(plan));
  // A price without a gross amount prints as empty on its side of the "->".
  text += fmt::format("Monthly cost: {} -> {}\n", priceText(plan.monthly_before),
                      priceText(plan.monthly_after));
  for (const std::string& w : plan.warnings) text += fmt::format("Warning: {}\n", base::Visible(w));
  for (const std::string& e : plan.errors) text += fmt::format("Error: {}\n", base::Visible(e));
  return c.Out->Write(text);
}

// An error without a key is labelled "stack"; nothing is written when the list is empty.
void printStackErrors(CLI& c, const std::vector<api::StackError>& errors) {
  std::string text;
  for (const api::StackError& e : errors) {
    text += fmt::format("  {}: {} ({})\n", base::Visible(e.key.empty() ? "stack" : e.key),
                        base::Visible(e.message), base::Visible(e.code));
  }
  if (!text.empty()) c.Err->Write(text).Ignore();
}

// A JSON string is returned unquoted; any other value is encoded as compact JSON, and a failed
// encoding gives an empty text.
std::string detailText(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  base::Result<std::string> text = output::EncodeJSON(v, output::JsonOptions{false, false});
  return text.ok() ? *text : std::string();
}

// Nothing is printed unless the error is an API error whose details are an object holding an
// "errors" array with at least two entries.
void printPlanErrors(CLI& c, const base::Error& err) {
  const api::APIError* api = err.As<api::APIError>();
  if (api == nullptr || !api->Details || !api->Details->is_object()) return;
  auto it = api->Details->find("errors");
  if (it == api->Details->end() || !it->is_array() || it->size() < 2) return;
  std::string text;
  for (const nlohmann::json& entry : *it) text += "  " + base::Visible(detailText(entry)) + "\n";
  c.Err->Write(text).Ignore();
}

}  // namespace vyr::cli
