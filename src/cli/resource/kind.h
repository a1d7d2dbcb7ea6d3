// The type-free half of a resource kind's record: the item handle, the kind's callbacks over
// it and the generic commands built from them (list, describe, delete, label and protection
// commands), the resolution of command-line references and name completion. The generic
// commands are compiled once (resource.cc) over `Kind`; `resource<T>` (record.h) fills in its
// callbacks from typed ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "cli/resource/kind_fwd.h"
#include "vyr/api/types.h"
#include "vyr/base/context.h"
#include "vyr/base/error.h"
#include "vyr/base/errors.h"
#include "vyr/base/io.h"
#include "vyr/base/strings.h"
#include "vyr/base/time.h"
#include "vyr/cli/cli.h"
#include "vyr/cli/helpers.h"
#include "vyr/cmd/command.h"
#include "vyr/output/encode.h"
#include "vyr/output/format.h"

namespace vyr::output {
class AnyRows;
}  // namespace vyr::output

namespace vyr::api {
struct ListOperation;
}  // namespace vyr::api

namespace vyr::cli {

using LabelMap = output::LabelMap;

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

namespace detail {
// A member's value; an absent optional one as the empty value.
template <class V>
const V& valueOr(const V& v) {
  return v;
}
template <class V>
V valueOr(const std::optional<V>& v) {
  return v.value_or(V());
}
}  // namespace detail

// One item of some kind behind a handle that hides its type. The generic commands pass
// items around as these; only the kind's record looks inside.
class Item {
 public:
  Item() = default;

  template <class V, class T = std::remove_cvref_t<V>>
  static Item Of(V&& value) {
    Item i;
    i.p_ = std::make_shared<const T>(std::forward<V>(value));
    i.encode_ = [](output::Encoder& e, const void* p) {
      output::EncodeValue(e, *static_cast<const T*>(p));
    };
    return i;
  }

  template <class T>
  const T& as() const {
    return *static_cast<const T*>(p_.get());
  }

  // JSON and YAML output write the item itself.
  void Encode(output::Encoder& e) const { encode_(e, p_.get()); }

  // The item itself, for the code that knows its type.
  const void* get() const { return p_.get(); }

 private:
  std::shared_ptr<const void> p_;
  void (*encode_)(output::Encoder&, const void*) = nullptr;
};

// The members of one update request, each sent only when set (labels whole, also empty).
struct UpdateFields {
  std::optional<LabelMap> labels;
  std::optional<std::string> name;
  std::optional<bool> protection;
};

// Sends one update of an item (by ID) and returns only its error.
using UpdateFn =
    std::function<base::Error(const base::Context&, CLI&, int64_t, const UpdateFields&)>;

// The list command's source of items: (run context, label selector).
using ItemFetchFn =
    std::function<base::Result<std::vector<Item>>(const base::Context&, const std::string&)>;

// The half of a kind's record that does not depend on its item type: the texts and every
// generic command. Commands keep the record alive and ask it for the callbacks when they
// run, so a callback changed after a command was built is what that command sees.
class Kind : public std::enable_shared_from_this<Kind> {
 public:
  std::string name;  // the noun in help and messages: "SSH key"
  std::string use;   // the command word and argument placeholder: "ssh-key"
  bool noSelect = false;

  // Out of line, with the callbacks they make and free: every kind's record only calls them.
  Kind();
  virtual ~Kind();

  // The callbacks over the item handle, each set through the typed slot of the same name
  // in resource<T>; an empty one means the kind lacks it.
  std::function<int64_t(const Item&)> id;
  std::function<std::string(const Item&)> nameOf;
  std::function<LabelMap(const Item&)> labelsOf;
  std::function<base::Result<std::vector<Item>>(const base::Context&, CLI&, const std::string&)>
      list;
  // The list operation that the list callback reads, when it reads one (see ListCallback):
  // the list command then reads it straight into its output, page by page.
  const api::ListOperation* listOperation = nullptr;
  // The places in an item of its ID and name, which are all that name completion reads of the
  // list; none where the name is not the item's own member.
  std::optional<std::vector<std::size_t>> nameReads;
  std::function<base::Result<Item>(const base::Context&, CLI&, const std::string&)> get;
  std::function<void(CLI&, const Item&)> describe;
  std::function<base::Error(const base::Context&, CLI&, int64_t, const LabelMap&)> setLabels;
  std::function<base::Error(const base::Context&, CLI&, int64_t, bool)> setProt;
  std::function<base::Result<std::optional<api::Action>>(const base::Context&, CLI&, int64_t)> del;

  // The item's name and labels; empty where the kind has none.
  std::string nameOfItem(const Item& item) const { return nameOf ? nameOf(item) : std::string(); }
  LabelMap labelsOfItem(const Item& item) const { return labelsOf ? labelsOf(item) : LabelMap(); }

  // The rows of the kind's table as -o asks (columns empty: the defaults), held until they
  // are written: the error of the first unknown column.
  virtual base::Result<std::unique_ptr<output::AnyRows>> tableRows(
      bool noHeader, const std::vector<std::string>& columns) const = 0;
  virtual std::vector<std::string> columnNames() const = 0;
  // The ID and name of an item of the kind's type, given by its address.
  virtual std::pair<int64_t, std::string> idAndName(const void* item) const = 0;

  // Adds the generic commands whose callbacks are set now: list, describe, delete,
  // add-label and remove-label, enable- and disable-protection.
  void standard(CLI& c, cmd::Command& group);

  // The item a reference names: through get when the kind has one, else through the list.
  base::Result<Item> lookupItem(const base::Context& ctx, CLI& c, const std::string& ref) const;
  // Lists every item (one list, no selector) and picks the referenced one.
  base::Result<Item> getViaListItem(const base::Context& ctx, CLI& c, const std::string& ref) const;

  // Completion of a first argument that names an item: every item's name (or ID), asked of
  // the API with a short deadline; nothing at all when that fails.
  cmd::CompleteFn completeNames(CLI& c);

  // Makes cmd a command whose first argument names an item of the kind: the argument check
  // and the name completion.
  void itemCmd(CLI& c, cmd::Command& cmd, cmd::ArgsFn args);

  // The generic commands, each declared by its use line, aliases and short help and built
  // when a run, a help text or a completion first needs the rest (cmd::Declared).
  //
  // The list command; customize adds the command's own flags and returns the fetch that
  // replaces the list callback.
  cmd::Declaration listCmdWith(CLI& c, const std::function<ItemFetchFn(cmd::Command&)>& customize);
  cmd::Declaration describeCmd(CLI& c);
  cmd::Declaration deleteCmd(CLI& c);
  // enable-protection (enable true) or disable-protection.
  cmd::Declaration protectionCmd(CLI& c, bool enable);
  cmd::Declaration addLabelCmd(CLI& c);
  cmd::Declaration removeLabelCmd(CLI& c);

  // setLabels, when the kind has it.
  base::Error writeLabels(const base::Context& ctx, CLI& c, int64_t itemID,
                          const LabelMap& labels) const;

  // The group's own "update --name <name> <use>": the new name alone through update, then
  // "<Noun> <id> updated" unless quiet. An empty name fails before anything is resolved.
  cmd::Declaration updateNameCmd(CLI& c, std::string shortHelp, UpdateFn update);

 private:
  // The rest of each generic command, made when it is built.
  void fillList(CLI& c, cmd::Command& cmd,
                const std::function<ItemFetchFn(cmd::Command&)>& customize);
  void fillDescribe(CLI& c, cmd::Command& cmd);
  void fillDelete(CLI& c, cmd::Command& cmd);
  void fillProtection(CLI& c, cmd::Command& cmd, bool enable);
  void fillAddLabel(CLI& c, cmd::Command& cmd);
  void fillRemoveLabel(CLI& c, cmd::Command& cmd);
  void fillUpdateName(CLI& c, cmd::Command& cmd, const UpdateFn& update);
};

// A kind whose items are T, seen through its type-free half: what the files of a group other
// than the kind's own need of its record (name completion, lookup, verb rows), without the
// typed slots of resource<T> (record.h), which derives from it. A record converts to it where
// it is made, so the other files need not parse record.h.
template <class T>
struct KindOf : Kind {
  base::Result<T> lookup(const base::Context& ctx, CLI& c, const std::string& ref) const {
    return typed(lookupItem(ctx, c, ref));
  }
  base::Result<T> getViaList(const base::Context& ctx, CLI& c, const std::string& ref) const {
    return typed(getViaListItem(ctx, c, ref));
  }

 private:
  static base::Result<T> typed(const base::Result<Item>& got) {
    if (!got.ok()) return got.error();
    return got->template as<T>();
  }
};

}  // namespace vyr::cli
