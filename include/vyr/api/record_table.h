// Building a record's member table: Row and, for each member type, the operations its rows
// point at, made from the templates of each of the codec's jobs. Included where tables are
// written (the generated record units) and by the codec's own units; the rest of the program
// takes a record's table as it is (record.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "vyr/api/free_value.h"
#include "vyr/api/record.h"
#include "vyr/api/record_decode.h"
#include "vyr/api/record_partial.h"
#include "vyr/api/record_query.h"
#include "vyr/api/record_same.h"
#include "vyr/api/record_scan.h"
#include "vyr/api/record_traits.h"
#include "vyr/api/values.h"
#include "vyr/base/time.h"
#include "vyr/output/encode.h"
#include "vyr/output/encoder.h"

namespace vyr::api {
namespace detail {

template <class T>
bool IsSet(const T& v) {
  if constexpr (IsOptional<T>::value) {
    return v.has_value();
  } else if constexpr (IsList<T>::value || IsMap<T>::value) {
    return !v.IsNull();
  } else if constexpr (std::is_same_v<T, FreeValue>) {
    return !v.IsNull();
  } else {
    return true;
  }
}

// A member as a record writes it: an optional one only when set, a nullable one as null
// while unset, a required one always.
inline void EncodeMember(output::Encoder& e, std::string_view key, api::Presence presence,
                         bool (*isSet)(const void*), void (*encode)(output::Encoder&, const void*),
                         const void* member) {
  if (presence == api::Presence::kOptional && !isSet(member)) return;
  e.Key(key);
  if (presence == api::Presence::kNullable && !isSet(member)) {
    e.Null();
  } else {
    encode(e, member);
  }
}

template <class T>
void encodeMember(output::Encoder& e, const void* m) {
  output::EncodeValue(e, *static_cast<const T*>(m));
}
template <class T>
base::Error decodeMember(const nlohmann::json& j, void* m, Kind kind) {
  return DecodeSlot(j, *static_cast<T*>(m), kind);
}
template <class T>
bool scanMember(JsonScanner& s, void* m) {
  return ScanSlot(s, *static_cast<T*>(m));
}
template <class T>
bool isSetMember(const void* m) {
  return IsSet(*static_cast<const T*>(m));
}
template <class T>
void encodeZeroMember(output::Encoder& e, std::string_view key, api::Presence presence) {
  const T zero{};
  EncodeMember(e, key, presence, &isSetMember<T>, &encodeMember<T>, &zero);
}
template <class T>
bool zeroIsSetMember() {
  const T zero{};
  return IsSet(zero);
}
template <class T>
std::string queryMember(const void* m) {
  return QueryValue(*static_cast<const T*>(m));
}

// The JSON of a member value straight from its text (record_transcode.h). A table takes only
// its address: it is compiled once for every member type of the API, in a unit of its own that
// the generator writes, so that the units that write tables need no JSON writer.
template <class T>
bool TranscodeValue(JsonScanner& s, output::JsonEncoder& e);

template <class T>
inline constexpr bool IsRecordValue = requires {
  UnwrapOptional<T>::type::Fields();
};

template <class T>
constexpr auto queryOf() -> std::string (*)(const void*) {
  using U = typename UnwrapOptional<T>::type;
  if constexpr (std::is_same_v<U, bool> || std::is_same_v<U, int64_t> ||
                std::is_same_v<U, std::string> || std::is_same_v<U, base::Time> ||
                std::is_base_of_v<OpenEnum<U>, U>) {
    return &queryMember<T>;
  } else {
    return nullptr;
  }
}

template <class T>
inline constexpr MemberOps kMemberOps = {
    &encodeMember<T>,  &decodeMember<T>, &scanMember<T>,      &CheckSlot<T>,
    &isSetMember<T>,   queryOf<T>(),     &TranscodeValue<T>,  &encodeZeroMember<T>,
    &UnknownMember<T>, &SameValue<T>,    &zeroIsSetMember<T>, IsRecordValue<T>};

template <class M>
struct MemberPointer;
template <class R, class T>
struct MemberPointer<T R::*> {
  using Record = R;
  using type = T;
};

template <auto M>
void* memberOf(void* r) {
  using R = typename MemberPointer<decltype(M)>::Record;
  return &(static_cast<R*>(r)->*M);
}

}  // namespace detail

namespace detail {
constexpr bool PlainKey(std::string_view key) {
  for (char c : key) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x80 || c == '"' || c == '\\') return false;
  }
  return true;
}
}  // namespace detail

// The row of member M of a record under the JSON key key.
template <auto M>
constexpr Field Row(std::string_view key, Presence presence, Kind kind = Kind::kPlain) {
  using T = typename detail::MemberPointer<decltype(M)>::type;
  return Field{key,
               presence,
               kind,
               &detail::kMemberOps<T>,
               &detail::memberOf<M>,
               detail::PlainKey(key),
               detail::SameFormOf<T>()};
}

}  // namespace vyr::api
