// The table columns that many kinds share, over any item type with the member they read,
// columns of one member, the shared table a record points to, and the describe lines that
// many kinds share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// The age column over the creation time at the byte offset at, against now; the protection
// column over a member of type api::Protection or std::optional<api::Protection> at at.
output::AnyColumn ageColumnAt(std::size_t at, TimePoint now);
output::AnyColumn protectionColumnAt(std::size_t at, bool optional);

// The column key of member, its cells made by cell.
template <class T, class V>
output::Column<T> memberColumn(std::string_view key, V T::*member,
                               std::string (*cell)(const void*)) {
  return output::Column<T>(key, output::PlaceOf(member), cell);
}
}  // namespace detail

// The column key showing the member of each item, as cellOf writes it.
template <class T, class V>
output::Column<T> column(std::string_view key, V T::*member) {
  if constexpr (detail::kHasCellFor<V>) {
    return detail::memberColumn(key, member, detail::cellFor<V>());
  } else {
    // A function of the member's type alone: one for every kind with a member of that type.
    return detail::memberColumn(
        key, member, +[](const void* m) { return cellOf(*static_cast<const V*>(m)); });
  }
}

// The column key showing cell(the member) of each item.
template <class T, class V, class F>
output::Column<T> column(std::string_view key, V T::*member, F cell) {
  if constexpr (std::is_empty_v<F> && std::is_default_constructible_v<F>) {
    // A function object without state (a lambda that captures nothing): a plain function.
    return detail::memberColumn(
        key, member, +[](const void* m) { return std::string(F()(*static_cast<const V*>(m))); });
  } else {
    return output::Column<T>(key, output::PlaceOf(member), [cell](const void* m) {
      return std::string(cell(*static_cast<const V*>(m)));
    });
  }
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
std::shared_ptr<output::Table<T>> tableOf(std::initializer_list<output::Listed<T>> columns) {
  return std::make_shared<output::Table<T>>(output::NewTable<T>(columns));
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
  static_assert(std::is_same_v<decltype(T::created), base::Time>);
  return output::Column<T>(detail::ageColumnAt(output::PlaceOf(&T::created), now));
}

// protection: "delete" when delete protection is on.
template <class T>
output::Column<T> protectionColumn() {
  using P = decltype(T::protection);
  static_assert(std::is_same_v<P, api::Protection> ||
                std::is_same_v<P, std::optional<api::Protection>>);
  return output::Column<T>(detail::protectionColumnAt(
      output::PlaceOf(&T::protection), std::is_same_v<P, std::optional<api::Protection>>));
}

}  // namespace vyr::cli
