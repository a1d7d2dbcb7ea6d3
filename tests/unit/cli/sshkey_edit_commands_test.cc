// The ssh-key commands that change keys (create, update, delete, labels) and the names offered
// to completion, run in-process against the test process's fake API.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "unit/cli/sshkey_keys.h"

namespace vyr::testing {
namespace {

using nlohmann::json;

// A public key line stored as given; the fake API does not reject it.
const std::string kPub = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGk5 me@laptop";

// Adds helpers for seeding labelled keys, reading stored labels back, and writing files for key
// input.
class SSHKeyEditTest : public SSHKeyTest {
 protected:
  // Key 11 with two labels and key 12 with none.
  void seedLabelled() {
    // Reseeds key 11 with env and team, and key 12 with no labels, so each case starts from the
    // same labels.
    seedKeys({Key(11, "laptop", kLaptopTime, "", "", {{"env", "prod"}, {"team", "core"}}),
              Key(12, "bare")});
  }
  // Reads key id's labels from the fake's stored state, or JSON null when no key has that id.
  json labelsOf(int id) {
    for (const auto& k : keys()) {
      if (k["id"] == id) return k["labels"];
    }
    return nullptr;
  }
  // A file below the runs' home with this text; its path.
  std::string file(const std::string& name, const std::string& text) {
    // The file lives below the runs' home directory, and its path is returned.
    std::string path = vyr.home() + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
};

// Each reference is resolved with its own list request before its delete, in argument order. In
// the second run "nope" stops the command, so "laptop" is neither looked up nor deleted. Stdout
// keeps the earlier confirmation and the exit code is 1.
TEST_F(SSHKeyEditTest, DeletesInOrderAndStopsAtTheFirstFailure) {
  seedKeys(ThreeKeys());
  EXPECT_EQ(vyr.Run({"ssh-key", "delete", "laptop", "12"}),
            (RunResult{"SSH key 11 deleted\nSSH key 12 deleted\n", "", 0}));
  EXPECT_EQ(requests(),
            (Lines{kKeysListed, "DELETE /v1/ssh_keys/11", kKeysListed, "DELETE /v1/ssh_keys/12"}));
  seedKeys(ThreeKeys());
  EXPECT_EQ(vyr.Run({"ssh-key", "delete", "15", "nope", "laptop"}),
            (RunResult{"SSH key 15 deleted\n", "error: SSH key not found: nope\n", 1}));
  EXPECT_EQ(requests(), (Lines{kKeysListed, "DELETE /v1/ssh_keys/15", kKeysListed}));
  json left = keys();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0]["id"], 11);
  EXPECT_EQ(left[1]["id"], 12);
}

// Deleting 12 a second time is not attempted. The quiet delete of laptop succeeds with no output,
// so the later delete of laptop fails: -q hides confirmations but not errors. With no arguments
// the command fails with the usage line before any request.
TEST_F(SSHKeyEditTest, DeleteNoWaitQuietAndErrors) {
  seedKeys(ThreeKeys());
  // Nothing to wait for: the same confirmation with --no-wait, and no notice.
  EXPECT_EQ(vyr.Run({"ssh-key", "delete", "--no-wait", "12"}),
            (RunResult{"SSH key 12 deleted\n", "", 0}));
  EXPECT_EQ(vyr.Run({"-q", "ssh-key", "delete", "laptop"}), (RunResult{"", "", 0}));
  EXPECT_EQ(vyr.Run({"ssh-key", "delete", "laptop", "--quiet"}),
            (RunResult{"", "error: SSH key not found: laptop\n", 1}));
  fake_->ClearLog();
  EXPECT_EQ(vyr.Run({"ssh-key", "delete"}),
            (RunResult{"",
                       "error: vyr ssh-key delete expects at least 1 argument(s), got 0\n"
                       "Usage: vyr ssh-key delete <ssh-key>... [flags]\n",
                       2}));
  EXPECT_EQ(requests(), Lines{});
  // A scripted 409 on the delete is shown as the message with its code in parentheses.
  fake_->Script({{{"method", "DELETE"},
                  {"path", "/v1/ssh_keys/15"},
                  {"status", 409},
                  {"code", "conflict"},
                  {"message", "key is in use"}}});
  EXPECT_EQ(vyr.Run({"ssh-key", "delete", "15"}),
            (RunResult{"", "error: key is in use (conflict)\n", 1}));
}

// New labels are merged into the stored map and the whole map is PUT with sorted keys. Added keys
// are listed sorted and comma-joined. Within one run a repeated key takes its later value, so
// "x=1, x=2" gives "2", blanks after commas are dropped, and "y=" stores an empty value. ", ,"
// adds nothing, leaving an empty key list in the message and an unchanged map.
TEST_F(SSHKeyEditTest, AddLabel) {
  struct Case {
    Args args;
    std::string out, body;  // the body sent to key 11
  } cases[] = {
      {{"laptop", "tier=web"},
       "Label(s) tier added to SSH key 11\n",
       R"({"labels":{"env":"prod","team":"core","tier":"web"}})"},
      {{"laptop", "b=2", "a=1"},
       "Label(s) a, b added to SSH key 11\n",
       R"({"labels":{"a":"1","b":"2","env":"prod","team":"core"}})"},
      {{"laptop", "x=1, x=2", "y="},
       "Label(s) x, y added to SSH key 11\n",
       R"({"labels":{"env":"prod","team":"core","x":"2","y":""}})"},
      {{"--overwrite", "laptop", "env=prod"},
       "Label(s) env added to SSH key 11\n",
       R"({"labels":{"env":"prod","team":"core"}})"},
      {{"laptop", "--overwrite", "env=dev,new=1"},
       "Label(s) env, new added to SSH key 11\n",
       R"({"labels":{"env":"dev","new":"1","team":"core"}})"},
      {{"11", ", ,"},
       "Label(s)  added to SSH key 11\n",
       R"({"labels":{"env":"prod","team":"core"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    seedLabelled();
    // Cat appends the case's arguments to the command words.
    EXPECT_EQ(vyr.Run(Cat({"ssh-key", "add-label"}, c.args)), (RunResult{c.out, "", 0}));
    // Exactly one list request and one PUT to key 11.
    EXPECT_EQ(requests(), (Lines{kKeysListed, "PUT /v1/ssh_keys/11 " + c.body}));
  }
  // A key without labels gets exactly the new ones.
  EXPECT_EQ(vyr.Run({"ssh-key", "add-label", "bare", "k=v"}),
            (RunResult{"Label(s) k added to SSH key 12\n", "", 0}));
  EXPECT_EQ(labelsOf(12), (json{{"k", "v"}}));
}

// Labels that already exist are refused only after the lookup, naming the first clash, even when
// other labels are new. Argument count and label syntax are checked before any request. An unknown
// key exits with 1 instead of 2.
TEST_F(SSHKeyEditTest, AddLabelRefused) {
  seedLabelled();
  struct Case {
    Args args;
    std::string err;
    int code;
    bool read;  // whether the key was looked up
  } cases[] = {
      {{"laptop", "env=prod"}, "label env on SSH key 11 already exists (use --overwrite)", 2, true},
      {{"laptop", "tier=web", "team=x"},
       "label team on SSH key 11 already exists (use --overwrite)",
       2,
       true},
      {{"laptop"},
       "vyr ssh-key add-label expects at least 2 argument(s), got 1\n"
       "Usage: vyr ssh-key add-label [--overwrite] <ssh-key> <key=value>... [flags]",
       2,
       false},
      {{"nope", "novalue"}, "invalid label \"novalue\": expected key=value", 2, false},
      {{"--", "nope", "-bad=x"}, "invalid label key \"-bad\"", 2, false},
      {{"nope", "k=bad value"}, "invalid label value \"bad value\" for key \"k\"", 2, false},
      {{"nope", "k=v"}, "SSH key not found: nope", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    fake_->ClearLog();
    EXPECT_EQ(vyr.Run(Cat({"ssh-key", "add-label"}, c.args)),
              (RunResult{"", "error: " + c.err + "\n", c.code}));
    EXPECT_EQ(requests(), c.read ? Lines{kKeysListed} : Lines{});
  }
  // None of the refused runs changed the stored labels.
  EXPECT_EQ(labelsOf(11), (json{{"env", "prod"}, {"team", "core"}}));
  // A bad label needs no token.
  vyr.env.erase("VYR_TOKEN");
  EXPECT_EQ(vyr.Run({"ssh-key", "add-label", "laptop", "novalue"}),
            (RunResult{"", "error: invalid label \"novalue\": expected key=value\n", 2}));
}

// The named keys are dropped and the remaining map is PUT. The message lists the keys in the order
// given, not sorted. --all and -a send an empty map.
TEST_F(SSHKeyEditTest, RemoveLabel) {
  struct Case {
    Args args;
    std::string out, body;
  } cases[] = {
      {{"laptop", "team"},
       "Label(s) team removed from SSH key 11\n",
       R"({"labels":{"env":"prod"}})"},
      {{"laptop", "team", "env"},
       "Label(s) team, env removed from SSH key 11\n",
       R"({"labels":{}})"},
      {{"--all", "laptop"}, "All labels removed from SSH key 11\n", R"({"labels":{}})"},
      {{"laptop", "-a"}, "All labels removed from SSH key 11\n", R"({"labels":{}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    seedLabelled();
    EXPECT_EQ(vyr.Run(Cat({"ssh-key", "remove-label"}, c.args)), (RunResult{c.out, "", 0}));
    EXPECT_EQ(requests(), (Lines{kKeysListed, "PUT /v1/ssh_keys/11 " + c.body}));
  }
  // --all on a key without labels still sends the empty map.
  fake_->ClearLog();
  EXPECT_EQ(vyr.Run({"ssh-key", "remove-label", "--all", "bare"}),
            (RunResult{"All labels removed from SSH key 12\n", "", 0}));
  EXPECT_EQ(requests(), (Lines{kKeysListed, R"(PUT /v1/ssh_keys/12 {"labels":{}})"}));
}

// Each key to remove must exist exactly, with matching case and no comma splitting. The first
// missing key in argument order is named. "team team" fails on the second "team". Neither --all
// nor keys, or both together, is refused before any lookup.
TEST_F(SSHKeyEditTest, RemoveLabelRefused) {
  seedLabelled();
  const std::string either = "specify either --all or at least one label key";
  struct Case {
    Args args;
    std::string err;
    int code;
    bool read;
  } cases[] = {
      {{"laptop", "Team"}, "label Team does not exist on SSH key 11", 2, true},
      {{"laptop", "team", "nope"}, "label nope does not exist on SSH key 11", 2, true},
      {{"laptop", "nope", "team"}, "label nope does not exist on SSH key 11", 2, true},
      {{"laptop", "team", "team"}, "label team does not exist on SSH key 11", 2, true},
      {{"laptop", "team,env"}, "label team,env does not exist on SSH key 11", 2, true},
      {{"laptop"}, either, 2, false},
      {{"--all", "laptop", "team"}, either, 2, false},
      {{},
       "vyr ssh-key remove-label expects at least 1 argument(s), got 0\n"
       "Usage: vyr ssh-key remove-label <ssh-key> (--all | <key>...) [flags]",
       2,
       false},
      {{"nope", "team"}, "SSH key not found: nope", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    fake_->ClearLog();
    EXPECT_EQ(vyr.Run(Cat({"ssh-key", "remove-label"}, c.args)),
              (RunResult{"", "error: " + c.err + "\n", c.code}));
    EXPECT_EQ(requests(), c.read ? Lines{kKeysListed} : Lines{});
  }
  EXPECT_EQ(labelsOf(11), (json{{"env", "prod"}, {"team", "core"}}));
}

// Quiet mode silences success messages but not the error for an absent label. The added "a" is
// removed again, so the original labels remain.
TEST_F(SSHKeyEditTest, LabelsQuiet) {
  seedLabelled();
  EXPECT_EQ(vyr.Run({"-q", "ssh-key", "add-label", "laptop", "a=b"}), (RunResult{"", "", 0}));
  EXPECT_EQ(vyr.Run({"ssh-key", "remove-label", "--quiet", "laptop", "a"}), (RunResult{"", "", 0}));
  EXPECT_EQ(vyr.Run({"ssh-key", "remove-label", "-q", "laptop", "a"}),
            (RunResult{"", "error: label a does not exist on SSH key 11\n", 2}));
  EXPECT_EQ(labelsOf(11), (json{{"env", "prod"}, {"team", "core"}}));
}

// Every matching command offers each key's name in stored order. An unnamed key is offered as its
// ID (13), duplicates are kept, and shell characters pass through unescaped. Each offer costs one
// list request.
TEST_F(SSHKeyEditTest, CompletionOffersNamesAsText) {
  seedKeys({Key(11, "laptop"), Key(12, "$(touch x)"), Key(13, ""), Key(14, "laptop"),
            Key(15, "a;b `c` 'd'")});
  const std::string names = "laptop\n$(touch x)\n13\nlaptop\na;b `c` 'd'\n:4\n";
  for (const char* cmd : {"describe", "delete", "add-label", "remove-label", "update"}) {
    SCOPED_TRACE(cmd);
    fake_->ClearLog();
    EXPECT_EQ(vyr.Run({"__complete", "ssh-key", cmd, ""}), (RunResult{names, kNoFileComp, 0}));
    EXPECT_EQ(requests(), Lines{kKeysListed});
  }
  // The typed text does not filter; the second argument offers nothing.
  EXPECT_EQ(vyr.Run({"__complete", "ssh-key", "describe", "zz"}),
            (RunResult{names, kNoFileComp, 0}));
  fake_->ClearLog();
  // Once the reference is given, the next argument gets no candidates and no request is sent.
  EXPECT_EQ(vyr.Run({"__complete", "ssh-key", "delete", "laptop", ""}),
            (RunResult{":4\n", kNoFileComp, 0}));
  EXPECT_EQ(requests(), Lines{});
}

// A 500 from the API and a missing token both give no candidates, the usual note, and exit code 0.
TEST_F(SSHKeyEditTest, CompletionFailuresOfferNothingSilently) {
  seedKeys(json::array({Key(11, "laptop")}));
  fake_->Script({{{"method", "GET"}, {"path", "/v1/ssh_keys"}, {"status", 500}}});
  EXPECT_EQ(vyr.Run({"__complete", "ssh-key", "describe", ""}),
            (RunResult{":4\n", kNoFileComp, 0}));
  vyr.env.erase("VYR_TOKEN");
  EXPECT_EQ(vyr.Run({"__complete", "ssh-key", "describe", ""}),
            (RunResult{":4\n", kNoFileComp, 0}));
}

// The public key is trimmed whether it comes from the flag, a file or stdin. On stdin that
// includes a no-break space and a line separator. Repeated --label flags merge, with a later value
// winning, and "labels" is left out of the body when none are given.
TEST_F(SSHKeyEditTest, CreatesFromFlagFileAndStdin) {
  const std::string sent = R"({"name":"laptop","public_key":")" + kPub + R"("})";
  struct Case {
    Args flags;
    std::string stdinText, body;
  } cases[] = {
      {{"--public-key", "  " + kPub + "\t\n"}, "", sent},
      {{"--public-key-from-file", file("id.pub", kPub + "\n")}, "", sent},
      {{"--public-key-from-file", "-"}, "\u00a0" + kPub + "\r\n\u2028", sent},
      {{"--public-key", kPub, "--label", "env=prod,team=core", "--label", "env=dev"},
       "",
       R"({"labels":{"env":"dev","team":"core"},"name":"laptop","public_key":")" + kPub + R"("})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    fake_->ClearLog();
    RunResult r = vyr.Run(Cat({"ssh-key", "create", "--name", "laptop"}, c.flags), c.stdinText);
    // The fake appends new keys, so the last stored key is the one just created.
    int id = keys().back()["id"];
    EXPECT_EQ(r, (RunResult{"SSH key " + std::to_string(id) + " created\n", "", 0}));
    EXPECT_EQ(requests(), Lines{"POST /v1/ssh_keys " + c.body});
  }
  EXPECT_EQ(vyr.Run({"-q", "ssh-key", "create", "--name", "q", "--public-key", kPub}),
            (RunResult{"", "", 0}));
  // Four table cases plus the quiet create.
  EXPECT_EQ(keys().size(), std::size(cases) + 1);
}

TEST_F(SSHKeyEditTest, CreateRefused) {
  // The blank file holds only blanks and newlines, and missing.pub is never created.
  const std::string blank = file("blank.pub", " \n\t\n");
  const std::string missing = vyr.home() + "/missing.pub";
  const std::string hint = "\nRun 'vyr ssh-key create --help' for usage.\n";
  const std::string pass = "error: pass --public-key or --public-key-from-file\n";
  struct Case {
    Args flags;
    std::string err;
  } cases[] = {
      {{"--name", "x"}, pass},
      {{"--name", "x", "--public-key", " \n "}, pass},
      {{"--name", "x", "--public-key-from-file", blank}, pass},
      {{"--name", "x", "--public-key-from-file", missing},
       "error: open " + missing + ": no such file or directory\n"},
      // The labels are read before the key file.
      {{"--name", "x", "--label", "bad", "--public-key-from-file", missing},
       "error: invalid label \"bad\": expected key=value\n"},
      {{"--name", "x", "--label", "bad"}, "error: invalid label \"bad\": expected key=value\n"},
      {{"--public-key", kPub}, "error: required flag(s) \"name\" not set" + hint},
      {{"--name", "x", "--public-key", "a", "--public-key-from-file", blank},
       "error: if any flags in the group [public-key public-key-from-file] are set none of the "
       "others can be; [public-key public-key-from-file] were all set" +
           hint},
      {{"--name", "x", "extra"},
       "error: vyr ssh-key create expects 0 argument(s), got 1\n"
       "Usage: vyr ssh-key create --name <name> (--public-key <key> | --public-key-from-file "
       "<file>) [flags]\n"},
  };
  // All of these refusals exit with 2 and send nothing. A blank key, from a flag or a file, counts
  // as no key. Labels are checked before the key file is opened.
  fake_->ClearLog();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    EXPECT_EQ(vyr.Run(Cat({"ssh-key", "create"}, c.flags)), (RunResult{"", c.err, 2}));
  }
  EXPECT_EQ(requests(), Lines{});
  // The API judges the key.
  EXPECT_EQ(vyr.Run({"ssh-key", "create", "--name", "x", "--public-key", "junk"}),
            (RunResult{"", "error: invalid public key (invalid_input)\n", 1}));
}

// Renaming sends only the new name, so the labels stored on both keys stay as they were. The
// reference may come before or after --name.
TEST_F(SSHKeyEditTest, Rename) {
  seedKeys({Key(11, "laptop", kLaptopTime, "", "", {{"env", "prod"}}), Key(12, "old")});
  EXPECT_EQ(vyr.Run({"ssh-key", "update", "--name", "new", "old"}),
            (RunResult{"SSH key 12 updated\n", "", 0}));
  EXPECT_EQ(requests(), (Lines{kKeysListed, R"(PUT /v1/ssh_keys/12 {"name":"new"})"}));
  EXPECT_EQ(vyr.Run({"-q", "ssh-key", "update", "11", "--name", "main"}), (RunResult{"", "", 0}));
  json all = keys();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["name"], "main");
  EXPECT_EQ(all[0]["labels"], (json{{"env", "prod"}}));
  EXPECT_EQ(all[1]["name"], "new");
  EXPECT_EQ(all[1]["labels"], json::object());
}

// A missing or empty --name means there is nothing to update, and a missing reference is an
// argument error. None of these sends a request.
TEST_F(SSHKeyEditTest, UpdateRefused) {
  seedKeys(json::array({Key(11, "laptop")}));
  const std::string nothing = "error: nothing to update: pass --name\n";
  EXPECT_EQ(vyr.Run({"ssh-key", "update", "laptop"}), (RunResult{"", nothing, 2}));
  EXPECT_EQ(vyr.Run({"ssh-key", "update", "--name", "", "laptop"}), (RunResult{"", nothing, 2}));
  EXPECT_EQ(vyr.Run({"ssh-key", "update", "--name", "x"}),
            (RunResult{"",
                       "error: vyr ssh-key update expects 1 argument(s), got 0\n"
                       "Usage: vyr ssh-key update --name <name> <ssh-key> [flags]\n",
                       2}));
  EXPECT_EQ(requests(), Lines{});
  EXPECT_EQ(vyr.Run({"ssh-key", "update", "--name", "x", "nope"}),
            (RunResult{"", "error: SSH key not found: nope\n", 1}));
  // A 200 answer with a plain-text body cannot be read as a key, so the error names the method and
  // the path template.
  fake_->Script({{{"method", "PUT"},
                  {"path", "/v1/ssh_keys/11"},
                  {"status", 200},
                  {"raw", "ok"},
                  {"content_type", "text/plain"}}});
  EXPECT_EQ(
      vyr.Run({"ssh-key", "update", "--name", "x", "laptop"}),
      (RunResult{"", "error: unexpected API response for PUT /ssh_keys/{id} (HTTP 200)\n", 1}));
}

}  // namespace
}  // namespace vyr::testing
