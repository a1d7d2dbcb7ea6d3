// Whether this is the plain build (-DVYR_PLAIN=ON): every trick of the speed machinery takes its
// plain path there. A trick tests kPlain with `if constexpr`, so that both of its paths are
// compiled in every build.
#pragma once

namespace vyr::base {

#if defined(VYR_PLAIN)
inline constexpr bool kPlain = true;
#else
inline constexpr bool kPlain = false;
#endif

}  // namespace vyr::base
