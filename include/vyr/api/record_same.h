// JSON text written as it was read: whether the compact JSON encoder writes for a value read
// from text exactly the text read, for each member type.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "vyr/api/record.h"
#include "vyr/api/record_traits.h"
#include "vyr/api/scan.h"
#include "vyr/api/values.h"
#include "vyr/base/time.h"

namespace vyr::api::detail {

// Whether the JSON encoder, compact and with no HTML character escaped, writes for the value
// that ScanValue reads exactly the text read (white space aside, which the caller checks):
// SameValue reads a value that is not null as the scanner would and is true only then. False
// where the text would be written otherwise (a member missing, null, out of order or not the
// record's; a number or a time not in the form it is written in; a text with an escape) or
// where the scanner gives up: the value is then to be transcoded, which decides.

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

}  // namespace vyr::api::detail
