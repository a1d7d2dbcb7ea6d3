// The table columns that many kinds share, over any item type with the member they read,
// and the shared table a record points to.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "cli/resource/record.h"
#include "vyr/cli/cli.h"
#include "vyr/output/format.h"
#include "vyr/output/table.h"

namespace vyr::cli {

// The kind's table: the default keys and the columns in order.
template <class T>
std::shared_ptr<output::Table<T>> tableOf(std::vector<std::string> defaults,
                                          std::vector<output::Column<T>> columns) {
  return std::make_shared<output::Table<T>>(
      output::NewTable<T>(std::move(defaults), std::move(columns)));
}

// id: the ID in decimal.
template <class T>
output::Column<T> idColumn() {
  return {"id", [](const T& x) { return output::i64(x.id); }};
}

// name: the name (empty when absent).
template <class T>
output::Column<T> nameColumn() {
  return {"name", [](const T& x) { return std::string(detail::valueOr(x.name)); }};
}

// labels: the label pairs sorted by key.
template <class T>
output::Column<T> labelsColumn() {
  return {"labels", [](const T& x) { return output::Labels(x.labels); }};
}

// created: the creation time in the local zone.
template <class T>
output::Column<T> createdColumn() {
  return {"created", [](const T& x) { return createdCell(x.created); }};
}

// age: the age of the creation time against one clock reading.
template <class T>
output::Column<T> ageColumn(TimePoint now) {
  return {"age", [now](const T& x) { return output::Age(x.created, now); }};
}

// protection: "delete" when delete protection is on.
template <class T>
output::Column<T> protectionColumn() {
  return {"protection", [](const T& x) {
            return std::string(detail::valueOr(x.protection).delete_ ? "delete" : "");
          }};
}

}  // namespace vyr::cli
