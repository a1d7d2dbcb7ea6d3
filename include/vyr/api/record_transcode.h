// JSON text to JSON text: the text that the JSON encoder writes for a value read from JSON
// text, written without the value, for each member type and for the items of a list reply.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vyr/api/record.h"
#include "vyr/api/record_scan.h"
#include "vyr/api/record_traits.h"
#include "vyr/api/scan.h"
#include "vyr/api/values.h"
#include "vyr/output/encode.h"
#include "vyr/output/json.h"

namespace vyr::api {
namespace detail {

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

// A text as read: written as it stands where it needs no escape, else escaped again.
inline bool TranscodeText(JsonScanner& s, output::JsonEncoder& e) {
  std::string_view text;
  if (!s.TextView(text)) return false;
  if (s.LastTextPlain()) {
    e.PlainString(text);
  } else {
    e.String(text);
  }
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
    return TranscodeText(s, e);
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

}  // namespace detail

}  // namespace vyr::api
