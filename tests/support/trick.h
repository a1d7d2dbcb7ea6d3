// The label of a test that checks a trick of the speed machinery itself (that a value was held
// once, that a key was held as a code, that a page went the text path) rather than the bytes
// that come out: the plain build (-DVYR_PLAIN=ON) builds no trick, and leaves such a test out.
#pragma once

#include <gtest/gtest.h>

#include "vyr/base/plain.h"

#define VYR_CHECKS_A_TRICK()                                \
  do {                                                      \
    if (::vyr::base::kPlain)                                \
      GTEST_SKIP() << "checks a trick of the speed"         \
                      " machinery: not in the plain build"; \
  } while (false)
