// Reading record members straight from JSON text: the same decoding as the tree's
// (record_decode.h), from the scanner, for each member type.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "vyr/api/free_value.h"
#include "vyr/api/record_traits.h"
#include "vyr/api/scan.h"
#include "vyr/api/values.h"
#include "vyr/base/time.h"

namespace vyr::api::detail {

// The same decoding as DecodeValue and DecodeSlot, from the scanner; false where the tree
// path would fail or where the scanner gives up (free-form values are left to the tree).

template <class T>
bool ScanSlot(JsonScanner& s, T& out);
bool ScanTime(JsonScanner& s, base::Time& out);

template <class T>
bool ScanValue(JsonScanner& s, T& out) {
  if constexpr (requires { out.Scan(s); }) {
    return out.Scan(s);
  } else if constexpr (std::is_same_v<T, FreeValue>) {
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

}  // namespace vyr::api::detail
