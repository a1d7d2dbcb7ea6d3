/*
 * Tests Quote, whose output follows Go's quoted-string escapes, and the small helpers for
 * trimming, splitting, joining, listing choices, upper-casing and counting code points.
 */
#include "vyr/base/strings.h"

#include <gtest/gtest.h>

#include <span>
#include <string_view>

namespace vyr::base {
namespace {

TEST(QuoteTest, EscapesLikeAGoQuotedString) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"line\nnext\ttab\r", R"("line\nnext\ttab\r")"},
      {std::string("nul\0x", 5), R"("nul\x00x")"},
      {"\x7f", R"("\x7f")"},
      {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
      {"bad\xff", R"("bad\xff")"},
      {"\xe2\x80\xa8", R"("\u2028")"},
      {"\xc2\xa0", R"("\u00a0")"},
      {"$(touch x)", R"x("$(touch x)")x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Quote(c.in), c.want);
  }
}

TEST(StringsTest, TrimSplitJoinCase) {
  EXPECT_EQ(TrimSpace(" \t a b \r\n"), "a b");
  // Split keeps empty fields, and an empty input gives one empty field, not none.
  EXPECT_EQ(Split("a,,b", ","), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(Split("", ","), (std::vector<std::string>{""}));
  EXPECT_EQ(Join({"a", "b"}, ", "), "a, b");
  constexpr std::string_view kWords[] = {"tcp", "udp", "icmp"};
  EXPECT_EQ(Join(kWords, "|"), "tcp|udp|icmp");
  EXPECT_EQ(JoinChoices(kWords), "tcp, udp or icmp");
  EXPECT_EQ(JoinChoices(std::span(kWords, 2)), "tcp or udp");
  EXPECT_EQ(JoinChoices(std::span(kWords, 1)), "tcp");
  EXPECT_EQ(JoinChoices({}), "");
  EXPECT_EQ(ToUpper("private_net"), "PRIVATE_NET");
  // Three ASCII letters, one two-byte sequence and a stray byte count as five: an invalid byte
  // counts as one.
  EXPECT_EQ(RuneCount("caf\xc3\xa9\xff"), 5u);
}

}  // namespace
}  // namespace vyr::base
