/*
 * Builds the generic subcommands that a resource kind gets from the erased callbacks in its Kind:
 * list, describe, delete, add-label, remove-label, enable-protection, disable-protection and
 * update, plus small text helpers they share. Kind::standard adds a command only for each callback
 * that is set. Each *Cmd declares its command with a capture of shared_from_this, so the Kind must
 * be held by a shared_ptr, and the matching fill* later sets its arguments, flags, completion and
 * run. The run functions resolve the user's reference through lookupItem, call the erased callback
 * with the item's ID, and print a confirmation.
 */
#include <fmt/format.h>

#include <cstddef>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "cli/output_flag.h"
#include "cli/resource/kind.h"
#include "cli/resource/record.h"
#include "cli/resource/standard.h"
#include "vyr/api/list_read.h"
#include "vyr/base/errors.h"
#include "vyr/base/strings.h"
#include "vyr/output/format.h"
#include "vyr/output/held_list.h"
#include "vyr/output/json.h"
#include "vyr/output/labels.h"
#include "vyr/output/structured.h"
#include "vyr/output/table.h"

namespace vyr::cli {

// The article depends only on whether the first character is an ASCII vowel: "image" gives "an
// image" and "server" gives "a server". An empty noun gives "a " with nothing after it.
std::string article(std::string_view noun) {
  constexpr std::string_view kVowels = "aeiouAEIOU";
  bool vowel = !noun.empty() && kVowels.find(noun.front()) != std::string_view::npos;
  return std::string(vowel ? "an " : "a ") + std::string(noun);
}

Kind::Kind() = default;
Kind::~Kind() = default;

// For example, notFound("server", "web1") gives the message "server not found: web1".
base::Error notFound(std::string_view noun, std::string_view ref) {
  return base::Errorf("{} not found: {}", noun, ref);
}

// Reads a reference as an ID: at most one leading sign, then ASCII digits only, and the result is
// at least 1. For example, "+42" gives 42, while "-5", "0", "12a", "" and "+" each give nullopt.
std::optional<int64_t> positiveID(std::string_view ref) {
  bool negative = false;
  if (!ref.empty() && (ref.front() == '+' || ref.front() == '-')) {
    negative = ref.front() == '-';
    ref.remove_prefix(1);
  }
  if (ref.empty()) return std::nullopt;
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t value = 0;
  for (char ch : ref) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(ch - '0');
    // Past the largest ID the text cannot read as one; stop before the sum can wrap.
    if (value > kMax) return std::nullopt;
  }
  // The sign is checked only after all the digits, so "-7" is parsed in full and then rejected.
  // Zero is rejected with it.
  if (negative || value == 0) return std::nullopt;
  return static_cast<int64_t>(value);
}

// Only an ASCII lowercase first letter changes, so "server" gives "Server". A leading digit or a
// non-ASCII byte is left as it is.
std::string upperFirst(std::string_view s) {
  std::string out(s);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z')
    out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

// A zero time gives an empty cell. Any other time becomes local "YYYY-MM-DD HH:MM:SS zone". The
// +1900 and +1 are needed because struct tm counts years from 1900 and months from 0.
std::string createdCell(const base::Time& t) {
  if (t.IsZero()) return "";
  std::string zone;
  std::tm tm = output::LocalTime(t, &zone);
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d} {}",
                     static_cast<long>(tm.tm_year) + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec, zone);
}

// args[0] is the item reference, and the level is optional. One argument passes, and a second one
// passes only if it is "delete". rangeArgs(1, 2) in fillProtection enforces the count.
base::Error checkProtectionLevel(const cmd::Args& args) {
  if (args.size() == 2 && args[1] != "delete") {
    return base::usageErrorf("unknown protection level {} (only \"delete\" is supported)",
                             base::Quote(args[1]));
  }
  return {};
}

// Works on a copy of current, and any conflict returns an error before anything is written. For
// example, current {env=prod} plus add {env=dev} fails without overwrite and gives {env=dev} with
// it.
base::Result<LabelMap> addLabels(const LabelMap& current, const LabelMap& add, bool overwrite,
                                 std::string_view kind, int64_t id) {
  LabelMap next;
  for (const auto& [key, value] : current) next[key] = value;
  for (const auto& [key, value] : add) {
    if (!overwrite && next.count(key) != 0) {
      return base::usageErrorf("label {} on {} {} already exists (use --overwrite)", key, kind, id);
    }
    next[key] = value;
  }
  return next;
}

// Every key must exist. A key listed twice fails the second time, because the first pass already
// erased it. For example, {a=1,b=2} with [a] gives {b=2}, while [a,a] is an error.
base::Result<LabelMap> removeLabels(const LabelMap& current, const std::vector<std::string>& keys,
                                    std::string_view kind, int64_t id) {
  LabelMap next;
  for (const auto& [key, value] : current) next[key] = value;
  for (const std::string& key : keys) {
    auto it = next.find(key);
    if (it == next.end()) {
      return base::usageErrorf("label {} does not exist on {} {}", key, kind, id);
    }
    next.erase(it);
  }
  return next;
}

// A completion candidate is one line of text. An empty name, or a name that holds a tab, carriage
// return or newline, is offered as the decimal ID instead: ("", 7) gives "7".
std::string completionCandidate(std::string_view name, int64_t id) {
  if (name.empty() || name.find_first_of("\t\r\n") != std::string_view::npos) {
    return fmt::format("{}", id);
  }
  return std::string(name);
}

// setLabels yields both label commands, and setProt yields both the enable and the disable
// command. The update command is not added here, because updateNameCmd needs an update function
// from the caller.
void Kind::standard(CLI& c, cmd::Command& group) {
  if (list) group.AddCommand(listCmdWith(c, {}));
  if (describe) group.AddCommand(describeCmd(c));
  if (del) group.AddCommand(deleteCmd(c));
  if (setLabels) {
    group.AddCommand(addLabelCmd(c));
    group.AddCommand(removeLabelCmd(c));
  }
  if (setProt) {
    group.AddCommand(protectionCmd(c, true));
    group.AddCommand(protectionCmd(c, false));
  }
}

// A kind without get still resolves references, but only by reading its whole list.
base::Result<Item> Kind::lookupItem(const base::Context& ctx, CLI& c,
                                    const std::string& ref) const {
  if (get) return get(ctx, c, ref);
  return getViaListItem(ctx, c, ref);
}

// Reads every item with an empty selector and matches ref through findRef, using id and the kind's
// name of each item. A kind with neither get nor list always answers "not found".
base::Result<Item> Kind::getViaListItem(const base::Context& ctx, CLI& c,
                                        const std::string& ref) const {
  if (!list) return notFound(name, ref);
  base::Result<std::vector<Item>> items = list(ctx, c, std::string());
  if (!items.ok()) return items.error();
  auto key = [this](const Item& i) { return nameOfItem(i); };
  if (Item* found = findRef(*items, ref, id, key)) return std::move(*found);
  return notFound(name, ref);
}

// The returned completer holds self, which keeps the Kind alive, and a raw CLI pointer, so the CLI
// must outlive the command tree.
cmd::CompleteFn Kind::completeNames(CLI& c) {
  auto self = shared_from_this();
  CLI* cli = &c;
  return [self, cli](cmd::Command& cmd, const cmd::Args& args, std::string_view) {
    cmd::Completions out;
    out.directive = cmd::kDirectiveNoFileComp;
    // Only the first positional argument is completed. Any failure below returns the empty
    // candidate list with the no-file directive, never an error.
    if (!args.empty() || !self->list) return out;
    base::Context ctx = cmd.Context().WithTimeout(cli->completionTimeout);
    // With a list operation and known reads, only each item's ID and name members are read,
    // instead of building full items.
    if (self->listOperation != nullptr && self->nameReads) {
      // Only the IDs and names are read of the list, as a table of those columns reads them.
      std::vector<std::string> names;
      std::size_t kept = 0;
      // The last two callbacks record the current count and cut back to it, dropping the
      // candidates added since the mark.
      api::SomeMembers sink(
          *self->listOperation, &*self->nameReads,
          [&](const void* item) {
            auto [itemID, itemName] = self->idAndName(item);
            names.push_back(completionCandidate(itemName, itemID));
          },
          [&] { kept = names.size(); }, [&] { names.resize(kept); });
      // On a read error the partial names are discarded, and no candidates are offered.
      if (readList(*cli, ctx, *self->listOperation, nullptr, std::string_view(), sink)) return out;
      out.candidates = std::move(names);
      return out;
    }
    base::Result<std::vector<Item>> items = self->list(ctx, *cli, std::string());
    if (!items.ok()) return out;
    for (const Item& item : *items) {
      out.candidates.push_back(completionCandidate(self->nameOfItem(item), self->id(item)));
    }
    return out;
  };
}

// Sets how the item command checks its arguments and completes names, the same for every
// single-item command.
void Kind::itemCmd(CLI& c, cmd::Command& cmd, cmd::ArgsFn args) {
  cmd.args = std::move(args);
  cmd.complete = completeNames(c);
}

// Kinds without setLabels get an error such as "servers have no labels", instead of a call to an
// empty function.
base::Error Kind::writeLabels(const base::Context& ctx, CLI& c, int64_t itemID,
                              const LabelMap& labels) const {
  if (!setLabels) return base::Errorf("{}s have no labels", name);
  return setLabels(ctx, c, itemID, labels);
}

// The command body is built only when the declaration is filled. The captured self keeps the Kind
// alive until then.
cmd::Declaration Kind::listCmdWith(CLI& c,
                                   const std::function<ItemFetchFn(cmd::Command&)>& customize) {
  auto listing = cmd::Declared("list [options]", "List " + name + "s",
                               [self = shared_from_this(), cli = &c, customize](cmd::Command& cmd) {
                                 self->fillList(*cli, cmd, customize);
                               });
  listing.aliases = {"ls"};
  return listing;
}

void Kind::fillList(CLI& c, cmd::Command& cmd,
                    const std::function<ItemFetchFn(cmd::Command&)>& customize) {
  auto self = shared_from_this();
  CLI* cli = &c;
  cmd.args = cmd::NoArgs;
  auto out = addOutputFlag(cmd);
  // Flag values live in shared_ptrs because the flag parser writes them after fill returns, and
  // run reads them later still.
  auto selector = std::make_shared<std::string>();
  // Kinds marked noSelect get no -l flag, and their selector stays empty.
  if (!noSelect) {
    cmd.Flags().String(selector.get(), "selector", 'l', "", "label selector, e.g. env=prod,!tmp");
  }
  ItemFetchFn fetch = [self, cli](const base::Context& ctx,
                                  const std::string& sel) -> base::Result<std::vector<Item>> {
    if (!self->list) return base::Errorf("{}s cannot be listed", self->name);
    return self->list(ctx, *cli, sel);
  };
  // A customized fetch replaces the list source completely, so the direct streaming of
  // listOperation is turned off for it.
  bool ownFetch = static_cast<bool>(customize);
  if (customize) fetch = customize(cmd);
  cmd.longDesc = fmt::format("List {}s.\n\nColumns: {}", name, base::Join(columnNames(), ", "));
  cmd.run = [self, cli, out, selector, fetch, ownFetch](cmd::Command& cm,
                                                        const cmd::Args&) -> base::Error {
    base::Result<output::Options> opts = out->options();
    if (!opts.ok()) return opts.error();
    if (!selector->empty()) {
      if (base::Error err = output::ValidateSelector(*selector)) return err;
    }
    const base::Context& ctx = cm.Context();
    // The list operation's pages go straight into the output's sink; the records of a fetch
    // (the command's own, or a list callback of the kind's own) are handed over whole, each
    // to each.
    const api::ListOperation* op = ownFetch ? nullptr : self->listOperation;
    // Reads in exactly one of two ways. With op, the sink receives the pages; otherwise the
    // fetched items go one by one to each. The sink may be null only when op is null.
    auto read = [&](api::ListSink* sink, const std::function<void(const Item&)>& each) {
      if (op != nullptr) return readList(*cli, ctx, *op, nullptr, *selector, *sink);
      base::Result<std::vector<Item>> items = fetch(ctx, *selector);
      if (!items.ok()) return items.error();
      for (const Item& item : *items) each(item);
      return base::Error();
    };
    // Structured output: the items' JSON text, kept until the last page has come, so that a
    // failure prints only itself; it is kept compact and indented on its way out, or written
    // as the YAML of the value it holds.
    if (opts->Format != output::OutputFormat::kTable) {
      // Encoding is held in memory until the read succeeds, so a failed page leaves no partial
      // array on the output.
      output::HeldList enc;
      enc.BeginArray();
      std::optional<api::JsonItems> sink;
      if (op != nullptr) sink.emplace(*op, enc);
      if (base::Error err = read(sink ? &*sink : nullptr, [&](const Item& i) { i.Encode(enc); })) {
        return err;
      }
      enc.EndArray();
      // An encoder error that arises while items are written is surfaced here, after the array is
      // closed.
      if (enc.Err()) return enc.Err();
      if (opts->Format == output::OutputFormat::kYAML) return enc.WriteYamlTo(*cli->Out);
      return enc.WriteIndentedTo(*cli->Out, "\n");
    }
    // A table keeps only its cells, page by page, each item read only as far as its columns
    // need.
    base::Result<std::unique_ptr<output::AnyRows>> rows =
        self->tableRows(opts->NoHeader, opts->Columns);
    // An unknown column still triggers the same list requests and has their records discarded. A
    // read error takes precedence; otherwise the column error is returned as a usage error.
    if (!rows.ok()) {
      // The same requests as for a known column go out before the column fails.
      api::Records discard([](void*) {});
      base::Error err = read(&discard, [](const Item&) {});
      return err ? err : base::usageError(rows.error().Message());
    }
    output::AnyRows& table = **rows;
    // The mark is kept by reference between the sink's two callbacks: Here records the table's
    // position and Rewind returns to it.
    std::optional<output::AnyRows::Mark> mark;
    std::optional<api::SomeMembers> sink;
    if (op != nullptr) {
      sink.emplace(
          *op, table.Reads(), [&](const void* item) { table.AddAny(item); },
          [&] { mark = table.Here(); }, [&] { table.Rewind(std::move(*mark)); });
      // The default columns' rows cost well beyond a page's check: each page is made rows
      // while the next one is on its way (a few columns cost about the check, and are read at
      // once).
      if (opts->Columns.empty()) sink->ReadWhileWaiting();
    }
    // With op, the sink feeds the rows to the table. Otherwise each fetched item's stored record
    // is added through its raw pointer.
    if (base::Error err =
            read(sink ? &*sink : nullptr, [&](const Item& i) { table.AddAny(i.get()); })) {
      return err;
    }
    // A write failure of the finished table is reported as a usage error carrying the same
    // message.
    if (base::Error werr = table.Finish(*cli->Out)) return base::usageError(werr.Message());
    return {};
  };
}

cmd::Declaration Kind::describeCmd(CLI& c) {
  return cmd::Declared(
      "describe <" + use + ">", "Describe " + article(name),
      [self = shared_from_this(), cli = &c](cmd::Command& cmd) { self->fillDescribe(*cli, cmd); });
}

void Kind::fillDescribe(CLI& c, cmd::Command& cmd) {
  auto self = shared_from_this();
  CLI* cli = &c;
  // Takes exactly one reference.
  itemCmd(c, cmd, exactArgs(1));
  auto out = addOutputFlag(cmd, "output format: json or yaml");
  cmd.run = [self, cli, out](cmd::Command& cm, const cmd::Args& args) -> base::Error {
    base::Result<output::StructuredChoice> choice = out->structured();
    if (!choice.ok()) return choice.error();
    base::Result<Item> item = self->lookupItem(cm.Context(), *cli, args[0]);
    if (!item.ok()) return item.error();
    // Structured output writes the item itself. The text layout prints nothing inside it when the
    // kind has no describe callback.
    if (choice->structured) return output::Structured(*cli->Out, choice->format, *item);
    return withDescribeLayout(*cli, [&] {
      if (self->describe) self->describe(*cli, *item);
    });
  };
}

cmd::Declaration Kind::deleteCmd(CLI& c) {
  return cmd::Declared(
      "delete <" + use + ">...", "Delete one or more " + name + "s",
      [self = shared_from_this(), cli = &c](cmd::Command& cmd) { self->fillDelete(*cli, cmd); });
}

// Accepts one or more references and completes them like itemCmd does. It also registers the wait
// flag that cli->wait and cli->noWait use.
void Kind::fillDelete(CLI& c, cmd::Command& cmd) {
  auto self = shared_from_this();
  CLI* cli = &c;
  cmd.args = minArgs(1);
  cmd.complete = completeNames(c);
  c.addWaitFlag(cmd);
  cmd.run = [self, cli](cmd::Command& cm, const cmd::Args& args) -> base::Error {
    const base::Context& ctx = cm.Context();
    // References are handled in order, and the first error stops the loop. Items deleted before
    // that error stay deleted.
    for (const std::string& ref : args) {
      base::Result<Item> item = self->lookupItem(ctx, *cli, ref);
      if (!item.ok()) return item.error();
      int64_t itemID = self->id(*item);
      // The lookup runs before this check, so an unknown reference is reported ahead of a missing
      // delete callback.
      if (!self->del) return base::Errorf("{}s cannot be deleted", self->name);
      base::Result<std::optional<api::Action>> started = self->del(ctx, *cli, itemID);
      if (!started.ok()) return started.error();
      const api::Action* action = started->has_value() ? &**started : nullptr;
      if (base::Error err = cli->wait(ctx, action)) return err;
      // The "started" message is printed only when the delete returned an action and waiting was
      // turned off. Every other case reports the item as deleted.
      if (action != nullptr && cli->noWait) {
        cli->printf("Deletion of {} {} started\n", self->name, itemID);
      } else {
        cli->printf("{} {} deleted\n", upperFirst(self->name), itemID);
      }
    }
    return {};
  };
}

cmd::Declaration Kind::protectionCmd(CLI& c, bool enable) {
  std::string verb = enable ? "enable" : "disable";
  return cmd::Declared(verb + "-protection <" + use + "> delete",
                       upperFirst(verb) + " resource protection for " + article(name),
                       [self = shared_from_this(), cli = &c, enable](cmd::Command& cmd) {
                         self->fillProtection(*cli, cmd, enable);
                       });
}

void Kind::fillProtection(CLI& c, cmd::Command& cmd, bool enable) {
  auto self = shared_from_this();
  CLI* cli = &c;
  std::string verb = enable ? "enable" : "disable";
  // Takes the reference, optionally followed by the level.
  itemCmd(c, cmd, rangeArgs(1, 2));
  cmd.run = [self, cli, enable, verb](cmd::Command& cm, const cmd::Args& args) -> base::Error {
    if (base::Error err = checkProtectionLevel(args)) return err;
    base::Result<Item> item = self->lookupItem(cm.Context(), *cli, args[0]);
    if (!item.ok()) return item.error();
    int64_t itemID = self->id(*item);
    if (!self->setProt) return base::Errorf("{}s have no protection", self->name);
    if (base::Error err = self->setProt(cm.Context(), *cli, itemID, enable)) return err;
    cli->printf("Resource protection {}d for {} {}\n", verb, self->name, itemID);
    return {};
  };
}

cmd::Declaration Kind::addLabelCmd(CLI& c) {
  return cmd::Declared(
      "add-label [--overwrite] <" + use + "> <key=value>...", "Add labels to " + article(name),
      [self = shared_from_this(), cli = &c](cmd::Command& cmd) { self->fillAddLabel(*cli, cmd); });
}

// Takes a reference and at least one key=value pair.
void Kind::fillAddLabel(CLI& c, cmd::Command& cmd) {
  auto self = shared_from_this();
  CLI* cli = &c;
  itemCmd(c, cmd, minArgs(2));
  auto overwrite = std::make_shared<bool>(false);
  cmd.Flags().Bool(overwrite.get(), "overwrite", 0, false, "overwrite labels that already exist");
  cmd.run = [self, cli, overwrite](cmd::Command& cm, const cmd::Args& args) -> base::Error {
    // The labels are parsed before the lookup, so a malformed pair fails without any request.
    base::Result<LabelMap> add =
        output::ParseLabels(std::vector<std::string>(args.begin() + 1, args.end()));
    if (!add.ok()) return add.error();
    base::Result<Item> item = self->lookupItem(cm.Context(), *cli, args[0]);
    if (!item.ok()) return item.error();
    int64_t itemID = self->id(*item);
    base::Result<LabelMap> next =
        addLabels(self->labelsOfItem(*item), *add, *overwrite, self->name, itemID);
    if (!next.ok()) return next.error();
    if (base::Error err = self->writeLabels(cm.Context(), *cli, itemID, *next)) return err;
    std::vector<std::string> keys;
    // Keys are printed in the map's iteration order, not in the order they were given on the
    // command line.
    for (const auto& entry : *add) keys.push_back(entry.first);
    cli->printf("Label(s) {} added to {} {}\n", base::Join(keys, ", "), self->name, itemID);
    return {};
  };
}

cmd::Declaration Kind::removeLabelCmd(CLI& c) {
  return cmd::Declared("remove-label <" + use + "> (--all | <key>...)",
                       "Remove labels from " + article(name),
                       [self = shared_from_this(), cli = &c](cmd::Command& cmd) {
                         self->fillRemoveLabel(*cli, cmd);
                       });
}

// The --all flag clears every label, and the key list removes only the named ones.
void Kind::fillRemoveLabel(CLI& c, cmd::Command& cmd) {
  auto self = shared_from_this();
  CLI* cli = &c;
  itemCmd(c, cmd, minArgs(1));
  auto all = std::make_shared<bool>(false);
  cmd.Flags().Bool(all.get(), "all", 'a', false, "remove all labels");
  cmd.run = [self, cli, all](cmd::Command& cm, const cmd::Args& args) -> base::Error {
    std::vector<std::string> keys(args.begin() + 1, args.end());
    // This is true both when --all is given together with keys and when neither is given, so
    // exactly one of the two forms must be used.
    if (*all == !keys.empty()) {
      return base::usageError("specify either --all or at least one label key");
    }
    base::Result<Item> item = self->lookupItem(cm.Context(), *cli, args[0]);
    if (!item.ok()) return item.error();
    int64_t itemID = self->id(*item);
    // With --all, next stays empty, and writing an empty map removes every label.
    LabelMap next;
    if (!*all) {
      base::Result<LabelMap> left =
          removeLabels(self->labelsOfItem(*item), keys, self->name, itemID);
      if (!left.ok()) return left.error();
      next = std::move(*left);
    }
    if (base::Error err = self->writeLabels(cm.Context(), *cli, itemID, next)) return err;
    if (*all) {
      cli->printf("All labels removed from {} {}\n", self->name, itemID);
    } else {
      cli->printf("Label(s) {} removed from {} {}\n", base::Join(keys, ", "), self->name, itemID);
    }
    return {};
  };
}

cmd::Declaration Kind::updateNameCmd(CLI& c, std::string shortHelp, UpdateFn update) {
  return cmd::Declared("update --name <name> <" + use + ">", std::move(shortHelp),
                       [self = shared_from_this(), cli = &c, update](cmd::Command& cmd) {
                         self->fillUpdateName(*cli, cmd, update);
                       });
}

// Only the name can be changed. An empty --name is rejected before any lookup, and UpdateFields
// carries just that name.
void Kind::fillUpdateName(CLI& c, cmd::Command& cmd, const UpdateFn& update) {
  auto self = shared_from_this();
  CLI* cli = &c;
  itemCmd(c, cmd, exactArgs(1));
  auto newName = std::make_shared<std::string>();
  cmd.Flags().String(newName.get(), "name", 0, "", "new name");
  cmd.run = [self, cli, newName, update](cmd::Command& cm, const cmd::Args& args) -> base::Error {
    if (newName->empty()) return base::usageError("nothing to update: pass --name");
    base::Result<Item> item = self->lookupItem(cm.Context(), *cli, args[0]);
    if (!item.ok()) return item.error();
    int64_t itemID = self->id(*item);
    UpdateFields u;
    u.name = *newName;
    if (base::Error err = update(cm.Context(), *cli, itemID, u)) return err;
    cli->printf("{} {} updated\n", upperFirst(self->name), itemID);
    return {};
  };
}

}  // namespace vyr::cli
