#include "vyr/api/free_value.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "vyr/output/encode.h"

namespace vyr::api {

namespace {
const nlohmann::json& nullValue() {
  static const nlohmann::json null;
  return null;
}
}  // namespace

FreeValue::FreeValue() = default;
FreeValue::FreeValue(nlohmann::json v) {
  if (!v.is_null()) value_ = std::make_unique<nlohmann::json>(std::move(v));
}
FreeValue::FreeValue(const FreeValue& other)
    : value_(other.value_ ? std::make_unique<nlohmann::json>(*other.value_) : nullptr) {}
FreeValue::FreeValue(FreeValue&& other) noexcept = default;
FreeValue& FreeValue::operator=(const FreeValue& other) {
  if (this != &other) *this = FreeValue(other);
  return *this;
}
FreeValue& FreeValue::operator=(FreeValue&& other) noexcept = default;
FreeValue::~FreeValue() = default;

const nlohmann::json& FreeValue::operator*() const { return value_ ? *value_ : nullValue(); }

nlohmann::json& FreeValue::operator*() {
  if (!value_) value_ = std::make_unique<nlohmann::json>();
  return *value_;
}

bool FreeValue::IsNull() const { return !value_ || value_->is_null(); }

bool FreeValue::operator==(const FreeValue& other) const { return **this == *other; }

void FreeValue::Encode(output::Encoder& e) const { output::EncodeFree(e, **this); }

}  // namespace vyr::api
