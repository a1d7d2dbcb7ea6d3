// The server maintenance actions run in-process against the test process's fake API: rebuild,
// change-type, enable-rescue, reset-password, request-console, create-image and the network
// attachments, with the bodies they send and the secrets they print.
#include <algorithm>
#include <string>
#include <vector>

#include "server_commands.h"

namespace vyr::testing::server_commands {
namespace {

class ServerMaintenanceTest : public ServerCommandsTest {
 protected:
  // Each test starts with server 42 named web-1 and the network backend seeded.
  void SetUp() override {
    ServerCommandsTest::SetUp();
    seedServers({Web()},
                {{"networks",
                  json::array({{{"id", 9}, {"name", "backend"}, {"ip_range", "10.0.0.0/16"}}})}});
    // The id the first action of a test will take; each later action in the same test takes the
    // next one.
    action = nextID();
    // Clears the log so the seeding's requests are not counted.
    fake_->ClearLog();
  }

  std::vector<Sent> posted(const std::string& label, const std::string& body) {
    // A command given a name sends the lookup of that name first, then the POST to the action's
    // path.
    return {Listed("web-1"), {"POST", "/v1/servers/42/actions/" + label, "", body}};
  }

  std::vector<Sent> firstTwo() {
    std::vector<Sent> all = sent();
    // Keeps the lookup and the POST, dropping the polls that a waited command adds after them.
    if (all.size() > 2) all.resize(2);
    return all;
  }

  // The line printed when --no-wait leaves the action running.
  std::string started(int id, const std::string& command) {
    return "Action " + std::to_string(id) + " (" + command + ") started (server: 42)\n";
  }

  // A reply of an action that has already finished, without the resources the wait names.
  static json Finished(const std::string& command) {
    // An action that is already done, with id 5 and no resources, so the text about it names no
    // server.
    return {{"id", 5},
            {"command", command},
            {"status", "success"},
            {"progress", 100},
            {"started", "2024-05-01T11:00:00Z"},
            {"resources", json::array()},
            {"finished", nullptr},
            {"error", nullptr}};
  }

  int action = 0;
};

TEST_F(ServerMaintenanceTest, Rebuild) {
  EXPECT_EQ(run({"server", "rebuild", "--image", "debian-12", "web-1"}),
            Out("Server 42 rebuilt with image debian-12\nRoot password: fake-root-password\n",
                ServerWaited("rebuild_server")));
  std::vector<Sent> want = posted("rebuild", R"({"image":"debian-12"})");
  // After the POST, one poll of the action.
  want.push_back(Polled(action));
  EXPECT_EQ(sent(), want);
  // Every run uses up one id, so this second action is action + 1; --no-wait still prints the
  // password.
  EXPECT_EQ(run({"server", "rebuild", "--image", "debian-12", "web-1", "--no-wait"}),
            Out("Root password: fake-root-password\n", started(action + 1, "rebuild_server")));
  EXPECT_EQ(run({"server", "rebuild", "--image", "1", "42", "-q"}),
            Out("Root password: fake-root-password\n"));
  // Exit code 2 with the usage hint, before any request.
  EXPECT_EQ(run({"server", "rebuild", "42"}), Fail("error: required flag(s) \"image\" not set\n"
                                                   "Run 'vyr server rebuild --help' for usage.\n",
                                                   2));
  // A 200 reply with an empty object carries no action, so the command fails with exit code 1.
  fake_->Script({{{"method", "POST"},
                  {"path", "/v1/servers/42/actions/rebuild"},
                  {"status", 200},
                  {"body", json::object()}}});
  EXPECT_EQ(run({"server", "rebuild", "--image", "x", "42"}),
            Fail("error: unexpected API response for rebuild (HTTP 200)\n", 1));
}

TEST_F(ServerMaintenanceTest, ChangeTypeArguments) {
  const std::string ok = R"({"server_type":"vs2","upgrade_disk":false})";
  // The type is accepted as the second argument, as --type, or as both when the two agree.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"web-1", "vs2"}, {"--type", "vs2", "web-1"}, {"--type", "vs2", "web-1", "vs2"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    fake_->ClearLog();
    EXPECT_EQ(
        run(Cat({"server", "change-type"}, args)),
        Out("Server 42 changed to type vs2 (disk kept)\n", ServerWaited("change_server_type")));
    EXPECT_EQ(firstTwo(), posted("change_type", ok));
  }
  // The three runs of the loop used up three ids, so this action is action + 3.
  EXPECT_EQ(run({"server", "change-type", "--upgrade-disk", "web-1", "vs3", "--no-wait"}),
            Out("", started(action + 3, "change_server_type")));
  // The POST comes last because --no-wait sends no poll after it.
  EXPECT_EQ(std::get<3>(sent().back()), R"({"server_type":"vs3","upgrade_disk":true})");
  EXPECT_EQ(
      run({"server", "change-type", "--upgrade-disk", "web-1", "vs3"}),
      Out("Server 42 changed to type vs3 (disk upgraded)\n", ServerWaited("change_server_type")));
  fake_->ClearLog();
  const std::string usage =
      "Usage: vyr server change-type [--upgrade-disk] --type <server-type> <server> [flags]\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } refused[] = {
      {{"--type", "vs1", "web-1", "vs2"}, "error: server type given twice: --type vs1 and vs2\n"},
      {{"web-1"}, "error: required flag \"type\" not set\n"},
      {{"--type", "", "web-1"}, "error: required flag \"type\" not set\n"},
      {{"web-1", ""}, "error: required flag \"type\" not set\n"},
      {{}, "error: vyr server change-type expects 1 to 2 argument(s), got 0\n" + usage},
      {{"a", "b", "c"},
       "error: vyr server change-type expects 1 to 2 argument(s), got 3\n" + usage},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(run(Cat({"server", "change-type"}, c.args)), Fail(c.err, 2));
  }
  // No refused run sent a request, not even the lookup of web-1.
  EXPECT_EQ(sent(), std::vector<Sent>{});
  fake_->Script({{{"method", "POST"},
                  {"path", "/v1/servers/42/actions/change_type"},
                  {"status", 200},
                  {"body", json::object()}}});
  EXPECT_EQ(run({"server", "change-type", "42", "vs2"}),
            Fail("error: unexpected API response for change_type (HTTP 200)\n", 1));
}

TEST_F(ServerMaintenanceTest, EnableRescue) {
  const std::string enabled = "Rescue enabled for server 42 (reboot to enter it)\n";
  EXPECT_EQ(run({"server", "enable-rescue", "web-1"}),
            Out(enabled + "Root password: fake-rescue-password\n", ServerWaited("enable_rescue")));
  // Without SSH keys the body is an empty object.
  EXPECT_EQ(firstTwo(), posted("enable_rescue", "{}"));
  fake_->ClearLog();
  EXPECT_EQ(
      run({"server", "enable-rescue", "--ssh-key", "k1", "--ssh-key", "a,b", "web-1", "--no-wait"}),
      Out(enabled + "Root password: fake-rescue-password\n", started(action + 1, "enable_rescue")));
  // The comma in "a,b" is kept, so "a,b" is sent as one key.
  EXPECT_EQ(sent(), posted("enable_rescue", R"({"ssh_keys":["k1","a,b"]})"));
  EXPECT_EQ(run({"server", "enable-rescue", "-q", "42"}),
            Out("Root password: fake-rescue-password\n"));
  fake_->Script({{{"method", "POST"},
                  {"path", "/v1/servers/42/actions/enable_rescue"},
                  {"status", 201},
                  {"body", {{"action", Finished("enable_rescue")}, {"root_password", nullptr}}}}});
  // A null password prints no password line, and the already finished action makes the wait end at
  // once with no server named.
  EXPECT_EQ(run({"server", "enable-rescue", "42"}),
            Out(enabled, "Waiting for enable_rescue ... done\n"));
}

TEST_F(ServerMaintenanceTest, ResetPassword) {
  EXPECT_EQ(run({"server", "reset-password", "web-1"}),
            Out("Password of server 42 reset\nRoot password: fake-new-password\n",
                ServerWaited("reset_password")));
  // Reset sends an empty body, not an empty object.
  EXPECT_EQ(firstTwo(), posted("reset_password", ""));
  EXPECT_EQ(run({"server", "reset-password", "web-1", "--quiet"}),
            Out("Root password: fake-new-password\n"));
  // Two earlier runs used up two ids, so this action is action + 2.
  EXPECT_EQ(run({"server", "reset-password", "web-1", "--no-wait"}),
            Out("Password of server 42 reset\nRoot password: fake-new-password\n",
                started(action + 2, "reset_password")));
  // Printed even when the reply has no password.
  fake_->Script({{{"method", "POST"},
                  {"path", "/v1/servers/42/actions/reset_password"},
                  {"status", 201},
                  {"body", {{"action", Finished("reset_password")}}}}});
  // The line is printed with an empty value when the reply has no password member.
  EXPECT_EQ(run({"server", "reset-password", "42", "-q"}), Out("Root password: \n"));
}

TEST_F(ServerMaintenanceTest, RequestConsole) {
  const std::string url = "wss://console.invalid/?server_id=42";
  EXPECT_EQ(
      run({"server", "request-console", "web-1"}),
      Out("Console URL: " + url + "\nThe URL is valid for one connection within 60 seconds.\n",
          ServerWaited("request_console")));
  EXPECT_EQ(firstTwo(), posted("request_console", ""));
  EXPECT_EQ(run({"server", "request-console", "web-1", "-q"}), Out("Console URL: " + url + "\n"));
  // Structured output prints only the URL member, while the wait's text is unchanged.
  EXPECT_EQ(run({"server", "request-console", "web-1", "-o", "yaml"}),
            Out("wss_url: " + url + "\n", ServerWaited("request_console")));
  EXPECT_EQ(run({"server", "request-console", "web-1", "-o", "json", "--no-wait"}),
            Out("{\n  \"wss_url\": \"" + url + "\"\n}\n", started(action + 3, "request_console")));
  // Clears the log so the check below covers only the refused run.
  fake_->ClearLog();
  // -o noheader is refused before the server is looked up.
  EXPECT_EQ(run({"server", "request-console", "web-1", "-o", "noheader"}),
            Fail("error: this command supports only -o json or -o yaml\n", 2));
  EXPECT_EQ(sent(), std::vector<Sent>{});
}

TEST_F(ServerMaintenanceTest, CreateImage) {
  // The image takes the first id and its action the next, so this waited run's action is image +
  // 1.
  int image = action;
  EXPECT_EQ(run({"server", "create-image", "web-1"}),
            Out("Image " + std::to_string(image) + " created from server 42\n",
                ServerWaited("create_image")));
  EXPECT_EQ(firstTwo(), posted("create_image", "{}"));
  fake_->ClearLog();
  // The second run's image and action take image + 2 and image + 3.
  EXPECT_EQ(run({"server", "create-image", "--type", "snapshot", "--description",
                 "before <upgrade>", "--label", "k=v", "web-1", "--no-wait"}),
            Out("Image " + std::to_string(image + 2) + " created from server 42\n",
                started(image + 3, "create_image")));
  EXPECT_EQ(sent(), posted("create_image",
                           R"({"description":"before \u003cupgrade\u003e","labels":{"k":"v"}})"));
  fake_->ClearLog();
  struct Case {
    std::vector<std::string> flags;
    std::string err;
  } cases[] = {
      {{"--type", "backup"},
       "error: invalid --type \"backup\": only snapshot images can be created\n"},
      {{"--label", "a"}, "error: invalid label \"a\": expected key=value\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    // Both flags fail validation first, so "no-such-server" is never looked up and nothing is
    // sent.
    EXPECT_EQ(run(Cat(Cat({"server", "create-image"}, c.flags), {"no-such-server"})),
              Fail(c.err, 2));
  }
  EXPECT_EQ(sent(), std::vector<Sent>{});
  // "times" 2 makes the scripted reply serve the two runs below.
  fake_->Script({{{"method", "POST"},
                  {"path", "/v1/servers/42/actions/create_image"},
                  {"times", 2},
                  {"status", 201},
                  {"body", {{"action", Finished("create_image")}}}}});
  // Quiet prints nothing, since the reply names no image.
  EXPECT_EQ(run({"server", "create-image", "42", "-q"}), Out(""));
  // Without an image in the reply no image id is printed, and the finished action's line names no
  // server.
  EXPECT_EQ(run({"server", "create-image", "42", "--no-wait"}),
            Out("Image created from server 42\n", "Action 5 (create_image) started\n"));
}

TEST_F(ServerMaintenanceTest, Networks) {
  // -n is the short form of --network; --ip is sent as the ip member.
  EXPECT_EQ(run({"server", "attach-to-network", "-n", "backend", "--ip", "10.0.0.9", "web-1"}),
            Out("Server 42 attached to network backend\n", ServerWaited("attach_to_network")));
  EXPECT_EQ(firstTwo(), posted("attach_to_network", R"({"ip":"10.0.0.9","network":"backend"})"));
  fake_->ClearLog();
  // A numeric network reference is sent as the string "9".
  EXPECT_EQ(run({"server", "detach-from-network", "--network", "9", "web-1", "--no-wait"}),
            Out("Server 42 detached from network 9\n", started(action + 1, "detach_from_network")));
  EXPECT_EQ(sent(), posted("detach_from_network", R"({"network":"9"})"));
  fake_->ClearLog();
  EXPECT_EQ(run({"server", "attach-to-network", "-n", "backend", "42", "-q"}), Out(""));
  // Element 1 is the POST after the lookup; without --ip only network is sent.
  EXPECT_EQ(std::get<3>(sent()[1]), R"({"network":"backend"})");
  // detach-from-network has no --ip flag, so the run exits with code 2.
  EXPECT_EQ(run({"server", "detach-from-network", "--ip", "1.2.3.4", "-n", "x", "42"}),
            Fail("error: unknown flag: --ip\n"
                 "Run 'vyr server detach-from-network --help' for usage.\n",
                 2));
  EXPECT_EQ(run({"server", "attach-to-network", "42"}),
            Fail("error: required flag(s) \"network\" not set\n"
                 "Run 'vyr server attach-to-network --help' for usage.\n",
                 2));
  for (std::string word : {"attach-to-network", "detach-from-network"}) {
    SCOPED_TRACE(word);
    std::string label = word;
    // The action path uses underscores, e.g. attach-to-network becomes attach_to_network, while
    // the error text keeps the command's dashed name.
    std::replace(label.begin(), label.end(), '-', '_');
    // An empty 200 reply makes either command fail with exit code 1.
    fake_->Script({{{"method", "POST"},
                    {"path", "/v1/servers/42/actions/" + label},
                    {"status", 200},
                    {"body", json::object()}}});
    EXPECT_EQ(run({"server", word, "-n", "backend", "42"}),
              Fail("error: unexpected API response for " + word + " (HTTP 200)\n", 1));
  }
}

}  // namespace
}  // namespace vyr::testing::server_commands
