// What the tests over every generated operation give an operation and read of it.
#pragma once

#include <cstdint>
#include <string_view>

namespace vyr::api {

// A default for each argument of an operation after the base URL or the context: ID 42, no
// parameters, an empty body.
template <class A>
struct defaultArg;
template <>
struct defaultArg<int64_t> {
  static int64_t get() { return 42; }
};
template <class P>
struct defaultArg<const P*> {
  static const P* get() { return nullptr; }
};
template <class B>
struct defaultArg<const B&> {
  static const B& get() {
    static const B b{};
    return b;
  }
};

// The label of the typed reply R: the last segment of a path that goes on after the ID, else
// empty.
template <class R>
constexpr std::string_view labelOf() {
  if constexpr (requires { R::kLabel; }) {
    return R::kLabel;
  } else {
    return "";
  }
}

}  // namespace vyr::api
