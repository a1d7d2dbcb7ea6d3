// The firewall commands that change rules and targets, run in-process against the test
// process's fake API: add-rule, delete-rule, replace-rules, apply-to-resource and
// remove-from-resource, with the actions they wait for.
#include <string>
#include <vector>

#include "firewall_commands.h"

namespace vyr::testing::firewall_commands {
namespace {

// The comma in the source list splits into two entries, so the rule equals kSSH's sources on port
// 443.
const std::vector<std::string> kHTTPS = {"--direction", "in",  "--protocol",   "tcp",
                                         "--port",      "443", "--source-ips", "0.0.0.0/0,::/0"};

using FirewallAddRuleTest = FirewallCommandsTest;

// The current rules come from the listed record, the new rule is appended after them, the whole
// list is sent through set_rules, and the action is polled once.
TEST_F(FirewallAddRuleTest, AppendsAfterTheExistingRules) {
  seedWeb({kSSH, kPing});
  RunResult r = run(Cat(Cat({"firewall", "add-rule"}, kHTTPS), {"--description", "https", "web"}));
  int action = lastAction();
  EXPECT_EQ(r, Out("Rule added to firewall 5\n", waited("set_firewall_rules")));
  json added = {{"description", "https"},
                {"direction", "in"},
                {"port", "443"},
                {"protocol", "tcp"},
                {"source_ips", {"0.0.0.0/0", "::/0"}}};
  EXPECT_EQ(sent(),
            (std::vector<Sent>{kListed, SetRules({kSSH, kPing, added}), ActionPoll(action)}));
  // The fake now stores the three rules in the same order.
  EXPECT_EQ(rulesNow(), json({kSSH, kPing, added}));
}

// Each case reseeds firewall 5 and refers to it by number, so the lookup is a direct GET.
TEST_F(FirewallAddRuleTest, RuleFromFlags) {
  struct Case {
    std::vector<std::string> flags;
    json rule;
  } cases[] = {
      // Empty texts and lists are left out; repeated list flags add up.
      {{"--direction", "out", "--protocol", "gre", "--port", "", "--description", "",
        "--destination-ips", "10.0.0.0/8", "--destination-ips", "fd00::/8,192.0.2.0/24"},
       {{"destination_ips", {"10.0.0.0/8", "fd00::/8", "192.0.2.0/24"}},
        {"direction", "out"},
        {"protocol", "gre"}}},
      // What the checks do not look at goes as typed.
      {{"--direction", "in", "--protocol", "icmp", "--port", "x", "--source-ips", "any",
        "--destination-ips", "1.2.3.4"},
       {{"destination_ips", {"1.2.3.4"}},
        {"direction", "in"},
        {"port", "x"},
        {"protocol", "icmp"},
        {"source_ips", {"any"}}}},
  };
  // Quiet still waits for the action, so the poll is expected even with -q.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    seedWeb();
    EXPECT_EQ(run(Cat(Cat({"-q", "firewall", "add-rule"}, c.flags), {"5"})), Out(""));
    EXPECT_EQ(sent(), (std::vector<Sent>{kGot, SetRules({c.rule}), ActionPoll(lastAction())}));
  }
}

// With --no-wait only the lookup and set_rules are sent, with no poll.
TEST_F(FirewallAddRuleTest, NoWaitAndQuiet) {
  seedWeb();
  RunResult r = run(Cat(Cat({"firewall", "add-rule"}, kHTTPS), {"--no-wait", "web"}));
  EXPECT_EQ(r,
            Out("Rule added to firewall 5\n", "Action " + std::to_string(lastAction()) +
                                                  " (set_firewall_rules) started (firewall: 5)\n"));
  EXPECT_EQ(sent().size(), 2u);
  seedWeb();
  EXPECT_EQ(run(Cat(Cat({"-q", "firewall", "add-rule", "--no-wait"}, kHTTPS), {"web"})), Out(""));
  EXPECT_EQ(sent().size(), 2u);
}

// A rule is a duplicate when it differs only in the order of its source IPs or in its description;
// the command fails with code 1 after the lookup and sends no set_rules.
TEST_F(FirewallAddRuleTest, Duplicate) {
  seedWeb({kSSH});
  for (const auto& flags : std::vector<std::vector<std::string>>{
           {"--direction", "in", "--protocol", "tcp", "--port", "22", "--source-ips", "::/0",
            "--source-ips", "0.0.0.0/0"},
           {"--direction", "in", "--protocol", "tcp", "--port", "22", "--source-ips",
            "0.0.0.0/0,::/0", "--description", "another"}}) {
    SCOPED_TRACE(::testing::PrintToString(flags));
    fake_->ClearLog();
    EXPECT_EQ(run(Cat(Cat({"firewall", "add-rule"}, flags), {"web"})),
              Fail("error: firewall 5 already has this rule\n", 1));
    EXPECT_EQ(sent(), std::vector<Sent>{kListed});
  }
  // Another port text is another rule.
  fake_->ClearLog();
  // Ports are compared as text, so "022" is not "22" and the rule is added.
  EXPECT_EQ(run({"-q", "firewall", "add-rule", "--direction", "in", "--protocol", "tcp", "--port",
                 "022", "--source-ips", "0.0.0.0/0,::/0", "web"}),
            Out(""));
  EXPECT_EQ(rulesNow().size(), 2u);
}

// Flag checks run before the reference is looked up, so "nope" is never requested.
TEST_F(FirewallAddRuleTest, RefusedBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> flags;
    std::string err;
  } cases[] = {
      {{"--direction", "IN", "--protocol", "tcp", "--port", "22", "--source-ips", "::/0"},
       "error: invalid direction \"IN\" (use in or out)\n"},
      {{"--direction", "in", "--protocol", "sctp", "--source-ips", "::/0"},
       "error: invalid protocol \"sctp\" (use tcp, udp, icmp, esp or gre)\n"},
      {{"--direction", "in", "--protocol", "tcp", "--source-ips", "::/0"},
       "error: a port is required for tcp\n"},
      {{"--direction", "in", "--protocol", "udp", "--port", "53"},
       "error: source IPs are required for incoming rules\n"},
      {{"--direction", "out", "--protocol", "icmp", "--source-ips", "::/0"},
       "error: destination IPs are required for outgoing rules\n"},
      {{"--protocol", "icmp", "--source-ips", "::/0"},
       "error: required flag(s) \"direction\" not set\n"
       "Run 'vyr firewall add-rule --help' for usage.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    EXPECT_EQ(run(Cat(Cat({"firewall", "add-rule"}, c.flags), {"nope"})), Fail(c.err, 2));
  }
  EXPECT_EQ(sent(), std::vector<Sent>{});
  // With valid flags the lookup runs and fails with code 1.
  EXPECT_EQ(run(Cat(Cat({"firewall", "add-rule"}, kHTTPS), {"nope"})),
            Fail("error: firewall not found: nope\n", 1));
}

// nextActions makes the next action end in error, and the wait prints 0%, then failed, then the
// API error with its code, exiting with code 1.
TEST_F(FirewallAddRuleTest, FailedAction) {
  seedWeb();
  nextActions({{{"status", "error"},
                {"error", {{"code", "invalid_rules"}, {"message", "rules refused"}}}}});
  const std::string text = "Waiting for set_firewall_rules (firewall: 5)";
  EXPECT_EQ(
      run(Cat(Cat({"firewall", "add-rule"}, kHTTPS), {"web"})),
      Fail(text + " ... 0%\n" + text + " ... failed\nerror: rules refused (invalid_rules)\n", 1));
}

// sshFlags gives kSSH's source IPs in reverse order, and sshPlain is the same rule with no
// description.
class FirewallDeleteRuleTest : public FirewallCommandsTest {
 protected:
  const std::vector<std::string> sshFlags = {"--direction",  "in",       "--protocol",   "tcp",
                                             "--port",       "22",       "--source-ips", "::/0",
                                             "--source-ips", "0.0.0.0/0"};
  const json sshPlain = {{"direction", "in"},
                         {"port", "22"},
                         {"protocol", "tcp"},
                         {"source_ips", {"::/0", "0.0.0.0/0"}}};
};

// Without --description, both kSSH and sshPlain match the key and are removed; the other rules
// keep their order.
TEST_F(FirewallDeleteRuleTest, DropsEveryRuleWithTheKey) {
  seedWeb({kSSH, kDNSOut, sshPlain, kPing});
  EXPECT_EQ(run(Cat(Cat({"firewall", "delete-rule"}, sshFlags), {"web"})),
            Out("Rule deleted from firewall 5\n", waited("set_firewall_rules")));
  EXPECT_EQ(sent(),
            (std::vector<Sent>{kListed, SetRules({kDNSOut, kPing}), ActionPoll(lastAction())}));
}

// With --description ssh only kSSH is removed, and sshPlain stays.
TEST_F(FirewallDeleteRuleTest, DescriptionNarrows) {
  seedWeb({kSSH, kDNSOut, sshPlain});
  EXPECT_EQ(run(Cat(Cat({"firewall", "delete-rule"}, sshFlags), {"--description", "ssh", "5"})),
            Out("Rule deleted from firewall 5\n", waited("set_firewall_rules")));
  EXPECT_EQ(sent(),
            (std::vector<Sent>{kGot, SetRules({kDNSOut, sshPlain}), ActionPoll(lastAction())}));
  // A rule without a description is never matched by one that names it.
  seedWeb({kSSH, kDNSOut, sshPlain});
  // "other" matches no rule, so the command fails with code 1 after only the lookup.
  EXPECT_EQ(run(Cat(Cat({"firewall", "delete-rule"}, sshFlags), {"--description", "other", "5"})),
            Fail("error: firewall 5 has no matching rule\n", 1));
  EXPECT_EQ(sent(), std::vector<Sent>{kGot});
}

// Removing the only rule sends an empty list rather than leaving the rules member out.
TEST_F(FirewallDeleteRuleTest, LastRuleSendsAnEmptyList) {
  seedWeb({kDNSOut});
  RunResult r = run({"firewall", "delete-rule", "--direction", "out", "--protocol", "udp", "--port",
                     "53", "--destination-ips", "1.1.1.1/32", "--no-wait", "web"});
  EXPECT_EQ(r, Out("Rule deleted from firewall 5\n",
                   "Action " + std::to_string(lastAction()) +
                       " (set_firewall_rules) started (firewall: 5)\n"));
  EXPECT_EQ(sent(), (std::vector<Sent>{kListed, SetRules({})}));
  EXPECT_EQ(rulesNow(), json::array());
}

TEST_F(FirewallDeleteRuleTest, NoMatch) {
  // An empty rule list and a list without the rule both give the same refusal.
  for (const json& rules : {json::array(), json::array({kPing})}) {
    SCOPED_TRACE(rules.dump());
    seedWeb(rules);
    EXPECT_EQ(run(Cat(Cat({"firewall", "delete-rule"}, sshFlags), {"web"})),
              Fail("error: firewall 5 has no matching rule\n", 1));
    EXPECT_EQ(sent(), std::vector<Sent>{kListed});
  }
}

// The same checks as add-rule apply here, and they are made before any lookup.
TEST_F(FirewallDeleteRuleTest, NeedsACompleteRule) {
  seedWeb({kSSH});
  EXPECT_EQ(run({"firewall", "delete-rule", "--direction", "in", "--protocol", "tcp", "--port",
                 "22", "web"}),
            Fail("error: source IPs are required for incoming rules\n", 2));
  EXPECT_EQ(run({"firewall", "delete-rule", "--direction", "in", "--protocol", "tcp",
                 "--source-ips", "::/0", "web"}),
            Fail("error: a port is required for tcp\n", 2));
  EXPECT_EQ(sent(), std::vector<Sent>{});
  // Once the checks pass, the single kSSH rule is removed, leaving an empty list.
  EXPECT_EQ(run(Cat(Cat({"-q", "firewall", "delete-rule"}, sshFlags), {"web"})), Out(""));
  EXPECT_EQ(rulesNow(), json::array());
}

using FirewallReplaceRulesTest = FirewallCommandsTest;

TEST_F(FirewallReplaceRulesTest, Replaces) {
  struct Case {
    std::string path, stdinText;
    json rules;
  } cases[] = {
      {file("two.json", json{{"rules", {kDNSOut, kPing}}}.dump()), "", {kDNSOut, kPing}},
      {"-", "{}", json::array()},
      {"-", "  null\n", json::array()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.stdinText);
    seedWeb({kSSH});
    EXPECT_EQ(run({"firewall", "replace-rules", "--rules-file", c.path, "web"}, c.stdinText),
              Out("Rules of firewall 5 replaced\n", waited("set_firewall_rules")));
    EXPECT_EQ(sent(), (std::vector<Sent>{kListed, SetRules(c.rules), ActionPoll(lastAction())}));
    EXPECT_EQ(rulesNow(), c.rules);
  }
}

TEST_F(FirewallReplaceRulesTest, NoWaitAndQuiet) {
  seedWeb({kSSH});
  RunResult r = run({"firewall", "replace-rules", "--no-wait", "--rules-file", "-", "5"}, "[]");
  EXPECT_EQ(r, Out("Rules of firewall 5 replaced\n",
                   "Action " + std::to_string(lastAction()) +
                       " (set_firewall_rules) started (firewall: 5)\n"));
  EXPECT_EQ(run({"-q", "firewall", "replace-rules", "--rules-file", "-", "5"}, "[]"), Out(""));
}

// An invalid file is refused with code 2 even though firewall "nope" does not exist, so the file
// is parsed before the firewall is looked up; firewall 5 keeps its rules.
TEST_F(FirewallReplaceRulesTest, FileReadBeforeTheFirewall) {
  seedWeb({kSSH});
  for (const char* text : {R"({"rules": [], "more": 1})",
                           R"([{"direction": "in", "protocol": "tcp", "port": "22"}] trailing)"}) {
    SCOPED_TRACE(text);
    RunResult r = run({"firewall", "replace-rules", "--rules-file", "-", "nope"}, text);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err.rfind("error: invalid rules file: ", 0), 0u) << r.err;
  }
  EXPECT_EQ(run({"firewall", "replace-rules", "web"}),
            Fail("error: required flag(s) \"rules-file\" not set\n"
                 "Run 'vyr firewall replace-rules --help' for usage.\n",
                 2));
  EXPECT_EQ(sent(), std::vector<Sent>{});
  EXPECT_EQ(rulesNow(), json::array({kSSH}));
}

using FirewallApplyTest = FirewallCommandsTest;

// A server named on the command line is found through the paged server list filtered by name.
const Sent kServerByName = {"GET", "/v1/servers", "page=1&per_page=50&name=web-1", ""};

// A server is resolved first, by name through the list or by id through a direct GET, before the
// firewall list; a selector is sent and echoed verbatim, including its spaces.
TEST_F(FirewallApplyTest, ServerAndSelector) {
  struct Case {
    std::string word;
    std::vector<std::string> flags;
    std::vector<Sent> lookups;
    std::string path;
    json body;
    std::string command, out;
  } cases[] = {
      {"apply-to-resource",
       {"--type", "server", "--server", "web-1"},
       {kServerByName, kListed},
       "apply_to_resources",
       {{"apply_to", {{{"server", 42}, {"type", "server"}}}}},
       "apply_firewall",
       "Firewall 5 applied to server 42\n"},
      {"apply-to-resource",
       {"--type", "label_selector", "-l", " role=db "},
       {kListed},
       "apply_to_resources",
       {{"apply_to", {{{"label_selector", " role=db "}, {"type", "label_selector"}}}}},
       "apply_firewall",
       "Firewall 5 applied to label selector  role=db \n"},
      {"remove-from-resource",
       {"--type", "server", "--server", "42"},
       {{"GET", "/v1/servers/42", "", ""}, kListed},
       "remove_from_resources",
       {{"remove_from", {{{"server", 42}, {"type", "server"}}}}},
       "remove_firewall",
       "Firewall 5 removed from server 42\n"},
      {"remove-from-resource",
       {"--type", "label_selector", "--label-selector", "role=db"},
       {kListed},
       "remove_from_resources",
       {{"remove_from", {{{"label_selector", "role=db"}, {"type", "label_selector"}}}}},
       "remove_firewall",
       "Firewall 5 removed from label selector role=db\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word + " " + ::testing::PrintToString(c.flags));
    // Both targets are seeded so that each remove case has something to remove.
    seedWeb({}, {{{"type", "server"}, {"server", 42}},
                 {{"type", "label_selector"}, {"label_selector", "role=db"}}});
    EXPECT_EQ(run(Cat(Cat({"firewall", c.word}, c.flags), {"web"})), Out(c.out, waited(c.command)));
    std::vector<Sent> want = c.lookups;
    want.push_back({"POST", "/v1/firewalls/5/actions/" + c.path, "", c.body.dump()});
    want.push_back(ActionPoll(lastAction()));
    EXPECT_EQ(sent(), want);
  }
}

// The apply is not polled and the quiet remove prints nothing, leaving the firewall with no
// targets.
TEST_F(FirewallApplyTest, NoWaitAndQuiet) {
  seedWeb();
  RunResult r = run({"firewall", "apply-to-resource", "--no-wait", "--type", "server", "--server",
                     "web-1", "web"});
  EXPECT_EQ(
      r, Out("Firewall 5 applied to server 42\n", "Action " + std::to_string(lastAction()) +
                                                      " (apply_firewall) started (firewall: 5)\n"));
  EXPECT_EQ(run({"-q", "firewall", "remove-from-resource", "--type", "server", "--server", "web-1",
                 "web"}),
            Out(""));
  EXPECT_EQ(state()["firewalls"][0]["applied_to"], json::array());
}

// Both commands share these checks: --type server needs a non-empty --server and no selector,
// --type label_selector needs the reverse, the type is case-sensitive, and a selector term with a
// space is refused.
TEST_F(FirewallApplyTest, Refused) {
  seedWeb();
  const std::string server = "error: --type server needs --server (and no --label-selector)";
  const std::string selector =
      "error: --type label_selector needs --label-selector (and no --server)";
  struct Case {
    std::vector<std::string> flags;
    std::string err;
  } cases[] = {
      {{"--type", "server"}, server},
      {{"--type", "server", "--server", "", "-l", "x"}, server},
      {{"--type", "server", "--server", "web-1", "-l", "role=db"}, server},
      {{"--type", "label_selector"}, selector},
      {{"--type", "label_selector", "-l", "role=db", "--server", "web-1"}, selector},
      {{"--type", "Server", "--server", "web-1"},
       "error: invalid --type \"Server\" (use server or label_selector)"},
      {{"--type", "label_selector", "-l", "a b"}, "error: invalid label selector term \"a b\""},
  };
  for (const char* word : {"apply-to-resource", "remove-from-resource"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(word) + " " + ::testing::PrintToString(c.flags));
      EXPECT_EQ(run(Cat(Cat({"firewall", word}, c.flags), {"nope"})), Fail(c.err + "\n", 2));
    }
  }
  EXPECT_EQ(run({"firewall", "apply-to-resource", "--server", "web-1", "web"}),
            Fail("error: required flag(s) \"type\" not set\n"
                 "Run 'vyr firewall apply-to-resource --help' for usage.\n",
                 2));
  // None of the refusals above sent a request.
  EXPECT_EQ(sent(), std::vector<Sent>{});
  // The server is resolved before the firewall.
  EXPECT_EQ(run({"firewall", "apply-to-resource", "--type", "server", "--server", "nope", "web"}),
            Fail("error: server not found: nope\n", 1));
  // Only the server query was sent, and it failed with code 1 before any firewall lookup.
  EXPECT_EQ(sent(),
            (std::vector<Sent>{{"GET", "/v1/servers", "page=1&per_page=50&name=nope", ""}}));
  fake_->ClearLog();
  EXPECT_EQ(
      run({"firewall", "apply-to-resource", "--type", "label_selector", "-l", "role=db", "nope"}),
      Fail("error: firewall not found: nope\n", 1));
  // A selector needs no lookup, so only the firewall list is sent before the not-found failure.
  EXPECT_EQ(sent(), std::vector<Sent>{kListed});
}

}  // namespace
}  // namespace vyr::testing::firewall_commands
