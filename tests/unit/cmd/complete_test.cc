#include <gtest/gtest.h>

#include "vyr/base/strings.h"
#include "vyr/cmd/command.h"

namespace vyr::cmd {
namespace {

using base::Error;

// app with persistent --config/-c, a group "server" with "create" (required --name, --type;
// exclusive --location/--datacenter; list flag --label) and "describe" (name completion).
struct CompletionTree {
  std::unique_ptr<Command> root = std::make_unique<Command>("app", "The app");
  base::StringWriter out, err;
  base::StringReader in{""};
  base::Context ctx;
  std::string config, name, type, location, datacenter;
  bool force = false;
  std::vector<std::string> labels;
  std::string env = "";
  Args calledWith;

  CompletionTree() {
    root->SetStreams(&in, &out, &err);
    root->SetGetenv([this](std::string_view n) {
      return n == "APP_COMPLETION_DESCRIPTIONS" ? env : std::string();
    });
    root->PersistentFlags().String(&config, "config", 'c', "", "config file");
    root->run = [](Command&, const Args&) { return Error(); };
    auto server = std::make_unique<Command>("server", "Manage servers");
    server->run = root->run;
    auto create = std::make_unique<Command>("create", "Create a server");
    create->run = root->run;
    create->Flags().String(&name, "name", 0, "", "server name");
    create->Flags().String(&type, "type", 't', "", "server type");
    create->Flags().String(&location, "location", 0, "", "location");
    create->Flags().String(&datacenter, "datacenter", 0, "", "datacenter");
    create->Flags().Bool(&force, "force", 'f', false, "force it");
    create->Flags().StringArray(&labels, "label", 0, {}, "label");
    create->MarkFlagRequired("name");
    create->MarkFlagRequired("type");
    create->MarkFlagsMutuallyExclusive({"location", "datacenter"});
    auto describe = std::make_unique<Command>("describe <server>", "Describe a server");
    describe->run = root->run;
    describe->complete = [this](Command&, const Args& a, std::string_view) {
      calledWith = a;
      return Completions{{"web-1", "$(touch x)"}, kDirectiveNoFileComp};
    };
    server->AddCommand(std::move(create));
    server->AddCommand(std::move(describe));
    root->AddCommand(std::move(server));
    auto shell = std::make_unique<Command>("shell", "Pick a shell");
    shell->run = root->run;
    shell->validArgs = {"bash", "zsh"};
    root->AddCommand(std::move(shell));
  }

  std::string complete(Args args, std::string word = kCompleteCmd.data()) {
    args.insert(args.begin(), word);
    Error e = root->Execute(ctx, args);
    EXPECT_FALSE(e) << e.Message();
    return out.str();
  }
};

TEST(CompleteTest, Cases) {
  struct Case {
    Args args;
    std::string want;
  } cases[] = {
      {{""}, "help\tHelp about any command\nserver\tManage servers\nshell\tPick a shell\n:4\n"},
      {{"se"}, "server\tManage servers\n:4\n"},
      {{"shell", ""}, "bash\nzsh\n:4\n"},
      {{"shell", "bash", ""}, ":0\n"},
      {{"server", "create", "--n"}, "--name\tserver name\n:4\n"},
      // Required flags come first; only they are offered while missing.
      {{"server", "create", "-"},
       "--name\tserver name\n--type\tserver type\n-t\tserver type\n:4\n"},
      {{"server", "create", "--name", "a", "-t", "b", "--"},
       "--config\tconfig file\n--datacenter\tdatacenter\n--force\tforce it\n--help\thelp for "
       "create\n--label\tlabel\n--location\tlocation\n:4\n"},
      // A given member of an exclusive group hides the others; list flags stay offered.
      {{"server", "create", "--name", "a", "-t", "b", "--location", "x", "--label", "y", "--"},
       "--config\tconfig file\n--force\tforce it\n--help\thelp for create\n--label\tlabel\n:4\n"},
      {{"server", "create", ""}, "--name\tserver name\n--type\tserver type\n-t\tserver type\n:0\n"},
      {{"server", "create", "--name", ""}, ":0\n"},
      {{"server", "create", "--name="}, ":0\n"},
      {{"server", "describe", ""}, "web-1\n$(touch x)\n:4\n"},
      {{"server", "describe", "--help", ""}, ":4\n"},
      {{"--config", ""}, ":0\n"},
      {{"-c", ""}, ":0\n"},
      {{"help", "serv"}, "server\tManage servers\n:4\n"},
      {{"help", "server", ""}, "create\tCreate a server\ndescribe\tDescribe a server\n:4\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(base::Join(c.args, " "));
    CompletionTree t;
    EXPECT_EQ(t.complete(c.args), c.want);
  }
}

TEST(CompleteTest, CallbackGetsPositionalArgumentsOnly) {
  CompletionTree t;
  t.complete({"server", "describe", "-c", "f", "one", "w"});
  EXPECT_EQ(t.calledWith, (Args{"one"}));
}

TEST(CompleteTest, DescriptionsSwitch) {
  CompletionTree t;
  EXPECT_EQ(t.complete({"se"}, std::string(kCompleteNoDescCmd)), "server\n:4\n");
  CompletionTree u;
  u.env = "false";
  EXPECT_EQ(u.complete({"se"}), "server\n:4\n");
  CompletionTree v;
  v.env = "yes";  // not a boolean word: descriptions stay on
  EXPECT_EQ(v.complete({"se"}), "server\tManage servers\n:4\n");
  EXPECT_EQ(v.err.str(), "Completion ended with directive: nofilecomp\n");
}

TEST(CompleteTest, FlagErrorsGiveANoteAndNothing) {
  CompletionTree t;
  EXPECT_EQ(t.complete({"server", "create", "--bogus", "x", ""}), ":0\n");
  EXPECT_EQ(t.err.str(),
            "[Debug] [Error] Error while parsing flags from args [--bogus x]: unknown flag: "
            "--bogus\nCompletion ended with directive: default\n");
  CompletionTree u;
  EXPECT_EQ(u.complete({"server", "create", "--bogus=x"}), ":0\n");
  EXPECT_EQ(u.err.str(),
            "[Debug] [Error] Subcommand 'create' does not support flag 'bogus'\n"
            "Completion ended with directive: default\n");
}

TEST(CompleteTest, HiddenRequestCommandNeverShows) {
  CompletionTree t;
  ASSERT_FALSE(t.root->Execute(t.ctx, {"--help"}));
  EXPECT_EQ(t.out.str().find("__complete"), std::string::npos);
  CompletionTree u;
  Error e = u.root->Execute(u.ctx, {"__complete"});
  EXPECT_EQ(e.Message(), "requires at least 1 arg(s), only received 0");
}

}  // namespace
}  // namespace vyr::cmd
