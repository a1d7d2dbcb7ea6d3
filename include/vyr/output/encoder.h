// The streaming interface through which values and API records are written, as JSON text
// or as a generic tree for YAML. Records call it member by member in declared order; a
// free-form value is walked into the same calls (EncodeFree).
#pragma once

#include <cstdint>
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
  // An integer above the range of Int (free-form values may hold one).
  virtual void Uint(uint64_t v) = 0;
  virtual void Double(double v) = 0;
  // A member declared 32-bit: written in its shortest single-precision form.
  virtual void Float(float v) = 0;
  virtual void Bool(bool v) = 0;
  virtual void Null() = 0;
};

}  // namespace vyr::output
