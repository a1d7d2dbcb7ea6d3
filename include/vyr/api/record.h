// The codec of API records. A record is described by a table of its members, each with
// its JSON key, its presence and, for free-form values, whether it must be an object; the
// templates below
// write a record through an Encoder, read it from a JSON tree or straight from JSON text
// (JsonScanner, which gives up on whatever it does not read exactly as the tree path does),
// turn JSON text straight into the JSON that the encoder would write for the record read
// from it (Transcode), and write a parameter record as a query.
//
// Presence: a required member is always written (its zero value if never set); an
// optional member is written only when set; a nullable member is written as null while
// unset. Decoding ignores undeclared members, matches a key exactly or else without
// regard to letter case, leaves a missing member as it is, and turns null into "unset"
// (optional, nullable) or the zero value (required).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vyr/api/scan.h"
#include "vyr/api/values.h"
#include "vyr/base/error.h"
#include "vyr/base/time.h"
#include "vyr/output/encode.h"
#include "vyr/output/encoder.h"
#include "vyr/output/json.h"

namespace vyr::api {

enum class Presence { kRequired, kOptional, kNullable };

// How a member's value is read and written beyond what its C++ type says.
enum class Kind {
  kPlain,
  kObject,  // a free-form member that must be a JSON object
};

namespace detail {

template <class T>
inline constexpr bool alwaysFalse = false;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<List<T>> : std::true_type {};

template <class T>
struct IsMap : std::false_type {};
template <class T>
struct IsMap<Map<T>> : std::true_type {};

// ---- encoding ----

template <class T>
bool IsSet(const T& v) {
  if constexpr (IsOptional<T>::value) {
    return v.has_value();
  } else if constexpr (IsList<T>::value || IsMap<T>::value) {
    return !v.IsNull();
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return !v.is_null();
  } else {
    return true;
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

// ---- reading JSON text directly ----
// The same decoding as DecodeValue and DecodeSlot, from the scanner; false where the tree
// path would fail or where the scanner gives up (free-form values are left to the tree).

template <class T>
bool ScanSlot(JsonScanner& s, T& out);
bool ScanTime(JsonScanner& s, base::Time& out);

template <class T>
bool ScanValue(JsonScanner& s, T& out) {
  if constexpr (requires { out.Scan(s); }) {
    return out.Scan(s);
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return s.Fail();
  } else if constexpr (std::is_same_v<T, bool>) {
    return s.Bool(out);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return s.Int(out);
  } else if constexpr (std::is_same_v<T, float>) {
    return s.Float(out);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return s.Text(out);
  } else if constexpr (std::is_same_v<T, base::Time>) {
    return ScanTime(s, out);
  } else if constexpr (std::is_base_of_v<OpenEnum<T>, T>) {
    std::string text;
    if (!s.Text(text)) return false;
    out = T(std::move(text));
    return true;
  } else if constexpr (IsList<T>::value) {
    if (!s.BeginArray()) return false;
    out = T::Empty();
    bool first = true;
    while (s.NextElement(first)) {
      out.emplace_back();
      if (!ScanSlot(s, out.back())) return false;
    }
    return !s.Failed();
  } else if constexpr (IsMap<T>::value) {
    if (!s.BeginObject()) return false;
    out = T::Empty();
    bool first = true;
    std::string_view key;
    while (s.NextMember(key, first)) {
      auto [it, fresh] = out.try_emplace(std::string(key));
      if (!fresh) return s.Fail();  // a repeated key: the tree keeps only one of them
      if (!ScanSlot(s, it->second)) return false;
    }
    return !s.Failed();
  } else {
    static_assert(alwaysFalse<T>, "no decoding for this member type");
  }
}

template <class T>
bool ScanSlot(JsonScanner& s, T& out) {
  if (s.Null()) {
    out = T{};
    return true;
  }
  if constexpr (IsOptional<T>::value) {
    out.emplace();
    return ScanValue(s, *out);
  } else {
    return ScanValue(s, out);
  }
}

// ---- JSON text to JSON text ----
// The text that the JSON encoder writes for the value that ScanSlot and ScanValue read,
// without the value: each step reads a part of the text as the scanner would and writes at
// once what encoding the result writes. It takes only what the scanner takes, and less:
// false (the scanner failed, the encoder's text to be taken back) where it gives up.

template <class T>
bool TranscodeValue(JsonScanner& s, output::JsonEncoder& e);

// An element or map value: null reads as the zero value.
template <class T>
bool TranscodeSlot(JsonScanner& s, output::JsonEncoder& e) {
  if (s.Null()) {
    output::EncodeValue(e, T{});
    return true;
  }
  return TranscodeValue<T>(s, e);
}

// A map is written in ascending key order: keys that come so stream through; others are
// read once to find their values, then written in order.
template <class V>
bool TranscodeMap(JsonScanner& s, output::JsonEncoder& e) {
  const char* start = s.Position();
  output::JsonEncoder::Mark mark = e.Here();
  if (!s.BeginObject()) return false;
  e.BeginObject();
  bool first = true;
  bool any = false;
  bool ordered = true;
  std::string last;
  std::string_view key;
  while (s.NextMember(key, first)) {
    if (any && !(std::string_view(last) < key)) {
      ordered = false;
      break;
    }
    any = true;
    last.assign(key);
    if (s.LastTextPlain()) {
      e.PlainKey(key);
    } else {
      e.Key(key);
    }
    if (!TranscodeSlot<V>(s, e)) return false;
  }
  if (s.Failed()) return false;
  if (ordered) {
    e.EndObject();
    return true;
  }
  e.Rewind(mark);
  s.Seek(start);
  s.BeginObject();
  std::vector<std::pair<std::string, const char*>> members;
  first = true;
  while (s.NextMember(key, first)) {
    members.emplace_back(std::string(key), s.Position());
    if (!s.Skip()) return false;
  }
  if (s.Failed()) return false;
  const char* end = s.Position();
  std::sort(members.begin(), members.end());
  for (std::size_t i = 1; i < members.size(); ++i) {
    if (members[i].first == members[i - 1].first) return s.Fail();  // as ScanValue
  }
  e.BeginObject();
  for (const auto& [k, at] : members) {
    s.Seek(at);
    e.Key(k);
    if (!TranscodeSlot<V>(s, e)) return false;
  }
  s.Seek(end);
  e.EndObject();
  return true;
}

// A value that is not null.
template <class T>
bool TranscodeValue(JsonScanner& s, output::JsonEncoder& e) {
  if constexpr (requires { T::Transcode(s, e); }) {
    return T::Transcode(s, e);
  } else if constexpr (IsOptional<T>::value) {
    return TranscodeValue<typename T::value_type>(s, e);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_base_of_v<OpenEnum<T>, T>) {
    std::string_view text;
    if (!s.TextView(text)) return false;
    if (s.LastTextPlain()) {
      e.PlainString(text);
    } else {
      e.String(text);
    }
    return true;
  } else if constexpr (IsList<T>::value) {
    if (!s.BeginArray()) return false;
    e.BeginArray();
    bool first = true;
    while (s.NextElement(first)) {
      if (!TranscodeSlot<typename T::value_type>(s, e)) return false;
    }
    if (s.Failed()) return false;
    e.EndArray();
    return true;
  } else if constexpr (IsMap<T>::value) {
    return TranscodeMap<typename T::mapped_type>(s, e);
  } else {
    // Scalars: read as the scanner reads them, written as encoding writes them. Free-form
    // values fail here, as they do in ScanValue.
    T v{};
    if (!ScanValue(s, v)) return false;
    output::EncodeValue(e, v);
    return true;
  }
}

// ---- JSON text written as it was read ----
// Whether the JSON encoder, compact and with no HTML character escaped, writes for the value
// that ScanValue reads exactly the text read (white space aside, which the caller checks):
// SameValue reads a value that is not null as the scanner would and is true only then. False
// where the text would be written otherwise (a member missing, null, out of order or not the
// record's; a number or a time not in the form it is written in; a text with an escape) or
// where the scanner gives up: the value is then to be transcoded, which decides.

}  // namespace detail
struct Field;
namespace detail {

bool SameRecord(JsonScanner& s, std::span<const Field> fields);
bool SameInt(JsonScanner& s);
bool SameFloat(JsonScanner& s);
bool SameTime(JsonScanner& s);

template <class T>
bool SameValue(JsonScanner& s) {
  if constexpr (requires { T::Transcode(s, std::declval<output::JsonEncoder&>()); }) {
    if constexpr (requires { T::Fields(); }) {
      return SameRecord(s, T::Fields());
    } else {
      return false;
    }
  } else if constexpr (IsOptional<T>::value) {
    return SameValue<typename T::value_type>(s);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_base_of_v<OpenEnum<T>, T>) {
    std::string_view text;
    return s.TextView(text) && s.LastTextPlain();
  } else if constexpr (IsList<T>::value) {
    // A null element is written as its zero value.
    if (!s.BeginArray()) return false;
    bool first = true;
    while (s.NextElement(first)) {
      if (s.Null() || !SameValue<typename T::value_type>(s)) return false;
    }
    return !s.Failed();
  } else if constexpr (IsMap<T>::value) {
    // Written in ascending key order, each value as an element is.
    if (!s.BeginObject()) return false;
    bool first = true;
    bool any = false;
    std::string_view last;
    std::string_view key;
    while (s.NextMember(key, first)) {
      // A plain key is a view of the text itself, which stays.
      if (!s.LastTextPlain() || (any && !(last < key))) return false;
      last = key;
      any = true;
      if (s.Null() || !SameValue<typename T::mapped_type>(s)) return false;
    }
    return !s.Failed();
  } else if constexpr (std::is_same_v<T, bool>) {
    bool v = false;
    return s.Bool(v);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return SameInt(s);
  } else if constexpr (std::is_same_v<T, float>) {
    return SameFloat(s);
  } else if constexpr (std::is_same_v<T, base::Time>) {
    return SameTime(s);
  } else {
    return false;
  }
}

// The values whose sameness a record tests inline, without a call (see JsonScanner's
// PlainTextEnd, ShortIntEnd and BoolEnd): SameValue reads them as those do where those take
// the text. Every other value is kOther.
enum class SameForm : uint8_t { kOther, kText, kInt, kBool };

template <class T>
constexpr SameForm SameFormOf() {
  if constexpr (requires {
                  T::Transcode(std::declval<JsonScanner&>(), std::declval<output::JsonEncoder&>());
                }) {
    return SameForm::kOther;
  } else if constexpr (IsOptional<T>::value) {
    return SameFormOf<typename T::value_type>();
  } else if constexpr (std::is_same_v<T, std::string> || std::is_base_of_v<OpenEnum<T>, T>) {
    return SameForm::kText;
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return SameForm::kInt;
  } else if constexpr (std::is_same_v<T, bool>) {
    return SameForm::kBool;
  } else {
    return SameForm::kOther;
  }
}

// ---- queries ----

// Appends "&" (unless first), the escaped key, "=" and the escaped value.
void AppendQueryPair(std::string& q, std::string_view key, std::string_view value);

template <class T>
std::string QueryValue(const T& v) {
  if constexpr (IsOptional<T>::value) {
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

// ---- strict reading ----

}  // namespace detail
struct Field;
namespace detail {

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

// The operations of one member type, shared by every member of that type.
struct MemberOps {
  void (*encode)(output::Encoder& e, const void* member);
  base::Error (*decode)(const nlohmann::json& j, void* member, Kind kind);
  bool (*scan)(JsonScanner& s, void* member);
  bool (*isSet)(const void* member);
  std::string (*query)(const void* member);  // null for types without a query form
  // The JSON of a member value that is not null, straight from its text.
  bool (*transcode)(JsonScanner& s, output::JsonEncoder& e);
  // The member (key and value) as a record writes it when it holds the zero value: what
  // a member that is missing or null reads as.
  void (*encodeZero)(output::Encoder& e, std::string_view key, api::Presence presence);
  // UnknownMember of the member's type.
  base::Error (*unknown)(const nlohmann::json& j);
  // SameValue of the member's type.
  bool (*same)(JsonScanner& s);
  // Whether the zero value counts as set (IsSet): a missing or null member that is not
  // required is then written with it.
  bool (*zeroIsSet)();
  // Whether the value is a record (or an optional one).
  bool record;
};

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

template <class T>
struct UnwrapOptional {
  using type = T;
};
template <class T>
struct UnwrapOptional<std::optional<T>> {
  using type = T;
};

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
    &encodeMember<T>, &decodeMember<T>,    &scanMember<T>,       &isSetMember<T>,
    queryOf<T>(),     &TranscodeValue<T>,  &encodeZeroMember<T>, &UnknownMember<T>,
    &SameValue<T>,    &zeroIsSetMember<T>, IsRecordValue<T>};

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

// One row of a record's member table.
struct Field {
  std::string_view key;
  Presence presence;
  Kind kind;
  const detail::MemberOps* ops;
  void* (*member)(void* record);
  bool plainKey;          // the key holds only bytes that a JSON string holds as they are
  detail::SameForm same;  // SameFormOf the member's type
};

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

// Writes the record at r as one object with its members in table order.
void EncodeRecord(output::Encoder& e, const void* r, std::span<const Field> fields);

// Reads the record at r from j, which must be an object (or null, which leaves it as it is).
base::Error DecodeRecord(const nlohmann::json& j, void* r, std::span<const Field> fields);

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

// Text that the scanner may read: valid UTF-8 (the tree path replaces the rest).
bool ValidTextForScan(std::string_view text);

// A member that ScanRecord hands to read instead of reading it into the record.
struct MemberHook {
  const void* member;  // the member in the record being read
  bool (*read)(JsonScanner& s, void* arg);
  void* arg;
};

// Reads the record at r from the scanner: an object (or null, which leaves it as it is)
// whose members are each read into the member of the same key (or by the hook, for its
// member). False, with the scanner failed, where decoding the same text through the tree
// could differ.
bool ScanRecord(JsonScanner& s, void* r, std::span<const Field> fields,
                const MemberHook* hook = nullptr);

// The JSON that encoding writes for the record that ScanRecord reads from the scanner (a
// value that is not null); false, with the scanner failed, where ScanRecord would fail or
// where this gives up.
bool TranscodeRecord(JsonScanner& s, output::JsonEncoder& e, std::span<const Field> fields);

// Reads a list reply's text into payload, as ScanJSON would, except the list member: each
// of its items is written to e as an element of the array e is in, as encoding the item
// read from its text would write it; count is the number of items. False where the scanner
// would give up or this does; e then holds a part of the items, to be taken back.
template <class P, class T>
bool TranscodeList(std::string_view text, P& payload, List<T> P::*member, output::JsonEncoder& e,
                   std::size_t& count) {
  if (!ValidTextForScan(text)) return false;
  struct Arg {
    output::JsonEncoder* e;
    std::size_t* count;
  } arg{&e, &count};
  MemberHook hook{&(payload.*member),
                  [](JsonScanner& s, void* a) -> bool {
                    auto* x = static_cast<Arg*>(a);
                    if (s.Null()) return true;
                    if (!s.BeginArray()) return false;
                    bool first = true;
                    while (s.NextElement(first)) {
                      ++*x->count;
                      if (!detail::TranscodeSlot<T>(s, *x->e)) return false;
                    }
                    return !s.Failed();
                  },
                  &arg};
  JsonScanner s(text);
  return ScanRecord(s, &payload, P::Fields(), &hook) && s.End();
}

// Decodes text into out straight from the text when the scanner takes it; false when it
// does not, and out must then be decoded through the tree.
template <class T>
bool ScanJSON(std::string_view text, T& out) {
  if (!ValidTextForScan(text)) return false;
  JsonScanner s(text);
  return out.Scan(s) && s.End();
}

// The query text of a parameter record: its required members and its set optional members
// in table order, as escaped key=value pairs joined by "&".
std::string EncodeQuery(const void* r, std::span<const Field> fields);

}  // namespace vyr::api
