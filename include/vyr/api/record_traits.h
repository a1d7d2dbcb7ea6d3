// Which kind of value a record member's C++ type is: the type tests that the record codec's
// templates share.
#pragma once

#include <optional>
#include <type_traits>

#include "vyr/api/values.h"

namespace vyr::api::detail {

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

template <class T>
struct UnwrapOptional {
  using type = T;
};
template <class T>
struct UnwrapOptional<std::optional<T>> {
  using type = T;
};

}  // namespace vyr::api::detail
