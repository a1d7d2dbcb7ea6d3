// Decoding records from a JSON tree: the values of each member type, the failures with the
// path of the member they are at, and the strict reading that refuses undeclared members.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "vyr/api/free_value.h"
#include "vyr/api/record.h"
#include "vyr/api/record_traits.h"
#include "vyr/api/values.h"
#include "vyr/base/error.h"
#include "vyr/base/time.h"

namespace vyr::api {
namespace detail {

// A decode failure at a member path such as servers[0].id.
base::Error DecodeError(std::string_view path, std::string_view what);
// The failure of a value of the wrong JSON kind: "expected WANT, got KIND".
base::Error WrongKind(const nlohmann::json& j, std::string_view want);
// The same failure one level further out: key (a member) or index (an element) is put in
// front of its path.
base::Error PrefixError(const base::Error& err, std::string_view key);
base::Error PrefixError(const base::Error& err, std::size_t index);

// The member of object j for key: the exact key, else one that differs only in letter case.
const nlohmann::json* FindMember(const nlohmann::json& j, std::string_view key);

base::Error DecodeInt(const nlohmann::json& j, int64_t& out);
base::Error DecodeBool(const nlohmann::json& j, bool& out);
base::Error DecodeFloat(const nlohmann::json& j, float& out);
base::Error DecodeText(const nlohmann::json& j, std::string& out);
base::Error DecodeTime(const nlohmann::json& j, base::Time& out);
// A free-form value: numbers become double-precision values at every depth.
base::Error DecodeFree(const nlohmann::json& j, nlohmann::json& out, Kind kind);

template <class T>
base::Error DecodeSlot(const nlohmann::json& j, T& out, Kind kind);

template <class T>
base::Error DecodeValue(const nlohmann::json& j, T& out, Kind kind) {
  if constexpr (requires { out.Decode(j); }) {
    return out.Decode(j);
  } else if constexpr (std::is_same_v<T, FreeValue>) {
    return DecodeFree(j, *out, kind);
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return DecodeFree(j, out, kind);
  } else if constexpr (std::is_same_v<T, bool>) {
    return DecodeBool(j, out);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return DecodeInt(j, out);
  } else if constexpr (std::is_same_v<T, float>) {
    return DecodeFloat(j, out);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return DecodeText(j, out);
  } else if constexpr (std::is_same_v<T, base::Time>) {
    return DecodeTime(j, out);
  } else if constexpr (std::is_base_of_v<OpenEnum<T>, T>) {
    std::string s;
    if (base::Error err = DecodeText(j, s)) return err;
    out = T(std::move(s));
    return {};
  } else if constexpr (IsList<T>::value) {
    if (!j.is_array()) return WrongKind(j, "an array");
    out = T::Empty();
    out.reserve(j.size());
    std::size_t i = 0;
    for (const auto& item : j) {
      out.emplace_back();
      if (base::Error err = DecodeSlot(item, out.back(), Kind::kPlain)) {
        return PrefixError(err, i);
      }
      ++i;
    }
    return {};
  } else if constexpr (IsMap<T>::value) {
    if (!j.is_object()) return WrongKind(j, "an object");
    out = T::Empty();
    for (const auto& [key, item] : j.items()) {
      if (base::Error err = DecodeSlot(item, out[key], Kind::kPlain)) {
        return PrefixError(err, key);
      }
    }
    return {};
  } else {
    static_assert(alwaysFalse<T>, "no decoding for this member type");
  }
}

// Decodes j into a member or element: null gives the unset or zero value.
template <class T>
base::Error DecodeSlot(const nlohmann::json& j, T& out, Kind kind) {
  if (j.is_null()) {
    out = T{};
    return {};
  }
  if constexpr (IsOptional<T>::value) {
    out.emplace();
    return DecodeValue(j, *out, kind);
  } else {
    return DecodeValue(j, out, kind);
  }
}

// The first member of the object j that none of the fields declares, as a decode failure
// ("unknown member "x""), else the same for the members of j that the fields declare.
base::Error UnknownRecordMember(const nlohmann::json& j, std::span<const Field> fields);

// The first member, in a value read as a T, that the record it is in does not declare (keys
// compared as decoding compares them), as a decode failure at its path. Values of the wrong
// kind are left to decoding, which names them.
template <class T>
base::Error UnknownMember(const nlohmann::json& j) {
  if constexpr (IsOptional<T>::value) {
    return UnknownMember<typename T::value_type>(j);
  } else if constexpr (IsList<T>::value) {
    if (!j.is_array()) return {};
    std::size_t i = 0;
    for (const auto& item : j) {
      if (base::Error err = UnknownMember<typename T::value_type>(item)) {
        return PrefixError(err, i);
      }
      ++i;
    }
    return {};
  } else if constexpr (IsMap<T>::value) {
    if (!j.is_object()) return {};
    for (const auto& [key, item] : j.items()) {
      if (base::Error err = UnknownMember<typename T::mapped_type>(item)) {
        return PrefixError(err, key);
      }
    }
    return {};
  } else if constexpr (requires { T::Fields(); }) {
    if (!j.is_object()) return {};
    return UnknownRecordMember(j, T::Fields());
  } else {
    return {};
  }
}

}  // namespace detail

// Reads a document the user supplies into out (a record, or a list or map of them), as a
// reply is read: null gives the unset or zero value, a member that is missing stays as it is.
template <class T>
base::Error Decode(const nlohmann::json& j, T& out) {
  return detail::DecodeSlot(j, out, Kind::kPlain);
}

// The same for a document that must hold only what its records declare: the first member
// that a record of the document does not declare is refused first ("unknown member "x"" at
// its path, such as [2].rules[0]), before anything is read.
template <class T>
base::Error DecodeStrict(const nlohmann::json& j, T& out) {
  if (base::Error err = detail::UnknownMember<T>(j)) return err;
  return Decode(j, out);
}

}  // namespace vyr::api
