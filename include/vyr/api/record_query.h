// The query form of parameter record members: each value as text, and the escaped pairs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "vyr/api/record_traits.h"
#include "vyr/api/values.h"
#include "vyr/base/time.h"

namespace vyr::api::detail {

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

}  // namespace vyr::api::detail
