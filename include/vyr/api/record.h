// The codec of API records. A record is described by a table of its members, each with
// its JSON key, its presence and, for free-form values, whether it must be an object; the
// templates below
// write a record through an Encoder, read it from a JSON tree and write a parameter record
// as a query.
//
// Presence: a required member is always written (its zero value if never set); an
// optional member is written only when set; a nullable member is written as null while
// unset. Decoding ignores undeclared members, matches a key exactly or else without
// regard to letter case, leaves a missing member as it is, and turns null into "unset"
// (optional, nullable) or the zero value (required).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "vyr/api/values.h"
#include "vyr/base/error.h"
#include "vyr/base/time.h"
#include "vyr/output/encode.h"
#include "vyr/output/encoder.h"

namespace vyr::api {

enum class Presence { kRequired, kOptional, kNullable };

// How a member's value is read and written beyond what its C++ type says.
enum class Kind {
  kPlain,
  kObject,  // a free-form member that must be a JSON object
};

// One row of a record's member table: the member M with its JSON key.
template <auto M>
struct Field {
  std::string_view key;
  Presence presence;
  Kind kind = Kind::kPlain;
};

namespace detail {

template <class T>
inline constexpr bool alwaysFalse = false;

template <class T>
struct isOptional : std::false_type {};
template <class T>
struct isOptional<std::optional<T>> : std::true_type {};

template <class T>
struct isList : std::false_type {};
template <class T>
struct isList<List<T>> : std::true_type {};

template <class T>
struct isMap : std::false_type {};
template <class T>
struct isMap<Map<T>> : std::true_type {};

// ---- encoding ----

template <class T>
bool IsSet(const T& v) {
  if constexpr (isOptional<T>::value) {
    return v.has_value();
  } else if constexpr (isList<T>::value || isMap<T>::value) {
    return !v.IsNull();
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return !v.is_null();
  } else {
    return true;
  }
}

template <class R, auto M>
void EncodeField(output::Encoder& e, const R& r, const Field<M>& f) {
  const auto& v = r.*M;
  switch (f.presence) {
    case Presence::kRequired:
      e.Key(f.key);
      output::EncodeValue(e, v);
      break;
    case Presence::kOptional:
      if (IsSet(v)) {
        e.Key(f.key);
        output::EncodeValue(e, v);
      }
      break;
    case Presence::kNullable:
      e.Key(f.key);
      if (IsSet(v)) {
        output::EncodeValue(e, v);
      } else {
        e.Null();
      }
      break;
  }
}

// ---- decoding ----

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
  } else if constexpr (isList<T>::value) {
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
  } else if constexpr (isMap<T>::value) {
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
  if constexpr (isOptional<T>::value) {
    out.emplace();
    return DecodeValue(j, *out, kind);
  } else {
    return DecodeValue(j, out, kind);
  }
}

template <class R, auto M>
base::Error DecodeField(const nlohmann::json& j, R& r, const Field<M>& f) {
  const nlohmann::json* v = FindMember(j, f.key);
  if (v == nullptr) return {};
  if (base::Error err = DecodeSlot(*v, r.*M, f.kind)) return PrefixError(err, f.key);
  return {};
}

// ---- queries ----

// Appends "&" (unless first), the escaped key, "=" and the escaped value.
void AppendQueryPair(std::string& q, std::string_view key, std::string_view value);

template <class T>
std::string QueryValue(const T& v) {
  if constexpr (isOptional<T>::value) {
    return QueryValue(*v);
  } else if constexpr (std::is_same_v<T, bool>) {
    return v ? "true" : "false";
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return std::to_string(v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return v;
  } else if constexpr (std::is_same_v<T, base::Time>) {
    return v.Format();
  } else if constexpr (std::is_base_of_v<OpenEnum<T>, T>) {
    return v.str();
  } else {
    static_assert(alwaysFalse<T>, "no query form for this member type");
  }
}

template <class R, auto M>
void QueryField(std::string& q, const R& r, const Field<M>& f) {
  const auto& v = r.*M;
  if (f.presence == Presence::kRequired || IsSet(v)) AppendQueryPair(q, f.key, QueryValue(v));
}

}  // namespace detail

// Writes r as one object with its members in table order.
template <class R, class... F>
void EncodeRecord(output::Encoder& e, const R& r, const std::tuple<F...>& fields) {
  e.BeginObject();
  std::apply([&](const auto&... f) { (detail::EncodeField(e, r, f), ...); }, fields);
  e.EndObject();
}

// Reads r from j, which must be an object (or null, which leaves r as it is).
template <class R, class... F>
base::Error DecodeRecord(const nlohmann::json& j, R& r, const std::tuple<F...>& fields) {
  if (j.is_null()) return {};
  if (!j.is_object()) return detail::WrongKind(j, "an object");
  base::Error err;
  std::apply([&](const auto&... f) { (void)((err = detail::DecodeField(j, r, f)).ok() && ...); },
             fields);
  return err;
}

// The query text of a parameter record: its required members and its set optional members
// in table order, as escaped key=value pairs joined by "&".
template <class R, class... F>
std::string EncodeQuery(const R& r, const std::tuple<F...>& fields) {
  std::string q;
  std::apply([&](const auto&... f) { (detail::QueryField(q, r, f), ...); }, fields);
  return q;
}

}  // namespace vyr::api
