// The load-balancer commands that change services, the algorithm, the type, the targets and
// the network, run in-process against the test process's fake API.
#include <string>
#include <vector>

#include "unit/cli/load_balancer_records.h"

namespace vyr::testing::load_balancer_commands {
namespace {

class LoadBalancerServiceTest : public LoadBalancerTest {
 protected:
  // These members of a record changed.
  static json With(json rec, const json& members) {
    rec.update(members);
    return rec;
  }
};

// Adding a service on a load balancer given by name takes four requests: the list that resolves
// lb-1 to 3, a read of 3 for its current services, a post of the whole new list, and a poll of the
// returned action.
TEST_F(LoadBalancerServiceTest, AddService) {
  // The load balancer starts with one service, so the posted list must carry that service as well
  // as the new one.
  seedTwo(json::array({Tcp443()}));
  // Passing --health-check-port 0 must still put port 0 into the body, so a zero is not treated as
  // an unset flag.
  EXPECT_EQ(run({"lb", "add-service", "--protocol", "http", "--listen-port", "80",
                 "--destination-port", "8080", "--health-check-http-path", "/health",
                 "--http-sticky-sessions", "--health-check-port", "0", "lb-1"}),
            Out("Service on port 80 added to load balancer 3\n", waited("update_services")));
  // The body holds only the flags that were given, nested by prefix: --health-check-http-path
  // lands at health_check.http.path and a bare --http-sticky-sessions becomes http.sticky_sessions
  // true.
  json added = {{"destination_port", 8080},
                {"health_check", {{"http", {{"path", "/health"}}}, {"port", 0}}},
                {"http", {{"sticky_sessions", true}}},
                {"listen_port", 80},
                {"protocol", "http"}};
  // The existing service keeps its place and the new one is appended after it.
  json services = json::array({Tcp443(), added});
  // The list request comes first only because the reference is a name; ChangeAlgorithm passes the
  // ID 3 and its log starts at Got(3).
  EXPECT_EQ(sent(), (Sents{Listed(), Got(3), Posted(3, "update_services", {{"services", services}}),
                           Polled(lastAction())}));
  // The fake keeps what was posted, so the stored record must end up holding exactly the sent
  // list.
  EXPECT_EQ(stored()["services"], services);
}

TEST_F(LoadBalancerServiceTest, AddServiceWithEveryFlag) {
  // The load balancer starts with no services, so the posted list holds only the new one.
  seedTwo(json::array());
  // With -q the command prints nothing, even though it still waits for the action.
  EXPECT_EQ(run({"-q",
                 "lb",
                 "add-service",
                 "--protocol",
                 "tcp",
                 "--listen-port",
                 "25",
                 "--destination-port",
                 "2525",
                 "--proxy-protocol=false",
                 "--http-sticky-sessions=false",
                 "--health-check-protocol",
                 "http",
                 "--health-check-port",
                 "8025",
                 "--health-check-interval",
                 "10",
                 "--health-check-timeout",
                 "4",
                 "--health-check-retries",
                 "2",
                 "--health-check-http-path",
                 "/",
                 "--health-check-http-status-codes",
                 "2??",
                 "--health-check-http-status-codes",
                 "301,302",
                 "3"}),
            Out(""));
  // The proxy protocol flag is sent under the key proxyprotocol, and every health-check flag given
  // becomes its own member of health_check.
  json added = {{"destination_port", 2525},
                {"health_check",
                 {{"http", {{"path", "/"}, {"status_codes", {"2??", "301", "302"}}}},
                  {"interval", 10},
                  {"port", 8025},
                  {"protocol", "http"},
                  {"retries", 2},
                  {"timeout", 4}}},
                {"http", {{"sticky_sessions", false}}},
                {"listen_port", 25},
                {"protocol", "tcp"},
                {"proxyprotocol", false}};
  // Only the update_services post is compared, because the reads and polls around it are covered
  // by AddService.
  Sents requests = sent();
  ASSERT_GE(requests.size(), 2u);
  // The post is the second request because the ID 3 needs no list lookup, only the read before it.
  EXPECT_EQ(requests[1], Posted(3, "update_services", {{"services", json::array({added})}}));
}

// Checks run in a fixed order: the port conflict first, then the protocol values. Flag-parser
// errors come before any request is made.
TEST_F(LoadBalancerServiceTest, AddServiceRefused) {
  // The default seed has a service on port 80, which the first case relies on.
  seedTwo();
  // The usage hint follows only errors from the flag parser. Errors found after reading the load
  // balancer end at the message.
  const std::string hint = "\nRun 'vyr load-balancer add-service --help' for usage.\n";
  struct Case {
    Args flags;
    std::string err;
    int code;
  } cases[] = {
      // The port is checked before the flags are looked at.
      {{"--protocol", "udp", "--listen-port", "80"},
       "error: load balancer 3 already has a service on port 80\n",
       1},
      {{"--protocol", "udp", "--listen-port", "81"},
       "error: invalid --protocol \"udp\" (use tcp or http)\n",
       2},
      {{"--protocol", "http", "--listen-port", "81", "--health-check-protocol", "icmp"},
       "error: invalid --health-check-protocol \"icmp\" (use tcp or http)\n",
       2},
  };
  // Every case reads the load balancer and then refuses, so the log must hold the list and the
  // read and no post.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    // The log is cleared for each case, so sent() holds only that run's requests.
    fake_->ClearLog();
    EXPECT_EQ(run(Cat(Cat({"lb", "add-service"}, c.flags), {"lb-1"})), Fail(c.err, c.code));
    EXPECT_EQ(sent(), (Sents{Listed(), Got(3)}));
  }
  // Missing required flags are caught by the parser: exit code 2, the hint, and no request at all.
  fake_->ClearLog();
  EXPECT_EQ(run({"lb", "add-service", "--listen-port", "81", "lb-1"}),
            Fail("error: required flag(s) \"protocol\" not set" + hint, 2));
  EXPECT_EQ(run({"lb", "add-service", "--protocol", "tcp", "lb-1"}),
            Fail("error: required flag(s) \"listen-port\" not set" + hint, 2));
  // Both runs since the last clear sent nothing, which proves they failed before reaching the API.
  EXPECT_EQ(sent(), Sents{});
}

// An update changes only the flags that were given, inside the service found by --listen-port, and
// posts the whole list back in the same order.
TEST_F(LoadBalancerServiceTest, UpdateServiceMergesTheGivenFlags) {
  json healthCheck = Http80()["health_check"];
  // With replaces health_check as a whole and does not merge it, so the expected value must be the
  // full seeded health check with just the interval changed.
  json interval30 = healthCheck;
  interval30["interval"] = 30;
  json codes200 = healthCheck;
  // The expected http object keeps the path and adds the list of status codes.
  codes200["http"] = {{"path", "/health"}, {"status_codes", {"200"}}};
  struct Case {
    Args flags;
    json services;
  } cases[] = {
      // Only the listen port: the list goes back unchanged.
      {{}, json::array({Http80(), Tcp443()})},
      {{"--health-check-interval", "30"},
       json::array({With(Http80(), {{"health_check", interval30}}), Tcp443()})},
      {{"--destination-port", "0", "--proxy-protocol=false", "--protocol", "tcp",
        "--health-check-http-status-codes", "200"},
       json::array({With(Http80(), {{"destination_port", 0},
                                    {"proxyprotocol", false},
                                    {"protocol", "tcp"},
                                    {"health_check", codes200}}),
                    Tcp443()})},
  };
  // Each case reseeds, so no case sees the list posted by the one before it.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    seedTwo(json::array({Http80(), Tcp443()}));
    // The ID 3 needs no list lookup, so the expected log starts at Got(3).
    EXPECT_EQ(run(Cat(Cat({"lb", "update-service", "--listen-port", "80"}, c.flags), {"3"})),
              Out("Service on port 80 of load balancer 3 updated\n", waited("update_services")));
    EXPECT_EQ(sent(), (Sents{Got(3), Posted(3, "update_services", {{"services", c.services}}),
                             Polled(lastAction())}));
  }
}

// Every service on the listen port is updated, not just the first. Flags that target objects the
// seeded record lacks create those objects.
TEST_F(LoadBalancerServiceTest, UpdateServiceCreatesNestedObjectsAndEveryMatchingService) {
  // Both services listen on 443. The second differs only by its http protocol.
  seedTwo(json::array({Tcp443(), With(Tcp443(), {{"protocol", "http"}})}));
  // With --no-wait the action is announced instead of waited for, so no poll follows the post.
  RunResult r = run({"lb", "update-service", "--listen-port", "443", "--http-sticky-sessions",
                     "--health-check-http-path", "/up", "--no-wait", "lb-1"});
  EXPECT_EQ(r,
            Out("Service on port 443 of load balancer 3 updated\n", announced("update_services")));
  // The interval and the protocol come from the seeded record and are kept. The new path goes into
  // a health_check.http object and sticky sessions into a top-level http object.
  json want = {
      {"health_check", {{"http", {{"path", "/up"}}}, {"interval", 5}, {"protocol", "tcp"}}},
      {"http", {{"sticky_sessions", true}}},
      {"listen_port", 443},
      {"protocol", "tcp"}};
  Sents requests = sent();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back(),
            Posted(3, "update_services",
                   {{"services", json::array({want, With(want, {{"protocol", "http"}})})}}));
}

// A missing port is reported with exit code 1 before the protocol values are checked, and protocol
// names must match case exactly, so "TCP" is refused.
TEST_F(LoadBalancerServiceTest, UpdateServiceRefused) {
  seedTwo(json::array({Http80()}));
  struct Case {
    Args flags;
    std::string err;
    int code;
  } cases[] = {
      // No service on the port: whatever else is wrong.
      {{"--listen-port", "81", "--protocol", "udp"},
       "error: load balancer 3 has no service on port 81\n",
       1},
      {{"--listen-port", "80", "--protocol", "udp"},
       "error: invalid --protocol \"udp\" (use tcp or http)\n",
       2},
      {{"--listen-port", "80", "--health-check-protocol", "TCP"},
       "error: invalid --health-check-protocol \"TCP\" (use tcp or http)\n",
       2},
  };
  // Each refusal still lists and reads load balancer 3, and nothing is posted.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    fake_->ClearLog();
    EXPECT_EQ(run(Cat(Cat({"lb", "update-service"}, c.flags), {"lb-1"})), Fail(c.err, c.code));
    EXPECT_EQ(sent(), (Sents{Listed(), Got(3)}));
  }
}

// Deleting drops every service on the port. In the first case both port-80 services go and only
// Tcp443 is left.
TEST_F(LoadBalancerServiceTest, DeleteService) {
  struct Case {
    json services;
    std::string port;
    json kept;
  } cases[] = {
      {json::array({Http80(), Tcp443(), With(Http80(), {{"protocol", "tcp"}})}), "80",
       json::array({Tcp443()})},
      {json::array({Tcp443()}), "443", json::array()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    // Each case reseeds, so it starts from its own list.
    seedTwo(c.services);
    EXPECT_EQ(run({"lb", "delete-service", "--listen-port", c.port, "lb-1"}),
              Out("Service on port " + c.port + " deleted from load balancer 3\n",
                  waited("update_services")));
    EXPECT_EQ(sent(), (Sents{Listed(), Got(3), Posted(3, "update_services", {{"services", c.kept}}),
                             Polled(lastAction())}));
  }
  // Only port 443 is seeded, so the port-80 delete that follows must fail with exit code 1.
  seedTwo(json::array({Tcp443()}));
  EXPECT_EQ(run({"lb", "delete-service", "--listen-port", "80", "lb-1"}),
            Fail("error: load balancer 3 has no service on port 80\n", 1));
  // The quiet delete without waiting prints nothing, but it still removes the service, as the
  // stored record shows.
  EXPECT_EQ(run({"-q", "lb", "delete-service", "--listen-port", "443", "--no-wait", "lb-1"}),
            Out(""));
  EXPECT_EQ(stored()["services"], json::array());
}

// An action that ends in error makes the command fail with exit code 1. Output shows the 0%
// progress line, a "failed" line, and the API message with its code in parentheses.
TEST_F(LoadBalancerServiceTest, FailedAction) {
  seedTwo(json::array());
  // Only the next action is scripted to fail, so only this run's wait sees the error.
  nextActions(
      {{{"status", "error"}, {"error", {{"code", "port_taken"}, {"message", "port in use"}}}}});
  // The progress lines name the action's command and its resource in parentheses, and both share
  // this prefix.
  const std::string text = "Waiting for update_services (load_balancer: 3)";
  EXPECT_EQ(run({"lb", "add-service", "--protocol", "tcp", "--listen-port", "22", "lb-1"}),
            Fail(text + " ... 0%\n" + text + " ... failed\nerror: port in use (port_taken)\n", 1));
}

// Changing the algorithm posts update_services with the algorithm and the current services list
// unchanged. An empty list is still sent.
TEST_F(LoadBalancerServiceTest, ChangeAlgorithm) {
  struct Case {
    json services;
    std::string algorithm;
  } cases[] = {
      {json::array({Http80(), Tcp443()}), "least_connections"},
      {json::array(), "round_robin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.algorithm);
    seedTwo(c.services);
    // The ID 3 needs no list lookup, so the log starts at the read.
    EXPECT_EQ(run({"lb", "change-algorithm", "--algorithm-type", c.algorithm, "3"}),
              Out("Algorithm of load balancer 3 changed to " + c.algorithm + "\n",
                  waited("update_services")));
    EXPECT_EQ(
        sent(),
        (Sents{Got(3),
               Posted(3, "update_services", {{"algorithm", c.algorithm}, {"services", c.services}}),
               Polled(lastAction())}));
  }
  // With --no-wait the confirmation is printed at once and the action is only announced.
  RunResult r =
      run({"lb", "change-algorithm", "--no-wait", "--algorithm-type", "round_robin", "3"});
  EXPECT_EQ(r, Out("Algorithm of load balancer 3 changed to round_robin\n",
                   announced("update_services")));
  fake_->ClearLog();
  // An unknown algorithm is refused with exit code 2 and no usage hint, before any request.
  EXPECT_EQ(run({"lb", "change-algorithm", "--algorithm-type", "random", "3"}),
            Fail("error: invalid --algorithm-type \"random\"\n", 2));
  EXPECT_EQ(sent(), Sents{});
}

// The type can be given as --type or as a second argument. When both are given, the argument wins:
// --type lb11 with lb21 sends lb21.
TEST_F(LoadBalancerServiceTest, ChangeType) {
  for (const Args& args : {Args{"lb-1", "--type", "lb21"}, Args{"lb-1", "lb21"},
                           Args{"--type", "lb11", "lb-1", "lb21"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    // Each variant reseeds, so each log holds exactly its own three requests.
    seedTwo();
    // Printed at once: the action is not waited for.
    EXPECT_EQ(run(Cat({"lb", "change-type"}, args)), Out("Load balancer 3 changed to type lb21\n"));
    EXPECT_EQ(sent(), (Sents{Listed(), Got(3),
                             Posted(3, "change_type", {{"load_balancer_type", "lb21"}})}));
  }
  fake_->ClearLog();
  // The quiet run passes the ID 3 and type lb11, and is the only run below that reaches the API
  // before the last one.
  EXPECT_EQ(run({"-q", "lb", "change-type", "3", "lb11"}), Out(""));
  EXPECT_EQ(run({"lb", "change-type", "lb-1"}), Fail("error: required flag \"type\" not set\n", 2));
  // An empty --type counts as not set.
  EXPECT_EQ(run({"lb", "change-type", "--type", "", "lb-1"}),
            Fail("error: required flag \"type\" not set\n", 2));
  // This command has no --no-wait flag, so the parser refuses it and adds the usage hint.
  EXPECT_EQ(run({"lb", "change-type", "--no-wait", "lb-1", "lb11"}),
            Fail("error: unknown flag: --no-wait\n"
                 "Run 'vyr load-balancer change-type --help' for usage.\n",
                 2));
  // Only the quiet run appears in the log: the three refusals sent nothing, and the ID skips the
  // list lookup.
  EXPECT_EQ(sent(), (Sents{Got(3), Posted(3, "change_type", {{"load_balancer_type", "lb11"}})}));
  // An unknown type is sent and rejected by the API, and the API's code is shown in parentheses.
  EXPECT_EQ(run({"lb", "change-type", "lb-1", "px99"}),
            Fail("error: load balancer type px99 not found (invalid_input)\n", 1));
}

// Each case adds and then removes the same target. Server targets are resolved before the load
// balancer is looked up.
TEST_F(LoadBalancerServiceTest, AddAndRemoveEachKindOfTarget) {
  // A server given by name is looked up through a filtered list query.
  const Sent byName = {"GET", "/v1/servers", "page=1&per_page=50&name=db-1", ""};
  struct Case {
    Args flags;
    Sents lookups;
    json body;
    std::string text;
  } cases[] = {
      {{"--server", "db-1"}, {byName}, {{"server", 43}, {"type", "server"}}, "server 43"},
      {{"--server", "43"},
       {{"GET", "/v1/servers/43", "", ""}},
       {{"server", 43}, {"type", "server"}},
       "server 43"},
      {{"-l", " role=db "},
       {},
       {{"label_selector", " role=db "}, {"type", "label_selector"}},
       "label selector  role=db "},
      {{"--ip", "not-an-ip"}, {}, {{"ip", "not-an-ip"}, {"type", "ip"}}, "IP not-an-ip"},
      // An empty --server satisfies the group and falls through to an address.
      {{"--server", ""}, {}, {{"ip", ""}, {"type", "ip"}}, "IP "},
  };
  // lb-2 resolves to load balancer 4.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    seedTwo();
    EXPECT_EQ(run(Cat(Cat({"lb", "add-target"}, c.flags), {"lb-2"})),
              Out("Target " + c.text + " added to load balancer 4\n", waited("add_target", 4)));
    // Any server lookup comes first, followed by the same list, read, post and poll as the other
    // commands.
    Sents want = c.lookups;
    for (const Sent& s :
         {Listed(), Got(4), Posted(4, "add_target", c.body), Polled(lastAction())}) {
      want.push_back(s);
    }
    EXPECT_EQ(sent(), want);
    fake_->ClearLog();
    // Removing by ID 4 with --no-wait drops both the list lookup and the poll.
    RunResult r = run(Cat(Cat({"lb", "remove-target"}, c.flags), {"--no-wait", "4"}));
    EXPECT_EQ(r, Out("Target " + c.text + " removed from load balancer 4\n",
                     announced("remove_target", 4)));
    want = c.lookups;
    want.push_back(Got(4));
    want.push_back(Posted(4, "remove_target", c.body));
    EXPECT_EQ(sent(), want);
    // After the add and the remove, the stored target list is empty again.
    EXPECT_EQ(stored(4)["targets"], json::array());
  }
}

// Flag-group and selector errors all exit with code 2 and send nothing. Only the group errors
// carry the usage hint.
TEST_F(LoadBalancerServiceTest, TargetRefused) {
  seedTwo();
  const std::string hint = "\nRun 'vyr load-balancer add-target --help' for usage.\n";
  struct Case {
    Args flags;
    std::string err;
  } cases[] = {
      {{},
       "error: at least one of the flags in the group [server label-selector ip] is required" +
           hint},
      {{"--server", "web-1", "--ip", "10.0.0.1"},
       "error: if any flags in the group [server label-selector ip] are set none of the others "
       "can be; [ip server] were all set" +
           hint},
      {{"-l", "a b"}, "error: invalid label selector term \"a b\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    EXPECT_EQ(run(Cat(Cat({"lb", "add-target"}, c.flags), {"lb-2"})), Fail(c.err, 2));
  }
  // None of the three refusals reached the API.
  EXPECT_EQ(sent(), Sents{});
  // The server comes before the load balancer.
  EXPECT_EQ(run({"lb", "add-target", "--server", "nope", "gone"}),
            Fail("error: server not found: nope\n", 1));
  // Only the server lookup was sent, so the unknown load balancer "gone" was never resolved.
  EXPECT_EQ(sent(), (Sents{{"GET", "/v1/servers", "page=1&per_page=50&name=nope", ""}}));
  fake_->ClearLog();
  // Removing a target that is not present is left to the API, which answers with target_not_found
  // and exit code 1.
  EXPECT_EQ(run({"lb", "remove-target", "--ip", "10.9.9.9", "lb-2"}),
            Fail("error: target not found (target_not_found)\n", 1));
}

// A network given by name is sent to the API as that name and is not resolved to an ID first.
TEST_F(LoadBalancerServiceTest, AttachAndDetach) {
  seedTwo();
  EXPECT_EQ(run({"lb", "attach-to-network", "-n", "backend", "lb-2"}),
            Out("Load balancer 4 attached to network backend\n", waited("attach_to_network", 4)));
  EXPECT_EQ(sent(),
            (Sents{Listed(), Got(4), Posted(4, "attach_to_network", {{"network", "backend"}}),
                   Polled(lastAction())}));
  fake_->ClearLog();
  // The confirmation names the network by the ID the load balancer had.
  RunResult r = run({"lb", "detach-from-network", "--no-wait", "lb-2"});
  EXPECT_EQ(r,
            Out("Load balancer 4 detached from network 12\n", announced("detach_from_network", 4)));
  // Detaching posts no body.
  EXPECT_EQ(sent(), (Sents{Listed(), Got(4), Posted(4, "detach_from_network")}));
  // Attaching by ID works quietly, and the stored record then holds network 13.
  EXPECT_EQ(run({"-q", "lb", "attach-to-network", "--network", "13", "4"}), Out(""));
  EXPECT_EQ(stored(4)["network"], 13);
}

// A reply without its action is named by the command's word.
TEST_F(LoadBalancerServiceTest, NetworkReplyWithoutAction) {
  // The same seed serves both commands: lb-2 (ID 4) is unattached and lb-1 (ID 3) is attached.
  seedTwo();
  struct Case {
    std::string word, action, ref;
    int id;
  };
  for (const Case& c : {Case{"attach-to-network", "attach_to_network", "lb-2", 4},
                        Case{"detach-from-network", "detach_from_network", "lb-1", 3}}) {
    SCOPED_TRACE(c.word);
    // The scripted reply is a 201 whose body is not JSON, so there is no action in it to wait for.
    fake_->Script({{{"method", "POST"},
                    {"path", "/v1/load_balancers/" + std::to_string(c.id) + "/actions/" + c.action},
                    {"status", 201},
                    {"raw", "{}"},
                    {"content_type", "text/plain"}}});
    Args args = {"lb", c.word, c.ref};
    // Attaching needs -n, so its arguments are rebuilt with a network.
    if (c.word == "attach-to-network") args = {"lb", c.word, "-n", "front", c.ref};
    // The error names the command word as typed, not the API's action name.
    EXPECT_EQ(run(args), Fail("error: unexpected API response for " + c.word + " (HTTP 201)\n", 1));
  }
}

// Detaching an unattached load balancer is refused after the read, with exit code 1. Attach
// conflicts and unknown networks are rejected by the API instead.
TEST_F(LoadBalancerServiceTest, NetworkRefused) {
  seedTwo();
  EXPECT_EQ(run({"lb", "detach-from-network", "lb-2"}),
            Fail("error: load balancer 4 is not attached to a network\n", 1));
  // The refusal happens after the list and the read, and no post is made.
  EXPECT_EQ(sent(), (Sents{Listed(), Got(4)}));
  fake_->ClearLog();
  EXPECT_EQ(run({"lb", "attach-to-network", "-n", "front", "lb-1"}),
            Fail("error: load balancer is already attached to a network "
                 "(load_balancer_already_attached)\n",
                 1));
  EXPECT_EQ(run({"lb", "attach-to-network", "-n", "nowhere", "lb-2"}),
            Fail("error: network nowhere not found (invalid_input)\n", 1));
  // A missing -n is a parser error with the usage hint and exit code 2.
  EXPECT_EQ(run({"lb", "attach-to-network", "lb-2"}),
            Fail("error: required flag(s) \"network\" not set\n"
                 "Run 'vyr load-balancer attach-to-network --help' for usage.\n",
                 2));
}

}  // namespace
}  // namespace vyr::testing::load_balancer_commands
