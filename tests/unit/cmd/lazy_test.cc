// Commands declared by word and short help, built when first needed.
#include <gtest/gtest.h>

#include "vyr/base/strings.h"
#include "vyr/cmd/command.h"

namespace vyr::cmd {
namespace {

using base::Error;

// How a tree's groups are added: whole, as commands with builders, or as declarations.
enum class Way { eager, built, declared };

// app, with the groups volume (alias vol; create, list, and the nested group snapshot) and
// server (start), built eagerly or through builders that count their calls.
struct LazyTree {
  std::unique_ptr<Command> root = std::make_unique<Command>("app", "The app");
  base::StringWriter out, err;
  base::StringReader in{""};
  base::Context ctx;
  bool verbose = false, force = false, wait = false;
  std::string name;
  int volumeBuilds = 0, snapshotBuilds = 0, serverBuilds = 0;

  explicit LazyTree(bool lazy) : LazyTree(lazy ? Way::built : Way::eager) {}

  explicit LazyTree(Way way) {
    bool lazy = way != Way::eager;
    root->SetStreams(&in, &out, &err);
    root->PersistentFlags().Bool(&verbose, "verbose", 'v', false, "talk more");
    root->AddGroup("res", "Resources:");
    root->run = [](Command& c, const Args&) { return c.Help(); };
    declare(way, "volume", "Manage volumes", {"vol"}, [this, lazy, way](Command& vol) {
      ++volumeBuilds;
      vol.longDesc = "Manage volumes.\n\nVolumes are block storage.";
      vol.run = [](Command& c, const Args&) { return c.Help(); };
      vol.PersistentFlags().Bool(&force, "force", 'f', false, "do it anyway");
      auto create = std::make_unique<Command>("create --name <name>", "Create a volume");
      create->run = [](Command&, const Args&) -> Error { return {}; };
      create->Flags().String(&name, "name", 0, "", "volume name");
      create->MarkFlagRequired("name");
      vol.AddCommand(std::move(create));
      auto list = std::make_unique<Command>("list", "List volumes");
      list->args = NoArgs;
      list->run = [](Command& c, const Args&) { return c.Out().Write("listed\n"); };
      vol.AddCommand(std::move(list));
      BuildFn snapshot = [this](Command& s) {
        ++snapshotBuilds;
        s.AddCommand(std::make_unique<Command>("take", "Take a snapshot"));
      };
      if (way == Way::declared) {
        vol.AddCommand(Declared("snapshot", "Manage snapshots", snapshot));
        return;
      }
      auto snap = std::make_unique<Command>("snapshot", "Manage snapshots");
      build(lazy, *snap, snapshot);
      vol.AddCommand(std::move(snap));
    });
    declare(way, "server", "Manage servers", {}, [this](Command& srv) {
      ++serverBuilds;
      auto start = std::make_unique<Command>("start <server>", "Start a server");
      start->run = [](Command&, const Args&) -> Error { return {}; };
      start->Flags().Bool(&wait, "wait", 0, false, "wait for it");
      srv.AddCommand(std::move(start));
    });
  }

  void declare(Way way, std::string use, std::string shortDesc, std::vector<std::string> aliases,
               BuildFn fill) {
    if (way == Way::declared) {
      root->AddCommand(Declaration{std::move(use), std::move(shortDesc), std::move(fill),
                                   std::move(aliases), "res"});
      return;
    }
    auto c = std::make_unique<Command>(std::move(use), std::move(shortDesc));
    c->aliases = std::move(aliases);
    c->groupID = "res";
    build(way != Way::eager, *c, std::move(fill));
    root->AddCommand(std::move(c));
  }

  static void build(bool lazy, Command& c, BuildFn fill) {
    if (lazy) {
      c.SetBuilder(std::move(fill));
    } else {
      fill(c);
    }
  }

  std::string run(const Args& args) {
    Error e = root->Execute(ctx, args);
    return out.str() + "|" + err.str() + "|" + e.Message();
  }
};

TEST(LazyCommandTest, SameTextsAsTheEagerTreeBuildingOnlyWhatIsReached) {
  struct Case {
    Args args;
    int volume, snapshot, server;  // builder calls of the lazy tree
  } cases[] = {
      {{}, 0, 0, 0},
      {{"--help"}, 0, 0, 0},
      {{"bogus"}, 0, 0, 0},
      {{"help"}, 0, 0, 0},
      {{"__complete", ""}, 0, 0, 0},
      {{"__completeNoDesc", "v"}, 0, 0, 0},
      {{"__complete", "-"}, 0, 0, 0},
      {{"__complete", "help", ""}, 0, 0, 0},
      {{"volume", "list"}, 1, 0, 0},
      {{"vol", "list", "extra"}, 1, 0, 0},
      {{"volume", "--force", "list"}, 1, 0, 0},
      {{"-f", "volume", "list"}, 0, 0, 0},  // a flag no parsed command has yet: not a word
      {{"volume", "create"}, 1, 0, 0},
      {{"volume"}, 1, 0, 0},
      {{"volume", "--help"}, 1, 0, 0},
      {{"help", "vol"}, 1, 0, 0},
      {{"help", "volume", "snapshot"}, 1, 1, 0},
      {{"volume", "snapshot", "take"}, 1, 1, 0},
      {{"server", "start", "--wait", "web"}, 0, 0, 1},
      {{"__complete", "volume", ""}, 1, 0, 0},
      {{"__complete", "vol", "--"}, 1, 0, 0},
      {{"__complete", "help", "volume", ""}, 1, 0, 0},
      {{"__complete", "server", "start", "--w"}, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(base::Join(c.args, " "));
    LazyTree eager(Way::eager);
    std::string want = eager.run(c.args);
    for (Way way : {Way::built, Way::declared}) {
      LazyTree lazy(way);
      EXPECT_EQ(lazy.run(c.args), want);
      EXPECT_EQ(lazy.volumeBuilds, c.volume);
      EXPECT_EQ(lazy.snapshotBuilds, c.snapshot);
      EXPECT_EQ(lazy.serverBuilds, c.server);
    }
  }
}

// A declaration stays one until a run selects it or a walker asks for the commands: help and
// completion list it as it is.
TEST(LazyCommandTest, DeclarationsAreMadeOnlyWhenSelectedOrWalked) {
  auto made = [](Command& c) {
    std::vector<std::string> names;
    for (const Command* m : c.MadeCommands()) names.push_back(m->Name());
    return names;
  };
  using Names = std::vector<std::string>;
  // The run adds the help command (and keeps the completion request's when it was asked).
  const struct {
    Args args;
    Names made;
  } listings[] = {
      {{"--help"}, {"help"}},
      {{"help", ""}, {"help"}},
      {{"bogus"}, {"help"}},
      {{"__complete", ""}, {"help", "__complete"}},
      {{"__complete", "help", "v"}, {"help", "__complete"}},
  };
  for (const auto& l : listings) {
    SCOPED_TRACE(base::Join(l.args, " "));
    LazyTree t(Way::declared);
    t.run(l.args);
    EXPECT_EQ(made(*t.root), l.made);
  }
  LazyTree t(Way::declared);
  EXPECT_EQ(t.run({"vol", "list"}), "listed\n||");
  EXPECT_EQ(made(*t.root), (Names{"volume", "help"}));
  Command& volume = *t.root->MadeCommands()[0];
  EXPECT_EQ(made(volume), (Names{"create", "list"}));  // snapshot is still declared
  EXPECT_EQ(volume.aliases, Names{"vol"});
  EXPECT_EQ(volume.groupID, "res");
  t.root->BuildAll();
  EXPECT_EQ(made(volume), (Names{"create", "list", "snapshot"}));
  EXPECT_EQ(made(*t.root), (Names{"volume", "server", "help"}));
  EXPECT_EQ(t.snapshotBuilds, 1);
  EXPECT_EQ(t.serverBuilds, 1);
}

TEST(LazyCommandTest, BuildsOnceAcrossRuns) {
  LazyTree t(true);
  EXPECT_EQ(t.run({"volume", "list"}), "listed\n||");
  EXPECT_EQ(t.run({"vol", "list"}), "listed\nlisted\n||");
  t.run({"help", "volume"});
  t.root->Find({"volume", "create"});
  EXPECT_EQ(t.volumeBuilds, 1);
  EXPECT_EQ(t.serverBuilds, 0);
}

TEST(LazyCommandTest, WalkersForceTheBuild) {
  LazyTree t(true);
  Command& volume = *t.root->Commands()[0];
  EXPECT_FALSE(volume.Built());
  EXPECT_EQ(volume.Name(), "volume");
  EXPECT_EQ(volume.shortDesc, "Manage volumes");
  EXPECT_EQ(volume.Commands().size(), 3u);
  EXPECT_TRUE(volume.Built());
  EXPECT_EQ(t.volumeBuilds, 1);
  EXPECT_EQ(t.snapshotBuilds, 0);

  t.root->BuildAll();
  EXPECT_EQ(t.volumeBuilds, 1);
  EXPECT_EQ(t.snapshotBuilds, 1);
  EXPECT_EQ(t.serverBuilds, 1);

  // Asking for a command's flags builds it too.
  LazyTree u(true);
  u.root->Commands()[1]->Flags();
  EXPECT_EQ(u.serverBuilds, 1);
}

}  // namespace
}  // namespace vyr::cmd
