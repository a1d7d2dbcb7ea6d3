// Encoding of values through an Encoder: the standard types, optional values, lists,
// maps, times and any record with a member `void Encode(Encoder&) const`.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vyr/base/error.h"
#include "vyr/base/time.h"
#include "vyr/output/encoder.h"

namespace vyr::output {

// Implemented by encoders that can record a failure: a value that has no JSON form. The
// encoder keeps the first failure; the caller writes nothing when there is one.
class FailingEncoder {
 public:
  virtual ~FailingEncoder() = default;
  virtual void Fail(base::Error err) = 0;
};

// Records err on e when e can record failures.
void Fail(Encoder& e, base::Error err);

// A time as RFC 3339 text; a year outside 0 to 9999 has no such form and fails.
void EncodeTime(Encoder& e, const base::Time& t);

// A free-form value: objects with their keys in the value's own (sorted) order, arrays,
// texts, booleans, null, and numbers as integers or floating-point numbers as they are held.
// The one walk of free-form values for every encoder.
void EncodeFree(Encoder& e, const nlohmann::json& v);

namespace detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T, class C, class A>
struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};
template <class T>
inline constexpr bool alwaysFalse = false;
}  // namespace detail

// Writes v: a record by its Encode member; std::optional as null while unset; a list as
// an array; a map with text keys as an object in its key order (byte order for std::map
// with the default comparison); texts, integers, floating-point numbers (float at single
// precision), booleans, times and free-form values.
template <class T>
void EncodeValue(Encoder& e, const T& v) {
  if constexpr (requires { v.Encode(e); }) {
    v.Encode(e);
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    EncodeFree(e, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    e.Bool(v);
  } else if constexpr (std::is_integral_v<T>) {
    e.Int(static_cast<int64_t>(v));
  } else if constexpr (std::is_same_v<T, float>) {
    e.Float(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    e.Double(static_cast<double>(v));
  } else if constexpr (std::is_same_v<T, base::Time>) {
    EncodeTime(e, v);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    e.String(std::string_view(v));
  } else if constexpr (detail::IsOptional<T>::value) {
    if (v) {
      EncodeValue(e, *v);
    } else {
      e.Null();
    }
  } else if constexpr (detail::IsVector<T>::value) {
    e.BeginArray();
    for (const auto& item : v) EncodeValue(e, item);
    e.EndArray();
  } else if constexpr (detail::IsStringMap<T>::value) {
    e.BeginObject();
    for (const auto& [key, item] : v) {
      e.Key(key);
      EncodeValue(e, item);
    }
    e.EndObject();
  } else {
    static_assert(detail::alwaysFalse<T>, "no encoding for this type");
  }
}

// Record members by presence class. A required member is always written; an optional
// member is left out while unset; a nullable member is written as null while unset.
template <class T>
void RequiredMember(Encoder& e, std::string_view key, const T& v) {
  e.Key(key);
  EncodeValue(e, v);
}
template <class T>
void OptionalMember(Encoder& e, std::string_view key, const std::optional<T>& v) {
  if (v) {
    e.Key(key);
    EncodeValue(e, *v);
  }
}
template <class T>
void NullableMember(Encoder& e, std::string_view key, const std::optional<T>& v) {
  e.Key(key);
  EncodeValue(e, v);
}

}  // namespace vyr::output
