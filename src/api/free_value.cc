/*
 * Holds an optional JSON value behind a pointer, with empty standing for null. Trees are freed
 * through FreeTree, so dropping a large value takes no new memory. Copies go through CopyTree.
 * Const reads of an empty value see one shared null, while mutable access creates the value.
 */
#include "vyr/api/free_value.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "vyr/api/json_free.h"
#include "vyr/output/encode.h"

namespace vyr::api {

namespace {
// One shared null for const reads of an empty value, built once on first use.
const nlohmann::json& nullValue() {
  static const nlohmann::json null;
  return null;
}
}  // namespace

FreeValue::FreeValue() = default;
// A value may be a large tree: it is freed without taking memory (FreeTree), since it may go
// because memory ran out.
FreeValue::FreeValue(nlohmann::json v) {
  FreesTree<nlohmann::json> freed(v);
  // A null is not stored; the value stays empty, which IsNull and the const dereference treat
  // alike.
  if (!v.is_null()) value_ = std::make_unique<nlohmann::json>(std::move(v));
}
FreeValue::FreeValue(const FreeValue& other) {
  if (!other.value_) return;
  value_ = std::make_unique<nlohmann::json>();
  CopyTree(*other.value_, *value_);
}
FreeValue::FreeValue(FreeValue&& other) noexcept = default;
FreeValue& FreeValue::operator=(const FreeValue& other) {
  // Builds the copy first and then moves it in, so the old tree is freed through the move
  // assignment.
  if (this != &other) *this = FreeValue(other);
  return *this;
}
FreeValue& FreeValue::operator=(FreeValue&& other) noexcept {
  if (this != &other) {
    if (value_) FreeTree(*value_);
    value_ = std::move(other.value_);
  }
  return *this;
}
FreeValue::~FreeValue() {
  if (value_) FreeTree(*value_);
}

const nlohmann::json& FreeValue::operator*() const { return value_ ? *value_ : nullValue(); }

nlohmann::json& FreeValue::operator*() {
  // Mutable access to an empty value creates a null to write into.
  if (!value_) value_ = std::make_unique<nlohmann::json>();
  return *value_;
}

bool FreeValue::IsNull() const { return !value_ || value_->is_null(); }

bool FreeValue::operator==(const FreeValue& other) const { return **this == *other; }

void FreeValue::Encode(output::Encoder& e) const { output::EncodeFree(e, **this); }

}  // namespace vyr::api
