// The load-balancer commands run in-process against the test process's fake API: the table,
// the describe layout and the lookup, the generic commands, the help, create and update.
#include <algorithm>
#include <string>
#include <vector>

#include "unit/cli/load_balancer_records.h"

namespace vyr::testing::load_balancer_commands {
namespace {

// Runs the load-balancer command group in-process against the fixture's fake service and checks
// each run's printed output, exit code and the requests the fake logged, read back through sent().
// Most tests start from seedTwo(). A reference given by name costs a list and then a fetch by ID,
// while a numeric ID costs only the fetch. ClearLog() comes before any run whose requests must be
// checked on their own. The help tests flatten blanks first, so they compare flag text and not
// column alignment.
class LoadBalancerCommandsTest : public LoadBalancerTest {};

TEST_F(LoadBalancerCommandsTest, TableWithDefaultAndAllColumns) {
  // lb-1 carries every field and lb-2 almost none, so the second row shows "-" for its empty
  // addresses.
  seedTwo();
  EXPECT_EQ(run({"load-balancer", "list"}),
            Out("ID   NAME   STATUS     IPV4          IPV6            TYPE   LOCATION   AGE\n"
                "3    lb-1   running    203.0.113.4   2001:db8:3::1   lb11   lok1       3h\n"
                "4    lb-2   starting   -             -               lb21   lok3       2d\n"));
  // A plain list costs exactly one request, with no per-record fetches.
  EXPECT_EQ(sent(), Sents{Listed()});
  // Asking for columns by name prints them in the order given, and the "lb" alias reaches the same
  // command as "load-balancer".
  EXPECT_EQ(run({"lb", "list", "-o",
                 "columns=id,network,algorithm,services,targets,protection,labels,created"}),
            Out("ID   NETWORK   ALGORITHM           SERVICES                     TARGETS"
                "                                           PROTECTION   LABELS     CREATED\n"
                "3    12        round_robin         http:80, tcp:443, tcp:8443   server 42, "
                "label_selector role=web, ip 10.0.0.9   delete       env=prod   " +
                Cell(kH3) +
                "\n"
                "4    -         least_connections   -                            -"
                "                                                 -            -          " +
                Cell(kD2) + "\n"));
  // An unknown column name is a usage error with exit code 2, and the message lists every column
  // alphabetically.
  EXPECT_EQ(run({"lb", "list", "-o", "columns=nope"}),
            Fail("error: unknown column \"nope\" (available: age, algorithm, created, id, ipv4, "
                 "ipv6, labels, location, name, network, protection, services, status, "
                 "targets, type)\n",
                 2));
}

TEST_F(LoadBalancerCommandsTest, TargetTexts) {
  // Each target lacks the field that normally names it, and one has an unrecognised type but
  // carries an ip.
  seed({{"load_balancers",
         json::array({LB(3, "lb-1", kH3,
                         {{"targets",
                           {{{"type", "server"}, {"health", json::array()}},
                            {{"type", "label_selector"}, {"health", json::array()}},
                            {{"type", "other"}, {"ip", "192.0.2.1"}, {"health", json::array()}},
                            {{"type", "ip"}, {"health", json::array()}}}}})})}});
  // A missing value still leaves the type followed by a blank ("server "), and a target with an ip
  // is shown as "ip <address>" whatever its type says.
  EXPECT_EQ(run({"lb", "list", "-o", "noheader", "-o", "columns=targets"}),
            Out("server , label_selector , ip 192.0.2.1, ip \n"));
}

TEST_F(LoadBalancerCommandsTest, FullLayout) {
  seedTwo();
  // Each block of label and value lines pads its labels to a width of its own, so the padding
  // differs between services and between targets.
  EXPECT_EQ(run({"load-balancer", "describe", "lb-1"}), Out("ID:      3\n"
                                                            "Name:    lb-1\n"
                                                            "Status:  running\n"
                                                            "Created: " +
                                                            LongTime(kH3, "3h") +
                                                            "\n"
                                                            "Public Net:\n"
                                                            "  IPv4:             203.0.113.4\n"
                                                            "  IPv6:             2001:db8:3::1\n"
                                                            "Network:            12\n"
                                                            "Load Balancer Type: lb11\n"
                                                            "Location:           lok1\n"
                                                            "Algorithm:          round_robin\n"
                                                            "Services:\n"
                                                            "  - Protocol:         http\n"
                                                            "    Listen Port:      80\n"
                                                            "    Destination Port: 8080\n"
                                                            "    Proxy Protocol:   yes\n"
                                                            "    Sticky Sessions:  yes\n"
                                                            "    Health Check:\n"
                                                            "      Protocol:          http\n"
                                                            "      Port:              8080\n"
                                                            "      Interval:          15s\n"
                                                            "      Timeout:           10s\n"
                                                            "      Retries:           3\n"
                                                            "      HTTP Path:         /health\n"
                                                            "      HTTP Status Codes: 2??, 3??\n"
                                                            "  - Protocol:            tcp\n"
                                                            "    Listen Port:         443\n"
                                                            "    Destination Port:    443\n"
                                                            "    Proxy Protocol:      no\n"
                                                            "    Health Check:\n"
                                                            "      Protocol:       tcp\n"
                                                            "      Interval:       5s\n"
                                                            "  - Protocol:         tcp\n"
                                                            "    Listen Port:      8443\n"
                                                            "    Destination Port: 9000\n"
                                                            "    Proxy Protocol:   no\n"
                                                            "    Health Check:\n"
                                                            "      HTTP Path: -\n"
                                                            "Targets:\n"
                                                            "  - Type:   server\n"
                                                            "    Server: 42\n"
                                                            "    Health:\n"
                                                            "      10.0.0.2:80:   healthy\n"
                                                            "      10.0.0.2:443:  unhealthy\n"
                                                            "  - Type:            label_selector\n"
                                                            "    Label Selector:  role=web\n"
                                                            "    Matched Servers: 42, 43\n"
                                                            "    Health:          unknown\n"
                                                            "  - Type:            ip\n"
                                                            "    IP:              10.0.0.9\n"
                                                            "    Health:          unknown\n"
                                                            "Protection:\n"
                                                            "  Delete: yes\n"
                                                            "Labels:\n"
                                                            "  env: prod\n"));
  // A name costs the list and the fetch by ID.
  EXPECT_EQ(sent(), (Sents{Listed(), Got(3)}));
}

TEST_F(LoadBalancerCommandsTest, EmptyLayout) {
  seedTwo();
  // The layout of a record with empty services, targets and labels is compared against a golden
  // file, with only its created line filled in per run.
  EXPECT_EQ(run({"lb", "describe", "4"}),
            Out(Golden("load_balancer_describe_empty", {{"created", LongTime(kD2, "2d")}})));
  // A numeric reference skips the list and fetches the record directly.
  EXPECT_EQ(sent(), Sents{Got(4)});
}

TEST_F(LoadBalancerCommandsTest, OtherTargetType) {
  seed({{"load_balancers",
         json::array(
             {LB(3, "lb-1", kH3,
                 {{"targets",
                   {{{"type", "dns"}, {"ip", "192.0.2.1"}, {"health", json::array()}}}}})})}});
  // An unrecognised target type ("dns") is printed as given, shows its IP line, and reports
  // unknown health for an empty health array.
  EXPECT_TRUE(Holds(run({"lb", "describe", "3"}).out,
                    "Targets:\n"
                    "  - Type:   dns\n"
                    "    IP:     192.0.2.1\n"
                    "    Health: unknown\n"
                    "Protection:\n"));
}

TEST_F(LoadBalancerCommandsTest, Lookup) {
  seedTwo();
  struct Case {
    std::string ref, err;  // no error: load balancer 4 found
    Sents requests;
  } cases[] = {
      {"lb-2", "", {Listed(), Got(4)}},
      {"4", "", {Got(4)}},
      {"0", "error: load balancer not found: 0\n", {Listed()}},
      {"99", "error: load balancer not found (not_found)\n", {Got(99)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ref);
    // The log is cleared for every case so sent() holds only that case's requests.
    fake_->ClearLog();
    RunResult r = run({"lb", "describe", "-o", "json", c.ref});
    if (!c.err.empty()) {
      EXPECT_EQ(r, Fail(c.err, 1));
    } else {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.code, 0);
      // parse is called without exceptions, so output that is not JSON parses to a discarded value
      // and value() returns 0, failing the check rather than throwing.
      EXPECT_EQ(json::parse(r.out, nullptr, false).value("id", 0), 4);
    }
    EXPECT_EQ(sent(), c.requests);
  }
}

TEST_F(LoadBalancerCommandsTest, LabelsProtectionDelete) {
  seedTwo();
  EXPECT_EQ(run({"lb", "add-label", "lb-2", "env=dev"}),
            Out("Label(s) env added to load balancer 4\n"));
  EXPECT_EQ(run({"lb", "enable-protection", "4", "delete"}),
            Out("Resource protection enabled for load balancer 4\n"));
  EXPECT_EQ(run({"lb", "disable-protection", "4"}),
            Out("Resource protection disabled for load balancer 4\n"));
  // Every mutating command resolves its reference first: the name costs list and fetch, each
  // numeric ID a fetch, and then one PUT with just the changed member.
  EXPECT_EQ(sent(),
            (Sents{Listed(),
                   Got(4),
                   {"PUT", "/v1/load_balancers/4", "", R"({"labels":{"env":"dev"}})"},
                   Got(4),
                   {"PUT", "/v1/load_balancers/4", "", R"({"protection":{"delete":true}})"},
                   Got(4),
                   {"PUT", "/v1/load_balancers/4", "", R"({"protection":{"delete":false}})"}}));
  fake_->ClearLog();
  RunResult r = run({"lb", "delete", "4"});
  // Delete waits on the action the fake created and then polls it; lastAction() reads that
  // action's ID from the fake's state.
  EXPECT_EQ(r, Out("Load balancer 4 deleted\n", waited("delete_load_balancer", 4)));
  EXPECT_EQ(sent(),
            (Sents{Got(4), {"DELETE", "/v1/load_balancers/4", "", ""}, Polled(lastAction())}));
}

TEST_F(LoadBalancerCommandsTest, GroupHelp) {
  RunResult r = run({"load-balancer"});
  EXPECT_EQ(r.code, 0);
  // rfind with position 0 only matches at the start, so this checks that the help text begins with
  // the group's short description.
  EXPECT_EQ(r.out.rfind("Manage load balancers\n", 0), 0u) << r.out;
  // The help lists both the full group name and its alias.
  EXPECT_TRUE(Holds(r.out, "\nAliases:\n  load-balancer, lb\n"));
  EXPECT_TRUE(Holds(r.out,
                    "Available Commands:\n"
                    "  add-label           Add labels to a load balancer\n"
                    "  add-service         Add a service to a load balancer\n"
                    "  add-target          Add a target to a load balancer\n"
                    "  attach-to-network   Attach a load balancer to a network\n"
                    "  change-algorithm    Change the balancing algorithm\n"
                    "  change-type         Change the type of a load balancer\n"
                    "  create              Create a load balancer\n"
                    "  delete              Delete one or more load balancers\n"
                    "  delete-service      Delete a service from a load balancer\n"
                    "  describe            Describe a load balancer\n"
                    "  detach-from-network Detach a load balancer from its network\n"
                    "  disable-protection  Disable resource protection for a load balancer\n"
                    "  enable-protection   Enable resource protection for a load balancer\n"
                    "  list                List load balancers\n"
                    "  remove-label        Remove labels from a load balancer\n"
                    "  remove-target       Remove a target from a load balancer\n"
                    "  update              Update a load balancer\n"
                    "  update-service      Update a service of a load balancer\n\n"));
}

// The lines of a text with each run of blanks made one blank and no blank at either end.
std::vector<std::string> Flat(const std::string& text) {
  // The loop stops once start reaches the end, so a text ending in a newline adds no empty last
  // line, while blank lines inside give empty entries.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline runs to the end of the text.
    if (end == std::string::npos) end = text.size();
    std::string line;
    for (size_t i = start; i < end; ++i) {
      bool blank = text[i] == ' ' || text[i] == '\t';
      if (!blank) {
        line += text[i];
      } else if (!line.empty() && line.back() != ' ') {
        line += ' ';
      }
    }
    // At most one trailing space can remain, so a single pop_back removes it; "  --name
    // string\tname " becomes "--name string name".
    if (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
    // Skips the newline itself; when end is the text's size this moves past the end and ends the
    // loop.
    start = end + 1;
  }
  return lines;
}

TEST_F(LoadBalancerCommandsTest, CommandHelp) {
  // add-target and remove-target share this usage tail: one of three target flags, then the load
  // balancer.
  const std::string target =
      "(--server <server> | --label-selector <selector> | --ip <ip>) <load-balancer>";
  struct Case {
    std::string word, usage;
    std::vector<std::string> flags;
    // Whether the command's help lists a --no-wait flag.
    bool noWait;
  } cases[] = {
      {"create",
       "create --name <name> --type <type> --location <location> [options]",
       {"--name string name (required)", "--type string load balancer type, e.g. px20 (required)",
        "--location string location (required)",
        "--algorithm-type string round_robin or least_connections",
        "--network string network name or ID to reach server targets over",
        "--label stringArray label key=value (repeatable)"},
       true},
      {"update", "update --name <name> <load-balancer>", {"--name string new name"}, false},
      {"add-service",
       "add-service --protocol tcp|http --listen-port <port> [options] <load-balancer>",
       {"--protocol string tcp or http",
        "--listen-port int port the load balancer listens on (required)",
        "--destination-port int port on the targets (default: listen port)",
        "--proxy-protocol enable the PROXY protocol",
        "--http-sticky-sessions enable sticky sessions (http)",
        "--health-check-protocol string health check protocol: tcp or http",
        "--health-check-port int health check port",
        "--health-check-interval int health check interval in seconds",
        "--health-check-timeout int health check timeout in seconds",
        "--health-check-retries int health check retries",
        "--health-check-http-path string HTTP health check path",
        "--health-check-http-status-codes strings accepted HTTP status codes, e.g. 2??,3??"},
       true},
      {"update-service",
       "update-service --listen-port <port> [options] <load-balancer>",
       {"--protocol string tcp or http"},
       true},
      {"delete-service",
       "delete-service --listen-port <port> <load-balancer>",
       {"--listen-port int listen port of the service (required)"},
       true},
      {"change-algorithm",
       "change-algorithm --algorithm-type round_robin|least_connections <load-balancer>",
       {"--algorithm-type string round_robin or least_connections (required)"},
       true},
      {"change-type",
       "change-type --type <type> <load-balancer>",
       {"--type string new load balancer type"},
       false},
      {"add-target",
       "add-target " + target,
       {"--server string server name or ID", "-l, --label-selector string label selector",
        "--ip string IP address"},
       true},
      {"remove-target", "remove-target " + target, {"--ip string IP address"}, true},
      {"attach-to-network",
       "attach-to-network --network <network> <load-balancer>",
       {"-n, --network string network name or ID (required)"},
       true},
      {"detach-from-network", "detach-from-network <load-balancer>", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    RunResult r = run({"lb", c.word, "--help"});
    EXPECT_EQ(r.code, 0);
    // The usage line always carries the full group name, even though the command was run through
    // the "lb" alias.
    EXPECT_TRUE(Holds(r.out, "\nUsage:\n  vyr load-balancer " + c.usage + " [flags]\n"));
    // Flags are compared as flattened whole lines, so an expected flag must match the help line's
    // text exactly, apart from blank runs.
    std::vector<std::string> lines = Flat(r.out);
    for (const auto& line : c.flags) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
    bool noWait = std::any_of(lines.begin(), lines.end(),
                              [](const std::string& l) { return l.rfind("--no-wait ", 0) == 0; });
    EXPECT_EQ(noWait, c.noWait);
  }
  EXPECT_TRUE(Holds(run({"lb", "create", "--help"}).out,
                    "\nExamples:\n"
                    "  vyr load-balancer create --name lb-1 --type px20 --location lok3\n"
                    "  vyr load-balancer create --name lb-2 --type px20 --location lok3 "
                    "--network backend\n"));
  EXPECT_TRUE(Holds(run({"lb", "add-service", "--help"}).out,
                    "\nExamples:\n"
                    "  vyr load-balancer add-service --protocol http --listen-port 80 "
                    "--destination-port 8080 lb-1\n"));
}

TEST_F(LoadBalancerCommandsTest, CreateWithEveryFlag) {
  seedTwo();
  RunResult r = run({"lb", "create", "--name", "lb-9", "--type", "lb21", "--location", "lok3",
                     "--algorithm-type", "least_connections", "--network", "backend", "--label",
                     "env=prod,team=core", "--label", "tier=edge"});
  // The new record is read from the fake's state after the run, as the last load balancer stored,
  // so its ID and addresses need not be known in advance.
  json created = fake_->Control("GET", "/__control/state")["load_balancers"].back();
  int id = created["id"];
  EXPECT_EQ(r, Out("Load balancer " + std::to_string(id) +
                       " created\nIPv4: " + created["public_net"]["ipv4"].get<std::string>() +
                       "\nIPv6: " + created["public_net"]["ipv6"].get<std::string>() + "\n",
                   waited("create_load_balancer", id)));
  // Both --label flags merge into one labels object, and a comma inside one value splits it into
  // several pairs.
  json body = {{"algorithm", "least_connections"},
               {"labels", {{"env", "prod"}, {"team", "core"}, {"tier", "edge"}}},
               {"load_balancer_type", "lb21"},
               {"location", "lok3"},
               {"name", "lb-9"},
               {"network", "backend"}};
  // nlohmann's object keys are kept sorted, so dump() gives the alphabetical key order that the
  // sent body is compared with.
  EXPECT_EQ(
      sent(),
      (Sents{{"POST", "/v1/load_balancers", "", body.dump()}, Polled(lastAction()), Got(id)}));
  // The request sent the network name "backend", and the fake stored network 12.
  EXPECT_EQ(created["network"], 12);
  EXPECT_EQ(created["algorithm"], "least_connections");
}

TEST_F(LoadBalancerCommandsTest, CreateWithTheLeastFlags) {
  seedTwo();
  // With -q nothing is printed, and the empty --algorithm-type and --network values are left out
  // of the body, not sent as empty strings.
  EXPECT_EQ(run({"-q", "lb", "create", "--name", "lb-9", "--type", "lb11", "--location", "lok1",
                 "--algorithm-type", "", "--network", ""}),
            Out(""));
  Sents requests = sent();
  // Only the first request is checked; the requests after the POST are not compared here.
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0],
            (Sent{"POST", "/v1/load_balancers", "",
                  R"({"load_balancer_type":"lb11","location":"lok1","name":"lb-9"})"}));
}

TEST_F(LoadBalancerCommandsTest, CreatePrintsTheAddressesOfTheRereadRecord) {
  // Action 77 reports load balancer 50 as its resource; the seeded copy also gets a step list and
  // the reply copy a started time.
  json action = {{"id", 77},
                 {"command", "create_load_balancer"},
                 {"status", "running"},
                 {"progress", 0},
                 {"resources", {{{"id", 50}, {"type", "load_balancer"}}}}};
  json steps = {{{"status", "success"}, {"progress", 100}}};
  json seeded = action;
  seeded["_steps"] = steps;
  // The stored record 50 has other addresses than the scripted POST reply, so the output shows
  // which record's addresses are printed.
  seed(
      {{"load_balancers",
        json::array({LB(50, "lb-9", kH3,
                        {{"public_net", {{"ipv4", "198.51.100.5"}, {"ipv6", "2001:db8::/64"}}}})})},
       {"actions", json::array({seeded})}});
  json replyAction = action;
  replyAction["started"] = RFC3339(kH3);
  json reply = {
      {"load_balancer",
       LB(50, "lb-9", kH3, {{"public_net", {{"ipv4", "203.0.113.9"}, {"ipv6", nullptr}}}})},
      {"action", replyAction}};
  const Args create = {"lb", "create", "--name", "lb-9", "--type", "lb11", "--location", "lok1"};
  // The POST is scripted for three calls, one per create run below, and the fake answers each with
  // the same reply.
  fake_->Script({{{"method", "POST"},
                  {"path", "/v1/load_balancers"},
                  {"status", 201},
                  {"body", reply},
                  {"times", 3}}});
  // After waiting, create re-reads record 50 and prints the stored addresses, not those of the
  // reply.
  EXPECT_EQ(run(create), Out("Load balancer 50 created\nIPv4: 198.51.100.5\nIPv6: 2001:db8::/64\n",
                             waited("create_load_balancer", 50)));
  fake_->ClearLog();
  // With --no-wait there is no poll and no re-read, so the reply's addresses are printed; its null
  // IPv6 drops that line, and the action is announced instead.
  EXPECT_EQ(run(Cat(create, {"--no-wait"})),
            Out("Load balancer 50 created\nIPv4: 203.0.113.9\n",
                "Action 77 (create_load_balancer) started (load_balancer: 50)\n"));
  Sents requests = sent();
  // --no-wait costs exactly the POST.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(std::get<1>(requests[0]), "/v1/load_balancers");
  // A failed re-read is not reported: the create reply's record is used.
  fake_->Script({{{"method", "GET"}, {"path", "/v1/load_balancers/50"}, {"status", 503}}});
  // Gives action 77 the same steps again before the third create waits on it.
  fake_->Control("POST", "/__control/steps", {{"kind", "actions"}, {"id", 77}, {"steps", steps}});
  RunResult r = run(create);
  // With the re-read failing, the reply's addresses are printed and the exit code stays 0.
  EXPECT_EQ(r.out, "Load balancer 50 created\nIPv4: 203.0.113.9\n");
  EXPECT_EQ(r.code, 0);
}

TEST_F(LoadBalancerCommandsTest, CreateRefused) {
  const std::string hint = "\nRun 'vyr load-balancer create --help' for usage.\n";
  // All three required flags, which each failing case extends or replaces.
  const Args base = {"--name", "x", "--type", "lb11", "--location", "lok1"};
  struct Case {
    Args flags;
    std::string err;
  } cases[] = {
      {Cat(base, {"--algorithm-type", "random"}), "error: invalid --algorithm-type \"random\"\n"},
      {Cat(base, {"--algorithm-type", "Round_Robin"}),
       "error: invalid --algorithm-type \"Round_Robin\"\n"},
      {Cat(base, {"--label", "=x"}), "error: invalid label \"=x\": expected key=value\n"},
      {{"--name", "x", "--type", "lb11"}, "error: required flag(s) \"location\" not set" + hint},
      {{"--location", "lok1"}, "error: required flag(s) \"name\", \"type\" not set" + hint},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    // Every refusal is a usage error with exit code 2.
    EXPECT_EQ(run(Cat({"lb", "create"}, c.flags)), Fail(c.err, 2));
  }
  // All refusals happen before any request is sent.
  EXPECT_EQ(sent(), Sents{});
}

TEST_F(LoadBalancerCommandsTest, Rename) {
  seedTwo();
  EXPECT_EQ(run({"lb", "update", "--name", "edge", "lb-2"}), Out("Load balancer 4 updated\n"));
  EXPECT_EQ(sent(),
            (Sents{Listed(), Got(4), {"PUT", "/v1/load_balancers/4", "", R"({"name":"edge"})"}}));
  // An empty --name is refused with exit code 2 before the reference is looked up, so the unknown
  // "nope" is never reported.
  EXPECT_EQ(run({"lb", "update", "--name", "", "nope"}),
            Fail("error: nothing to update: pass --name\n", 2));
  // With a name given, the unknown reference fails the lookup with exit code 1.
  EXPECT_EQ(run({"lb", "update", "--name", "x", "nope"}),
            Fail("error: load balancer not found: nope\n", 1));
}

}  // namespace
}  // namespace vyr::testing::load_balancer_commands
