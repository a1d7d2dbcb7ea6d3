// The table columns that many kinds share, over any item type with the member they read,
// columns of one member, the shared table a record points to, and the describe lines that
// many kinds share.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "cli/resource/kind.h"
#include "vyr/api/types.h"
#include "vyr/api/values.h"
#include "vyr/base/time.h"
#include "vyr/cli/cli.h"
#include "vyr/output/describe.h"
#include "vyr/output/format.h"
#include "vyr/output/table.h"

namespace vyr::cli {

// "yes" or "no".
std::string yesNo(bool v);

// The cell of a member's value: a text as it is, a number in decimal, a boolean as "yes" or
// "no", an enumeration's text; an absent optional value as the empty cell.
std::string cellOf(const std::string& v);
std::string cellOf(int64_t v);
std::string cellOf(bool v);
template <class D>
std::string cellOf(const api::OpenEnum<D>& v) {
  return v.str();
}
template <class V>
std::string cellOf(const std::optional<V>& v) {
  return v ? cellOf(*v) : std::string();
}

// The cells of members of the usual types, given by their address, as cellOf writes them,
// and the labels and created columns write theirs: functions of the member's type alone,
// shared by every kind.
namespace detail {
std::string textCell(const void* m);
std::string optionalTextCell(const void* m);
std::string intCell(const void* m);
std::string optionalIntCell(const void* m);
std::string boolCell(const void* m);
std::string optionalBoolCell(const void* m);
std::string labelsCell(const void* m);
std::string createdTimeCell(const void* m);

// Whether a member of type V has a cell function of its own (cellFor). A type test, not a test
// of the function's address: some builds (the sanitizers') do not read that as a constant.
template <class V>
inline constexpr bool kHasCellFor =
    std::is_same_v<V, std::string> || std::is_same_v<V, std::optional<std::string>> ||
    std::is_same_v<V, int64_t> || std::is_same_v<V, std::optional<int64_t>> ||
    std::is_same_v<V, bool> || std::is_same_v<V, std::optional<bool>>;

// The cell function of a member of type V, as cellOf writes it; null for other types.
template <class V>
constexpr auto cellFor() -> std::string (*)(const void*) {
  if constexpr (std::is_same_v<V, std::string>) return &textCell;
  if constexpr (std::is_same_v<V, std::optional<std::string>>) return &optionalTextCell;
  if constexpr (std::is_same_v<V, int64_t>) return &intCell;
  if constexpr (std::is_same_v<V, std::optional<int64_t>>) return &optionalIntCell;
  if constexpr (std::is_same_v<V, bool>) return &boolCell;
  if constexpr (std::is_same_v<V, std::optional<bool>>) return &optionalBoolCell;
  return nullptr;
}

// The column key of member, its cells made by cell.
template <class T, class V>
output::Column<T> memberColumn(std::string key, V T::*member, std::string (*cell)(const void*)) {
  output::Column<T> c{std::move(key), {}, output::Reads(member)};
  c.cell = cell;
  c.at = c.reads.at.front();
  return c;
}
}  // namespace detail

// The column key showing the member of each item, as cellOf writes it.
template <class T, class V>
output::Column<T> column(std::string key, V T::*member) {
  if constexpr (detail::kHasCellFor<V>) {
    return detail::memberColumn(std::move(key), member, detail::cellFor<V>());
  } else {
    return {std::move(key), [member](const T& x) { return cellOf(x.*member); },
            output::Reads(member)};
  }
}

// The column key showing cell(the member) of each item.
template <class T, class V, class F>
output::Column<T> column(std::string key, V T::*member, F cell) {
  return {std::move(key), [member, cell](const T& x) { return std::string(cell(x.*member)); },
          output::Reads(member)};
}

// The lines "ID" and "Name" that begin the layout of every named kind.
template <class T>
void describeIDName(output::describer& d, const T& x) {
  d.line("ID", "{}", x.id);
  d.line("Name", "{}", x.name);
}

// The head of a resource kind's layout: "ID", "Name", "Status" when the kind has a status,
// "Created" (a time in the local zone with its age against now).
template <class T>
requires requires(const T& x) { x.created; }
void describeHead(output::describer& d, const T& x, TimePoint now) {
  describeIDName(d, x);
  if constexpr (requires { x.status.str(); }) d.line("Status", "{}", x.status.str());
  d.line("Created", "{}", output::Time(x.created, now));
}

// The section "Protection" with the line "Delete" = "yes" or "no".
void describeProtection(output::describer& d, bool deleteProtected);

// The kind's table: its columns in order, the defaults marked with output::Shown.
template <class T>
std::shared_ptr<output::Table<T>> tableOf(std::vector<output::Listed<T>> columns) {
  return std::make_shared<output::Table<T>>(output::NewTable<T>(std::move(columns)));
}

// id: the ID in decimal.
template <class T>
output::Column<T> idColumn() {
  static_assert(std::is_same_v<decltype(T::id), int64_t>);
  return detail::memberColumn("id", &T::id, &detail::intCell);
}

// name: the name (empty when absent).
template <class T>
output::Column<T> nameColumn() {
  if constexpr (detail::kHasCellFor<decltype(T::name)>) {
    return detail::memberColumn("name", &T::name, detail::cellFor<decltype(T::name)>());
  } else {
    return {"name", [](const T& x) { return std::string(cli::detail::valueOr(x.name)); },
            output::Reads(&T::name)};
  }
}

// labels: the label pairs sorted by key.
template <class T>
output::Column<T> labelsColumn() {
  if constexpr (std::is_same_v<decltype(T::labels), api::Labels>) {
    return detail::memberColumn("labels", &T::labels, &detail::labelsCell);
  } else {
    return {"labels", [](const T& x) { return output::Labels(x.labels); },
            output::Reads(&T::labels)};
  }
}

// created: the creation time in the local zone.
template <class T>
output::Column<T> createdColumn() {
  if constexpr (std::is_same_v<decltype(T::created), base::Time>) {
    return detail::memberColumn("created", &T::created, &detail::createdTimeCell);
  } else {
    return {"created", [](const T& x) { return createdCell(x.created); },
            output::Reads(&T::created)};
  }
}

// age: the age of the creation time against one clock reading.
template <class T>
output::Column<T> ageColumn(TimePoint now) {
  return {"age", [now](const T& x) { return output::Age(x.created, now); },
          output::Reads(&T::created)};
}

// protection: "delete" when delete protection is on.
template <class T>
output::Column<T> protectionColumn() {
  return {
      "protection",
      [](const T& x) { return std::string(detail::valueOr(x.protection).delete_ ? "delete" : ""); },
      output::Reads(&T::protection)};
}

}  // namespace vyr::cli
