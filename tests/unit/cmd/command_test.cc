#include "vyr/cmd/command.h"

#include <gtest/gtest.h>

#include "vyr/base/strings.h"

namespace vyr::cmd {
namespace {

using base::Error;
using namespace std::chrono_literals;

// A small tree of its own: app, app volume (alias vol), app volume create, app volume list.
struct Tree {
  std::unique_ptr<Command> root = std::make_unique<Command>("app", "The app");
  Command* volume = nullptr;
  Command* create = nullptr;
  Command* list = nullptr;
  base::StringWriter out, err;
  base::StringReader in{""};
  base::Context ctx;
  bool verbose = false;
  std::string config, name, location, server, image;
  int64_t size = 0;
  base::Duration timeout{};
  std::vector<std::string> labels, output;
  std::vector<std::string> ran;

  Tree() {
    root->SetStreams(&in, &out, &err);
    root->PersistentFlags().Bool(&verbose, "verbose", 'v', false, "talk more");
    root->PersistentFlags().String(&config, "config", 0, "", "config file");
    root->run = [this](Command& c, const Args& a) -> Error {
      ran.push_back(c.CommandPath() + ":" + base::Join(a, ","));
      return {};
    };
    auto vol = std::make_unique<Command>("volume", "Manage volumes");
    vol->aliases = {"vol"};
    vol->run = root->run;
    volume = &root->AddCommand(std::move(vol));

    auto cr = std::make_unique<Command>("create --name <name> <server>", "Create a volume");
    cr->example = "  app volume create --name data --size 10 web";
    cr->run = root->run;
    cr->Flags().String(&name, "name", 0, "", "volume name");
    cr->Flags().Int(&size, "size", 's', 0, "size in GB");
    cr->Flags().String(&location, "location", 'l', "", "location");
    cr->Flags().String(&server, "server", 0, "", "server\n(ID or name)");
    cr->Flags().String(&image, "image", 0, "lok3", "image");
    cr->Flags().Duration(&timeout, "timeout", 0, 90s, "how long to wait");
    cr->Flags().StringArray(&labels, "label", 0, {}, "labels");
    cr->MarkFlagRequired("name");
    cr->MarkFlagRequired("size");
    cr->MarkFlagsMutuallyExclusive({"location", "server"});
    create = &volume->AddCommand(std::move(cr));

    auto ls = std::make_unique<Command>("list", "List volumes");
    ls->aliases = {"ls"};
    ls->args = NoArgs;
    ls->run = root->run;
    ls->Flags().StringArray(&output, "output", 'o', {}, "output format");
    list = &volume->AddCommand(std::move(ls));
  }

  Error run(const Args& args) { return root->Execute(ctx, args); }
};

TEST(FindTest, SelectsByNameAndAliasSkippingFlags) {
  struct Case {
    Args args;
    std::string path;
    Args rest;
  } cases[] = {
      {{}, "app", {}},
      {{"volume", "create", "x"}, "app volume create", {"x"}},
      {{"vol", "ls"}, "app volume list", {}},
      {{"-v", "volume", "list"}, "app volume list", {"-v"}},
      {{"--config", "volume", "list"}, "app", {"--config", "volume", "list"}},
      {{"--config=x", "volume"}, "app volume", {"--config=x"}},
      // An unknown flag is taken to have a value: it consumes "volume".
      {{"--unknown", "volume", "list"}, "app", {"--unknown", "volume", "list"}},
      {{"--unknown", "x", "volume", "list"}, "app volume list", {"--unknown", "x"}},
      {{"-x", "volume"}, "app", {"-x", "volume"}},
      {{"--", "volume"}, "app", {"--", "volume"}},
      {{"Volume"}, "app", {"Volume"}},
      {{"volu"}, "app", {"volu"}},
      {{"volume", "bogus", "list"}, "app volume", {"bogus", "list"}},
      {{"", "volume"}, "app volume", {""}},
  };
  for (const auto& c : cases) {
    Tree t;
    SCOPED_TRACE(base::Join(c.args, " "));
    auto [cmd, rest] = t.root->Find(c.args);
    EXPECT_EQ(cmd->CommandPath(), c.path);
    EXPECT_EQ(rest, c.rest);
  }
}

TEST(ExecuteTest, OrderOfStepsAndParserMessages) {
  struct Case {
    Args args;
    std::string err;  // empty: success
  } cases[] = {
      {{"volume", "create", "--name", "d", "--size", "10", "web"}, ""},
      {{"volume", "create", "web"}, R"(required flag(s) "name", "size" not set)"},
      {{"volume", "create", "--size", "1", "web"}, R"(required flag(s) "name" not set)"},
      {{"volume", "create", "--name=", "-s", "1", "-l", "a", "--server", "b"},
       "if any flags in the group [location server] are set none of the others can be; "
       "[location server] were all set"},
      {{"volume", "list", "extra"}, R"(unknown command "extra" for "app volume list")"},
      {{"volume", "list", "--help", "extra"}, ""},
      {{"volume", "create", "--help"}, ""},
      {{"volume", "create", "--help", "--bogus"}, "unknown flag: --bogus"},
      {{"volume", "list", "--size", "1"}, "unknown flag: --size"},
  };
  for (const auto& c : cases) {
    Tree t;
    SCOPED_TRACE(base::Join(c.args, " "));
    Error e = t.run(c.args);
    EXPECT_EQ(e.Message(), c.err);
  }
}

TEST(ExecuteTest, OneRequiredGroupAndFlagErrorFunction) {
  Tree t;
  t.list->MarkFlagsOneRequired({"output", "verbose"});
  EXPECT_EQ(t.run({"volume", "list"}).Message(),
            "at least one of the flags in the group [output verbose] is required");
  Tree u;
  u.root->SetFlagErrorFunc(
      [](Command& c, Error e) { return base::Errorf("{} in {}", e.Message(), c.CommandPath()); });
  EXPECT_EQ(u.run({"volume", "list", "--bogus"}).Message(),
            "unknown flag: --bogus in app volume list");
}

TEST(ExecuteTest, PersistentFlagsStandAnywhereAndHelpCommandFindsItsTarget) {
  Tree t;
  ASSERT_FALSE(t.run({"volume", "-v", "list"}));
  EXPECT_TRUE(t.verbose);
  EXPECT_EQ(t.ran, (std::vector<std::string>{"app volume list:"}));

  Tree h;
  ASSERT_FALSE(h.run({"help", "volume", "create"}));
  Tree d;
  ASSERT_FALSE(d.run({"volume", "create", "--help"}));
  EXPECT_EQ(h.out.str(), d.out.str());

  Tree u;
  ASSERT_FALSE(u.run({"help", "nothing", "here"}));
  EXPECT_EQ(u.out.str(), u.root->HelpText());
}

TEST(HelpTest, LeafLayout) {
  Tree t;
  ASSERT_FALSE(t.run({"vol", "create", "-h"}));
  const char* want =
      "Create a volume\n"
      "\n"
      "Usage:\n"
      "  app volume create --name <name> <server> [flags]\n"
      "\n"
      "Examples:\n"
      "  app volume create --name data --size 10 web\n"
      "\n"
      "Flags:\n"
      "  -h, --help                help for create\n"
      "      --image string        image (default \"lok3\")\n"
      "      --label stringArray   labels\n"
      "  -l, --location string     location\n"
      "      --name string         volume name\n"
      "      --server string       server\n"
      "                            (ID or name)\n"
      "  -s, --size int            size in GB\n"
      "      --timeout duration    how long to wait (default 1m30s)\n"
      "\n"
      "Global Flags:\n"
      "      --config string   config file\n"
      "  -v, --verbose         talk more\n";
  EXPECT_EQ(t.out.str(), want);
}

TEST(HelpTest, GroupLayoutWithAliasesAndCommands) {
  Tree t;
  ASSERT_FALSE(t.run({"volume", "--help"}));
  const char* want =
      "Manage volumes\n"
      "\n"
      "Usage:\n"
      "  app volume [flags]\n"
      "  app volume [command]\n"
      "\n"
      "Aliases:\n"
      "  volume, vol\n"
      "\n"
      "Available Commands:\n"
      "  create      Create a volume\n"
      "  list        List volumes\n"
      "\n"
      "Flags:\n"
      "  -h, --help   help for volume\n"
      "\n"
      "Global Flags:\n"
      "      --config string   config file\n"
      "  -v, --verbose         talk more\n"
      "\n"
      "Use \"app volume [command] --help\" for more information about a command.\n";
  EXPECT_EQ(t.out.str(), want);
}

TEST(HelpTest, ALocalFlagShadowsTheInheritedOneOfItsName) {
  Tree t;
  std::string local;
  t.list->Flags().String(&local, "config", 0, "", "the list's own config");
  ASSERT_FALSE(t.run({"volume", "list", "--config", "x", "--help"}));
  EXPECT_EQ(local, "x");
  EXPECT_EQ(t.config, "");
  const std::string& out = t.out.str();
  EXPECT_NE(out.find("      --config string        the list's own config\n"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("config file"), std::string::npos) << out;
}

}  // namespace
}  // namespace vyr::cmd
