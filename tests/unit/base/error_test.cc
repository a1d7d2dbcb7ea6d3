/*
 * Checks the Error chain and Result. An empty Error tests false and finds no kind; Wrap gives a
 * new message while As still finds the wrapped kind through both layers, Cause returns the next
 * link, and fmt prints Message.
 */
#include "vyr/base/error.h"

#include <gtest/gtest.h>

#include "support/result.h"

namespace vyr::base {
namespace {

class KindA : public ErrorInfo {
 public:
  std::string Message() const override { return "kind a"; }
};

TEST(ErrorTest, ChainLookupFindsWrappedKinds) {
  Error none;
  EXPECT_FALSE(none);
  EXPECT_EQ(none.As<KindA>(), nullptr);

  Error a = MakeError<KindA>();
  // A wrapped message is only its own text, not joined to the cause's: the outer message is
  // exactly the string given to the last Wrap.
  Error outer = Wrap(Wrap(a, "middle"), "outer: kind a");
  EXPECT_TRUE(outer);
  EXPECT_EQ(outer.Message(), "outer: kind a");
  EXPECT_NE(outer.As<KindA>(), nullptr);
  EXPECT_EQ(outer.Cause().Message(), "middle");
  EXPECT_FALSE(Errorf("plain {}", 1).Is<KindA>());
  EXPECT_EQ(fmt::format("x: {}", outer), "x: outer: kind a");
}

TEST(ResultTest, HoldsValueOrError) {
  Result<int> ok = 5;
  ASSERT_OK(ok);
  EXPECT_EQ(*ok, 5);
  EXPECT_FALSE(ok.error());
  Result<int> bad = NewError("no");
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Message(), "no");
}

}  // namespace
}  // namespace vyr::base
