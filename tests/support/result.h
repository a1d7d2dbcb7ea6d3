// The one way tests check an Error or a Result: it succeeded, or it failed with exactly this
// message (and, when it matters, an error of this kind in its chain).
//
//   ASSERT_OK(cfg);                        // a failure prints the error's message
//   EXPECT_OK(cli.wait(ctx, &action));
//   EXPECT_ERROR(parse("x"), "invalid duration \"x\"");
//   EXPECT_TRUE(err.Is<base::UsageError>());   // the kind, where the test is about it
//
// Both work on an Error and on any Result<T>; an Error's bool (true when failed) and a Result's
// (true when it holds a value) never need to be remembered.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "vyr/base/error.h"

namespace vyr::testing {

inline base::Error ErrorOf(const base::Error& e) { return e; }
template <class T>
base::Error ErrorOf(const base::Result<T>& r) {
  return r.error();
}

template <class R>
::testing::AssertionResult IsOk(const char* expr, const R& r) {
  base::Error e = ErrorOf(r);
  if (!e) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << expr << " failed: " << e.Message();
}

template <class R>
::testing::AssertionResult FailsWith(const char* expr, const char*, const R& r,
                                     std::string_view message) {
  base::Error e = ErrorOf(r);
  if (!e)
    return ::testing::AssertionFailure() << expr << " succeeded; expected the error\n  " << message;
  if (e.Message() == message) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << expr << " failed with\n  " << e.Message() << "\nexpected\n  " << message;
}

}  // namespace vyr::testing

#define EXPECT_OK(x) EXPECT_PRED_FORMAT1(::vyr::testing::IsOk, x)
#define ASSERT_OK(x) ASSERT_PRED_FORMAT1(::vyr::testing::IsOk, x)
#define EXPECT_ERROR(x, message) EXPECT_PRED_FORMAT2(::vyr::testing::FailsWith, x, message)
#define ASSERT_ERROR(x, message) ASSERT_PRED_FORMAT2(::vyr::testing::FailsWith, x, message)
