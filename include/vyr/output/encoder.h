// The streaming interface through which values and API records are written, as JSON text
// or as a generic tree for YAML. Records call it member by member in declared order.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

namespace vyr::output {

class Encoder {
 public:
  virtual ~Encoder() = default;
  virtual void BeginObject() = 0;
  // The key of the next member of the current object.
  virtual void Key(std::string_view key) = 0;
  virtual void EndObject() = 0;
  virtual void BeginArray() = 0;
  virtual void EndArray() = 0;
  virtual void String(std::string_view s) = 0;
  virtual void Int(int64_t v) = 0;
  virtual void Double(double v) = 0;
  // A member declared 32-bit: written in its shortest single-precision form.
  virtual void Float(float v) = 0;
  virtual void Bool(bool v) = 0;
  virtual void Null() = 0;
  // A free-form value (object keys in sorted order).
  virtual void Value(const nlohmann::json& v) = 0;
};

}  // namespace vyr::output
