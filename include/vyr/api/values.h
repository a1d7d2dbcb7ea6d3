// The value types of API records: lists and maps that tell "never set" from "empty", and
// open text enumerations.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vyr/output/encode.h"
#include "vyr/output/encoder.h"

namespace vyr::api {

namespace detail {

// A container member that tells "never set" (null) from "empty": Self is the member type
// itself, C the container it is. An empty container is null unless it was made present.
template <class Self, class C>
class Presence : public C {
 public:
  using C::C;
  Presence() = default;
  Presence(C items)  // NOLINT(google-explicit-constructor)
      : C(std::move(items)), present_(true) {}

  static Self Empty() {
    Self s;
    s.MarkPresent();
    return s;
  }

  bool IsNull() const { return !present_ && this->empty(); }
  void SetNull() {
    this->clear();
    present_ = false;
  }
  // Keeps the member present (written as [] or {} when empty).
  void MarkPresent() { present_ = true; }

  bool operator==(const Presence& o) const {
    return IsNull() == o.IsNull() && static_cast<const C&>(*this) == static_cast<const C&>(o);
  }

 private:
  bool present_ = false;
};

}  // namespace detail

// A JSON array member in one of three states: null (never set, written as null), empty
// (written as []) or holding items. A list that holds items is never null. An empty list is
// null unless it was made present: by Empty(), MarkPresent(), construction from a vector, or
// decoding (so a decoded [] stays [], also after its items were removed and re-added).
template <class T>
class List : public detail::Presence<List<T>, std::vector<T>> {
 public:
  using detail::Presence<List<T>, std::vector<T>>::Presence;

  void Encode(output::Encoder& e) const {
    if (this->IsNull()) {
      e.Null();
      return;
    }
    e.BeginArray();
    for (const T& item : *this) output::EncodeValue(e, item);
    e.EndArray();
  }
};

// A JSON object member with text keys, in the same three states as List. Keys are kept
// and written in ascending byte order.
template <class V>
class Map : public detail::Presence<Map<V>, std::map<std::string, V>> {
 public:
  using detail::Presence<Map<V>, std::map<std::string, V>>::Presence;

  void Encode(output::Encoder& e) const {
    if (this->IsNull()) {
      e.Null();
      return;
    }
    e.BeginObject();
    for (const auto& [key, item] : *this) {
      e.Key(key);
      output::EncodeValue(e, item);
    }
    e.EndObject();
  }
};

// An open text enumeration: any text is kept as received. D is the enumeration type itself,
// which derives from this and names the values the program uses as constants.
template <class D>
class OpenEnum {
 public:
  OpenEnum() = default;
  OpenEnum(std::string v) : value_(std::move(v)) {}     // NOLINT(google-explicit-constructor)
  OpenEnum(std::string_view v) : value_(v) {}           // NOLINT(google-explicit-constructor)
  OpenEnum(const char* v) : value_(v) {}                // NOLINT(google-explicit-constructor)
  operator std::string_view() const { return value_; }  // NOLINT(google-explicit-constructor)

  const std::string& str() const { return value_; }
  bool empty() const { return value_.empty(); }

  bool operator==(const OpenEnum& o) const { return value_ == o.value_; }
  bool operator==(std::string_view o) const { return value_ == o; }
  bool operator==(const char* o) const { return value_ == o; }

  void Encode(output::Encoder& e) const { e.String(value_); }

 private:
  std::string value_;
};

}  // namespace vyr::api
