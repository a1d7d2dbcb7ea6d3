// The record by which a resource kind describes itself, the generic commands built from it
// (list, describe, delete, label and protection commands), the resolution of command-line
// references and name completion.
//
// The generic commands are compiled once (resource.cc) over `Kind`, the type-free half of a
// record, which holds each callback erased over the item handle; `resource<T>` holds the same
// callbacks as typed slots, and assigning a typed callable to a slot sets its erased twin. A
// new callback is one erased member of Kind and one slot of resource<T> of the same name.
#pragma once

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
#include "vyr/output/json.h"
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

  virtual ~Kind() = default;

  // The callbacks over the item handle, each set through the typed slot of the same name
  // in resource<T>; an empty one means the kind lacks it.
  std::function<int64_t(const Item&)> id;
  std::function<std::string(const Item&)> nameOf;
  std::function<LabelMap(const Item&)> labelsOf;
  std::function<base::Result<std::vector<Item>>(const base::Context&, CLI&, const std::string&)>
      list;
  // The list callback's JSON form, when it has one: the items written into e (see
  // ListCallback).
  std::function<base::Error(const base::Context&, CLI&, const std::string&, output::JsonEncoder&)>
      listJSON;
  std::function<base::Result<Item>(const base::Context&, CLI&, const std::string&)> get;
  std::function<void(CLI&, const Item&)> describe;
  std::function<base::Error(const base::Context&, CLI&, int64_t, const LabelMap&)> setLabels;
  std::function<base::Error(const base::Context&, CLI&, int64_t, bool)> setProt;
  std::function<base::Result<std::optional<api::Action>>(const base::Context&, CLI&, int64_t)> del;

  // The item's name and labels; empty where the kind has none.
  std::string nameOfItem(const Item& item) const { return nameOf ? nameOf(item) : std::string(); }
  LabelMap labelsOfItem(const Item& item) const { return labelsOf ? labelsOf(item) : LabelMap(); }

  // The kind's table over the items as -o asks (columns empty: the defaults).
  virtual base::Error renderTable(base::Writer& w, const std::vector<Item>& items, bool noHeader,
                                  const std::vector<std::string>& columns) const = 0;
  // The list callback's items as the kind's table, written to w once every page has come:
  // each page's rows become their cells as it arrives and are not kept. A fetch error is
  // returned as it is; an unknown column (after the list was fetched, as from renderTable)
  // and a failed write as usage errors.
  virtual base::Error listTable(const base::Context& ctx, CLI& c, const std::string& selector,
                                base::Writer& w, bool noHeader,
                                const std::vector<std::string>& columns) const = 0;
  virtual std::vector<std::string> columnNames() const = 0;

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

// The list callback of a kind: its items, and for a kind that has it (json set) the same
// list written straight as JSON, for -o json: the items as elements of the array that the
// encoder is in, without the records being kept. Made from the items function alone, as a
// kind's own callback is, it has no JSON form.
template <class T>
struct ListCallback {
  using ItemsFn =
      std::function<base::Result<std::vector<T>>(const base::Context&, CLI&, const std::string&)>;
  using JSONFn = std::function<base::Error(const base::Context&, CLI&, const std::string&,
                                           output::JsonEncoder&)>;

  // The same items page by page: each page handed to the sink as it comes (the sink may
  // take the items), the first error ending it.
  using PageSink = std::function<void(std::vector<T>&)>;
  using PagesFn =
      std::function<base::Error(const base::Context&, CLI&, const std::string&, const PageSink&)>;

  ItemsFn items;
  JSONFn json;
  PagesFn pages;

  ListCallback() = default;
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, ListCallback> &&
           std::is_constructible_v<ItemsFn, F>)
      ListCallback(F f)  // NOLINT(google-explicit-constructor)
      : items(std::move(f)) {}
  ListCallback(ItemsFn i, JSONFn j, PagesFn p = {})
      : items(std::move(i)), json(std::move(j)), pages(std::move(p)) {}

  // The items page by page where the callback reads them so; otherwise all of them as one.
  base::Error eachPage(const base::Context& ctx, CLI& c, const std::string& selector,
                       const PageSink& sink) const {
    if (pages) return pages(ctx, c, selector, sink);
    base::Result<std::vector<T>> all = items(ctx, c, selector);
    if (!all.ok()) return all.error();
    sink(*all);
    return {};
  }

  base::Result<std::vector<T>> operator()(const base::Context& ctx, CLI& c,
                                          const std::string& selector) const {
    return items(ctx, c, selector);
  }
  explicit operator bool() const { return static_cast<bool>(items); }
};

template <class T>
std::vector<Item> itemsOf(std::vector<T> items) {
  std::vector<Item> out;
  out.reserve(items.size());
  for (T& item : items) out.push_back(Item::Of(std::move(item)));
  return out;
}

namespace detail {

// A typed callback's argument handed on from its erased twin's: the item handle as the item.
template <class T, class A, class E>
decltype(auto) typedArg(E&& e) {
  if constexpr (std::is_same_v<std::remove_cvref_t<A>, T>) {
    return e.template as<T>();
  } else {
    return std::forward<E>(e);
  }
}

// A typed callback's result as its erased twin returns it: an item, or a list of them, in
// handles.
template <class R, class V>
R erasedResult(V&& v) {
  if constexpr (std::is_same_v<R, base::Result<Item>>) {
    if (!v.ok()) return v.error();
    return Item::Of(std::forward<V>(v).value());
  } else if constexpr (std::is_same_v<R, base::Result<std::vector<Item>>>) {
    if (!v.ok()) return v.error();
    return itemsOf(std::forward<V>(v).value());
  } else {
    return std::forward<V>(v);
  }
}

template <class T, class TypedSig, class ErasedFn>
struct Eraser;
template <class T, class R, class... A, class ER, class... EA>
struct Eraser<T, R(A...), std::function<ER(EA...)>> {
  // The erased function that calls *fn, which outlives it (both are in one record).
  template <class Fn>
  static std::function<ER(EA...)> over(const Fn* fn) {
    return [fn](EA... a) -> ER {
      if constexpr (std::is_void_v<R>) {
        (*fn)(typedArg<T, A>(std::forward<EA>(a))...);
      } else {
        return erasedResult<ER>((*fn)(typedArg<T, A>(std::forward<EA>(a))...));
      }
    };
  }
};

template <class M>
struct ErasedOf;
template <class F>
struct ErasedOf<F Kind::*> {
  using type = F;
};

}  // namespace detail

// What the typed slots of resource<T> share: the typed function Fn, which the slot calls and
// converts to like the function itself, and the record whose erased callbacks its assignment
// sets. A slot is not copied: the erased callbacks call the function in place.
template <class Fn>
class SlotBase {
 public:
  explicit SlotBase(Kind* owner) : owner_(owner) {}
  SlotBase(const SlotBase&) = delete;
  SlotBase& operator=(const SlotBase&) = delete;

  template <class... A>
  decltype(auto) operator()(A&&... a) const {
    return fn_(std::forward<A>(a)...);
  }
  explicit operator bool() const { return static_cast<bool>(fn_); }
  operator const Fn&() const { return fn_; }  // NOLINT(google-explicit-constructor)

 protected:
  Kind* owner_;
  Fn fn_;
};

// One typed callback of signature Sig, bound to its erased twin in the Kind (the member
// Erased): assigning a callable sets both, so the generic commands see it at once, and a
// callable of another signature does not compile.
template <class T, class Sig, auto Erased>
class Slot : public SlotBase<std::function<Sig>> {
 public:
  using SlotBase<std::function<Sig>>::SlotBase;

  template <class F>
  requires std::is_constructible_v<std::function<Sig>, F> Slot& operator=(F&& f) {
    this->fn_ = std::function<Sig>(std::forward<F>(f));
    using Eraser = detail::Eraser<T, Sig, typename detail::ErasedOf<decltype(Erased)>::type>;
    this->owner_->*Erased = this->fn_ ? Eraser::over(&this->fn_) : nullptr;
    return *this;
  }
};

// The list callback's slot: the items to Kind::list, the JSON form to Kind::listJSON.
template <class T>
class ListSlot : public SlotBase<ListCallback<T>> {
 public:
  using SlotBase<ListCallback<T>>::SlotBase;

  template <class F>
  requires std::is_constructible_v<ListCallback<T>, F> ListSlot& operator=(F&& f) {
    this->fn_ = ListCallback<T>(std::forward<F>(f));
    // The member's type through a pointer to it, as Slot takes its own: clang reads a bare
    // Kind::list here as a member of this object, which a ListSlot does not have.
    using Eraser =
        detail::Eraser<T,
                       base::Result<std::vector<T>>(const base::Context&, CLI&, const std::string&),
                       typename detail::ErasedOf<decltype(&Kind::list)>::type>;
    this->owner_->list = this->fn_ ? Eraser::over(&this->fn_.items) : nullptr;
    this->owner_->listJSON = this->fn_ ? this->fn_.json : nullptr;
    return *this;
  }
};

// The record of one resource kind over its item type T. A callback left empty means the
// kind lacks it, and the generic command it enables is not built.
template <class T>
struct resource : Kind {
  using ListFn = ListCallback<T>;
  using GetFn = std::function<base::Result<T>(const base::Context&, CLI&, const std::string&)>;
  // The list command's source of items: (run context, label selector).
  using FetchFn =
      std::function<base::Result<std::vector<T>>(const base::Context&, const std::string&)>;
  // Adds a list command's own flags and returns the fetch that replaces the default one.
  using CustomizeFn = std::function<FetchFn(cmd::Command&)>;

  std::shared_ptr<output::Table<T>> table;
  // The typed callbacks; each sets the erased one of the same name in Kind.
  Slot<T, int64_t(const T&), &Kind::id> id{this};
  Slot<T, std::string(const T&), &Kind::nameOf> nameOf{this};
  Slot<T, LabelMap(const T&), &Kind::labelsOf> labelsOf{this};
  ListSlot<T> list{this};
  Slot<T, base::Result<T>(const base::Context&, CLI&, const std::string&), &Kind::get> get{this};
  Slot<T, void(CLI&, const T&), &Kind::describe> describe{this};
  Slot<T, base::Error(const base::Context&, CLI&, int64_t, const LabelMap&), &Kind::setLabels>
      setLabels{this};
  Slot<T, base::Error(const base::Context&, CLI&, int64_t, bool), &Kind::setProt> setProt{this};
  Slot<T, base::Result<std::optional<api::Action>>(const base::Context&, CLI&, int64_t), &Kind::del>
      del{this};

  base::Result<T> lookup(const base::Context& ctx, CLI& c, const std::string& ref) const {
    return typed(lookupItem(ctx, c, ref));
  }
  base::Result<T> getViaList(const base::Context& ctx, CLI& c, const std::string& ref) const {
    return typed(getViaListItem(ctx, c, ref));
  }

  cmd::Declaration listCmd(CLI& c, const CustomizeFn& customize = {}) {
    if (!customize) return listCmdWith(c, {});
    return listCmdWith(c, [customize](cmd::Command& cmd) -> ItemFetchFn {
      return [fetch = customize(cmd)](const base::Context& ctx,
                                      const std::string& sel) -> base::Result<std::vector<Item>> {
        base::Result<std::vector<T>> got = fetch(ctx, sel);
        if (!got.ok()) return got.error();
        return itemsOf(std::move(got).value());
      };
    });
  }

  base::Error renderTable(base::Writer& w, const std::vector<Item>& items, bool noHeader,
                          const std::vector<std::string>& columns) const override {
    base::Result<output::TableRows<T>> rows = table->Rows(noHeader, columns, &w);
    if (!rows.ok()) return rows.error();
    for (const Item& item : items) rows->Add(item.as<T>());
    return rows->Finish(w);
  }
  base::Error listTable(const base::Context& ctx, CLI& c, const std::string& selector,
                        base::Writer& w, bool noHeader,
                        const std::vector<std::string>& columns) const override {
    const ListFn& fn = list;
    base::Result<output::TableRows<T>> rows = table->Rows(noHeader, columns);
    if (!rows.ok()) {
      // The same requests as for a known column go out before the column fails.
      base::Error err = fn.eachPage(ctx, c, selector, [](std::vector<T>&) {});
      return err ? err : base::usageError(rows.error().Message());
    }
    base::Error err = fn.eachPage(ctx, c, selector, [&](std::vector<T>& page) {
      for (const T& row : page) rows->Add(row);
    });
    if (err) return err;
    if (base::Error werr = rows->Finish(w)) return base::usageError(werr.Message());
    return {};
  }
  std::vector<std::string> columnNames() const override { return table->ColumnNames(); }

 private:
  static base::Result<T> typed(const base::Result<Item>& got) {
    if (!got.ok()) return got.error();
    return got->template as<T>();
  }
};

// A new record of the kind over T with the callbacks that T's members give: id, nameOf from
// name and labelsOf from labels, when T has them.
template <class T>
std::shared_ptr<resource<T>> newResource(std::string name, std::string use) {
  auto r = std::make_shared<resource<T>>();
  r->name = std::move(name);
  r->use = std::move(use);
  r->id = [](const T& x) { return x.id; };
  if constexpr (requires(const T& x) { x.name; }) {
    r->nameOf = [](const T& x) { return std::string(detail::valueOr(x.name)); };
  }
  if constexpr (requires(const T& x) { x.labels; }) {
    r->labelsOf = [](const T& x) { return LabelMap(detail::valueOr(x.labels)); };
  }
  return r;
}

}  // namespace vyr::cli
