#include <algorithm>

#include "vyr/cmd/command.h"

namespace vyr::cmd {

namespace {

std::string trimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' ||
                        s.back() == '\r' || s.back() == '\v' || s.back() == '\f'))
    s.remove_suffix(1);
  return std::string(s);
}

// The flag lines of one block: sorted by long name, descriptions aligned three blanks after
// the longest flag part, continuation lines of a description at the same column.
std::string flagLines(std::vector<const Flag*> flags) {
  std::sort(flags.begin(), flags.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::vector<std::pair<std::string, std::string>> lines;
  std::size_t width = 0;
  for (const Flag* f : flags) {
    if (f->hidden) continue;
    std::string part =
        f->shorthand ? std::string("  -") + f->shorthand + ", --" + f->name : "      --" + f->name;
    std::string_view word = ValueWord(f->kind);
    if (!word.empty()) part += " " + std::string(word);
    std::string desc = f->HelpUsage();
    width = std::max(width, part.size());
    lines.emplace_back(std::move(part), std::move(desc));
  }
  std::string out;
  const std::string indent(width + 3, ' ');
  for (auto& [part, desc] : lines) {
    out += part;
    out.append(width + 3 - part.size(), ' ');
    for (char c : desc) {
      out += c;
      if (c == '\n') out += indent;
    }
    out += '\n';
  }
  return trimRight(out);
}

}  // namespace

std::string Command::HelpText() {
  Build();
  addHelpFlag();
  std::string out;
  std::string desc = trimRight(longDesc.empty() ? shortDesc : longDesc);
  if (!desc.empty()) out += desc + "\n\n";

  out += "Usage:";
  out += "\n  " + UseLine();
  bool listed = HasListedSubCommands();
  if (listed) out += "\n  " + CommandPath() + " [command]";
  if (!aliases.empty()) {
    out += "\n\nAliases:\n  " + Name();
    for (const auto& a : aliases) out += ", " + a;
  }
  if (!example.empty()) out += "\n\nExamples:\n" + example;
  if (listed) {
    std::size_t width = 11;
    for (const auto& c : children_) width = std::max(width, c->word().size());
    std::vector<Command*> subs = sortedChildren();
    auto line = [&](const Command* c) {
      std::string name = c->Name();
      name.append(width - name.size(), ' ');
      return "\n  " + name + " " + c->shortDesc;
    };
    auto shown = [](const Command* c) { return !c->hidden || c->isHelpCommand_; };
    if (groups_.empty()) {
      out += "\n\nAvailable Commands:";
      for (const Command* c : subs)
        if (shown(c)) out += line(c);
    } else {
      for (const Group& g : groups_) {
        out += "\n\n" + g.title;
        for (const Command* c : subs)
          if (shown(c) && c->groupID == g.id) out += line(c);
      }
      bool ungrouped = false;
      for (const Command* c : subs) ungrouped = ungrouped || (shown(c) && c->groupID.empty());
      if (ungrouped) {
        out += "\n\nAdditional Commands:";
        for (const Command* c : subs)
          if (shown(c) && c->groupID.empty()) out += line(c);
      }
    }
  }
  std::vector<Flag*> localFlags = LocalFlags(), inheritedFlags = InheritedFlags();
  std::vector<const Flag*> own(localFlags.begin(), localFlags.end());
  std::vector<const Flag*> inherited(inheritedFlags.begin(), inheritedFlags.end());
  if (!own.empty()) out += "\n\nFlags:\n" + flagLines(own);
  if (!inherited.empty()) out += "\n\nGlobal Flags:\n" + flagLines(inherited);
  if (listed) {
    out +=
        "\n\nUse \"" + CommandPath() + " [command] --help\" for more information about a command.";
  }
  out += "\n";
  return out;
}

base::Error Command::Help() { return Out().Write(HelpText()); }

}  // namespace vyr::cmd
