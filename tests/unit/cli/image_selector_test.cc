// Label selectors tested on the client for the image list.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cli/image/selector.h"
#include "vyr/base/errors.h"

namespace vyr::cli {
namespace {

using Labels = std::map<std::string, std::string>;

TEST(MatchSelectorTest, Table) {
  const Labels prod = {{"env", "prod"}};
  const Labels prodTmp = {{"env", "prod"}, {"tmp", ""}};
  const Labels none;
  struct Case {
    std::string selector;
    Labels labels;
    bool want;
  } cases[] = {
      {"env=prod,!tmp", prod, true},
      {"env=prod,!tmp", prodTmp, false},
      {"env!=prod", none, true},                  // a missing key differs from every value
      {"env!=prod", prod, false},                 //
      {"env!=staging", prod, true},               //
      {"env", {{"env", ""}}, true},               // presence, whatever the value
      {"env", none, false},                       //
      {"env==prod", prod, true},                  // == and = alike
      {"env=prod", prod, true},                   //
      {"env==staging", prod, false},              //
      {"env=", {{"env", ""}}, true},              // an empty value is a value
      {"env=", prod, false},                      //
      {"Env=prod", prod, false},                  // case-sensitive
      {"env=Prod", prod, false},                  //
      {" env=prod , ,tmp ", prodTmp, true},       // pieces trimmed, empty ones skipped
      {"", none, true},                           // empty selector: true for every map
      {"", prod, true},                           //
      {" , ,", none, true},                       //
      {"!tmp", none, true},                       //
      {"!env", prod, false},                      //
      {"!env=prod", {{"!env", "prod"}}, true},    // "!" with "=": a key beginning with "!"
      {"!env=prod", prod, false},                 //
      {"a=b=c", {{"a", "b=c"}}, true},            // the first operator splits
      {"env = prod", {{"env ", " prod"}}, true},  // key and value taken as they stand
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("selector \"" + c.selector + "\"");
    EXPECT_EQ(MatchSelector(c.selector, c.labels), c.want);
  }
}

TEST(CheckClientSelectorTest, SetBasedTermsAreRefused) {
  for (const char* sel : {"env in (prod,staging)", "env notin (a)", "a=b,x in (y)"}) {
    SCOPED_TRACE(sel);
    base::Error err = checkClientSelector(sel);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), "set-based label selectors are not supported for images");
    EXPECT_TRUE(err.Is<base::UsageError>());
  }
  for (const char* sel : {"", "env=prod,!tmp", "env!=x"}) {
    SCOPED_TRACE(sel);
    EXPECT_FALSE(checkClientSelector(sel));
  }
}

}  // namespace
}  // namespace vyr::cli
