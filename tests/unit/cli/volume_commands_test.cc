// The volume commands run in-process against the test process's fake API: the table, describe,
// create, attach, detach, resize, update, the generic verbs and the replies they refuse.
#include <string>
#include <vector>

#include "group_commands.h"

namespace vyr::testing::volume_commands {
namespace {

using nlohmann::json;

// Query string the server lookup sends when a volume command resolves the server name "web-1", as
// asserted in the request logs of the create and attach tests.
const char kServers[] = "page=1&per_page=50&name=web-1";

// Fixture seeding two servers and two volumes. Volume 3 has every field filled in. Volume 4 has a
// null server and device, empty labels and delete protection on, so each test sees both a filled
// and a fallback rendering.
class VolumeCommandsTest : public GroupCommandsTest {
 protected:
  void SetUp() override {
    GroupCommandsTest::SetUp();
    // Servers 5 and 8 let attach and create resolve a name ("web-1" gives 5) or a bare ID. Volume
    // 3 is attached to server 5, which detach relies on.
    seed({{"servers", {{{"id", 5}, {"name", "web-1"}}, {{"id", 8}, {"name", "db-1"}}}},
          {"volumes",
           {{{"id", 3},
             {"name", "data"},
             {"size", 10},
             {"server", 5},
             {"location", "lok1"},
             {"status", "available"},
             {"linux_device", "/dev/disk/by-id/scsi-0VOL_3"},
             {"protection", {{"delete", false}}},
             {"labels", {{"env", "prod"}}},
             {"created", RFC3339(kH3)}},
            {{"id", 4},
             {"name", "logs"},
             {"size", 100},
             {"server", nullptr},
             {"location", "lok3"},
             {"status", "available"},
             {"linux_device", nullptr},
             {"protection", {{"delete", true}}},
             {"labels", json::object()},
             {"created", RFC3339(kD2)}}}}});
  }
};

// Default listing: sizes carry a " GB" suffix, a null server prints "-", and the creation times
// render as ages 3h and 2d.
TEST_F(VolumeCommandsTest, Table) {
  EXPECT_EQ(run({"volume", "list"}), Out("ID   NAME   SIZE     SERVER   LOCATION   AGE\n"
                                         "3    data   10 GB    5        lok1       3h\n"
                                         "4    logs   100 GB   -        lok3       2d\n"));
  // Picking columns with -o keeps the given order. A null device and empty labels print "-", and
  // PROTECTION names "delete" only for the volume whose flag is true.
  EXPECT_EQ(run({"volume", "list", "-o", "columns=status,linux_device,protection,labels,created"}),
            Out("STATUS      LINUX DEVICE                  PROTECTION   LABELS     CREATED\n"
                "available   /dev/disk/by-id/scsi-0VOL_3   -            env=prod   " +
                Cell(kH3) +
                "\n"
                "available   -                             delete       -          " +
                Cell(kD2) + "\n"));
  // Clearing the log makes sent() hold only the requests of the next run.
  fake_->ClearLog();
  // The label filter is forwarded to the API rather than applied locally: "=" is URL-encoded as
  // %3D in label_selector, and only the matching volume comes back.
  EXPECT_EQ(run({"volume", "list", "-l", "env=prod", "-o", "columns=name"}), Out("NAME\ndata\n"));
  EXPECT_EQ(sent(), (std::vector<Sent>{{"GET", "/v1/volumes", "label_selector=env%3Dprod", ""}}));
}

// A name is resolved by listing all volumes, while a numeric argument is fetched directly as
// /v1/volumes/4. The request log on the next check shows exactly one request of each kind.
TEST_F(VolumeCommandsTest, Describe) {
  EXPECT_EQ(run({"volume", "describe", "data"}),
            Out(Desc(14, {{"ID", "3"},
                          {"Name", "data"},
                          {"Status", "available"},
                          {"Created", LongTime(kH3, "3h")},
                          {"Size", "10 GB"},
                          {"Linux Device", "/dev/disk/by-id/scsi-0VOL_3"},
                          {"Location", "lok1"},
                          {"Server", "5"}}) +
                "Protection:\n  Delete: no\nLabels:\n  env: prod\n"));
  // Volume 4's null server prints "Not attached" here rather than "-", and its empty labels
  // collapse onto one "No labels" line.
  EXPECT_EQ(run({"volume", "describe", "4"}),
            Out(Desc(14, {{"ID", "4"},
                          {"Name", "logs"},
                          {"Status", "available"},
                          {"Created", LongTime(kD2, "2d")},
                          {"Size", "100 GB"},
                          {"Linux Device", "-"},
                          {"Location", "lok3"},
                          {"Server", "Not attached"}}) +
                "Protection:\n  Delete: yes\nLabels:   No labels\n"));
  EXPECT_EQ(sent(),
            (std::vector<Sent>{{"GET", "/v1/volumes", "", ""}, {"GET", "/v1/volumes/4", "", ""}}));
  // A name with no match fails on the client side. An unknown numeric ID fails with the API's own
  // error code; both exit 1.
  EXPECT_EQ(run({"volume", "describe", "nope"}), Fail("error: volume not found: nope\n", 1));
  EXPECT_EQ(run({"volume", "describe", "42"}), Fail("error: volume not found (not_found)\n", 1));
}

// The group's help lists every verb alphabetically with its one-line summary, including the
// generic label, protection and delete verbs.
TEST_F(VolumeCommandsTest, GroupHelp) {
  RunResult group = run({"volume"});
  EXPECT_EQ(group.code, 0);
  EXPECT_NE(group.out.find("Available Commands:\n"
                           "  add-label          Add labels to a volume\n"
                           "  attach             Attach a volume to a server\n"
                           "  create             Create a volume\n"
                           "  delete             Delete one or more volumes\n"
                           "  describe           Describe a volume\n"
                           "  detach             Detach a volume from its server\n"
                           "  disable-protection Disable resource protection for a volume\n"
                           "  enable-protection  Enable resource protection for a volume\n"
                           "  list               List volumes\n"
                           "  remove-label       Remove labels from a volume\n"
                           "  resize             Grow a volume\n"
                           "  update             Update a volume\n\n"),
            std::string::npos)
      << group.out;
  // Expected usage line of each volume-specific verb, checked against its --help output in the
  // loop below.
  struct Usage {
    std::string verb, usage;
  } usages[] = {
      {"create", "create --name <name> --size <GB> (--server <server> | --location <location>)"},
      {"attach", "attach --server <server> <volume>"},
      {"detach", "detach <volume>"},
      {"resize", "resize --size <GB> <volume>"},
      {"update", "update --name <name> <volume>"},
  };
  for (const auto& u : usages) {
    SCOPED_TRACE(u.verb);
    RunResult r = run({"volume", u.verb, "--help"});
    EXPECT_NE(r.out.find("Usage:\n  vyr volume " + u.usage + " [flags]\n"), std::string::npos)
        << r.out;
  }
  // The create help must carry its example and every flag description, including the 10 to 10240
  // GB size range that the refusal test enforces.
  RunResult create = run({"volume", "create", "--help"});
  for (const char* text :
       {"Examples:\n  vyr volume create --name data --size 10 --server web-1\n",
        "volume name (required)", "size in GB, 10 to 10240 (required)",
        "attach to this server (name or ID)", "location (required unless --server is given)",
        "label key=value (repeatable)", "do not wait for the action to finish"}) {
    EXPECT_NE(create.out.find(text), std::string::npos) << text;
  }
  EXPECT_NE(run({"volume", "attach", "-h"}).out.find("server name or ID (required)"),
            std::string::npos);
  EXPECT_NE(run({"volume", "resize", "-h"}).out.find("new size in GB (required)"),
            std::string::npos);
  // Update finishes without an action to wait on in the Update test, and its help must not offer
  // --no-wait.
  EXPECT_EQ(run({"volume", "update", "-h"}).out.find("--no-wait"), std::string::npos);
}

// Every verb taking a single volume completes the same volume names, each followed by the same
// trailer and the no-file directive.
TEST_F(VolumeCommandsTest, Completion) {
  for (const char* verb : {"detach", "update", "describe"}) {
    SCOPED_TRACE(verb);
    EXPECT_EQ(run({"__complete", "volume", verb, ""}), Out("data\nlogs\n:4\n", kNoFileComp));
  }
  // A required flag not yet given is offered first.
  EXPECT_EQ(run({"__complete", "volume", "attach", ""}),
            Out("--server\tserver name or ID (required)\ndata\nlogs\n:4\n", kNoFileComp));
  // With one volume already given and a prefix "a" that matches no volume, only the trailer
  // remains.
  EXPECT_EQ(run({"__complete", "volume", "delete", "a", ""}), Out(":4\n", kNoFileComp));
}

// Placing by server name first resolves "web-1" to ID 5, then posts with alphabetically ordered
// keys, then polls the returned action.
TEST_F(VolumeCommandsTest, CreateOnAServerAndInALocation) {
  EXPECT_EQ(run({"volume", "create", "--name", "more", "--size", "10", "--server", "web-1"}),
            Out("Volume 101 created\n", Waited("create_volume", "volume: 101")));
  // The fake hands out IDs in sequence: volume 101, then its action 102.
  EXPECT_EQ(sent(), (std::vector<Sent>{
                        {"GET", "/v1/servers", kServers, ""},
                        {"POST", "/v1/volumes", "", R"({"name":"more","server":5,"size":10})"},
                        {"GET", "/v1/actions/102", "", ""},
                    }));
  // Placing by location needs no lookup. Repeated --label flags merge, and a comma splits one flag
  // into several pairs. --no-wait prints the action's start line instead of polling.
  fake_->ClearLog();
  EXPECT_EQ(run({"volume", "create", "--name", "big", "--size", "10240", "--location", "lok3",
                 "--label", "env=prod,tier=db", "--label", "x=1", "--no-wait"}),
            Out("Volume 103 created\n", "Action 104 (create_volume) started (volume: 103)\n"));
  EXPECT_EQ(sent(), (std::vector<Sent>{{"POST", "/v1/volumes", "",
                                        R"({"labels":{"env":"prod","tier":"db","x":"1"},)"
                                        R"("location":"lok3","name":"big","size":10240})"}}));
  // -q silences output whether or not the command waits.
  EXPECT_EQ(
      run({"volume", "create", "--name", "q", "--size", "20", "--server", "8", "-q", "--no-wait"}),
      Out(""));
  EXPECT_EQ(run({"volume", "create", "--name", "q2", "--size", "20", "--server", "8", "-q"}),
            Out(""));
  // Counting on from 103/104, the two quiet creates took 105/106 and 107/108, so volume 107 is the
  // waited one, placed by the bare ID 8.
  EXPECT_EQ(record("volumes", 107)["server"], 8);
}

// A creation reply without an action prints the created line and does no waiting.
TEST_F(VolumeCommandsTest, CreateWithoutAction) {
  fake_->Script({{{"method", "POST"},
                  {"path", "/v1/volumes"},
                  {"status", 201},
                  {"body", {{"volume", {{"id", 77}, {"name", "x"}, {"size", 10}}}}}}});
  EXPECT_EQ(run({"volume", "create", "--name", "x", "--size", "10", "--location", "lok1"}),
            Out("Volume 77 created\n"));
}

// Each case below is refused with exit code 2 before any request is sent.
TEST_F(VolumeCommandsTest, CreateRefused) {
  const std::string size = "error: --size must be between 10 and 10240 GB\n";
  const std::string placement = "error: pass --server or --location\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--name", "a", "--size", "5"}, placement},
      {{"--name", "a", "--size", "10", "--server", ""}, placement},
      {{"--name", "a", "--size", "9", "--location", "lok1"}, size},
      {{"--name", "a", "--size", "10241", "--server", "web-1"}, size},
      {{"--name", "a", "--size", "10", "--location", "lok1", "--label", "=x"},
       "error: invalid label \"=x\": expected key=value\n"},
      {{"--size", "10", "--location", "lok1"},
       "error: required flag(s) \"name\" not set\nRun 'vyr volume create --help' for usage.\n"},
      {{},
       "error: required flag(s) \"name\", \"size\" not set\n"
       "Run 'vyr volume create --help' for usage.\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"volume", "create"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(run(args), Fail(c.err, 2));
  }
  // Giving both --server and --location trips the flag-group check. Only the message prefix is
  // fixed, so the text after it is free to vary.
  RunResult r =
      run({"volume", "create", "--name", "a", "--size", "10", "--server", "x", "--location", "y"});
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_EQ(r.err.rfind("error: if any flags in the group [", 0), 0u) << r.err;
  // None of the refused runs above reached the API.
  EXPECT_EQ(sent(), std::vector<Sent>{});
  // An unknown server name is a runtime failure (exit 1), not a usage error.
  EXPECT_EQ(run({"volume", "create", "--name", "a", "--size", "10", "--server", "nope"}),
            Fail("error: server not found: nope\n", 1));
  // The next action the fake creates ends in error, so the wait prints 0% and then "failed", and
  // the command exits with the action's message and code.
  nextActions(
      {{{"status", "error"}, {"error", {{"code", "no_space"}, {"message", "no space left"}}}}});
  EXPECT_EQ(run({"volume", "create", "--name", "a", "--size", "10", "--location", "lok1"}),
            Fail("Waiting for create_volume (volume: 101) ... 0%\n"
                 "Waiting for create_volume (volume: 101) ... failed\n"
                 "error: no space left (no_space)\n",
                 1));
  // The failed action leaves volume 101 in place.
  EXPECT_FALSE(record("volumes", 101).is_null());
}

// Attach lists volumes, then looks up the server by name, then posts the server ID in the body and
// polls action 101.
TEST_F(VolumeCommandsTest, Attach) {
  EXPECT_EQ(run({"volume", "attach", "--server", "web-1", "logs"}),
            Out("Volume 4 attached to server 5\n", Waited("attach_volume", "volume: 4")));
  EXPECT_EQ(sent(), (std::vector<Sent>{
                        {"GET", "/v1/volumes", "", ""},
                        {"GET", "/v1/servers", kServers, ""},
                        {"POST", "/v1/volumes/4/actions/attach", "", R"({"server":5})"},
                        {"GET", "/v1/actions/101", "", ""},
                    }));
  // A numeric server and volume with --no-wait produce action 102's start line instead of a poll.
  EXPECT_EQ(
      run({"volume", "attach", "--server", "8", "4", "--no-wait"}),
      Out("Volume 4 attached to server 8\n", "Action 102 (attach_volume) started (volume: 4)\n"));
  // The volume is resolved first.
  EXPECT_EQ(run({"volume", "attach", "--server", "nope", "nothing"}),
            Fail("error: volume not found: nothing\n", 1));
  // Once the volume resolves, the unknown server is reported.
  EXPECT_EQ(run({"volume", "attach", "--server", "nope", "logs"}),
            Fail("error: server not found: nope\n", 1));
  // A missing --server is a usage error with exit 2.
  EXPECT_EQ(run({"volume", "attach", "logs"}), Fail("error: required flag(s) \"server\" not set\n"
                                                    "Run 'vyr volume attach --help' for usage.\n",
                                                    2));
}

// Detach posts with an empty body and waits on the returned action.
TEST_F(VolumeCommandsTest, Detach) {
  EXPECT_EQ(run({"volume", "detach", "data"}),
            Out("Volume 3 detached\n", Waited("detach_volume", "volume: 3")));
  EXPECT_EQ(sent(), (std::vector<Sent>{
                        {"GET", "/v1/volumes", "", ""},
                        {"POST", "/v1/volumes/3/actions/detach", "", ""},
                        {"GET", "/v1/actions/101", "", ""},
                    }));
  EXPECT_EQ(run({"volume", "detach", "3", "-q"}), Out(""));
  // A missing positional volume argument is refused with its usage line and exit 2.
  EXPECT_EQ(run({"volume", "detach"}),
            Fail("error: vyr volume detach expects 1 argument(s), got 0\n"
                 "Usage: vyr volume detach <volume> [flags]\n",
                 2));
}

// Resize sends only the new size and waits on action 101.
TEST_F(VolumeCommandsTest, Resize) {
  EXPECT_EQ(run({"volume", "resize", "--size", "11", "data"}),
            Out("Volume 3 resized to 11 GB\n", Waited("resize_volume", "volume: 3")));
  EXPECT_EQ(sent(), (std::vector<Sent>{
                        {"GET", "/v1/volumes", "", ""},
                        {"POST", "/v1/volumes/3/actions/resize", "", R"({"size":11})"},
                        {"GET", "/v1/actions/101", "", ""},
                    }));
  fake_->ClearLog();
  // 20000 GB is above create's 10240 cap, but resize accepts it and sends the request.
  EXPECT_EQ(
      run({"volume", "resize", "--size", "20000", "4", "--no-wait"}),
      Out("Volume 4 resized to 20000 GB\n", "Action 102 (resize_volume) started (volume: 4)\n"));
  // Not larger than the size the first resize left: refused after the lookup alone.
  for (const char* size : {"11", "5"}) {
    SCOPED_TRACE(size);
    fake_->ClearLog();
    EXPECT_EQ(run({"volume", "resize", "--size", size, "data"}),
              Fail("error: volumes can only grow: --size must be larger than 11 GB\n", 2));
    EXPECT_EQ(sent(), (std::vector<Sent>{{"GET", "/v1/volumes", "", ""}}));
  }
}

// Update sends a PUT carrying only the new name and has no action to wait on.
TEST_F(VolumeCommandsTest, Update) {
  EXPECT_EQ(run({"volume", "update", "--name", "archive", "logs"}), Out("Volume 4 updated\n"));
  EXPECT_EQ(sent(), (std::vector<Sent>{{"GET", "/v1/volumes", "", ""},
                                       {"PUT", "/v1/volumes/4", "", R"({"name":"archive"})"}}));
  fake_->ClearLog();
  // An absent or empty --name is refused, and the log below confirms that not even the lookup was
  // sent.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"volume", "update", "logs"}, {"volume", "update", "--name", "", "logs"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(run(args), Fail("error: nothing to update: pass --name\n", 2));
  }
  EXPECT_EQ(sent(), std::vector<Sent>{});
}

// Each generic verb does its own lookup before its PUT or DELETE. Adding a label sends the labels
// map, and disabling protection sends delete false.
TEST_F(VolumeCommandsTest, GenericVerbs) {
  EXPECT_EQ(run({"volume", "add-label", "logs", "a=b"}), Out("Label(s) a added to volume 4\n"));
  EXPECT_EQ(run({"volume", "disable-protection", "logs"}),
            Out("Resource protection disabled for volume 4\n"));
  EXPECT_EQ(run({"volume", "delete", "logs"}), Out("Volume 4 deleted\n"));
  EXPECT_EQ(sent(), (std::vector<Sent>{
                        {"GET", "/v1/volumes", "", ""},
                        {"PUT", "/v1/volumes/4", "", R"({"labels":{"a":"b"}})"},
                        {"GET", "/v1/volumes", "", ""},
                        {"PUT", "/v1/volumes/4", "", R"({"protection":{"delete":false}})"},
                        {"GET", "/v1/volumes", "", ""},
                        {"DELETE", "/v1/volumes/4", "", ""},
                    }));
}

// Each case scripts a 202 with an empty object body for one request. The command must exit 1,
// naming the operation in the label's form, whether that form is a verb or a method with a
// templated path.
TEST_F(VolumeCommandsTest, UnexpectedReplies) {
  struct Case {
    std::string method, path;
    std::vector<std::string> args;
    std::string label;
  } cases[] = {
      {"POST", "/v1/volumes/3/actions/detach", {"detach", "3"}, "detach"},
      {"POST", "/v1/volumes/3/actions/attach", {"attach", "--server", "5", "3"}, "attach"},
      {"POST", "/v1/volumes/3/actions/resize", {"resize", "--size", "50", "3"}, "resize"},
      {"POST",
       "/v1/volumes",
       {"create", "--name", "a", "--size", "10", "--server", "5"},
       "POST /volumes"},
      {"PUT", "/v1/volumes/3", {"update", "--name", "a", "3"}, "PUT /volumes/{id}"},
      {"GET", "/v1/volumes/3", {"describe", "3"}, "GET /volumes/{id}"},
      {"GET", "/v1/volumes", {"list"}, "GET /volumes"},
  };
  // Each iteration scripts only its own case's request; every other request in the run gets the
  // fake's usual reply.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fake_->Script(
        {{{"method", c.method}, {"path", c.path}, {"status", 202}, {"body", json::object()}}});
    std::vector<std::string> args = {"volume"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(run(args),
              Fail("error: unexpected API response for " + c.label + " (HTTP 202)\n", 1));
  }
}

}  // namespace
}  // namespace vyr::testing::volume_commands
