// The ssh-key commands run in-process against the test process's fake API: tables of command
// lines with no process per case.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>

#include "support/command_run.h"
#include "support/fake_api.h"
#include "unit/cli/sshkey_keys.h"

namespace vyr::testing {
namespace {

using nlohmann::json;

// Completion writes this line to stderr after the candidates in every completion run here.
const char kNote[] = "Completion ended with directive: nofilecomp\n";

// Builds on SSHKeyTest, which supplies the fake API, the in-process runner and the key helpers.
class SSHKeyCommandsTest : public SSHKeyTest {
 protected:
  // Stores these keys (ID and name) and clears the log.
  void seed(const std::vector<std::pair<int, std::string>>& keys) {
    // Each record carries only an id, a name and a creation time, with no fingerprint, key or
    // labels.
    json records = json::array();
    for (const auto& [id, name] : keys) {
      records.push_back({{"id", id}, {"name", name}, {"created", "2024-05-01T09:00:00Z"}});
    }
    fake_->Seed({{"ssh_keys", records}});
    // Clearing the log leaves only the requests a test's own runs send.
    fake_->ClearLog();
  }
};

// A reference is tried first as a numeric ID, then as an exact name. "12" finds ID 12 even though
// key 5 is named "12". "+12" and "012" parse to 12. "99" matches no ID, so key 40, named "99", is
// found. "-12", "0", the largest int64 and the value one past it match neither. The empty
// reference does not find the unnamed key 30.
TEST_F(SSHKeyCommandsTest, LookupByIDThenByName) {
  seed({{5, "12"},
        {12, "ci"},
        {13, "web"},
        {20, "deploy"},
        {21, "deploy"},
        {30, ""},
        {31, "13x"},
        {40, "99"}});
  struct Case {
    std::string ref;
    std::optional<int> id;  // the key found, or none for not found
  } cases[] = {
      {"12", 12},  // the ID, though the key named 12 comes first in the list
      {"+12", 12},
      {"012", 12},
      {"5", 5},
      {"99", 40},      // no key has that ID: the name
      {"deploy", 20},  // the first of two equal names
      {"web", 13},
      {"Web", std::nullopt},   // names are case-sensitive
      {"web ", std::nullopt},  // and not trimmed
      {"-12", std::nullopt},   // no ID, and no key has that name
      {"0", std::nullopt},
      {"9223372036854775807", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},  // the empty reference names nothing, not the unnamed key
      {"missing", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("ref " + c.ref);
    fake_->ClearLog();
    // The "--" makes references such as "-12" reach describe as arguments, not flags.
    RunResult r = vyr.Run({"ssh-key", "describe", "-o", "json", "--", c.ref});
    if (!c.id) {
      // Not found means empty stdout, the raw reference in the message, and exit code 1.
      EXPECT_EQ(r, (RunResult{"", "error: SSH key not found: " + c.ref + "\n", 1}));
    } else {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.code, 0);
      // The printed JSON's id must be that of the expected key.
      EXPECT_EQ(json::parse(r.out, nullptr, false).value("id", 0), *c.id);
    }
    // One list request without paging or selector, whatever the reference.
    EXPECT_EQ(SentLines(*fake_), std::vector<std::string>{"GET /v1/ssh_keys"});
  }
}

// The scripted list request hangs while completion has a 300 ms deadline. The run still succeeds
// with no candidates, only the directive line and the note.
TEST_F(SSHKeyCommandsTest, CompletionGivesUpOnAnAPIThatDoesNotAnswer) {
  seed({{11, "laptop"}});
  fake_->Script({{{"method", "GET"}, {"path", "/v1/ssh_keys"}, {"hang", 20}}});
  vyr.completionTimeout = std::chrono::milliseconds(300);
  auto start = std::chrono::steady_clock::now();
  // The bare ":4" on stdout is the directive line with no candidate before it.
  EXPECT_EQ(vyr.Run({"__complete", "ssh-key", "describe", ""}), (RunResult{":4\n", kNote, 0}));
  auto took = std::chrono::steady_clock::now() - start;
  // Ended by the deadline of the run, not by the API nor the standard five seconds.
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_LT(took, std::chrono::seconds(3));
}

// Each column is as wide as its widest cell plus three spaces. For example, NAME is 9 for
// "ci-runner" plus 3, which is 12. Key 15's missing name and fingerprint show as "-".
TEST_F(SSHKeyCommandsTest, ListTableWithDefaultAndChosenColumns) {
  seedKeys(ThreeKeys());
  // The AGE values depend on the fixed times and clock that SSHKeyTest sets up.
  const std::string table =
      "ID   NAME        FINGERPRINT   AGE\n"
      "11   laptop      aa:bb:cc      3h\n"
      "12   ci-runner   dd:ee:ff:01   2d\n"
      "15   -           -             45m\n";
  struct Case {
    std::vector<std::string> flags;
    std::string out;
  } cases[] = {
      {{}, table},
      {{"-o", "noheader"},
       "11   laptop      aa:bb:cc      3h\n"
       "12   ci-runner   dd:ee:ff:01   2d\n"
       "15   -           -             45m\n"},
      {{"-o", "columns=id,labels,created,public_key"},
       "ID   LABELS                CREATED                   PUBLIC KEY\n"
       "11   env=prod, team=core   2024-05-01 08:59:00 UTC   " +
           std::string(kKeyLaptop) +
           "\n"
           "12   -                     2024-04-29 11:00:00 UTC   " +
           kKeyCI +
           "\n"
           "15   -                     2024-05-01 11:14:50 UTC   -\n"},
      {{"-o", "columns= Name ,ID", "-o", "noheader"},
       "laptop      11\n"
       "ci-runner   12\n"
       "-           15\n"},
  };
  // Every flag set costs exactly one list request; column names are trimmed, matched without case,
  // and printed in the order given.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    fake_->ClearLog();
    std::vector<std::string> args = {"ssh-key", "list"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    // Several -o options combine, so a column list and noheader apply together.
    EXPECT_EQ(vyr.Run(args), (RunResult{c.out, "", 0}));
    EXPECT_EQ(requests(), Lines{kKeysListed});
  }
  EXPECT_EQ(vyr.Run({"ssh-key", "ls"}), (RunResult{table, "", 0}));  // the alias
}

// The label filter runs on the API side. JSON keys come out sorted and indented by two spaces. In
// YAML the creation time is quoted so it stays a string.
TEST_F(SSHKeyCommandsTest, ListJSONAndYAML) {
  seedKeys(ThreeKeys());
  const std::string wantJSON = std::string() +
                               "[\n"
                               "  {\n"
                               "    \"created\": \"2024-05-01T08:59:00Z\",\n"
                               "    \"fingerprint\": \"aa:bb:cc\",\n"
                               "    \"id\": 11,\n"
                               "    \"labels\": {\n"
                               "      \"env\": \"prod\",\n"
                               "      \"team\": \"core\"\n"
                               "    },\n"
                               "    \"name\": \"laptop\",\n"
                               "    \"public_key\": \"" +
                               kKeyLaptop +
                               "\"\n"
                               "  }\n"
                               "]\n";
  const std::string wantYAML = std::string() +
                               "- created: \"2024-05-01T08:59:00Z\"\n"
                               "  fingerprint: aa:bb:cc\n"
                               "  id: 11\n"
                               "  labels:\n"
                               "    env: prod\n"
                               "    team: core\n"
                               "  name: laptop\n"
                               "  public_key: " +
                               kKeyLaptop + "\n";
  EXPECT_EQ(vyr.Run({"ssh-key", "list", "-l", "env=prod", "-o", "json"}),
            (RunResult{wantJSON, "", 0}));
  EXPECT_EQ(vyr.Run({"ssh-key", "list", "-l", "env=prod", "-o", "yaml"}),
            (RunResult{wantYAML, "", 0}));
  // The last format wins.
  EXPECT_EQ(vyr.Run({"ssh-key", "list", "-l", "env=prod", "-o", "yaml", "-o", "json"}),
            (RunResult{wantJSON, "", 0}));
  // All three runs send the selector form-encoded, with "=" written as %3D.
  EXPECT_EQ(requests(), Lines(3, kKeysListed + "?label_selector=env%3Dprod"));
  // Without a filter, all three keys come back in stored order, and key 15's name is an empty
  // string rather than the table's "-".
  json everything = json::parse(vyr.Run({"ssh-key", "list", "-o", "json"}).out, nullptr, false);
  ASSERT_TRUE(everything.is_array());
  ASSERT_EQ(everything.size(), 3u);
  EXPECT_EQ(everything[0]["id"], 11);
  EXPECT_EQ(everything[1]["id"], 12);
  EXPECT_EQ(everything[2]["id"], 15);
  EXPECT_EQ(everything[2]["name"], "");
}

// Even an empty list prints the table header, unless noheader is given. JSON and YAML print an
// empty array.
TEST_F(SSHKeyCommandsTest, EmptyList) {
  seedKeys(json::array());
  struct Case {
    std::vector<std::string> flags;
    std::string out;
  } cases[] = {{{}, "ID   NAME   FINGERPRINT   AGE\n"},
               {{"-o", "noheader"}, ""},
               {{"-o", "json"}, "[]\n"},
               {{"-o", "yaml"}, "[]\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    std::vector<std::string> args = {"ssh-key", "list"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    EXPECT_EQ(vyr.Run(args), (RunResult{c.out, "", 0}));
  }
}

// The selector goes into the list request as label_selector, form-encoded: comma as %2C, "!" as
// %21, blanks as "+", and parentheses escaped. The fake API applies it, so "!env" keeps only the
// keys without env.
TEST_F(SSHKeyCommandsTest, SelectorsGoToTheListRequest) {
  seedKeys(ThreeKeys());
  struct Case {
    std::string selector, query, out;
  } cases[] = {
      {"env=prod", "label_selector=env%3Dprod", "11\n"},
      {"env=prod,!tmp", "label_selector=env%3Dprod%2C%21tmp", "11\n"},
      {"!env", "label_selector=%21env", "12\n15\n"},
      // Held unvalidated, as typed, blanks included.
      {"env in (prod, x)", "label_selector=env+in+%28prod%2C+x%29", "11\n"},
      // An empty selector lists everything, without the parameter.
      {"", "", "11\n12\n15\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("selector " + c.selector);
    fake_->ClearLog();
    EXPECT_EQ(vyr.Run({"ssh-key", "list", "-o", "columns=id", "-o", "noheader", "-l", c.selector}),
              (RunResult{c.out, "", 0}));
    EXPECT_EQ(requests(), Lines{kKeysListed + (c.query.empty() ? "" : "?" + c.query)});
  }
  // The long --selector= form behaves like -l.
  EXPECT_EQ(vyr.Run({"ssh-key", "list", "--selector=team=core", "-o", "columns=name"}),
            (RunResult{"NAME\nlaptop\n", "", 0}));
}

// Each of these is refused with exit code 2. The cases are a blank selector, malformed terms, an
// unknown -o value, table-only options combined with json, an empty column list, and a stray
// argument.
TEST_F(SSHKeyCommandsTest, ListRefusedBeforeAnyRequest) {
  seedKeys(ThreeKeys());
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-l", "  "}, "error: label selector must not be empty\n"},
      {{"-l", "a/b=c~d"}, "error: invalid label selector term \"a/b=c~d\"\n"},
      {{"-l", "env=prod, =x"}, "error: invalid label selector term \"=x\"\n"},
      {{"-o", "xml"},
       "error: invalid output option \"xml\" (use json, yaml, noheader or columns=a,b)\n"},
      {{"-o", "json", "-o", "noheader"},
       "error: noheader and columns= only apply to table output\n"},
      {{"-o", "columns=,"}, "error: -o columns= needs at least one column\n"},
      {{"extra"},
       "error: unknown command \"extra\" for \"vyr ssh-key list\"\n"
       "Run 'vyr ssh-key list --help' for usage.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = {"ssh-key", "list"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(vyr.Run(args), (RunResult{"", c.err, 2}));
  }
  // None of the refused runs sent a request.
  EXPECT_EQ(requests(), Lines{});
}

// Unlike the option errors above, an unknown column is reported after the list request. It still
// exits with 2 and names the available columns in alphabetical order.
TEST_F(SSHKeyCommandsTest, UnknownColumnAfterTheRequest) {
  seedKeys(ThreeKeys());
  EXPECT_EQ(vyr.Run({"ssh-key", "list", "-o", "columns=id,size"}),
            (RunResult{"",
                       "error: unknown column \"size\" (available: age, created, fingerprint, id, "
                       "labels, name, public_key)\n",
                       2}));
  EXPECT_EQ(requests(), Lines{kKeysListed});
}

// The 503 is scripted to keep answering, so every command's first list request fails. Each run
// shows the API message with its code in parentheses and exits with 1.
TEST_F(SSHKeyCommandsTest, APIErrorsShownUnchanged) {
  seedKeys(ThreeKeys());
  fake_->Script({{{"method", "GET"},
                  {"path", "/v1/ssh_keys"},
                  {"status", 503},
                  {"code", "maintenance"},
                  {"message", "down for maintenance"},
                  {"times", -1}}});
  for (const std::vector<std::string>& args : {std::vector<std::string>{"list"},
                                               {"describe", "laptop"},
                                               {"delete", "laptop"},
                                               {"add-label", "laptop", "a=b"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    std::vector<std::string> full = {"ssh-key"};
    full.insert(full.end(), args.begin(), args.end());
    EXPECT_EQ(vyr.Run(full), (RunResult{"", "error: down for maintenance (maintenance)\n", 1}));
  }
  // After a reset, a 202 is not an accepted status for the list, so the error names the method,
  // the path and the HTTP status.
  fake_->Reset();
  fake_->Script({{{"method", "GET"},
                  {"path", "/v1/ssh_keys"},
                  {"status", 202},
                  {"body", {{"ssh_keys", json::array()}}}}});
  EXPECT_EQ(vyr.Run({"ssh-key", "list"}),
            (RunResult{"", "error: unexpected API response for GET /ssh_keys (HTTP 202)\n", 1}));
}

// The help pages are checked by prefix and by single lines, not as a whole, so other flags can
// change without breaking this test.
TEST_F(SSHKeyCommandsTest, Help) {
  RunResult r = vyr.Run({"ssh-key", "list", "--help"});
  EXPECT_EQ(r.code, 0);
  // An rfind starting at position 0 returns 0 only when the output begins with this text.
  EXPECT_EQ(r.out.rfind("List SSH keys.\n\nColumns: age, created, fingerprint, id, labels, name, "
                        "public_key\n\nUsage:\n  vyr ssh-key list [options] [flags]\n\nAliases:\n"
                        "  list, ls\n",
                        0),
            0u)
      << r.out;
  EXPECT_NE(r.out.find("  -l, --selector string      label selector, e.g. env=prod,!tmp\n"),
            std::string::npos)
      << r.out;
  // Running the group without a subcommand prints its help and exits with 0.
  RunResult group = vyr.Run({"ssh-key"});
  EXPECT_EQ(group.code, 0);
  EXPECT_NE(group.out.find("Available Commands:\n"
                           "  add-label    Add labels to a SSH key\n"
                           "  create       Create an SSH key\n"
                           "  delete       Delete one or more SSH keys\n"
                           "  describe     Describe a SSH key\n"
                           "  list         List SSH keys\n"
                           "  remove-label Remove labels from a SSH key\n"
                           "  update       Update an SSH key\n\n"),
            std::string::npos)
      << group.out;
  // No protection commands for SSH keys.
  EXPECT_EQ(vyr.Run({"ssh-key", "enable-protection", "laptop"}),
            (RunResult{"",
                       "error: unknown command \"enable-protection\" for \"vyr ssh-key\"\n"
                       "Run 'vyr ssh-key --help' for usage.\n",
                       2}));
  // The create help must show the example, the repeatable label flag, the required name and the
  // two key sources.
  r = vyr.Run({"ssh-key", "create", "--help"});
  EXPECT_EQ(r.code, 0);
  for (const char* line : {"Examples:\n  vyr ssh-key create --name laptop --public-key-from-file "
                           "~/.ssh/id_ed25519.pub\n",
                           "      --label stringArray             label key=value (repeatable)\n",
                           "      --name string                   key name (required)\n",
                           "      --public-key string             public key\n",
                           "      --public-key-from-file string   read the public key from a file "
                           "(use - for stdin)\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
}

TEST_F(SSHKeyCommandsTest, DescribeLayout) {
  // The key text arrives wrapped in a newline, blanks and a CRLF. Labels are stored with team
  // before env.
  seedKeys({Key(11, "laptop", kLaptopTime, "aa:bb:cc", "\n  " + std::string(kKeyLaptop) + "\r\n",
                {{"team", "core"}, {"env", "prod"}}),
            Key(15, "", kBareTime)});
  // Labels print sorted by key and aligned to the widest key plus its colon. The public key prints
  // trimmed of the surrounding blanks and line breaks.
  EXPECT_EQ(vyr.Run({"ssh-key", "describe", "laptop"}),
            (RunResult{std::string() +
                           "ID:          11\n"
                           "Name:        laptop\n"
                           "Created:     Wed May  1 08:59:00 UTC 2024 (3h ago)\n"
                           "Fingerprint: aa:bb:cc\n"
                           "Public Key:  " +
                           kKeyLaptop +
                           "\n"
                           "Labels:\n"
                           "  env:  prod\n"
                           "  team: core\n",
                       "", 0}));
  // A key with no name, fingerprint or key shows "-" for each, and "No labels" on the Labels line.
  EXPECT_EQ(vyr.Run({"ssh-key", "describe", "15"}),
            (RunResult{"ID:          15\n"
                       "Name:        -\n"
                       "Created:     Wed May  1 11:14:50 UTC 2024 (45m ago)\n"
                       "Fingerprint: -\n"
                       "Public Key:  -\n"
                       "Labels:      No labels\n",
                       "", 0}));
  // Each describe resolves its reference with one list request.
  EXPECT_EQ(requests(), Lines(2, kKeysListed));
}

// In JSON and YAML a key without labels shows "labels" as an empty object. The flag position does
// not matter, and the last -o wins, with table meaning the human layout.
TEST_F(SSHKeyCommandsTest, DescribeJSONYAMLAndOptionErrors) {
  seedKeys(json::array({Key(12, "ci-runner", kCITime, "dd:ee:ff:01", kKeyCI)}));
  EXPECT_EQ(vyr.Run({"ssh-key", "describe", "ci-runner", "-o", "json"}),
            (RunResult{std::string() +
                           "{\n  \"created\": \"2024-04-29T11:00:00Z\",\n  \"fingerprint\": "
                           "\"dd:ee:ff:01\",\n  \"id\": 12,\n  \"labels\": {},\n  \"name\": "
                           "\"ci-runner\",\n  \"public_key\": \"" +
                           kKeyCI + "\"\n}\n",
                       "", 0}));
  EXPECT_EQ(vyr.Run({"ssh-key", "describe", "-o", "yaml", "12"}),
            (RunResult{std::string() +
                           "created: \"2024-04-29T11:00:00Z\"\nfingerprint: dd:ee:ff:01\nid: 12\n"
                           "labels: {}\nname: ci-runner\npublic_key: " +
                           kKeyCI + "\n",
                       "", 0}));
  // The last format wins: table means the human layout.
  RunResult r = vyr.Run({"ssh-key", "describe", "12", "-o", "json", "-o", "table"});
  EXPECT_EQ(r.out.rfind("ID:          12\nName:        ci-runner\n", 0), 0u) << r.out;
  // Clearing the log means the check at the end covers only the refused cases below.
  fake_->ClearLog();
  const std::string onlyJSON = "error: this command supports only -o json or -o yaml\n";
  const std::string usage = "Usage: vyr ssh-key describe <ssh-key> [flags]\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"12", "-o", "noheader"}, onlyJSON},
      {{"12", "-o", "columns=id"}, onlyJSON},
      {{"12", "-o", "csv"},
       "error: invalid output option \"csv\" (use json, yaml, noheader or columns=a,b)\n"},
      {{}, "error: vyr ssh-key describe expects 1 argument(s), got 0\n" + usage},
      {{"a", "b"}, "error: vyr ssh-key describe expects 1 argument(s), got 2\n" + usage},
  };
  // Table-only options, an unknown format and a wrong argument count all exit with 2 before any
  // lookup. Argument errors add the usage line.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = {"ssh-key", "describe"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(vyr.Run(args), (RunResult{"", c.err, 2}));
  }
  EXPECT_EQ(requests(), Lines{});
}

}  // namespace
}  // namespace vyr::testing
