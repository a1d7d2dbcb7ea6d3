// A free-form value held by an API record (a stack document, the details of an error, a metric's
// samples): any JSON value, null while unset.
//
// The record holds it behind a pointer, so that code which only passes records around compiles
// without the JSON library's value type, by far the largest header a group would otherwise
// parse. Code that looks inside a value includes <nlohmann/json.hpp> itself.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>

#include "vyr/output/encoder.h"

namespace vyr::api {

class FreeValue {
 public:
  FreeValue();
  FreeValue(nlohmann::json v);  // NOLINT(google-explicit-constructor): a value is a free value
  FreeValue(const FreeValue& other);
  FreeValue(FreeValue&& other) noexcept;
  FreeValue& operator=(const FreeValue& other);
  FreeValue& operator=(FreeValue&& other) noexcept;
  ~FreeValue();

  // The value; null while unset.
  const nlohmann::json& operator*() const;
  const nlohmann::json* operator->() const { return &**this; }
  // The value to change (null first while unset).
  nlohmann::json& operator*();
  nlohmann::json* operator->() { return &**this; }

  bool IsNull() const;
  bool operator==(const FreeValue& other) const;

  // Writes the value as output::EncodeFree writes free-form values.
  void Encode(output::Encoder& e) const;

 private:
  std::unique_ptr<nlohmann::json> value_;  // none: null
};

}  // namespace vyr::api
