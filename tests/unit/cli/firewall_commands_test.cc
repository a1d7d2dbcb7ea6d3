// The firewall commands run in-process against the test process's fake API: the table, the
// describe layout, the generic verbs, help, create with its rules files, and update.
#include "firewall_commands.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace vyr::testing::firewall_commands {
namespace {

// Three firewalls whose counts cover the plural, singular and zero wording of the table.
class FirewallListTest : public FirewallCommandsTest {
 protected:
  void seedThree() {
    // Firewall 6 has one label_selector target and one group target; the table counts both as
    // label selectors and shows 0 Servers even though applied_to_servers lists server 43.
    seedFirewalls({Firewall(5, "web", kWeb, {kSSH, kDNSOut}, {{{"type", "server"}, {"server", 42}}},
                            {{"env", "prod"}, {"team", "core"}}),
                   Firewall(6, "db", kDB, {kSSH},
                            {{{"type", "label_selector"},
                              {"label_selector", "role=db"},
                              {"applied_to_servers", {43}}},
                             {{"type", "group"}, {"label_selector", "x"}}}),
                   Firewall(7, "empty", kBare)});
  }
};

// Default columns, then chosen columns, then noheader; a count of 1 reads "1 Rule" or "1 Server",
// and 0 or 2 take the plural.
TEST_F(FirewallListTest, Table) {
  seedThree();
  // Empty labels show as "-"; the created column uses Cell and the age column is derived from the
  // same time.
  struct Case {
    std::vector<std::string> flags;
    std::string out;
  } cases[] = {
      {{},
       "ID   NAME    RULES COUNT   APPLIED TO COUNT\n"
       "5    web     2 Rules       1 Server | 0 Label Selectors\n"
       "6    db      1 Rule        0 Servers | 2 Label Selectors\n"
       "7    empty   0 Rules       0 Servers | 0 Label Selectors\n"},
      {{"-o", "columns=id,labels,created,age"},
       "ID   LABELS                CREATED                   AGE\n"
       "5    env=prod, team=core   " +
           Cell(kWeb) + "   3h\n6    -                     " + Cell(kDB) +
           "   2d\n7    -                     " + Cell(kBare) + "   45m\n"},
      {{"-o", "noheader", "-o", "columns=name,applied_to_count,rules_count"},
       "web     1 Server | 0 Label Selectors    2 Rules\n"
       "db      0 Servers | 2 Label Selectors   1 Rule\n"
       "empty   0 Servers | 0 Label Selectors   0 Rules\n"},
  };
  // The log is cleared per case, so each listing is expected to send exactly one request, whatever
  // flags it takes.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    fake_->ClearLog();
    EXPECT_EQ(run(Cat({"firewall", "list"}, c.flags)), Out(c.out));
    EXPECT_EQ(sent(), std::vector<Sent>{kListed});
  }
}

// The selector is sent percent-encoded in the query, and only firewall 5 carries env=prod; json
// output is indented by two spaces with sorted keys.
TEST_F(FirewallListTest, SelectorJSONAndColumns) {
  seedThree();
  EXPECT_EQ(run({"firewall", "list", "-l", "env=prod", "-o", "json"}),
            Out("[\n"
                "  {\n"
                "    \"applied_to\": [\n"
                "      {\n"
                "        \"server\": 42,\n"
                "        \"type\": \"server\"\n"
                "      }\n"
                "    ],\n"
                "    \"created\": \"" +
                RFC3339(kWeb) +
                "\",\n"
                "    \"id\": 5,\n"
                "    \"labels\": {\n"
                "      \"env\": \"prod\",\n"
                "      \"team\": \"core\"\n"
                "    },\n"
                "    \"name\": \"web\",\n"
                "    \"rules\": [\n"
                "      {\n"
                "        \"description\": \"ssh\",\n"
                "        \"direction\": \"in\",\n"
                "        \"port\": \"22\",\n"
                "        \"protocol\": \"tcp\",\n"
                "        \"source_ips\": [\n"
                "          \"0.0.0.0/0\",\n"
                "          \"::/0\"\n"
                "        ]\n"
                "      },\n"
                "      {\n"
                "        \"destination_ips\": [\n"
                "          \"1.1.1.1/32\"\n"
                "        ],\n"
                "        \"direction\": \"out\",\n"
                "        \"port\": \"53\",\n"
                "        \"protocol\": \"udp\"\n"
                "      }\n"
                "    ]\n"
                "  }\n"
                "]\n"));
  EXPECT_EQ(sent(), (std::vector<Sent>{{"GET", "/v1/firewalls", "label_selector=env%3Dprod", ""}}));
  // An unknown column exits with code 2, and the message lists the available columns
  // alphabetically.
  EXPECT_EQ(run({"firewall", "list", "-o", "columns=id,nope"}),
            Fail("error: unknown column \"nope\" (available: age, applied_to_count, created, id, "
                 "labels, name, rules_count)\n",
                 2));
}

using FirewallDescribeTest = FirewallCommandsTest;

// Three rules and three kinds of target, compared against the stored golden text with its created
// line filled in by LongTime.
TEST_F(FirewallDescribeTest, FullLayout) {
  seedFirewalls({Firewall(5, "web", kWeb, {kSSH, kDNSOut, kPing},
                          {{{"type", "server"}, {"server", 42}},
                           {{"type", "label_selector"},
                            {"label_selector", "role=db"},
                            {"applied_to_servers", {42, 43}}},
                           {{"type", "group"}}},
                          {{"env", "prod"}})});
  // A name reference needs only the list request, whose record already holds everything describe
  // prints.
  EXPECT_EQ(run({"firewall", "describe", "web"}),
            Out(Golden("firewall_describe_full", {{"created", LongTime(kWeb, "3h")}})));
  EXPECT_EQ(sent(), std::vector<Sent>{kListed});
}

// Each empty section prints its own placeholder instead of being left out.
TEST_F(FirewallDescribeTest, WithoutRulesAndTargets) {
  seedFirewalls({Firewall(7, "empty", kBare)});
  // The numeric reference 7 is fetched directly by id rather than through the list.
  EXPECT_EQ(run({"firewall", "describe", "7"}), Out("ID:         7\n"
                                                    "Name:       empty\n"
                                                    "Created:    " +
                                                    LongTime(kBare, "45m") +
                                                    "\n"
                                                    "Labels:     No labels\n"
                                                    "Rules:      No rules\n"
                                                    "Applied To: Not applied\n"));
  EXPECT_EQ(sent(), (std::vector<Sent>{{"GET", "/v1/firewalls/7", "", ""}}));
}

// Firewalls named "-5" and "0" show that only a positive number is taken as an id: "+005" still
// means id 5, but "-5" and "0" are matched against names.
TEST_F(FirewallDescribeTest, References) {
  seedFirewalls({Firewall(5, "web", kWeb), Firewall(6, "-5", kWeb), Firewall(8, "0", kWeb)});
  struct Case {
    std::string ref;
    int code;
    int id;           // found, when code is 0
    std::string err;  // otherwise
    std::vector<Sent> requests;
  } cases[] = {
      {"5", 0, 5, "", {kGot}},
      {"+005", 0, 5, "", {kGot}},
      {"web", 0, 5, "", {kListed}},
      {"-5", 0, 6, "", {kListed}},
      {"0", 0, 8, "", {kListed}},
      {"99",
       1,
       0,
       "error: firewall not found (not_found)\n",
       {{"GET", "/v1/firewalls/99", "", ""}}},
      {"Web", 1, 0, "error: firewall not found: Web\n", {kListed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ref);
    fake_->ClearLog();
    // "--" stops option parsing so that "-5" reaches the command as a reference instead of being
    // read as a flag.
    RunResult r = run({"firewall", "describe", "-o", "json", "--", c.ref});
    // An unknown id fails with the API's error code, while an unknown name fails locally; both
    // exit with code 1, and name matching is case-sensitive, so "Web" misses "web".
    if (c.code) {
      EXPECT_EQ(r, Fail(c.err, c.code));
    } else {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.code, 0);
      EXPECT_EQ(json::parse(r.out, nullptr, false).value("id", 0), c.id);
    }
    EXPECT_EQ(sent(), c.requests);
  }
}

using FirewallGenericTest = FirewallCommandsTest;

// add-label PUTs the complete merged label map, and remove-label PUTs what remains; a name
// reference lists first, and the numeric reference 5 GETs first.
TEST_F(FirewallGenericTest, DeleteAndLabels) {
  seedFirewalls({Firewall(5, "web", kWeb, {}, json::array(), {{"env", "prod"}})});
  EXPECT_EQ(run({"firewall", "add-label", "web", "team=core"}),
            Out("Label(s) team added to firewall 5\n"));
  EXPECT_EQ(run({"firewall", "remove-label", "5", "env"}),
            Out("Label(s) env removed from firewall 5\n"));
  EXPECT_EQ(run({"firewall", "delete", "web"}), Out("Firewall 5 deleted\n"));
  EXPECT_EQ(sent(),
            (std::vector<Sent>{
                kListed,
                {"PUT", "/v1/firewalls/5", "", R"({"labels":{"env":"prod","team":"core"}})"},
                kGot,
                {"PUT", "/v1/firewalls/5", "", R"({"labels":{"team":"core"}})"},
                kListed,
                {"DELETE", "/v1/firewalls/5", "", ""}}));
  // After the delete, the fake holds no firewalls.
  EXPECT_EQ(state()["firewalls"], json::array());
}

TEST_F(FirewallGenericTest, GroupHelp) {
  // The bare group word prints the group help and exits with code 0, listing the subcommands
  // alphabetically in one padded column.
  RunResult r = run({"firewall"});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(Holds(r.out,
                    "Available Commands:\n"
                    "  add-label            Add labels to a firewall\n"
                    "  add-rule             Add a rule to a firewall\n"
                    "  apply-to-resource    Apply a firewall to a server or a label selector\n"
                    "  create               Create a firewall\n"
                    "  delete               Delete one or more firewalls\n"
                    "  delete-rule          Delete a rule from a firewall\n"
                    "  describe             Describe a firewall\n"
                    "  list                 List firewalls\n"
                    "  remove-from-resource Remove a firewall from a server or a label selector\n"
                    "  remove-label         Remove labels from a firewall\n"
                    "  replace-rules        Replace all rules of a firewall\n"
                    "  update               Update a firewall\n\n"));
  EXPECT_EQ(r.out.rfind("Manage firewalls\n", 0), 0u) << r.out;
  EXPECT_TRUE(Holds(run({"--help"}).out, "  firewall           Manage firewalls\n"));
  // A subcommand the group lacks fails with code 2, followed by a usage hint.
  EXPECT_EQ(run({"firewall", "enable-protection", "web"}),
            Fail("error: unknown command \"enable-protection\" for \"vyr firewall\"\n"
                 "Run 'vyr firewall --help' for usage.\n",
                 2));
}

// The lines of a text, each with its runs of blanks squeezed to one and none at either end.
std::vector<std::string> Flat(const std::string& text) {
  // Reading words with >> skips every kind of whitespace, so "  --name   string  x" becomes
  // "--name string x" and help lines compare without their column padding.
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string flat;
    for (std::string word; words >> word;) flat += (flat.empty() ? "" : " ") + word;
    lines.push_back(flat);
  }
  return lines;
}

// Each usage line is matched exactly; flag lines are matched after Flat, so only the words and
// their order matter.
TEST_F(FirewallGenericTest, CommandHelp) {
  struct Case {
    std::string word, usage;
    std::vector<std::string> flags;
  } cases[] = {
      {"create",
       "vyr firewall create --name <name> [--rules-file <file>] [flags]",
       {"--name string firewall name (required)",
        "--rules-file string JSON file with rules (use - for stdin)",
        "--label stringArray label key=value (repeatable)"}},
      {"update",
       "vyr firewall update --name <name> <firewall> [flags]",
       {"--name string new name"}},
      {"add-rule",
       "vyr firewall add-rule --direction in|out --protocol <protocol> [options] <firewall> "
       "[flags]",
       {"--direction string in or out (required)",
        "--protocol string tcp, udp, icmp, esp or gre (required)",
        "--port string port or range, e.g. 80 or 1000-2000 (tcp and udp)",
        "--source-ips strings source CIDRs (incoming rules, repeatable)",
        "--destination-ips strings destination CIDRs (outgoing rules, repeatable)",
        "--description string rule description"}},
      {"delete-rule",
       "vyr firewall delete-rule --direction in|out --protocol <protocol> [options] <firewall> "
       "[flags]",
       {"--direction string in or out (required)"}},
      {"replace-rules",
       "vyr firewall replace-rules --rules-file <file> <firewall> [flags]",
       {"--rules-file string JSON file with rules (use - for stdin, required)"}},
      {"apply-to-resource",
       "vyr firewall apply-to-resource --type server|label_selector (--server <server> | "
       "--label-selector <selector>) <firewall> [flags]",
       {"--type string resource type: server or label_selector (required)",
        "--server string server name or ID (with --type server)",
        "-l, --label-selector string label selector (with --type label_selector)"}},
      {"remove-from-resource",
       "vyr firewall remove-from-resource --type server|label_selector (--server <server> | "
       "--label-selector <selector>) <firewall> [flags]",
       {"--type string resource type: server or label_selector (required)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    RunResult r = run({"firewall", c.word, "--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(Holds(r.out, "\nUsage:\n  " + c.usage + "\n"));
    std::vector<std::string> lines = Flat(r.out);
    for (const auto& line : c.flags) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
    // Of these seven subcommands, every one but update is expected to offer --no-wait.
    bool noWait = std::any_of(lines.begin(), lines.end(),
                              [](const std::string& l) { return l.rfind("--no-wait ", 0) == 0; });
    EXPECT_EQ(noWait, c.word != "update");
  }
  // Create's example includes the shape of a rules file, a JSON array of rule objects.
  EXPECT_TRUE(Holds(run({"firewall", "create", "--help"}).out,
                    "\nExamples:\n"
                    "  vyr firewall create --name web --rules-file rules.json\n"
                    "\n"
                    "rules.json:\n"
                    "  [{\"direction\": \"in\", \"protocol\": \"tcp\", \"port\": \"22\", "
                    "\"source_ips\": [\"0.0.0.0/0\", \"::/0\"]}]\n"));
  EXPECT_TRUE(Holds(run({"firewall", "add-rule", "--help"}).out,
                    "\nExamples:\n  vyr firewall add-rule --direction in --protocol tcp --port 443 "
                    "--source-ips 0.0.0.0/0,::/0 web\n"));
}

class FirewallCreateTest : public FirewallCommandsTest {
 protected:
  // The newest firewall in the fake's state, which is the one the last create made.
  int newID() { return state()["firewalls"].back()["id"]; }
};

// Without --rules-file the body has no rules member; an empty array or a null rules member both
// send "rules":[].
TEST_F(FirewallCreateTest, Bodies) {
  struct Case {
    std::vector<std::string> flags;
    std::string stdinText, body;
  } cases[] = {
      {{}, "", R"({"name":"web"})"},
      {{"--rules-file", file("empty.json", "[]")}, "", R"({"name":"web","rules":[]})"},
      {{"--rules-file", file("none.json", "{\"rules\": null}\n")},
       "",
       R"({"name":"web","rules":[]})"},
      {{"--rules-file", file("ssh.json", json({kSSH, kDNSOut}).dump())},
       "",
       json{{"name", "web"}, {"rules", {kSSH, kDNSOut}}}.dump()},
      // Other letter cases, empty members kept, nulls dropped, the object form, stdin.
      {{"--rules-file", "-", "--label", "env=prod,team=core", "--label", "env=dev"},
       " {\"Rules\": [{\"DIRECTION\": \"in\", \"Protocol\": \"icmp\", \"Source_IPs\": [\"::/0\"],\n"
       "   \"description\": \"\", \"destination_ips\": [], \"port\": null}]}\n\n",
       R"({"labels":{"env":"dev","team":"core"},"name":"web",)"
       R"("rules":[{"description":"","destination_ips":[],"direction":"in",)"
       R"("protocol":"icmp","source_ips":["::/0"]}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    fake_->ClearLog();
    // stdinText is what the command reads when the rules file is "-".
    RunResult r = run(Cat({"firewall", "create", "--name", "web"}, c.flags), c.stdinText);
    // newID runs after the command, so it names the firewall the command created.
    EXPECT_EQ(r, Out("Firewall " + std::to_string(newID()) + " created\n"));
    EXPECT_EQ(sent(), (std::vector<Sent>{{"POST", "/v1/firewalls", "", c.body}}));
  }
  // Quiet prints nothing but still creates, hence one firewall more than the cases.
  EXPECT_EQ(run({"-q", "firewall", "create", "--name", "quiet"}), Out(""));
  EXPECT_EQ(state()["firewalls"].size(), std::size(cases) + 1);
}

// The scripted reply carries an action, and with --no-wait the command reports that action as
// started without sending any poll for it.
TEST_F(FirewallCreateTest, ActionOfTheReply) {
  json reply = {{"firewall", Firewall(9, "web", kWeb)},
                {"action",
                 {{"id", 77},
                  {"command", "apply_firewall"},
                  {"status", "running"},
                  {"progress", 0},
                  {"started", RFC3339(kWeb)},
                  {"resources", {{{"id", 9}, {"type", "firewall"}}}}}}};
  fake_->Script(
      {{{"method", "POST"}, {"path", "/v1/firewalls"}, {"status", 201}, {"body", reply}}});
  EXPECT_EQ(run({"firewall", "create", "--name", "web", "--no-wait"}),
            Out("Firewall 9 created\n", "Action 77 (apply_firewall) started (firewall: 9)\n"));
  EXPECT_EQ(sent(), (std::vector<Sent>{{"POST", "/v1/firewalls", "", R"({"name":"web"})"}}));
}

// Every case fails with code 2 before any request is sent, as the final check on sent() shows.
TEST_F(FirewallCreateTest, RefusedBeforeAnyRequest) {
  const std::string missing = vyr.home() + "/missing.json";
  const std::string invalid = "invalid rules file: ";
  struct Case {
    std::vector<std::string> flags;
    std::string stdinText, err;
  } cases[] = {
      {{"--rules-file", file("blank.json", " \n")}, "", invalid},
      {{"--rules-file", file("two.json", "[]\n[]\n")}, "", invalid},
      {{"--rules-file", file("extra.json", R"({"rules": [], "apply_to": []})")}, "", invalid},
      {{"--rules-file", file("action.json", R"([{"direction": "in", "protocol": "icmp", )"
                                            R"("source_ips": ["::/0"], "action": "accept"}])")},
       "",
       invalid},
      {{"--rules-file", file("port.json", R"([{"direction": "in", "protocol": "tcp", "port": 22, )"
                                          R"("source_ips": ["::/0"]}])")},
       "",
       invalid},
      {{"--rules-file", "-"},
       json({kSSH, kSSH, {{"direction", "in"}, {"protocol", "TCP"}}, {{"direction", "x"}}}).dump(),
       "error: rule 3: invalid protocol \"TCP\" (use tcp, udp, icmp, esp or gre)\n"},
      {{"--rules-file", "-"},
       R"([{"direction": "in", "protocol": "udp", "port": ""}])",
       "error: rule 1: a port is required for udp\n"},
      {{"--rules-file", "-"},
       R"([{"direction": "in", "protocol": "gre", "source_ips": []}])",
       "error: rule 1: source IPs are required for incoming rules\n"},
      {{"--rules-file", "-"},
       R"([{"direction": "out", "protocol": "esp"}])",
       "error: rule 1: destination IPs are required for outgoing rules\n"},
      {{"--rules-file", "-"},
       R"([{"direction": "IN", "protocol": "esp"}])",
       "error: rule 1: invalid direction \"IN\" (use in or out)\n"},
      {{"--rules-file", missing}, "", "error: open " + missing + ": no such file or directory\n"},
      {{"--label", "bad", "--rules-file", missing},
       "",
       "error: invalid label \"bad\": expected key=value\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags) + " " + c.stdinText);
    RunResult r = run(Cat({"firewall", "create", "--name", "web"}, c.flags), c.stdinText);
    // For invalid files only the prefix and a single line of the message are checked, since the
    // detail after the prefix is not fixed here.
    if (c.err == invalid) {
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.code, 2);
      EXPECT_EQ(r.err.rfind("error: " + invalid, 0), 0u) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    } else {
      EXPECT_EQ(r, Fail(c.err, 2));
    }
  }
  EXPECT_EQ(run({"firewall", "create"}), Fail("error: required flag(s) \"name\" not set\n"
                                              "Run 'vyr firewall create --help' for usage.\n",
                                              2));
  // Create takes no positional argument, and passing one prints the usage line.
  EXPECT_EQ(run({"firewall", "create", "--name", "x", "web"}),
            Fail("error: vyr firewall create expects 0 argument(s), got 1\n"
                 "Usage: vyr firewall create --name <name> [--rules-file <file>] [flags]\n",
                 2));
  EXPECT_EQ(sent(), std::vector<Sent>{});
}

using FirewallUpdateTest = FirewallCommandsTest;

// The PUT body holds only the new name, so labels are left untouched; the reference may come
// before or after --name.
TEST_F(FirewallUpdateTest, Rename) {
  seedFirewalls({Firewall(5, "web", kWeb, {}, json::array(), {{"env", "prod"}})});
  EXPECT_EQ(run({"firewall", "update", "--name", "front", "web"}), Out("Firewall 5 updated\n"));
  EXPECT_EQ(run({"-q", "firewall", "update", "5", "--name", "edge"}), Out(""));
  EXPECT_EQ(sent(), (std::vector<Sent>{kListed,
                                       {"PUT", "/v1/firewalls/5", "", R"({"name":"front"})"},
                                       kGot,
                                       {"PUT", "/v1/firewalls/5", "", R"({"name":"edge"})"}}));
  EXPECT_EQ(state()["firewalls"][0]["name"], "edge");
}

// A missing or empty --name is refused before the reference is looked up, so "nope" sends no
// request.
TEST_F(FirewallUpdateTest, Refused) {
  seedFirewalls({Firewall(5, "web", kWeb)});
  for (const auto& args : std::vector<std::vector<std::string>>{{"nope"}, {"--name", "", "nope"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(run(Cat({"firewall", "update"}, args)),
              Fail("error: nothing to update: pass --name\n", 2));
  }
  EXPECT_EQ(sent(), std::vector<Sent>{});
  // With a name given, the unknown firewall fails with code 1.
  EXPECT_EQ(run({"firewall", "update", "--name", "x", "nope"}),
            Fail("error: firewall not found: nope\n", 1));
}

}  // namespace
}  // namespace vyr::testing::firewall_commands
