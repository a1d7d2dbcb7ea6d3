/*
 * These tests cover label parsing, comma splitting, selector-term matching and selector
 * validation. ParseLabel turns one "key=value" text into a pair, and ParseLabels merges many such
 * arguments into a sorted map. Every parse failure is a UsageError, and its message quotes the
 * offending text. ValidateSelector returns an empty error when the selector is valid. It is also
 * held to a one-second bound on inputs of about 100,000 characters.
 */
#include "vyr/output/labels.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/result.h"
#include "vyr/base/errors.h"

namespace vyr::output {
namespace {

TEST(LabelsTest, ParseLabel) {
  struct Case {
    std::string in;
    std::string key, value;
  };
  // Blanks around the key are trimmed, but the value is kept as written. A key, a value, or a key
  // after a "p/" prefix of up to 63 characters is accepted.
  const std::vector<Case> cases = {
      {"env=prod", "env", "prod"},
      {"env=", "env", ""},
      {" env =prod", "env", "prod"},
      {"example.com/tier=web", "example.com/tier", "web"},
      {"a-b_c.d=X.y-z_0", "a-b_c.d", "X.y-z_0"},
      {std::string(63, 'k') + "=v", std::string(63, 'k'), "v"},
      {"k=" + std::string(63, 'v'), "k", std::string(63, 'v')},
      {"p/" + std::string(61, 'n') + "=v", "p/" + std::string(61, 'n'), "v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto kv = ParseLabel(c.in);
    ASSERT_OK(kv);
    EXPECT_EQ(kv->first, c.key);
    EXPECT_EQ(kv->second, c.value);
  }
}

TEST(LabelsTest, ParseLabelFailures) {
  struct Case {
    std::string in;
    std::string message;
  };
  // The cases show these key rules: at most 63 characters, at most one slash with text on both
  // sides, an alphanumeric first and last character, and ASCII only. Values have the same length
  // and edge rules. A newline in a value is shown escaped as \n in the message.
  const std::vector<Case> cases = {
      {"env", "invalid label \"env\": expected key=value"},
      {"=prod", "invalid label \"=prod\": expected key=value"},
      {"  =prod", "invalid label \"  =prod\": expected key=value"},
      {"", "invalid label \"\": expected key=value"},
      {"env = prod", "invalid label value \" prod\" for key \"env\""},
      {"a=b=c", "invalid label value \"b=c\" for key \"a\""},
      {std::string(64, 'k') + "=v", "invalid label key \"" + std::string(64, 'k') + "\""},
      {"k=" + std::string(64, 'v'),
       "invalid label value \"" + std::string(64, 'v') + "\" for key \"k\""},
      {"a/b/c=v", "invalid label key \"a/b/c\""},
      {"/a=v", "invalid label key \"/a\""},
      {"a/=v", "invalid label key \"a/\""},
      {"-a=v", "invalid label key \"-a\""},
      {"a-=v", "invalid label key \"a-\""},
      {"-a.example/b=v", "invalid label key \"-a.example/b\""},
      {"k\u00e9=v", "invalid label key \"k\u00e9\""},
      {"k=v-", "invalid label value \"v-\" for key \"k\""},
      {"k=v\n", "invalid label value \"v\\n\" for key \"k\""},
      {"k=a b", "invalid label value \"a b\" for key \"k\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto kv = ParseLabel(c.in);
    // ASSERT_ERROR compares the exact message, so any change to the wording or quoting breaks
    // these cases.
    ASSERT_ERROR(kv, c.message);
    EXPECT_TRUE(kv.error().Is<base::UsageError>());
  }
}

TEST(LabelsTest, SplitLabelList) {
  // Text with no comma comes back whole, blanks included. Pieces split at commas are trimmed, and
  // blank pieces are dropped. Empty input still yields one empty piece.
  EXPECT_EQ(splitLabelList(" a=b "), std::vector<std::string>{" a=b "});
  EXPECT_EQ(splitLabelList("a=b, c=d"), (std::vector<std::string>{"a=b", "c=d"}));
  EXPECT_EQ(splitLabelList(" , ,, "), std::vector<std::string>{});
  EXPECT_EQ(splitLabelList(""), std::vector<std::string>{""});
}

TEST(LabelsTest, ParseLabels) {
  auto m = ParseLabels({});
  ASSERT_OK(m);
  EXPECT_TRUE(m->empty());
  // Every argument is split at commas. The later "env=dev" replaces "env=prod", so the last value
  // given for a key wins.
  m = ParseLabels({"env=prod,app=web", "team=ops, tier=db", " , ", "env=dev"});
  ASSERT_OK(m);
  EXPECT_EQ(*m, (std::map<std::string, std::string>{
                    {"app", "web"}, {"env", "dev"}, {"team", "ops"}, {"tier", "db"}}));
  // The first failure ends the whole call.
  m = ParseLabels({"a=1", "b", "c=d=e"});
  ASSERT_ERROR(m, "invalid label \"b\": expected key=value");
  // A lone argument is not trimmed, so a blank before the value stays and fails.
  m = ParseLabels({"a= 1"});
  ASSERT_ERROR(m, "invalid label value \" 1\" for key \"a\"");
}

TEST(LabelsTest, SelectorTerms) {
  // Selector terms are looser than label keys: "x/y/z" and a leading digit are allowed here.
  const char* good[] = {"env",  "env=prod",          "env==prod", "env!=prod", "!env",
                        "env=", "a.b/c-d_e=f.g-h_i", "9x",        "x/y/z",     "!a/b"};
  for (const char* t : good) EXPECT_TRUE(matchSelectorTerm(t)) << t;
  const char* bad[] = {"",         "!",       "!!env",    "-env",  "env =prod",
                       "env=a=b",  "env===x", "env=!x",   "env!x", "env=a/b",
                       "env in x", "env\n",   "k\u00e9y", "=x",    "env=prod "};
  for (const char* t : bad) EXPECT_FALSE(matchSelectorTerm(t)) << t;
}

TEST(LabelsTest, ValidateSelector) {
  struct Case {
    std::string in;
    std::string message;  // empty when valid
  };
  // Selectors containing parentheses pass even when unbalanced, while "env in x" fails as a single
  // term. Empty terms between commas are reported as "". A selector of only blanks, including a
  // no-break space, counts as empty.
  const std::vector<Case> cases = {
      {"env=prod,!legacy", ""},
      {" env=prod , tier!=db ", ""},
      {"env in (prod, dev)", ""},
      {"((( anything goes", ""},
      {"env=prod,", "invalid label selector term \"\""},
      {"a,,b", "invalid label selector term \"\""},
      {"env=prod,bad term", "invalid label selector term \"bad term\""},
      {"a=b=c", "invalid label selector term \"a=b=c\""},
      {"   ", "label selector must not be empty"},
      {"", "label selector must not be empty"},
      {"\u00a0\t", "label selector must not be empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    base::Error err = ValidateSelector(c.in);
    if (c.message.empty()) {
      EXPECT_FALSE(err) << err.Message();
    } else {
      ASSERT_TRUE(err);
      EXPECT_EQ(err.Message(), c.message);
      EXPECT_TRUE(err.Is<base::UsageError>());
    }
  }
}

TEST(LabelsTest, LongSelectorsInLinearTime) {
  auto start = std::chrono::steady_clock::now();
  // Every input is about 100,000 characters: 25,000 copies of "a=b," minus the last comma give
  // 99,999. A pass that rescans terms or blanks would blow the one-second limit.
  std::string key(100000, 'a');
  EXPECT_FALSE(ValidateSelector(key));
  std::string many;
  for (int i = 0; i < 25000; ++i) many += "a=b,";
  many.pop_back();
  EXPECT_EQ(many.size(), 99999u);
  EXPECT_FALSE(ValidateSelector(many));
  // A long term that fails only at its very end.
  std::string late = "k=" + std::string(99997, 'v') + "=";
  EXPECT_EQ(ValidateSelector(late).Message(), "invalid label selector term \"" + late + "\"");
  // Many terms, the last one bad.
  std::string lastBad = many + ",x y";
  EXPECT_EQ(ValidateSelector(lastBad).Message(), "invalid label selector term \"x y\"");
  // Blanks everywhere: trimming stays linear too.
  std::string blanks = std::string(50000, ' ') + "a" + std::string(50000, ' ');
  EXPECT_FALSE(ValidateSelector(blanks));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

}  // namespace
}  // namespace vyr::output
