/*
 * Implements a command tree in which each child slot holds either a built Command or a pending
 * Declaration. children_ and declared_ are parallel vectors kept index for index, and a slot is
 * turned into a Command on first need. Find walks argv from the root: it runs each command's
 * builder once and descends on the first word that is neither a flag nor a flag's value. Execute
 * adds a help command and a hidden completion-request command, selects the target, and then either
 * answers completion or parses flags and checks arguments, required flags and flag groups before
 * calling run. Streams, the context and hooks live in an optional rare block, and lookups walk up
 * through the parents.
 */
#include "vyr/cmd/command.h"

#include <algorithm>

#include "vyr/base/errors.h"
#include "vyr/base/strings.h"

namespace vyr::cmd {

using base::Error;

Error NoArgs(Command& c, const Args& args) {
  // Any positional word is an error, and only the first one is named in the message.
  if (!args.empty()) {
    return base::Errorf("unknown command {} for {}", base::Quote(args[0]),
                        base::Quote(c.CommandPath()));
  }
  return {};
}

Command::Command(std::string u, std::string s) : use(std::move(u)), shortDesc(std::move(s)) {}

Command& Command::AddCommand(std::unique_ptr<Command> c) {
  // The parent link is set before the child is stored, so CommandPath and the stream lookups work
  // on the child at once.
  c->parent_ = this;
  children_.push_back(std::move(c));
  // An empty declaration slot keeps declared_ the same length as children_.
  declared_.emplace_back();
  return *children_.back();
}

void Command::AddCommand(Declaration d) {
  // A null Command slot marks the child as pending; child(i) makes it when it is first needed.
  children_.emplace_back();
  declared_.push_back(std::make_unique<Declaration>(std::move(d)));
}

// The precondition is i < children_.size(). Once the child is made, children_[i] is set and
// declared_[i] is null, so every reader must check children_ first.
Command* Command::child(std::size_t i) {
  if (!children_[i]) {
    Declaration& d = *declared_[i];
    auto c = std::make_unique<Command>(std::move(d.use), std::move(d.shortDesc));
    c->aliases = std::move(d.aliases);
    c->groupID = std::move(d.groupID);
    // The builder is only stored here; it runs in Build, so making a child stays cheap until its
    // flags or sub-commands are needed.
    c->SetBuilder(std::move(d.fill));
    c->parent_ = this;
    children_[i] = std::move(c);
    declared_[i].reset();
  }
  return children_[i].get();
}

void Command::makeChildren() {
  for (std::size_t i = 0; i < children_.size(); ++i) child(i);
}

// For a pending child the word is its use line up to the first space, so "attach --server <server>
// <volume>" gives "attach". A use line with no space yields the whole line, because find returns
// npos.
std::string_view Command::childWord(std::size_t i) const {
  if (children_[i]) return children_[i]->word();
  std::string_view line = declared_[i]->use;
  return line.substr(0, line.find(' '));
}

// This builds the command itself and then makes every child, so the returned vector has no null
// entries.
const std::vector<std::unique_ptr<Command>>& Command::Commands() {
  Build();
  makeChildren();
  return children_;
}

std::vector<Command*> Command::MadeCommands() const {
  // Only already-made children are collected; pending declarations are skipped and nothing is
  // built.
  std::vector<Command*> out;
  for (const auto& c : children_)
    if (c) out.push_back(c.get());
  return out;
}

void Command::Build() {
  if (!build_) return;
  // Taken out first: the builder itself adds sub-commands and flags through the same calls.
  BuildFn build = std::move(build_);
  build_ = nullptr;
  build(*this);
  // The search starts at this command itself and stops at the first ancestor with a built hook,
  // which then runs for this command. A nearer hook therefore shadows farther ones.
  for (Command* c = this; c; c = c->parent_) {
    if (c->rare_ && c->rare_->built) {
      c->rare_->built(*this);
      break;
    }
  }
}

void Command::BuildAll() {
  // Recurses through Commands(), so every pending declaration in the subtree gets made and built.
  for (const auto& c : Commands()) c->BuildAll();
}

// The paired declared_ slot is erased as well. The result is null when c is not a made child of
// this command; a pending slot can never match.
std::unique_ptr<Command> Command::RemoveCommand(Command* c) {
  for (std::size_t i = 0; i < children_.size(); ++i) {
    if (children_[i].get() == c) {
      std::unique_ptr<Command> out = std::move(children_[i]);
      children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(i));
      declared_.erase(declared_.begin() + static_cast<std::ptrdiff_t>(i));
      out->parent_ = nullptr;
      return out;
    }
  }
  return nullptr;
}

Command& Command::Root() {
  Command* c = this;
  while (c->parent_) c = c->parent_;
  return *c;
}

// Indices are sorted by word, and then both vectors are moved in that order so each pair stays
// together. The stable sort keeps equal words in the order they were added.
void Command::SortCommands() {
  std::vector<std::size_t> order(children_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [this](std::size_t a, std::size_t b) { return childWord(a) < childWord(b); });
  std::vector<std::unique_ptr<Command>> children;
  std::vector<std::unique_ptr<Declaration>> declared;
  for (std::size_t i : order) {
    children.push_back(std::move(children_[i]));
    declared.push_back(std::move(declared_[i]));
  }
  children_ = std::move(children);
  declared_ = std::move(declared);
}

std::string Command::Name() const { return std::string(word()); }

bool Command::HasAlias(std::string_view word) const {
  return std::find(aliases.begin(), aliases.end(), word) != aliases.end();
}

std::string Command::CommandPath() const {
  // With root "vyr", child "volume" and grandchild "create", the path is "vyr volume create".
  if (parent_) return parent_->CommandPath() + " " + Name();
  return Name();
}

std::string Command::UseLine() const {
  // The use line "create --name <name>" under "vyr volume" becomes "vyr volume create --name
  // <name> [flags]".
  std::string line = parent_ ? parent_->CommandPath() + " " + use : use;
  // Every command has at least the help flag.
  if (line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

bool Command::HasListedSubCommands() const {
  for (const auto& c : children_)
    if (!c || (!c->hidden && !c->isHelpCommand_)) return true;
  return false;
}

FlagScope Command::Scope() const {
  // The flag sets are added in this order: the command's own flags, its own persistent flags, then
  // each ancestor's persistent flags from the nearest upward.
  FlagScope s;
  s.Add(&flags_);
  s.Add(&persistent_);
  for (const Command* p = parent_; p; p = p->parent_) s.Add(&p->persistent_);
  return s;
}

std::vector<Flag*> Command::LocalFlags() const {
  std::vector<Flag*> out;
  for (const FlagSet* s : {&flags_, &persistent_})
    for (const auto& f : s->All()) out.push_back(f.get());
  return out;
}

std::vector<Flag*> Command::InheritedFlags() const {
  std::vector<Flag*> out;
  std::vector<std::string> seen;
  for (const Flag* f : LocalFlags()) seen.push_back(f->name);
  // Names that are already local, or already seen in a nearer ancestor, are skipped, so a flag
  // redefined lower in the tree hides the higher one.
  for (const Command* p = parent_; p; p = p->parent_) {
    for (const auto& f : p->persistent_.All()) {
      if (std::find(seen.begin(), seen.end(), f->name) != seen.end()) continue;
      seen.push_back(f->name);
      out.push_back(f.get());
    }
  }
  return out;
}

Flag* Command::LookupFlag(std::string_view name) const { return Scope().Lookup(name); }

bool Command::Changed(std::string_view name) const {
  Flag* f = LookupFlag(name);
  return f != nullptr && f->changed;
}

void Command::MarkFlagRequired(std::string_view name) {
  // An unknown name is ignored without an error.
  if (Flag* f = LookupFlag(name)) f->required = true;
}

void Command::MarkFlagsMutuallyExclusive(std::vector<std::string> names) {
  rare().exclusive.push_back(std::move(names));
}

void Command::MarkFlagsOneRequired(std::vector<std::string> names) {
  rare().oneRequired.push_back(std::move(names));
}

void Command::SetStreams(base::Reader* in, base::Writer* out, base::Writer* err) {
  Rare& r = rare();
  r.in = in;
  r.out = out;
  r.err = err;
}

namespace {
// These are the fallbacks when no command in the chain has set a stream: descriptors 0, 1 and 2,
// and a default-constructed context.
base::FdReader stdinReader(0);
base::FdWriter stdoutWriter(1);
base::FdWriter stderrWriter(2);
const base::Context& backgroundContext() {
  static const base::Context ctx;
  return ctx;
}
}  // namespace

base::Reader& Command::In() {
  // The nearest command that set a reader wins. Out, Err and Context follow the same rule.
  for (Command* c = this; c; c = c->parent_)
    if (c->rare_ && c->rare_->in) return *c->rare_->in;
  return stdinReader;
}
base::Writer& Command::Out() {
  for (Command* c = this; c; c = c->parent_)
    if (c->rare_ && c->rare_->out) return *c->rare_->out;
  return stdoutWriter;
}
base::Writer& Command::Err() {
  for (Command* c = this; c; c = c->parent_)
    if (c->rare_ && c->rare_->err) return *c->rare_->err;
  return stderrWriter;
}

const base::Context& Command::Context() {
  for (Command* c = this; c; c = c->parent_)
    if (c->rare_ && c->rare_->ctx) return *c->rare_->ctx;
  return backgroundContext();
}

void Command::addHelpFlag() {
  // The help flag is only added when the command does not already define one, so a command's own
  // help flag is kept.
  if (flags_.Lookup("help") == nullptr) {
    flags_.Bool(&helpFlagValue_, "help", 'h', false, "help for " + Name());
  }
}

namespace {

bool takesValue(const FlagScope& scope, std::string_view name) {
  Flag* f = scope.Lookup(name);
  // Unknown names count as taking a value, so the word after them is skipped as if it were that
  // value.
  return f == nullptr || f->kind != FlagKind::Bool;
}

bool shortTakesValue(const FlagScope& scope, char c) {
  Flag* f = scope.LookupShort(c);
  return f == nullptr || f->kind != FlagKind::Bool;
}

// The index of the first word that is not a flag or a flag's value, or -1.
long firstCommandWord(const Args& args, const FlagScope& scope) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    // Everything after "--" is positional, so no sub-command word is looked for there.
    if (s == "--") return -1;
    bool hasEq = s.find('=') != std::string::npos;
    // For ["--server", "web-1", "attach"] with --server a string flag, index 0 skips "web-1" and
    // the function returns 2. "--server=web-1" contains '=' and so is passed over as a single
    // word.
    if (base::HasPrefix(s, "--") && !hasEq && takesValue(scope, std::string_view(s).substr(2))) {
      ++i;
      continue;
    }
    // Only the two-character form "-x" can consume the next word; grouped short flags such as
    // "-abc" never do.
    if (s.size() == 2 && s[0] == '-' && !hasEq && shortTakesValue(scope, s[1])) {
      ++i;
      continue;
    }
    // Empty words and words starting with '-' are passed over, so a lone "-" is never taken as a
    // command word.
    if (!s.empty() && s[0] != '-') return static_cast<long>(i);
  }
  return -1;
}

}  // namespace

std::pair<Command*, Args> Command::Find(const Args& argv) {
  Command* cur = this;
  Args rest = argv;
  for (;;) {
    // The words after a command are read with its flags and among its sub-commands.
    cur->Build();
    // The scope is the current command's, so a flag that only a child defines counts as unknown,
    // and therefore as taking a value, while the parent's words are read.
    long idx = firstCommandWord(rest, cur->Scope());
    if (idx < 0) break;
    const std::string& word = rest[static_cast<std::size_t>(idx)];
    Command* next = nullptr;
    for (std::size_t i = 0; i < cur->children_.size(); ++i) {
      const Command* made = cur->children_[i].get();
      const std::vector<std::string>& other = made ? made->aliases : cur->declared_[i]->aliases;
      // Children are matched by word or alias without being made; only the matching child is made.
      if (cur->childWord(i) == word || std::find(other.begin(), other.end(), word) != other.end()) {
        next = cur->child(i);
        break;
      }
    }
    // An unmatched word stays in rest and later becomes a positional argument of cur.
    if (next == nullptr) break;
    // Only the command word is removed, so flags that came before it stay in rest for the selected
    // command to parse.
    rest.erase(rest.begin() + idx);
    cur = next;
  }
  return {cur, rest};
}

Command* Command::helpCommand() const {
  for (const auto& c : children_)
    if (c && c->isHelpCommand_) return c.get();
  return nullptr;
}

Error Command::validateRequired() const {
  std::vector<std::string> missing;
  std::vector<Flag*> all = LocalFlags();
  for (Flag* f : InheritedFlags()) all.push_back(f);
  for (const Flag* f : all) {
    if (f->required && !f->changed) missing.push_back(f->name);
  }
  if (missing.empty()) return {};
  std::sort(missing.begin(), missing.end());
  // The names are sorted so the message is stable: a missing size and name give required flag(s)
  // "name", "size" not set.
  return base::Errorf("required flag(s) \"{}\" not set", base::Join(missing, "\", \""));
}

Error MissingFlag(std::string_view name) {
  return base::usageErrorf("required flag \"{}\" not set", name);
}

Error Command::validateGroups() const {
  // Groups are checked in order of their joined text, so the same failure is reported on every
  // run. One-required groups are checked before exclusive ones.
  auto sortedByText = [](std::vector<std::vector<std::string>> groups) {
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
      return base::Join(a, " ") < base::Join(b, " ");
    });
    return groups;
  };
  if (!rare_) return {};
  for (const auto& g : sortedByText(rare_->oneRequired)) {
    bool any = false;
    for (const auto& n : g) any = any || Changed(n);
    if (!any) {
      return base::Errorf("at least one of the flags in the group [{}] is required",
                          base::Join(g, " "));
    }
  }
  for (const auto& g : sortedByText(rare_->exclusive)) {
    std::vector<std::string> set;
    for (const auto& n : g)
      if (Changed(n)) set.push_back(n);
    if (set.size() > 1) {
      // If both server and location are set in group [server location], the message ends with
      // "[location server] were all set".
      std::sort(set.begin(), set.end());
      return base::Errorf(
          "if any flags in the group [{}] are set none of the others can be; [{}] were all set",
          base::Join(g, " "), base::Join(set, " "));
    }
  }
  return {};
}

Error Command::executeSelected(Args argv) {
  Build();
  // The order matters: flags are parsed before the help check, and help returns before the
  // argument and required-flag checks, so "--help" works even when required flags are missing.
  addHelpFlag();
  auto positional = Scope().Parse(argv);
  if (!positional.ok()) {
    // The nearest flagError hook turns a parse failure into the returned error; without one, the
    // parse error is returned unchanged.
    for (Command* c = this; c; c = c->parent_) {
      if (c->rare_ && c->rare_->flagError) return c->rare_->flagError(*this, positional.error());
    }
    return positional.error();
  }
  // A command without a run function shows its help instead of running.
  if (helpFlagValue_ || !run) return Help();
  if (args) {
    if (Error e = args(*this, *positional)) return e;
  }
  if (Error e = validateRequired()) return e;
  if (Error e = validateGroups()) return e;
  return run(*this, *positional);
}

Error Command::Execute(const base::Context& ctx, const Args& argv) {
  rare().ctx = &ctx;
  // The help command and the completion request command join the tree for this run only.
  if (helpCommand() == nullptr && !children_.empty()) {
    auto help = std::make_unique<Command>("help [command]", "Help about any command");
    help->longDesc = "Help provides help for any command in the application.\nSimply type " +
                     Name() + " help [path to command] for full details.";
    help->isHelpCommand_ = true;
    help->groupID = rare_ ? rare_->helpGroupID : std::string();
    help->run = [](Command& c, const Args& a) {
      // The target is found from the root with the same Find, so "help volume create" resolves the
      // same way "volume create" does.
      Command* target = c.Root().Find(a).first;
      target->addHelpFlag();
      return target->Help();
    };
    help->complete = [](Command& c, const Args& a, std::string_view toComplete) {
      Completions out;
      Command* target = c.Root().Find(a).first;
      for (const Listed& sub : target->listedChildren()) {
        // Hidden children and help commands are not offered, except the target's own help command.
        if ((sub.hidden || sub.help) && sub.made != target->helpCommand()) continue;
        if (base::HasPrefix(sub.word, toComplete))
          out.candidates.push_back(std::string(sub.word) + "\t" + std::string(sub.shortDesc));
      }
      out.directive = kDirectiveNoFileComp;
      return out;
    };
    AddCommand(std::move(help));
  }
  // This command is added on every Execute so that Find can select it, and it is removed again
  // before a normal run.
  auto request = std::make_unique<Command>(std::string(kCompleteCmd) + " [command-line]",
                                           "Request shell completion choices for the specified "
                                           "command-line");
  request->aliases = {std::string(kCompleteNoDescCmd)};
  request->longDesc = std::string(kCompleteCmd) +
                      " is a special command that is used by the shell completion logic\n"
                      "to request completion choices for the specified command-line.";
  request->hidden = true;
  Command* completeCmd = &AddCommand(std::move(request));

  auto [selected, rest] = Find(argv);
  if (selected == completeCmd) {
    long idx = firstCommandWord(argv, Scope());
    // Descriptions are turned off only when the first command word is the no-description alias.
    bool withDesc = idx < 0 || argv[static_cast<std::size_t>(idx)] != kCompleteNoDescCmd;
    if (rest.empty()) {
      return base::Errorf("requires at least {} arg(s), only received {}", 1, 0);
    }
    return runComplete(rest, withDesc);
  }
  // The request command stays in the tree only when it was asked for.
  RemoveCommand(completeCmd).reset();
  // rest still holds the flags and positionals for the selected command to parse.
  return selected->executeSelected(rest);
}

// Made and pending children are listed together, sorted by word. Pending entries are reported as
// neither hidden nor help, and their made pointer is null.
std::vector<Command::Listed> Command::listedChildren() const {
  std::vector<Listed> out;
  for (std::size_t i = 0; i < children_.size(); ++i) {
    if (const Command* c = children_[i].get()) {
      out.push_back({c->word(), c->shortDesc, c->groupID, c->hidden, c->isHelpCommand_, c});
    } else {
      const Declaration& d = *declared_[i];
      out.push_back({childWord(i), d.shortDesc, d.groupID, false, false, nullptr});
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Listed& a, const Listed& b) { return a.word < b.word; });
  return out;
}

}  // namespace vyr::cmd
