/*
 * Defines the cell writers behind the shared table columns and describe lines. Each detail cell
 * function receives the untyped address of a member, casts it back to that member's type and
 * formats it as cellOf does. One plain function therefore serves every kind that holds a member of
 * that type.
 */
#include "cli/resource/columns.h"

#include <cstdint>
#include <optional>
#include <string>

#include "vyr/output/describe.h"
#include "vyr/output/format.h"
#include "vyr/output/labels.h"

namespace vyr::cli {

std::string yesNo(bool v) { return v ? "yes" : "no"; }

std::string cellOf(const std::string& v) { return v; }
std::string cellOf(int64_t v) { return output::i64(v); }
std::string cellOf(bool v) { return yesNo(v); }

namespace detail {

// The address must point at a member of exactly the cast type; nothing here checks it.
std::string textCell(const void* m) { return *static_cast<const std::string*>(m); }
std::string optionalTextCell(const void* m) {
  return cellOf(*static_cast<const std::optional<std::string>*>(m));
}
std::string intCell(const void* m) { return cellOf(*static_cast<const int64_t*>(m)); }
std::string optionalIntCell(const void* m) {
  return cellOf(*static_cast<const std::optional<int64_t>*>(m));
}
std::string boolCell(const void* m) { return cellOf(*static_cast<const bool*>(m)); }
std::string optionalBoolCell(const void* m) {
  return cellOf(*static_cast<const std::optional<bool>*>(m));
}
std::string labelsCell(const void* m) {
  return output::Labels(*static_cast<const api::Labels*>(m));
}
std::string createdTimeCell(const void* m) {
  return createdCell(*static_cast<const base::Time*>(m));
}

// now is captured by value, so every row's age is measured against the same clock reading.
output::AnyColumn ageColumnAt(std::size_t at, TimePoint now) {
  return output::AnyColumn("age", at, [now](const void* m) {
    return output::Age(*static_cast<const base::Time*>(m), now);
  });
}

namespace {
std::string protectionCell(const void* m) {
  return static_cast<const api::Protection*>(m)->delete_ ? "delete" : "";
}
std::string optionalProtectionCell(const void* m) {
  return valueOr(*static_cast<const std::optional<api::Protection>*>(m)).delete_ ? "delete" : "";
}
}  // namespace

// Chooses between the two plain functions, so both member shapes give the same text: "delete" or
// empty.
output::AnyColumn protectionColumnAt(std::size_t at, bool optional) {
  return output::AnyColumn("protection", at, optional ? &optionalProtectionCell : &protectionCell);
}

}  // namespace detail

void describeProtection(output::describer& d, bool deleteProtected) {
  d.section("Protection", [&] { d.line("Delete", "{}", yesNo(deleteProtected)); });
}

}  // namespace vyr::cli
