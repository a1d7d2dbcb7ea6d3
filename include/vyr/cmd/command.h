// Commands: the tree, lookup of the command that arguments select, the order of steps of a
// run, help and usage text, and the completion request engine.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vyr/base/context.h"
#include "vyr/base/error.h"
#include "vyr/base/io.h"
#include "vyr/cmd/flags.h"

namespace vyr::cmd {

class Command;

using Args = std::vector<std::string>;
using RunFn = std::function<base::Error(Command&, const Args&)>;
using ArgsFn = std::function<base::Error(Command&, const Args&)>;
using FlagErrorFn = std::function<base::Error(Command&, base::Error)>;

// Completion directive bits.
enum Directive : int {
  kDirectiveDefault = 0,
  kDirectiveError = 1,
  kDirectiveNoSpace = 2,
  kDirectiveNoFileComp = 4,
  kDirectiveFilterFileExt = 8,
  kDirectiveFilterDirs = 16,
  kDirectiveKeepOrder = 32,
};

struct Completions {
  std::vector<std::string> candidates;  // "text" or "text\tdescription"
  int directive = kDirectiveDefault;
};
using CompleteFn =
    std::function<Completions(Command&, const Args& args, std::string_view toComplete)>;
// Fills in a command declared by its word, aliases and short help: its sub-commands, flags,
// run and the rest of its texts.
using BuildFn = std::function<void(Command&)>;

inline constexpr std::string_view kCompleteCmd = "__complete";
inline constexpr std::string_view kCompleteNoDescCmd = "__completeNoDesc";

// The environment lookup the completion engine uses for its descriptions switch.
using GetenvFn = std::function<std::string(std::string_view)>;

struct Group {
  std::string id;
  std::string title;
};

// The parser's own check for commands that take no positional arguments.
base::Error NoArgs(Command& c, const Args& args);

// The usage error of one flag that a command needs but may also take another way (as an
// argument), and so checks itself: "required flag "name" not set". The parser names the
// flags declared required that are missing all at once ("required flag(s) ...").
base::Error MissingFlag(std::string_view name);

// A sub-command known by what its parent's help and completion show of it: the command is
// made when something needs more, and fill makes the rest of it then (see
// Command::SetBuilder). Until then the parent keeps only this, a fraction of a command.
struct Declaration {
  std::string use;
  std::string shortDesc;
  BuildFn fill;
  std::vector<std::string> aliases = {};
  std::string groupID = {};
};

inline Declaration Declared(std::string use, std::string shortDesc, BuildFn fill) {
  return {std::move(use), std::move(shortDesc), std::move(fill)};
}

class Command {
 public:
  explicit Command(std::string use, std::string shortDesc = {});
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Attributes.
  std::string use;
  std::string shortDesc;
  std::string longDesc;
  std::string example;
  std::vector<std::string> aliases;
  std::string groupID;
  bool hidden = false;
  ArgsFn args;  // empty: any arguments
  RunFn run;
  std::vector<std::string> validArgs;
  CompleteFn complete;

  // Tree.
  Command& AddCommand(std::unique_ptr<Command> c);
  void AddCommand(Declaration d);
  // The sub-commands, built first when this command was declared with SetBuilder; the
  // declared ones are made (not built).
  const std::vector<std::unique_ptr<Command>>& Commands();
  // The sub-commands made so far, in their order; none is made for the asking.
  std::vector<Command*> MadeCommands() const;
  Command* Parent() const { return parent_; }
  Command& Root();
  void AddGroup(std::string id, std::string title) { groups_.push_back({id, title}); }
  const std::vector<Group>& Groups() const { return groups_; }
  void SortCommands();
  std::unique_ptr<Command> RemoveCommand(Command* c);

  // Laziness: a command whose word, aliases, short help, group and hidden mark are set can
  // leave the rest to build, which runs once, when something first needs more of it: the
  // parser reaching it (Find, and so a run, `help <path>` and completion below it), its help,
  // its sub-commands or its flags. Its parent's help and completion list it without that.
  void SetBuilder(BuildFn build) { build_ = std::move(build); }
  bool Built() const { return !build_; }
  void Build();
  // Runs on each command of the tree right after its builder (set on the root): what the
  // tree does to every whole command, done to those built late as well.
  void SetBuiltHook(BuildFn hook) { rare().built = std::move(hook); }
  // Builds every command of the subtree, for walkers that visit all of them.
  void BuildAll();

  // Names and lines.
  std::string Name() const;
  bool HasAlias(std::string_view word) const;
  std::string CommandPath() const;
  std::string UseLine() const;
  // Sub-commands listed in help: not hidden and not the help command.
  bool HasListedSubCommands() const;

  // Flags.
  FlagSet& Flags() {
    Build();
    return flags_;
  }
  FlagSet& PersistentFlags() {
    Build();
    return persistent_;
  }
  const FlagSet& Flags() const { return flags_; }
  const FlagSet& PersistentFlags() const { return persistent_; }
  // The flags a parse of this command sees: own, own persistent, ancestors' persistent.
  FlagScope Scope() const;
  // The command's own flags (local and persistent), in definition order.
  std::vector<Flag*> LocalFlags() const;
  // The ancestors' persistent flags that no nearer definition of the same name shadows.
  std::vector<Flag*> InheritedFlags() const;
  Flag* LookupFlag(std::string_view name) const;
  bool Changed(std::string_view name) const;
  void MarkFlagRequired(std::string_view name);
  void MarkFlagsMutuallyExclusive(std::vector<std::string> names);
  void MarkFlagsOneRequired(std::vector<std::string> names);
  void SetFlagErrorFunc(FlagErrorFn fn) { rare().flagError = std::move(fn); }

  // The help group of the help command that a run adds to the root.
  void SetHelpGroupID(std::string id) { rare().helpGroupID = std::move(id); }

  // Streams used for help and completion output; inherited from the root.
  void SetStreams(base::Reader* in, base::Writer* out, base::Writer* err);
  base::Reader& In();
  base::Writer& Out();
  base::Writer& Err();

  // The run context of the running command.
  const base::Context& Context();

  // Writes this command's help to its output stream.
  base::Error Help();
  std::string HelpText();

  // Selects the command the arguments name (from this command down) and the remaining
  // arguments. Never fails: words that select nothing leave the deepest command reached.
  std::pair<Command*, Args> Find(const Args& args);

  // How the completion engine reads the environment (set on the root).
  void SetGetenv(GetenvFn fn) { rare().getenv = std::move(fn); }

  // Runs the tree (called on the root) on args under ctx; returns the error of the run.
  base::Error Execute(const base::Context& ctx, const Args& args);

 private:
  base::Error executeSelected(Args args);
  void addHelpFlag();
  base::Error validateRequired() const;
  base::Error validateGroups() const;
  base::Error runComplete(const Args& args, bool withDesc);
  Command* helpCommand() const;
  // Name() without a copy, for comparisons.
  std::string_view word() const { return std::string_view(use).substr(0, use.find(' ')); }
  // What this command's help and completion show of one sub-command; made is null for one
  // still only declared.
  struct Listed {
    std::string_view word;
    std::string_view shortDesc;
    std::string_view groupID;
    bool hidden;
    bool help;  // the help command
    const Command* made;
  };
  // Every sub-command as listed, sorted by word; none is made for it.
  std::vector<Listed> listedChildren() const;
  // The sub-command at index i, made from its declaration if it is still only declared.
  Command* child(std::size_t i);
  void makeChildren();
  std::string_view childWord(std::size_t i) const;
  friend class Completer;

  // A declared sub-command is a null command beside its declaration, at the same index.
  std::vector<std::unique_ptr<Command>> children_;
  std::vector<std::unique_ptr<Declaration>> declared_;
  BuildFn build_;
  Command* parent_ = nullptr;
  std::vector<Group> groups_;
  FlagSet flags_;
  FlagSet persistent_;
  // What few commands have: the root's streams, run context, environment, flag-error handler
  // and help group, and the flag groups. Kept apart (made on first use), so that each of the
  // many commands a start declares is smaller and the start touches fewer pages of memory.
  struct Rare {
    std::vector<std::vector<std::string>> exclusive;
    std::vector<std::vector<std::string>> oneRequired;
    FlagErrorFn flagError;
    GetenvFn getenv;
    BuildFn built;
    std::string helpGroupID;
    base::Reader* in = nullptr;
    base::Writer* out = nullptr;
    base::Writer* err = nullptr;
    const base::Context* ctx = nullptr;
  };
  Rare& rare() {
    if (!rare_) rare_ = std::make_unique<Rare>();
    return *rare_;
  }
  std::unique_ptr<Rare> rare_;
  bool helpFlagValue_ = false;
  bool isHelpCommand_ = false;
};

}  // namespace vyr::cmd
