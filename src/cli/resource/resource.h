// The resource framework: the record by which a resource kind describes itself, the generic
// commands built from it (list, describe, delete, label and protection commands), the
// resolution of command-line references and name completion.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "cli/output_flag.h"
#include "vyr/api/types.h"
#include "vyr/base/context.h"
#include "vyr/base/error.h"
#include "vyr/base/errors.h"
#include "vyr/base/strings.h"
#include "vyr/base/time.h"
#include "vyr/cli/cli.h"
#include "vyr/cli/helpers.h"
#include "vyr/cmd/command.h"
#include "vyr/output/format.h"
#include "vyr/output/labels.h"
#include "vyr/output/structured.h"
#include "vyr/output/table.h"

namespace vyr::cli {

using LabelMap = output::LabelMap;

// The noun with "a " or "an ", chosen by its first letter alone ("an image", "a SSH key").
std::string article(std::string_view noun);

// The error of a reference that names no item: "<noun> not found: <ref>" (exit code 1).
base::Error notFound(std::string_view noun, std::string_view ref);

// The reference read as a positive decimal 64-bit ID: an optional sign, then digits only
// (leading zeros allowed). Nothing for any other text, for 0 and for negative numbers.
std::optional<int64_t> positiveID(std::string_view ref);

// The text with its first byte upper-cased when it is an ASCII letter ("floating IP" gives
// "Floating IP").
std::string upperFirst(std::string_view s);

// The creation time of a table cell: "2006-01-02 15:04:05 UTC" in the local zone; empty for
// an unset time.
std::string createdCell(const base::Time& t);

// The second argument of a protection command: nothing or exactly "delete".
base::Error checkProtectionLevel(const cmd::Args& args);

// add-label: the current labels with the new ones set. Without overwrite a new key that
// already exists (whatever its value) fails and nothing is changed.
base::Result<LabelMap> addLabels(const LabelMap& current, const LabelMap& add, bool overwrite,
                                 std::string_view kind, int64_t id);

// remove-label: the current labels without the given keys, taken in order and matched byte
// for byte; a key that is not there (also one given twice) fails.
base::Result<LabelMap> removeLabels(const LabelMap& current, const std::vector<std::string>& keys,
                                    std::string_view kind, int64_t id);

// The completion candidate of an item: its name, or its decimal ID when it has none or when
// the name cannot travel as one candidate line (it holds a tab or a line break).
std::string completionCandidate(std::string_view name, int64_t id);

template <class T>
using IDFn = std::function<int64_t(const T&)>;
template <class T>
using KeyFn = std::function<std::string(const T&)>;

// The first item whose ID is the reference read as a positive ID; failing that, the first
// whose key equals the reference byte for byte (without a key function nothing matches).
// An empty reference matches nothing: items without a name have an empty key.
template <class T>
const T* findRef(const std::vector<T>& items, std::string_view ref,
                 const std::type_identity_t<IDFn<T>>& id,
                 const std::type_identity_t<KeyFn<T>>& key) {
  if (std::optional<int64_t> want = positiveID(ref)) {
    for (const T& item : items) {
      if (id(item) == *want) return &item;
    }
  }
  if (!key || ref.empty()) return nullptr;
  for (const T& item : items) {
    if (key(item) == ref) return &item;
  }
  return nullptr;
}

template <class T>
T* findRef(std::vector<T>& items, std::string_view ref, const std::type_identity_t<IDFn<T>>& id,
           const std::type_identity_t<KeyFn<T>>& key) {
  const std::vector<T>& view = items;
  return const_cast<T*>(findRef(view, ref, id, key));
}

// The record of one resource kind. A callback left empty means the kind lacks it, and the
// generic command it enables is not built. Commands keep the record alive and read its
// callbacks when they run, so a callback changed after a command was built is what that
// command sees.
template <class T>
struct resource : std::enable_shared_from_this<resource<T>> {
  using ListFn =
      std::function<base::Result<std::vector<T>>(const base::Context&, CLI&, const std::string&)>;
  using GetFn = std::function<base::Result<T>(const base::Context&, CLI&, const std::string&)>;
  using DescribeFn = std::function<void(CLI&, const T&)>;
  using SetLabelsFn =
      std::function<base::Error(const base::Context&, CLI&, int64_t, const LabelMap&)>;
  using SetProtFn = std::function<base::Error(const base::Context&, CLI&, int64_t, bool)>;
  using DelFn =
      std::function<base::Result<std::optional<api::Action>>(const base::Context&, CLI&, int64_t)>;
  // The list command's source of items: (run context, label selector).
  using FetchFn =
      std::function<base::Result<std::vector<T>>(const base::Context&, const std::string&)>;
  // Adds a list command's own flags and returns the fetch that replaces the default one.
  using CustomizeFn = std::function<FetchFn(cmd::Command&)>;

  std::string name;  // the noun in help and messages: "SSH key"
  std::string use;   // the command word and argument placeholder: "ssh-key"
  std::shared_ptr<output::Table<T>> table;
  IDFn<T> id;
  KeyFn<T> nameOf;
  std::function<LabelMap(const T&)> labelsOf;
  ListFn list;
  GetFn get;
  DescribeFn describe;
  SetLabelsFn setLabels;
  SetProtFn setProt;
  DelFn del;
  bool noSelect = false;

  // Adds the generic commands whose callbacks are set now: list, describe, delete,
  // add-label and remove-label, enable- and disable-protection.
  void standard(CLI& c, cmd::Command& group) {
    if (list) group.AddCommand(listCmd(c));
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

  // The item a reference names: through get when the kind has one, else through the list.
  base::Result<T> lookup(const base::Context& ctx, CLI& c, const std::string& ref) const {
    if (get) return get(ctx, c, ref);
    return getViaList(ctx, c, ref);
  }

  // Lists every item (one list, no selector) and picks the referenced one.
  base::Result<T> getViaList(const base::Context& ctx, CLI& c, const std::string& ref) const {
    if (!list) return notFound(name, ref);
    base::Result<std::vector<T>> items = list(ctx, c, std::string());
    if (!items.ok()) return items.error();
    if (T* found = findRef(*items, ref, id, nameOf)) return std::move(*found);
    return notFound(name, ref);
  }

  // Completion of a first argument that names an item: every item's name (or ID), asked of
  // the API with a short deadline; nothing at all when that fails.
  cmd::CompleteFn completeNames(CLI& c) {
    auto self = this->shared_from_this();
    CLI* cli = &c;
    return [self, cli](cmd::Command& cmd, const cmd::Args& args, std::string_view) {
      cmd::Completions out;
      out.directive = cmd::kDirectiveNoFileComp;
      if (!args.empty() || !self->list) return out;
      base::Context ctx = cmd.Context().WithTimeout(cli->completionTimeout);
      base::Result<std::vector<T>> items = self->list(ctx, *cli, std::string());
      if (!items.ok()) return out;
      for (const T& item : *items) {
        out.candidates.push_back(completionCandidate(self->nameOf(item), self->id(item)));
      }
      return out;
    };
  }

  std::unique_ptr<cmd::Command> listCmd(CLI& c, const CustomizeFn& customize = {}) {
    auto self = this->shared_from_this();
    CLI* cli = &c;
    auto cmd = std::make_unique<cmd::Command>("list [options]", "List " + name + "s");
    cmd->aliases = {"ls"};
    cmd->args = cmd::NoArgs;
    auto out = addOutputFlag(*cmd);
    auto selector = std::make_shared<std::string>();
    if (!noSelect) {
      cmd->Flags().String(selector.get(), "selector", 'l', "",
                          "label selector, e.g. env=prod,!tmp");
    }
    FetchFn fetch = [self, cli](const base::Context& ctx,
                                const std::string& sel) -> base::Result<std::vector<T>> {
      if (!self->list) return base::Errorf("{}s cannot be listed", self->name);
      return self->list(ctx, *cli, sel);
    };
    if (customize) fetch = customize(*cmd);
    cmd->longDesc =
        fmt::format("List {}s.\n\nColumns: {}", name, base::Join(table->ColumnNames(), ", "));
    cmd->run = [self, cli, out, selector, fetch](cmd::Command& cm,
                                                 const cmd::Args&) -> base::Error {
      base::Result<output::Options> opts = out->options();
      if (!opts.ok()) return opts.error();
      if (!selector->empty()) {
        if (base::Error err = output::ValidateSelector(*selector)) return err;
      }
      base::Result<std::vector<T>> items = fetch(cm.Context(), *selector);
      if (!items.ok()) return items.error();
      return renderList(*cli, *out, *self->table, *items);
    };
    return cmd;
  }

  std::unique_ptr<cmd::Command> describeCmd(CLI& c) {
    auto self = this->shared_from_this();
    CLI* cli = &c;
    auto cmd =
        std::make_unique<cmd::Command>("describe <" + use + ">", "Describe " + article(name));
    cmd->args = exactArgs(1);
    cmd->complete = completeNames(c);
    auto out = addOutputFlag(*cmd, "output format: json or yaml");
    cmd->run = [self, cli, out](cmd::Command& cm, const cmd::Args& args) -> base::Error {
      base::Result<output::StructuredChoice> choice = out->structured();
      if (!choice.ok()) return choice.error();
      base::Result<T> item = self->lookup(cm.Context(), *cli, args[0]);
      if (!item.ok()) return item.error();
      if (choice->structured) return output::Structured(*cli->Out, choice->format, *item);
      return withDescribeLayout(*cli, [&] {
        if (self->describe) self->describe(*cli, *item);
      });
    };
    return cmd;
  }

  std::unique_ptr<cmd::Command> deleteCmd(CLI& c) {
    auto self = this->shared_from_this();
    CLI* cli = &c;
    auto cmd = std::make_unique<cmd::Command>("delete <" + use + ">...",
                                              "Delete one or more " + name + "s");
    cmd->args = minArgs(1);
    cmd->complete = completeNames(c);
    c.addWaitFlag(*cmd);
    cmd->run = [self, cli](cmd::Command& cm, const cmd::Args& args) -> base::Error {
      const base::Context& ctx = cm.Context();
      for (const std::string& ref : args) {
        base::Result<T> item = self->lookup(ctx, *cli, ref);
        if (!item.ok()) return item.error();
        int64_t itemID = self->id(*item);
        if (!self->del) return base::Errorf("{}s cannot be deleted", self->name);
        base::Result<std::optional<api::Action>> started = self->del(ctx, *cli, itemID);
        if (!started.ok()) return started.error();
        const api::Action* action = started->has_value() ? &**started : nullptr;
        if (base::Error err = cli->wait(ctx, action)) return err;
        if (action != nullptr && cli->noWait) {
          cli->printf("Deletion of {} {} started\n", self->name, itemID);
        } else {
          cli->printf("{} {} deleted\n", upperFirst(self->name), itemID);
        }
      }
      return {};
    };
    return cmd;
  }

  // enable-protection (enable true) or disable-protection.
  std::unique_ptr<cmd::Command> protectionCmd(CLI& c, bool enable) {
    auto self = this->shared_from_this();
    CLI* cli = &c;
    std::string verb = enable ? "enable" : "disable";
    auto cmd = std::make_unique<cmd::Command>(
        verb + "-protection <" + use + "> delete",
        upperFirst(verb) + " resource protection for " + article(name));
    cmd->args = rangeArgs(1, 2);
    cmd->complete = completeNames(c);
    cmd->run = [self, cli, enable, verb](cmd::Command& cm, const cmd::Args& args) -> base::Error {
      if (base::Error err = checkProtectionLevel(args)) return err;
      base::Result<T> item = self->lookup(cm.Context(), *cli, args[0]);
      if (!item.ok()) return item.error();
      int64_t itemID = self->id(*item);
      if (!self->setProt) return base::Errorf("{}s have no protection", self->name);
      if (base::Error err = self->setProt(cm.Context(), *cli, itemID, enable)) return err;
      cli->printf("Resource protection {}d for {} {}\n", verb, self->name, itemID);
      return {};
    };
    return cmd;
  }

  std::unique_ptr<cmd::Command> addLabelCmd(CLI& c) {
    auto self = this->shared_from_this();
    CLI* cli = &c;
    auto cmd = std::make_unique<cmd::Command>(
        "add-label [--overwrite] <" + use + "> <key=value>...", "Add labels to " + article(name));
    cmd->args = minArgs(2);
    cmd->complete = completeNames(c);
    auto overwrite = std::make_shared<bool>(false);
    cmd->Flags().Bool(overwrite.get(), "overwrite", 0, false,
                      "overwrite labels that already exist");
    cmd->run = [self, cli, overwrite](cmd::Command& cm, const cmd::Args& args) -> base::Error {
      base::Result<LabelMap> add =
          output::ParseLabels(std::vector<std::string>(args.begin() + 1, args.end()));
      if (!add.ok()) return add.error();
      base::Result<T> item = self->lookup(cm.Context(), *cli, args[0]);
      if (!item.ok()) return item.error();
      int64_t itemID = self->id(*item);
      LabelMap current = self->labelsOf ? self->labelsOf(*item) : LabelMap();
      base::Result<LabelMap> next = addLabels(current, *add, *overwrite, self->name, itemID);
      if (!next.ok()) return next.error();
      if (!self->setLabels) return base::Errorf("{}s have no labels", self->name);
      if (base::Error err = self->setLabels(cm.Context(), *cli, itemID, *next)) return err;
      std::vector<std::string> keys;
      for (const auto& entry : *add) keys.push_back(entry.first);
      cli->printf("Label(s) {} added to {} {}\n", base::Join(keys, ", "), self->name, itemID);
      return {};
    };
    return cmd;
  }

  std::unique_ptr<cmd::Command> removeLabelCmd(CLI& c) {
    auto self = this->shared_from_this();
    CLI* cli = &c;
    auto cmd = std::make_unique<cmd::Command>("remove-label <" + use + "> (--all | <key>...)",
                                              "Remove labels from " + article(name));
    cmd->args = minArgs(1);
    cmd->complete = completeNames(c);
    auto all = std::make_shared<bool>(false);
    cmd->Flags().Bool(all.get(), "all", 'a', false, "remove all labels");
    cmd->run = [self, cli, all](cmd::Command& cm, const cmd::Args& args) -> base::Error {
      std::vector<std::string> keys(args.begin() + 1, args.end());
      if (*all == !keys.empty()) {
        return base::usageError("specify either --all or at least one label key");
      }
      base::Result<T> item = self->lookup(cm.Context(), *cli, args[0]);
      if (!item.ok()) return item.error();
      int64_t itemID = self->id(*item);
      LabelMap next;
      if (!*all) {
        LabelMap current = self->labelsOf ? self->labelsOf(*item) : LabelMap();
        base::Result<LabelMap> left = removeLabels(current, keys, self->name, itemID);
        if (!left.ok()) return left.error();
        next = std::move(*left);
      }
      if (!self->setLabels) return base::Errorf("{}s have no labels", self->name);
      if (base::Error err = self->setLabels(cm.Context(), *cli, itemID, next)) return err;
      if (*all) {
        cli->printf("All labels removed from {} {}\n", self->name, itemID);
      } else {
        cli->printf("Label(s) {} removed from {} {}\n", base::Join(keys, ", "), self->name, itemID);
      }
      return {};
    };
    return cmd;
  }
};

}  // namespace vyr::cli
