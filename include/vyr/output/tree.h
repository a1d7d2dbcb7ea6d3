// An encoder that builds a generic value tree: the value's JSON form read back, as the
// YAML writer takes it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "vyr/output/encode.h"
#include "vyr/output/encoder.h"

namespace vyr::output {

// Objects become maps, arrays lists; every number becomes a double (a 32-bit member by its
// shortest single-precision text, as JSON would carry it); a byte that is not part of a
// valid UTF-8 sequence becomes U+FFFD. A number that is not finite makes it fail (Err).
class TreeEncoder final : public Encoder, public FailingEncoder {
 public:
  TreeEncoder() = default;

  void BeginObject() override;
  void Key(std::string_view key) override;
  void EndObject() override;
  void BeginArray() override;
  void EndArray() override;
  void String(std::string_view s) override;
  void Int(int64_t v) override;
  void Uint(uint64_t v) override;
  void Double(double v) override;
  void Float(float v) override;
  void Bool(bool v) override;
  void Null() override;
  void Fail(base::Error err) override;

  const base::Error& Err() const { return err_; }
  const nlohmann::json& Root() const { return root_; }
  nlohmann::json Take() { return std::move(root_); }

 private:
  nlohmann::json& slot();

  nlohmann::json root_;
  std::vector<nlohmann::json*> stack_;
  std::string key_;
  base::Error err_;
};

// The generic tree of v, as TreeEncoder builds it.
template <class T>
base::Result<nlohmann::json> ToTree(const T& v) {
  TreeEncoder enc;
  EncodeValue(enc, v);
  if (enc.Err()) return enc.Err();
  return enc.Take();
}

}  // namespace vyr::output
