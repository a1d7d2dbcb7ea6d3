// The server commands that create and maintain, run in-process against the test process's fake
// API: create with its bodies, user data and outputs, and the maintenance actions (rebuild,
// change-type, rescue, password, console, image, networks) with what they print.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "server_commands.h"
#include "vyr/base/strings.h"

namespace vyr::testing::server_commands {
namespace {

// Builds the argument list of a create that passes every required flag, so each test adds only the
// flags it checks and the refusals name only the extra flag.
std::vector<std::string> CreateArgs(const std::vector<std::string>& extra = {}) {
  return Cat({"server", "create", "--name", "web-9", "--type", "vs1", "--image", "debian-12",
              "--location", "lok3"},
             extra);
}

// Formats n as lowercase hexadecimal without a prefix, e.g. 26 gives "1a", to match the IPv6 group
// that create prints; eight digits and the terminator fit the 16-byte buffer for any int.
std::string Hex(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", n);
  return buf;
}

class ServerCreateTest : public ServerCommandsTest {
 protected:
  // The body of the one POST sent.
  std::string body() {
    // Keeps only POST bodies, tuple element 3, so lookups and polls sent around the create do not
    // count.
    std::vector<std::string> posts;
    for (const auto& s : sent()) {
      if (std::get<0>(s) == "POST") posts.push_back(std::get<3>(s));
    }
    // Exactly one create request is expected per run; on none it returns an empty string so the
    // caller's checks fail instead of indexing an empty vector.
    EXPECT_EQ(posts.size(), 1u);
    return posts.empty() ? "" : posts[0];
  }
};

TEST_F(ServerCreateTest, Minimal) {
  // The fake hands out ids in sequence: the server takes id, then IPv4 id+1, IPv6 id+2 and the
  // action id+3, which is what the expected text is built from.
  int id = nextID();
  int ipv4 = id + 1, ipv6 = id + 2, action = id + 3;
  // Clears earlier requests so sent() holds only this run's POST, poll and re-read.
  fake_->ClearLog();
  EXPECT_EQ(run(CreateArgs()), Out("Server " + std::to_string(id) +
                                       " created\n"
                                       "IPv4: 203.0.113." +
                                       std::to_string(ipv4 % 250 + 1) +
                                       "\n"
                                       "IPv6: 2001:db8:" +
                                       Hex(ipv6) +
                                       "::/64\n"
                                       "Root password: fake-root-password\n",
                                   ServerWaited("create_server", "server: " + std::to_string(id))));
  // A waited create sends three requests in order: the create, one poll of its action and a GET
  // that reads the server again.
  EXPECT_EQ(sent(),
            (std::vector<Sent>{
                {"POST", "/v1/servers", "",
                 R"({"image":"debian-12","location":"lok3","name":"web-9","server_type":"vs1"})"},
                Polled(action),
                Got(id)}));
}

TEST_F(ServerCreateTest, EveryMember) {
  // Seeds a network and a placement group named as the flags below name them.
  fake_->Seed({{"networks", json::array({{{"id", 9}, {"name", "backend"}}})},
               {"placement_groups", json::array({{{"id", 5}, {"name", "spread-1"}}})}});
  std::string userData = vyr.home() + "/user-data.yaml";
  std::ofstream(userData) << "#cloud-config\nruncmd: [\"echo <ok> & done\"]\n";
  int id = nextID();
  fake_->ClearLog();
  // --ssh-key keeps "a,b" as one key, while --label splits "env=prod,tier=web" on the comma into
  // two labels.
  RunResult r =
      run(CreateArgs({"--ssh-key", "k1", "--ssh-key", "a,b", "--label", "env=prod,tier=web",
                      "--network", "backend", "--placement-group", "spread-1", "--firewall", "fw-1",
                      "--firewall", "fw-2", "--without-ipv6", "--start-after-create=false",
                      "--user-data-from-file", userData, "--no-wait"}));
  // Without IPv6 no address is allocated for it, so the action takes id+2 instead of id+3 and no
  // IPv6 line is printed.
  EXPECT_EQ(r, Out("Server " + std::to_string(id) + " is being created\nIPv4: 203.0.113." +
                       std::to_string((id + 1) % 250 + 1) + "\n",
                   "Action " + std::to_string(id + 2) +
                       " (create_server) started (server: " + std::to_string(id) + ")\n"));
  // With --no-wait only the POST is sent, with no poll and no re-read; its members come in sorted
  // key order.
  EXPECT_EQ(
      sent(),
      (std::vector<Sent>{
          {"POST", "/v1/servers", "",
           R"({"firewalls":["fw-1","fw-2"],"image":"debian-12","labels":{"env":"prod",)"
           R"("tier":"web"},"location":"lok3","name":"web-9","networks":["backend"],)"
           R"("placement_group":"spread-1","public_net":{"enable_ipv4":true,"enable_ipv6":false},)"
           R"("server_type":"vs1","ssh_keys":["k1","a,b"],"start_after_create":false,)"
           R"("user_data":"#cloud-config\nruncmd: [\"echo \u003cok\u003e \u0026 done\"]\n"})"}}));
}

TEST_F(ServerCreateTest, PublicNetRules) {
  fake_->Seed(
      {{"networks", json::array({{{"id", 9}, {"name", "backend"}, {"ip_range", "10.0.0.0/16"}}})}});
  struct Case {
    std::vector<std::string> flags;
    // When member is empty the body must lack public_net altogether.
    std::string member;  // empty: no public_net member
  } cases[] = {
      {{"--without-ipv4"}, R"("public_net":{"enable_ipv4":false,"enable_ipv6":true})"},
      {{"--without-ipv4", "--without-ipv6", "--network", "backend"},
       R"("networks":["backend"],"public_net":{"enable_ipv4":false,"enable_ipv6":false})"},
      {{"--start-after-create"}, ""},
  };
  // --no-wait keeps each run to its single POST, which body() requires.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    fake_->ClearLog();
    RunResult r = run(CreateArgs(Cat({"--no-wait"}, c.flags)));
    EXPECT_EQ(r.code, 0) << r.err;
    std::string sentBody = body();
    if (!c.member.empty()) {
      // Turning off IPv4 alone still sends public_net, with enable_ipv6 true.
      EXPECT_TRUE(Holds(sentBody, c.member));
    } else {
      EXPECT_FALSE(Holds(sentBody, "public_net"));
    }
    // No case passes --start-after-create=false, and the true value given in the third case is
    // never sent.
    EXPECT_FALSE(Holds(sentBody, "start_after_create"));
  }
}

TEST_F(ServerCreateTest, WithoutPublicIPs) {
  fake_->Seed(
      {{"networks", json::array({{{"id", 9}, {"name", "backend"}, {"ip_range", "10.0.0.0/16"}}})}});
  int id = nextID();
  fake_->ClearLog();
  EXPECT_EQ(run(CreateArgs({"--without-ipv4", "--without-ipv6", "--network", "backend"})),
            Out("Server " + std::to_string(id) +
                    " created\nPrivate IP: 10.0.0.2\nRoot password: fake-root-password\n",
                ServerWaited("create_server", "server: " + std::to_string(id))));
  // Clears the log so the check below covers only the refused run.
  fake_->ClearLog();
  // Turning off both public IPs without --network is refused with exit code 2 before any request.
  EXPECT_EQ(run(CreateArgs({"--without-ipv4", "--without-ipv6"})),
            Fail("error: a server without public IPs needs a private network: pass --network (the "
                 "network needs a NAT gateway for internet access)\n",
                 2));
  EXPECT_EQ(sent(), std::vector<Sent>{});
}

TEST_F(ServerCreateTest, UserData) {
  std::string empty = vyr.home() + "/empty", latin = vyr.home() + "/latin";
  std::ofstream{empty};
  std::ofstream(latin) << "caf\xe9\n";
  fake_->ClearLog();
  // An empty file is still sent, as an empty user_data string rather than an omitted member.
  EXPECT_EQ(run(CreateArgs({"--no-wait", "--user-data-from-file", empty})).code, 0);
  EXPECT_TRUE(Holds(body(), R"("user_data":"")"));
  fake_->ClearLog();
  // "-" reads user data from standard input; the second argument of run is that input.
  RunResult r = run(CreateArgs({"--no-wait", "--user-data-from-file", "-"}),
                    "#!/bin/sh\n  echo \xc3\xbc  \n");
  EXPECT_EQ(r.code, 0) << r.err;
  // Spaces, the UTF-8 "ü" and the newlines are sent as they are, only the newlines escaped as \n.
  EXPECT_TRUE(Holds(body(), "\"user_data\":\"#!/bin/sh\\n  echo \xc3\xbc  \\n\""));
  // Bytes that are no UTF-8 text are refused rather than sent altered.
  fake_->ClearLog();
  // The file holds a lone Latin-1 byte, which is not valid UTF-8.
  EXPECT_EQ(run(CreateArgs({"--user-data-from-file", latin})),
            Fail("error: user data in " + latin + " is not valid UTF-8 text\n", 2));
  EXPECT_EQ(run(CreateArgs({"--user-data-from-file", "-"}), "\xff\xfe"),
            Fail("error: user data in standard input is not valid UTF-8 text\n", 2));
  std::string missing = vyr.home() + "/vyr-no-such-user-data";
  EXPECT_EQ(run(CreateArgs({"--user-data-from-file", missing})),
            Fail("error: open " + missing + ": no such file or directory\n", 2));
  // None of the three refused runs since the last ClearLog sent a request.
  EXPECT_EQ(sent(), std::vector<Sent>{});
}

TEST_F(ServerCreateTest, RefusedBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> flags;
    std::string err;
  } cases[] = {
      {{"--label", "=x"}, "error: invalid label \"=x\": expected key=value\n"},
      {{"-o", "noheader"}, "error: this command supports only -o json or -o yaml\n"},
      {{"-o", "columns=id"}, "error: this command supports only -o json or -o yaml\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    EXPECT_EQ(run(CreateArgs(c.flags)), Fail(c.err, 2));
  }
  // All missing required flags are named in one message, here location and type.
  EXPECT_EQ(run({"server", "create", "--image", "x", "--name", "y"}),
            Fail("error: required flag(s) \"location\", \"type\" not set\n"
                 "Run 'vyr server create --help' for usage.\n",
                 2));
  EXPECT_EQ(run(CreateArgs({"extra"})),
            Fail("error: unknown command \"extra\" for \"vyr server create\"\n"
                 "Run 'vyr server create --help' for usage.\n",
                 2));
  // Expects that no run in this test reached the API.
  EXPECT_EQ(sent(), std::vector<Sent>{});
}

TEST_F(ServerCreateTest, StructuredOutput) {
  int id = nextID();
  fake_->ClearLog();
  // -q with -o json must still print the structured result and write nothing to standard error.
  RunResult r = run(Cat({"-q"}, CreateArgs({"-o", "json"})));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 0);
  json requests = fake_->Requests();
  // The create reply is parsed without exceptions, so unparsable text gives a discarded value
  // instead of aborting the test.
  json reply = json::parse(requests[0]["reply"].get<std::string>(), nullptr, false);
  json doc = json::parse(r.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << r.out;
  // The members in this order: the output keeps the reply's order, not a sorted one.
  EXPECT_LT(r.out.find("\n  \"action\""), r.out.find("\n  \"root_password\""));
  EXPECT_LT(r.out.find("\n  \"root_password\""), r.out.find("\n  \"server\""));
  EXPECT_EQ(doc.size(), 3u);
  // The action as the create reply returned it, the server as read again.
  EXPECT_EQ(doc["action"], reply["action"]);
  EXPECT_EQ(doc["action"]["status"], "running");
  EXPECT_EQ(doc["root_password"], "fake-root-password");
  EXPECT_EQ(doc["server"]["id"], id);
  EXPECT_EQ(doc["server"]["name"], "web-9");
  // rfind with position 0 checks only that the output starts with the action object.
  EXPECT_EQ(r.out.rfind("{\n  \"action\": {\n", 0), 0u) << r.out;
  // The last request is the GET that read the server again after the wait.
  EXPECT_EQ(requests.back()["path"], "/v1/servers/" + std::to_string(id));

  // With an SSH key the API gives no password: null. Without waiting no re-read.
  fake_->ClearLog();
  // With --no-wait the server member still comes from the create reply, since no GET follows.
  r = run(CreateArgs({"--ssh-key", "k", "-o", "yaml", "--no-wait"}));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("action:\n", 0), 0u) << r.out;
  EXPECT_TRUE(Holds(r.out, "\nroot_password: null\nserver:\n"));
  EXPECT_EQ(fake_->Requests().size(), 1u);
}

TEST_F(ServerCreateTest, RereadFailureKeepsTheCreateReply) {
  int id = nextID();
  fake_->ClearLog();
  // Only the re-read of the new server fails, with status 500.
  fake_->Script(
      {{{"method", "GET"}, {"path", "/v1/servers/" + std::to_string(id)}, {"status", 500}}});
  RunResult r = run(CreateArgs());
  // The failed re-read neither fails the command nor loses the create reply's text and password.
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Server " + std::to_string(id) + " created\n", 0), 0u) << r.out;
  EXPECT_TRUE(Holds(r.out, "Root password: fake-root-password\n"));
}

TEST_F(ServerCreateTest, FailedActionAndQuiet) {
  int id = nextID();
  fake_->ClearLog();
  // The scripted action reports an error, which fails the wait.
  nextActions(
      {{{"status", "error"}, {"error", {{"code", "no_capacity"}, {"message", "no capacity"}}}}});
  std::string text = "Waiting for create_server (server: " + std::to_string(id) + ")";
  // The server exists though its action failed: its password is not lost.
  EXPECT_EQ(run(CreateArgs()),
            (RunResult{
                "Root password: fake-root-password\n",
                text + " ... 0%\n" + text + " ... failed\nerror: no capacity (no_capacity)\n", 1}));
  // This run expects success, so the scripted failure covered only the first run; quiet prints the
  // password and nothing else.
  EXPECT_EQ(run(Cat({"--quiet"}, CreateArgs())), Out("Root password: fake-root-password\n"));
}

TEST_F(ServerCreateTest, RootPasswordKeptOnAFailedPoll) {
  seedServers({Web()});
  // Every poll of any action answers 500, so the wait fails on its first poll.
  fake_->Script({{{"method", "GET"},
                  {"path", "/v1/actions/*"},
                  {"status", 500},
                  {"code", "server_error"},
                  {"message", "boom"}}});
  // The progress line shows 0% before the failed poll, and its error replaces the "failed" line.
  EXPECT_EQ(run({"server", "rebuild", "--image", "debian-12", "42"}),
            (RunResult{"Root password: fake-root-password\n",
                       "Waiting for rebuild_server (server: 42) ... 0%\n"
                       "error: boom (server_error)\n",
                       1}));
  // The password is kept when the action failed, too.
  nextActions({{{"status", "error"}}});
  EXPECT_EQ(run({"server", "reset-password", "42"}),
            (RunResult{"Root password: fake-new-password\n",
                       "Waiting for reset_password (server: 42) ... 0%\n"
                       "Waiting for reset_password (server: 42) ... failed\n"
                       "error: action failed (action_failed)\n",
                       1}));
}

// Every command whose reply carries a root password prints it before the error of a wait that
// fails, whether the action failed or a poll did; the error and the exit code are the wait's.
// Without a password in the reply nothing is printed.
TEST_F(ServerCreateTest, RootPasswordBeforeTheErrorOfAFailedWait) {
  // Scripts the action's own failure, reported by an otherwise successful poll.
  const json noCapacity = {{"status", "error"},
                           {"error", {{"code", "no_capacity"}, {"message", "no capacity"}}}};
  // Scripts a failed poll instead, the action's result never being seen.
  const json badPoll = {{"method", "GET"},
                        {"path", "/v1/actions/*"},
                        {"status", 500},
                        {"code", "unavailable"},
                        {"message", "down"}};
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> commands = {
      {CreateArgs(), "Root password: fake-root-password\n"},
      {Cat({"--quiet"}, CreateArgs()), "Root password: fake-root-password\n"},
      {CreateArgs({"--ssh-key", "k"}), ""},
      {{"server", "rebuild", "--image", "debian-12", "42"}, "Root password: fake-root-password\n"},
      {{"server", "enable-rescue", "42"}, "Root password: fake-rescue-password\n"},
      {{"server", "reset-password", "web-1"}, "Root password: fake-new-password\n"},
  };
  for (const Case& c : commands) {
    for (bool actionFails : {true, false}) {
      SCOPED_TRACE(base::Join(c.args, " ") + (actionFails ? " (action fails)" : " (poll fails)"));
      // Seeds the servers again before each run so every case starts from the same state.
      seedServers({Web()});
      if (actionFails) {
        nextActions({noCapacity});
      } else {
        fake_->Script({badPoll});
      }
      RunResult r = run(c.args);
      EXPECT_EQ(r.out, c.out);
      std::string error =
          actionFails ? "error: no capacity (no_capacity)\n" : "error: down (unavailable)\n";
      // ends_with because the progress lines come before the error.
      EXPECT_TRUE(r.err.ends_with(error)) << r.err;
      EXPECT_EQ(r.code, 1);
    }
  }

  // With -o the whole result is kept: the object holds the password.
  for (std::string format : {"json", "yaml"}) {
    SCOPED_TRACE(format);
    nextActions({noCapacity});
    // The structured result is printed in full although the wait then fails with exit code 1.
    RunResult r = run(CreateArgs({"-o", format}));
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.ends_with("error: no capacity (no_capacity)\n")) << r.err;
    EXPECT_TRUE(Holds(r.out, format == "json" ? "\n  \"root_password\": \"fake-root-password\",\n"
                                              : "\nroot_password: fake-root-password\n"));
  }
}

}  // namespace
}  // namespace vyr::testing::server_commands
