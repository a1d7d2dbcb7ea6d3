// The rules file, the checks of one rule, rule identity and the count wording.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/firewall/rules.h"
#include "support/result.h"
#include "vyr/base/errors.h"
#include "vyr/base/strings.h"
#include "vyr/cli/helpers.h"
#include "vyr/output/json.h"

namespace vyr::cli {
namespace {

using api::FirewallRule;

// The rules as the request body writes them.
std::string encoded(const api::List<FirewallRule>& rules) {
  // The expected strings in this file show the encoder's form: members in alphabetical key order,
  // and unset optional members left out rather than written as null.
  base::Result<std::string> s = output::EncodeJSON(rules);
  // On failure the message comes back as text, so the EXPECT_EQ fails with the encoder's reason
  // instead of the test stopping on an unchecked result.
  return s.ok() ? *s : "encode error: " + s.error().Message();
}

// ReadRules takes a bare array or an object with a rules member, and both give the same list.
// null, {}, a null rules member and empty arrays all give an empty list. Member names match in any
// letter case. The exactly spelled key wins over other spellings, and among other spellings the
// last one in the file wins. Values that the checks do not cover, such as port "x" or source
// "nonsense", pass through as written.
TEST(ReadRulesTest, AcceptedFiles) {
  // One encoded rule, with keys in alphabetical order, is the expected output for both the array
  // and the object form of the same rule.
  const std::string ssh =
      R"({"direction":"in","port":"22","protocol":"tcp","source_ips":["0.0.0.0/0","::/0"]})";
  struct Case {
    std::string name, file, want;
  } cases[] = {
      {"array form", R"([{"direction": "in", "protocol": "tcp", "port": "22",
                          "source_ips": ["0.0.0.0/0", "::/0"]}])",
       "[" + ssh + "]"},
      {"object form", R"({"rules": [{"direction": "in", "protocol": "tcp", "port": "22",
                                      "source_ips": ["0.0.0.0/0", "::/0"]}]})",
       "[" + ssh + "]"},
      {"white space around", " \n\t[]\r\n ", "[]"},
      {"empty array", "[]", "[]"},
      {"null", "null", "[]"},
      {"empty object", "{}", "[]"},
      {"rules null", R"({"rules": null})", "[]"},
      {"rules empty", R"({"rules": []})", "[]"},
      {"Rules in another case", R"({"RULES": [{"direction": "out", "protocol": "icmp",
                                               "destination_ips": ["10.0.0.0/8"]}]})",
       R"([{"destination_ips":["10.0.0.0/8"],"direction":"out","protocol":"icmp"}])"},
      {"members in other letter case",
       R"([{"Direction": "in", "PROTOCOL": "udp", "Port": "53", "SOURCE_IPS": ["::/0"],
            "description": "dns"}])",
       R"([{"description":"dns","direction":"in","port":"53","protocol":"udp",)"
       R"("source_ips":["::/0"]}])"},
      {"exact name wins over another case",
       R"([{"DIRECTION": "out", "direction": "in", "protocol": "gre", "source_ips": ["a"]}])",
       R"([{"direction":"in","protocol":"gre","source_ips":["a"]}])"},
      {"of other cases, the last one",
       R"([{"Direction": "out", "DIRECTION": "in", "protocol": "gre", "source_ips": ["a"]}])",
       R"([{"direction":"in","protocol":"gre","source_ips":["a"]}])"},
      {"of other cases, the last one, the other way round",
       R"([{"DIRECTION": "in", "Direction": "out", "protocol": "gre", "destination_ips": ["a"]}])",
       R"([{"destination_ips":["a"],"direction":"out","protocol":"gre"}])"},
      {"empty members stay present",
       R"([{"direction": "in", "protocol": "tcp", "port": "80", "source_ips": ["::/0"],
            "description": "", "destination_ips": []}])",
       R"([{"description":"","destination_ips":[],"direction":"in","port":"80",)"
       R"("protocol":"tcp","source_ips":["::/0"]}])"},
      {"null members are absent",
       R"([{"direction": "in", "protocol": "esp", "source_ips": ["::/0"], "description": null,
            "port": null, "destination_ips": null}])",
       R"([{"direction":"in","protocol":"esp","source_ips":["::/0"]}])"},
      {"unchecked extras go as written",
       R"([{"direction": "in", "protocol": "icmp", "port": "x", "source_ips": ["nonsense"],
            "destination_ips": ["1.2.3.4/32"]}])",
       R"([{"destination_ips":["1.2.3.4/32"],"direction":"in","port":"x","protocol":"icmp",)"
       R"("source_ips":["nonsense"]}])"},
      {"file order kept",
       R"([{"direction": "out", "protocol": "gre", "destination_ips": ["b", "a"]},
           {"direction": "in", "protocol": "esp", "source_ips": ["c"]}])",
       R"([{"destination_ips":["b","a"],"direction":"out","protocol":"gre"},)"
       R"({"direction":"in","protocol":"esp","source_ips":["c"]}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::Result<api::List<FirewallRule>> rules = ReadRules(c.file);
    ASSERT_OK(rules);
    // Even for the file "null" the result is an empty list, not a null one, so the body always
    // carries an array.
    EXPECT_FALSE(rules->IsNull());
    EXPECT_EQ(encoded(*rules), c.want);
  }
}

// Decoding failures share the prefix "invalid rules file: " followed by the decoder's own text.
// Rule checks are prefixed "rule N: ", where N counts from 1 in file order and only the first
// failing rule is reported. Every refusal is a UsageError.
TEST(ReadRulesTest, RefusedFiles) {
  const std::string ok =
      R"({"direction": "in", "protocol": "tcp", "port": "22", "source_ips": ["::/0"]})";
  struct Case {
    // The "..." suffix turns the expectation into a prefix match, because the decoder's wording is
    // not fixed here.
    std::string name, file, want;  // want: the exact message, or a prefix ending in "..."
  } cases[] = {
      {"empty", "", "invalid rules file: ..."},
      {"white space only", " \n\t ", "invalid rules file: ..."},
      {"not JSON", "rules", "invalid rules file: ..."},
      {"trailing value", "[] []", "invalid rules file: ..."},
      {"trailing text after the object", R"({"rules": []} x)", "invalid rules file: ..."},
      {"second document", "[" + ok + "]\n[" + ok + "]", "invalid rules file: ..."},
      {"member beside rules", R"({"rules": [], "version": 1})", "invalid rules file: ..."},
      {"unknown rule member", R"([{"direction": "in", "protocol": "tcp", "port": "22",
                                   "source_ips": ["::/0"], "action": "accept"}])",
       "invalid rules file: ..."},
      {"unknown member in object form", R"({"rules": [{"action": "drop"}]})",
       "invalid rules file: ..."},
      {"port as number", R"([{"direction": "in", "protocol": "tcp", "port": 22,
                              "source_ips": ["::/0"]}])",
       "invalid rules file: ..."},
      {"list as text", R"([{"direction": "in", "protocol": "tcp", "port": "22",
                            "source_ips": "::/0"}])",
       "invalid rules file: ..."},
      {"rule not an object", "[1]", "invalid rules file: ..."},
      {"top level text", R"("in")", "invalid rules file: ..."},
      {"rules not a list", R"({"rules": {}})", "invalid rules file: ..."},
      {"direction upper case", R"([{"direction": "IN", "protocol": "tcp", "port": "22",
                                    "source_ips": ["::/0"]}])",
       R"(rule 1: invalid direction "IN" (use in or out))"},
      {"direction missing", R"([{"protocol": "tcp"}])",
       R"(rule 1: invalid direction "" (use in or out))"},
      {"protocol upper case", R"([{"direction": "in", "protocol": "TCP", "port": "22"}])",
       R"(rule 1: invalid protocol "TCP" (use tcp, udp, icmp, esp or gre))"},
      {"protocol null", R"([{"direction": "out", "protocol": null}])",
       R"(rule 1: invalid protocol "" (use tcp, udp, icmp, esp or gre))"},
      {"tcp without port", R"([{"direction": "in", "protocol": "tcp", "source_ips": ["::/0"]}])",
       "rule 1: a port is required for tcp"},
      {"udp with empty port",
       R"([{"direction": "in", "protocol": "udp", "port": "", "source_ips": ["::/0"]}])",
       "rule 1: a port is required for udp"},
      {"incoming with empty sources",
       R"([{"direction": "in", "protocol": "icmp", "source_ips": []}])",
       "rule 1: source IPs are required for incoming rules"},
      {"outgoing without destinations",
       R"([{"direction": "out", "protocol": "gre", "source_ips": ["::/0"]}])",
       "rule 1: destination IPs are required for outgoing rules"},
      {"first failing rule counted from 1",
       "[" + ok + "," + ok + R"(, {"direction": "sideways"}, )" + ok +
           R"(, {"direction": "in", "protocol": "bad"}])",
       R"(rule 3: invalid direction "sideways" (use in or out))"},
  };
  // The "direction missing" and "protocol null" cases show that an absent or null member is quoted
  // as "" in the message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::Result<api::List<FirewallRule>> rules = ReadRules(c.file);
    ASSERT_FALSE(rules.ok());
    EXPECT_TRUE(rules.error().Is<base::UsageError>());
    std::string msg = rules.error().Message();
    // For example, "invalid rules file: ..." loses its last three characters and leaves "invalid
    // rules file: " as the prefix to match.
    if (base::HasSuffix(c.want, "...")) {
      std::string head = c.want.substr(0, c.want.size() - 3);
      EXPECT_TRUE(base::HasPrefix(msg, head)) << msg;
      // Checking that the message is strictly longer than the prefix proves the decoder's detail
      // follows it, not just the fixed head.
      EXPECT_GT(msg.size(), head.size()) << "the decoder's message is missing";
    } else {
      EXPECT_EQ(msg, c.want);
    }
  }
}

// An empty src or dst vector leaves that list unset, so it is encoded as absent rather than [].
// port and desc keep the difference between nullopt and "".
FirewallRule makeRule(std::string dir, std::string proto, std::optional<std::string> port,
                      std::vector<std::string> src, std::vector<std::string> dst,
                      std::optional<std::string> desc = std::nullopt) {
  FirewallRule r;
  r.direction = dir;
  r.protocol = proto;
  r.port = std::move(port);
  if (!src.empty()) r.source_ips = std::move(src);
  if (!dst.empty()) r.destination_ips = std::move(dst);
  r.description = std::move(desc);
  return r;
}

// validateRule checks direction, then protocol, then a port for tcp and udp, then sources for
// "in", then destinations for "out", and returns only the first failure. The "In"/"TCP" case has
// two faults but reports only the direction. Port ranges, a port on icmp and both address lists on
// one rule are all accepted. The error carries no "rule N:" prefix and no UsageError kind;
// ReadRules adds both.
TEST(ValidateRuleTest, ChecksInOrder) {
  struct Case {
    FirewallRule rule;
    std::string want;  // empty: accepted
  } cases[] = {
      {makeRule("in", "tcp", "22", {"::/0"}, {}), ""},
      {makeRule("out", "udp", "1000-2000", {}, {"10.0.0.0/8"}), ""},
      {makeRule("in", "icmp", "7", {"::/0"}, {"1.1.1.1/32"}), ""},
      {makeRule("out", "esp", std::nullopt, {"x"}, {"y"}, ""), ""},
      {makeRule("In", "TCP", std::nullopt, {}, {}), R"(invalid direction "In" (use in or out))"},
      {makeRule("in", "sctp", std::nullopt, {}, {}),
       R"(invalid protocol "sctp" (use tcp, udp, icmp, esp or gre))"},
      {makeRule("in", "tcp", std::nullopt, {}, {}), "a port is required for tcp"},
      {makeRule("out", "udp", "", {}, {}), "a port is required for udp"},
      {makeRule("in", "gre", std::nullopt, {}, {"x"}),
       "source IPs are required for incoming rules"},
      {makeRule("out", "tcp", "80", {"x"}, {}), "destination IPs are required for outgoing rules"},
  };
  for (const auto& c : cases) {
    // Each case is labelled by its ruleKey, so a failure shows which rule it was.
    SCOPED_TRACE(ruleKey(c.rule));
    base::Error err = validateRule(c.rule);
    // An accepted rule yields an error whose message is empty.
    EXPECT_EQ(err.Message(), c.want);
    // No case gets the UsageError kind, whether it is accepted or refused.
    EXPECT_FALSE(err.Is<base::UsageError>());
  }
}

// ruleKey joins direction, protocol, port, sorted sources and sorted destinations with "|", and
// the addresses inside each list with ",". The description is not part of the key. The port and
// the addresses are compared as text, so "22" differs from "022" and "/8" from "/08". A missing
// port and an empty one give the same key. The same address as a source or as a destination gives
// different keys.
TEST(RuleKeyTest, Identity) {
  FirewallRule ssh = makeRule("in", "tcp", "22", {"::/0", "0.0.0.0/0"}, {});
  EXPECT_EQ(ruleKey(ssh), "in|tcp|22|0.0.0.0/0,::/0|");
  // The sort works on a copy.
  EXPECT_EQ(ssh.source_ips, (api::List<std::string>{"::/0", "0.0.0.0/0"}));

  struct Case {
    FirewallRule a, b;
    bool same;
  } cases[] = {
      {ssh, makeRule("in", "tcp", "22", {"0.0.0.0/0", "::/0"}, {}, "ssh"), true},
      {makeRule("in", "tcp", "22", {"::/0"}, {}, "a"),
       makeRule("in", "tcp", "22", {"::/0"}, {}, "b"), true},
      {makeRule("in", "tcp", "22", {"::/0"}, {}), makeRule("in", "tcp", "022", {"::/0"}, {}),
       false},
      {makeRule("out", "udp", "53", {}, {"b", "a"}), makeRule("out", "udp", "53", {}, {"a", "b"}),
       true},
      {makeRule("in", "icmp", std::nullopt, {"a"}, {}), makeRule("in", "icmp", "", {"a"}, {}),
       true},
      {makeRule("in", "icmp", std::nullopt, {"a"}, {}),
       makeRule("in", "icmp", std::nullopt, {}, {"a"}), false},
      {makeRule("in", "tcp", "80", {"::/0"}, {}), makeRule("out", "tcp", "80", {"::/0"}, {}),
       false},
      {makeRule("in", "tcp", "80", {"10.0.0.0/8"}, {}),
       makeRule("in", "tcp", "80", {"10.0.0.0/08"}, {}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ruleKey(c.a) + " vs " + ruleKey(c.b));
    EXPECT_EQ(ruleKey(c.a) == ruleKey(c.b), c.same);
  }
  // With no port and no sources, those fields are empty ("|||"), and destinations "b","a" are
  // sorted to "a,b".
  EXPECT_EQ(ruleKey(makeRule("out", "gre", std::nullopt, {}, {"b", "a"})), "out|gre|||a,b");
}

// plural writes the count, a space and the word, and appends "s" to the end of the whole phrase
// unless the count is exactly 1. That is why 0 and -1 get the plural too.
TEST(PluralTest, CountWording) {
  EXPECT_EQ(plural(0, "Rule"), "0 Rules");
  EXPECT_EQ(plural(1, "Rule"), "1 Rule");
  EXPECT_EQ(plural(2, "Label Selector"), "2 Label Selectors");
  EXPECT_EQ(plural(3, "resource"), "3 resources");
  EXPECT_EQ(plural(-1, "Server"), "-1 Servers");
}

}  // namespace
}  // namespace vyr::cli
