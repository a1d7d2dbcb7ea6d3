// The completion request engine: answers what the shell scripts ask while the user types.
#include <algorithm>
#include <set>

#include "vyr/base/strings.h"
#include "vyr/cmd/command.h"

namespace vyr::cmd {

using base::Error;

// Names every set bit in table order, joined by ", ", and 0 gives "default". Bits not in the table
// are dropped, so an unknown non-zero value gives an empty string.
std::string DirectiveNames(int d) {
  if (d == 0) return "default";
  static const std::pair<int, const char*> names[] = {
      {kDirectiveError, "error"},           {kDirectiveNoSpace, "nospace"},
      {kDirectiveNoFileComp, "nofilecomp"}, {kDirectiveFilterFileExt, "filterfileext"},
      {kDirectiveFilterDirs, "filterdirs"}, {kDirectiveKeepOrder, "keeporder"},
  };
  std::vector<std::string> out;
  for (auto [bit, name] : names)
    if (d & bit) out.emplace_back(name);
  return base::Join(out, ", ");
}

// Each completion request gets its own Completer. It records which flags its group rules made
// required or hid, and restoreHidden undoes the hiding because those Flag objects belong to the
// command tree.
class Completer {
 public:
  explicit Completer(Command& root) : root_(root) {}

  // Candidates and directive for the words typed; note is set when the request had a flag
  // error (nothing is offered then).
  Completions Run(const Args& argv, std::string* note) {
    // The last word is the one being completed and may be empty; the others select the command.
    // argv must not be empty, and runComplete is only reached with at least one word.
    std::string toComplete = argv.back();
    Args typed(argv.begin(), argv.end() - 1);
    auto [cmdPtr, finalArgs] = root_.Find(typed);
    Command& c = *cmdPtr;
    c.addHelpFlag();
    FlagScope scope = c.Scope();

    // A flag's value being completed: "--name=text", "-x=text", or after a flag word.
    Flag* valueFlag = nullptr;
    std::string flagErr;
    Args args = finalArgs;
    {
      std::string flagName;
      bool withEqual = false;
      if (!toComplete.empty() && toComplete[0] == '-') {
        auto eq = toComplete.find('=');
        if (eq != std::string::npos) {
          // "--size=1" gives the name "size", and "-s=1" takes the single character just before
          // '=', which is "s".
          flagName = base::HasPrefix(toComplete, "--") ? toComplete.substr(2, eq - 2)
                                                       : toComplete.substr(eq - 1, 1);
          withEqual = true;
        }
      }
      if (!withEqual && !toComplete.empty() && toComplete[0] == '-') {
        // A flag name being completed: handled below.
      } else if (flagName.empty() && !args.empty()) {
        const std::string& prev = args.back();
        // "--" and "-" are too short to count as flag words.
        bool isFlagArg = (prev.size() >= 3 && base::HasPrefix(prev, "--")) ||
                         (prev.size() >= 2 && prev[0] == '-' && prev[1] != '-');
        if (isFlagArg && prev.find('=') == std::string::npos) {
          flagName = base::HasPrefix(prev, "--") ? prev.substr(2) : prev.substr(prev.size() - 1);
          args.pop_back();
        }
      }
      if (!flagName.empty()) {
        Flag* f = flagName.size() == 1 ? scope.LookupShort(flagName[0]) : scope.Lookup(flagName);
        // For an unknown flag the words are restored. The error is only reported later, and only
        // if flags are still being parsed.
        if (f == nullptr) {
          args = finalArgs;
          flagErr = "Subcommand '" + c.Name() + "' does not support flag '" + flagName + "'";
        } else if (!withEqual && f->kind == FlagKind::Bool) {
          args = finalArgs;
        } else {
          valueFlag = f;
        }
      }
    }

    // After "--" a word that looks like a flag is a positional argument.
    Args withEnd = args;
    withEnd.push_back("--");
    std::size_t countWithEnd = 0;
    // Appending "--" adds one positional only when the typed words already contain a "--".
    // flagCompletion is therefore true while flag parsing is still open.
    if (auto r = scope.Parse(withEnd); r.ok()) countWithEnd = r->size();
    auto parsed = scope.Parse(args);
    if (!parsed.ok()) {
      *note = "Error while parsing flags from args [" + base::Join(args, " ") +
              "]: " + parsed.error().Message();
      return {};
    }
    bool flagCompletion = countWithEnd <= parsed->size();
    if (!flagErr.empty() && flagCompletion) {
      *note = flagErr;
      return {};
    }
    // When the help flag was given, nothing is offered and file names are turned off.
    if (c.helpFlagValue_) return {{}, kDirectiveNoFileComp};
    const Args& positional = *parsed;

    if (valueFlag != nullptr && flagCompletion) return {};  // no value completion: file names

    // Must run before requiredFlags or the flag listing, which read groupRequired_ and the hidden
    // marks set here.
    enforceGroups(c);
    Completions out;
    if (!toComplete.empty() && toComplete[0] == '-' && toComplete.find('=') == std::string::npos &&
        flagCompletion) {
      // Flags that are required and still unset are offered on their own first. Only when none are
      // left are all flags listed, inherited ones before local ones. Flags already given are
      // skipped unless they take a list.
      out.candidates = requiredFlags(c, toComplete);
      if (out.candidates.empty()) {
        for (const Flag* f : sortedFlags(c, true))
          if (!f->changed || f->IsList()) addFlagName(out.candidates, *f, toComplete);
        for (const Flag* f : sortedFlags(c, false))
          if (!f->changed || f->IsList()) addFlagName(out.candidates, *f, toComplete);
      }
      out.directive = kDirectiveNoFileComp;
      if (out.candidates.size() == 1 && base::HasSuffix(out.candidates[0], "="))
        out.directive = kDirectiveNoSpace;
      restoreHidden();
      return out;
    }

    bool localGiven = false;
    for (const auto& f : c.flags_.All()) localGiven = localGiven || f->changed;
    // Sub-commands are offered only before any positional word or local flag. The directive is set
    // for every listed child, including ones the prefix does not match.
    if (positional.empty() && !localGiven) {
      for (const Command::Listed& sub : c.listedChildren()) {
        if (sub.hidden && !sub.help) continue;
        if (base::HasPrefix(sub.word, toComplete))
          out.candidates.push_back(std::string(sub.word) + "\t" + std::string(sub.shortDesc));
        out.directive = kDirectiveNoFileComp;
      }
    }
    for (auto& r : requiredFlags(c, toComplete)) out.candidates.push_back(std::move(r));
    // validArgs take precedence over the complete hook and are offered only for the first
    // positional. Once a positional is given, nothing more is added and the directive stays as it
    // was.
    if (!c.validArgs.empty()) {
      if (positional.empty()) {
        for (const auto& v : c.validArgs)
          if (base::HasPrefix(v, toComplete)) out.candidates.push_back(v);
        out.directive = kDirectiveNoFileComp;
      }
    } else if (c.complete) {
      Completions more = c.complete(c, positional, toComplete);
      for (auto& m : more.candidates) out.candidates.push_back(std::move(m));
      // The hook's directive replaces any directive set by the sub-command listing above.
      out.directive = more.directive;
    }
    restoreHidden();
    return out;
  }

 private:
  static void addFlagName(std::vector<std::string>& out, const Flag& f, std::string_view prefix) {
    // For a flag server with shorthand 's', the prefix "-" offers both "--server" and "-s", while
    // "--s" offers only "--server". Hidden flags are never offered.
    if (f.hidden) return;
    std::string longName = "--" + f.name;
    if (base::HasPrefix(longName, prefix)) out.push_back(longName + "\t" + f.usage);
    if (f.shorthand) {
      std::string shortName = std::string("-") + f.shorthand;
      if (base::HasPrefix(shortName, prefix)) out.push_back(shortName + "\t" + f.usage);
    }
  }

  // The inherited flags, or the command's own (local and persistent), sorted by name.
  static std::vector<Flag*> sortedFlags(const Command& c, bool inherited) {
    std::vector<Flag*> out = inherited ? c.InheritedFlags() : c.LocalFlags();
    std::sort(out.begin(), out.end(),
              [](const Flag* a, const Flag* b) { return a->name < b->name; });
    return out;
  }

  std::vector<std::string> requiredFlags(const Command& c, std::string_view prefix) {
    std::vector<std::string> out;
    for (bool inherited : {true, false}) {
      for (const Flag* f : sortedFlags(c, inherited)) {
        // The requirement counts groupRequired_, so the result depends on enforceGroups having run
        // first for this command.
        bool req = f->required || groupRequired_.count(f) != 0;
        if (req && !f->changed) addFlagName(out, *f, prefix);
      }
    }
    return out;
  }

  // One-required groups with no member given make their members required; a given member
  // of a mutually exclusive group hides the others.
  void enforceGroups(Command& c) {
    if (!c.rare_) return;
    for (const auto& g : c.rare_->oneRequired) {
      bool any = false;
      // If any member of a one-required group was given, the group is satisfied and adds nothing.
      for (const auto& n : g) any = any || c.Changed(n);
      if (any) continue;
      for (const auto& n : g)
        if (Flag* f = c.LookupFlag(n)) groupRequired_.insert(f);
    }
    for (const auto& g : c.rare_->exclusive) {
      bool any = false;
      for (const auto& n : g) any = any || c.Changed(n);
      if (!any) continue;
      for (const auto& n : g) {
        Flag* f = c.LookupFlag(n);
        // hidden_ records only the flags this call hid, so restoreHidden never unhides a flag that
        // is hidden by its own definition.
        if (f != nullptr && !f->changed && !f->hidden) {
          f->hidden = true;
          hidden_.push_back(f);
        }
      }
    }
  }

  void restoreHidden() {
    for (Flag* f : hidden_) f->hidden = false;
    hidden_.clear();
  }

  Command& root_;
  std::set<const Flag*> groupRequired_;
  std::vector<Flag*> hidden_;
};

Error Command::runComplete(const Args& argv, bool withDesc) {
  Command& root = Root();
  if (withDesc && root.rare_ && root.rare_->getenv) {
    // For root "vyr" the variable is VYR_COMPLETION_DESCRIPTIONS. Only a value that parses as
    // false turns descriptions off; true, unparsable or empty values leave them on.
    std::string v = root.rare_->getenv(base::ToUpper(root.Name()) + "_COMPLETION_DESCRIPTIONS");
    if (!v.empty()) {
      auto b = ParseBool(v);
      if (b.ok() && !*b) withDesc = false;
    }
  }
  std::string note;
  Completions res = Completer(root).Run(argv, &note);
  // A note goes to standard error as a debug line, and the result is reset to no candidates with
  // directive 0.
  if (!note.empty()) {
    (void)Err().Write("[Debug] [Error] " + note + "\n");
    res = {};
  }
  std::string out;
  for (const auto& cand : res.candidates) {
    std::string_view text = cand;
    // Without descriptions a candidate is cut at its tab. Every candidate is then cut at its first
    // newline and trimmed, so "--size\tsize in GB\nmore" becomes "--size\tsize in GB".
    if (!withDesc) text = text.substr(0, text.find('\t'));
    text = text.substr(0, text.find('\n'));
    out += base::TrimSpace(text);
    out += '\n';
  }
  // The last line is ':' followed by the directive in decimal, which the shell script reads after
  // the candidates.
  out += ":" + std::to_string(res.directive) + "\n";
  if (Error e = Out().Write(out)) return e;
  // A readable summary of the directive goes to standard error, separate from the output the
  // script parses.
  return Err().Write("Completion ended with directive: " + DirectiveNames(res.directive) + "\n");
}

}  // namespace vyr::cmd
