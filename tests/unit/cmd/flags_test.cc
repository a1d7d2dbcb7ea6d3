#include "vyr/cmd/flags.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/result.h"
#include "vyr/cmd/flag_given.h"

namespace vyr::cmd {
namespace {

using namespace std::chrono_literals;

TEST(ParseIntTest, AcceptsEveryIntegerForm) {
  struct Case {
    const char* in;
    int64_t want;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"-7", -7},
      {"+7", 7},
      {"0x1F", 31},
      {"0XfF", 255},
      {"0o17", 15},
      {"017", 15},
      {"0b101", 5},
      {"1_000", 1000},
      {"0x_ff", 255},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto v = ParseInt(c.in);
    ASSERT_OK(v);
    EXPECT_EQ(*v, c.want);
  }
  for (const char* bad : {"", "-", "1.5", "abc", "0x", "08", "1__0", "_1", "1_", "12a"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseInt(bad).ok());
  }
  EXPECT_EQ(ParseInt("9223372036854775808").error().Message(), "integer out of range");
}

TEST(ParseBoolTest, KnowsTheBooleanWords) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_TRUE(*ParseBool(t)) << t;
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_FALSE(*ParseBool(f)) << f;
  for (const char* bad : {"yes", "tRUE", "", "2"}) EXPECT_FALSE(ParseBool(bad).ok()) << bad;
}

TEST(ParseCommaListTest, SplitsWithQuotes) {
  EXPECT_EQ(*ParseCommaList("a,b,,c"), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(*ParseCommaList(R"("a,b",c)"), (std::vector<std::string>{"a,b", "c"}));
  EXPECT_EQ(*ParseCommaList(R"("say ""hi""")"), (std::vector<std::string>{"say \"hi\""}));
  EXPECT_TRUE(ParseCommaList("").value().empty());
  EXPECT_FALSE(ParseCommaList(R"("open)").ok());
}

struct Bound {
  std::string name;
  int64_t size = 0;
  bool quiet = false, all = false;
  base::Duration poll{};
  std::vector<std::string> out, ids;
  FlagSet set;
  FlagScope scope;
  Bound() {
    set.String(&name, "name", 'n', "", "name");
    set.Int(&size, "size", 0, 0, "size");
    set.Bool(&quiet, "quiet", 'q', false, "quiet");
    set.Bool(&all, "all", 'a', false, "all");
    set.Duration(&poll, "poll-interval", 0, 500ms, "poll");
    set.StringArray(&out, "output", 'o', {}, "output");
    set.StringSlice(&ids, "ids", 0, {"9"}, "ids");
    scope.Add(&set);
  }
};

TEST(FlagParseTest, ValueSyntax) {
  Bound b;
  auto pos = b.scope.Parse({"--name=web", "pos1", "-qa", "--size", "0x10", "-o", "json", "-oyaml",
                            "-o=columns=a,b", "--ids", "1,2", "--ids=3", "-", "--", "--name", "x"});
  ASSERT_OK(pos);
  EXPECT_EQ(*pos, (std::vector<std::string>{"pos1", "-", "--name", "x"}));
  EXPECT_EQ(b.name, "web");
  EXPECT_EQ(b.size, 16);
  EXPECT_TRUE(b.quiet);
  EXPECT_TRUE(b.all);
  EXPECT_EQ(b.out, (std::vector<std::string>{"json", "yaml", "columns=a,b"}));
  EXPECT_EQ(b.ids, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_TRUE(b.set.Lookup("name")->changed);
  EXPECT_FALSE(b.set.Lookup("poll-interval")->changed);
}

TEST(FlagParseTest, BooleansTakeValuesOnlyWithEquals) {
  Bound b;
  auto pos = b.scope.Parse({"-q=false", "--all", "false"});
  ASSERT_OK(pos);
  EXPECT_FALSE(b.quiet);
  EXPECT_TRUE(b.all);
  EXPECT_EQ(*pos, (std::vector<std::string>{"false"}));
  Bound c;
  ASSERT_OK(c.scope.Parse({"-q", "false"}));
  EXPECT_TRUE(c.quiet);
}

TEST(FlagParseTest, EmptyValueCountsAsGiven) {
  Bound b;
  ASSERT_OK(b.scope.Parse({"--name="}));
  EXPECT_TRUE(b.set.Lookup("name")->changed);
  EXPECT_EQ(b.name, "");
}

TEST(FlagParseTest, ErrorMessages) {
  struct Case {
    std::vector<std::string> args;
    const char* msg;
  } cases[] = {
      {{"--bogus"}, "unknown flag: --bogus"},
      {{"--bogus=1"}, "unknown flag: --bogus"},
      {{"-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"-qxz"}, "unknown shorthand flag: 'x' in -xz"},
      {{"--name"}, "flag needs an argument: --name"},
      {{"-n"}, "flag needs an argument: 'n' in -n"},
      {{"-qn"}, "flag needs an argument: 'n' in -n"},
      {{"--size", "ten"}, R"(invalid argument "ten" for "--size" flag: not an integer)"},
      {{"-q=maybe"}, R"(invalid argument "maybe" for "-q, --quiet" flag: not a boolean)"},
      {{"--poll-interval", "5"},
       R"(invalid argument "5" for "--poll-interval" flag: missing unit in duration)"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"--=x"}, "bad flag syntax: --=x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.msg);
    Bound b;
    auto r = b.scope.Parse(c.args);
    ASSERT_ERROR(r, c.msg);
  }
}

TEST(FlagParseTest, FirstListOccurrenceReplacesTheDefault) {
  Bound b;
  EXPECT_EQ(b.ids, (std::vector<std::string>{"9"}));
  ASSERT_OK(b.scope.Parse({"--ids", "1", "--ids", "2"}));
  EXPECT_EQ(b.ids, (std::vector<std::string>{"1", "2"}));
}

// The value a parse would give one flag, read from the words without setting anything, and
// found past the words a parse stops at.
TEST(FlagGivenTest, ReadsAsTheParseWould) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> all, name;
  } cases[] = {
      {{}, std::nullopt, std::nullopt},
      {{"--all", "--name", "web"}, "true", "web"},
      {{"-qa", "-nweb"}, "true", "web"},
      {{"--all=false", "--name="}, "false", ""},
      {{"--all=maybe"}, "maybe", std::nullopt},
      // A value-taking flag takes the next word, whatever it reads.
      {{"--name", "--all"}, std::nullopt, "--all"},
      {{"-n", "--all"}, std::nullopt, "--all"},
      {{"-qn", "--all"}, std::nullopt, "--all"},
      {{"--output", "--all", "--name=x"}, std::nullopt, "x"},
      // The last occurrence wins, as in a parse.
      {{"--all", "--all=0", "-n", "a", "--name", "b"}, "0", "b"},
      // After "--" every word is an argument.
      {{"pos", "--", "--all"}, std::nullopt, std::nullopt},
      // Words that the parse refuses are read past; an unknown flag takes no value.
      {{"--bogus", "--all"}, "true", std::nullopt},
      {{"--bogus=1", "---x", "--=y", "-xq", "-a"}, "true", std::nullopt},
      {{"--size", "ten", "--all"}, "true", std::nullopt},
      {{"--all", "--name"}, "true", std::nullopt},
      {{"-n"}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Bound b;
    EXPECT_EQ(FlagGiven(b.scope, c.args, "all"), c.all);
    EXPECT_EQ(FlagGiven(b.scope, c.args, "name"), c.name);
    EXPECT_EQ(FlagGiven(b.scope, c.args, "nothing"), std::nullopt);
    // Nothing was set.
    EXPECT_FALSE(b.set.Lookup("all")->changed);
    EXPECT_FALSE(b.set.Lookup("name")->changed);
    EXPECT_FALSE(b.all);
  }
}

}  // namespace
}  // namespace vyr::cmd
