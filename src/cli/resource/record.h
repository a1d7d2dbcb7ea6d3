// The record by which a resource kind describes itself: `resource<T>`, the typed half of
// the kind's record over its item type T.
//
// The generic commands are compiled once (resource.cc) over `Kind` (kind.h), the type-free half
// of a record, which holds each callback erased over the item handle; `resource<T>` holds the
// same callbacks as typed slots, and assigning a typed callable to a slot sets its erased twin.
// A new callback is one erased member of Kind and one slot of resource<T> of the same name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "cli/resource/kind.h"
#include "vyr/api/types.h"
#include "vyr/base/context.h"
#include "vyr/base/error.h"
#include "vyr/base/errors.h"
#include "vyr/base/io.h"
#include "vyr/cli/cli.h"
#include "vyr/cmd/command.h"
#include "vyr/output/table.h"

namespace vyr::cli {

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

  // The same items as rows of a table, added page by page as they come, each read only as
  // far as the rows' columns need.
  using TableFn = std::function<base::Error(const base::Context&, CLI&, const std::string&,
                                            output::TableRows<T>&)>;

  ItemsFn items;
  JSONFn json;
  PagesFn pages;
  TableFn table;

  ListCallback() = default;
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, ListCallback> &&
           std::is_constructible_v<ItemsFn, F>)
      ListCallback(F f)  // NOLINT(google-explicit-constructor)
      : items(std::move(f)) {}
  ListCallback(ItemsFn i, JSONFn j, PagesFn p = {}, TableFn t = {})
      : items(std::move(i)), json(std::move(j)), pages(std::move(p)), table(std::move(t)) {}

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
struct resource : KindOf<T> {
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

  cmd::Declaration listCmd(CLI& c, const CustomizeFn& customize = {}) {
    if (!customize) return this->listCmdWith(c, {});
    return this->listCmdWith(c, [customize](cmd::Command& cmd) -> ItemFetchFn {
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
    base::Error err = fn.table ? fn.table(ctx, c, selector, *rows)
                               : fn.eachPage(ctx, c, selector, [&](std::vector<T>& page) {
                                   for (const T& row : page) rows->Add(row);
                                 });
    if (err) return err;
    if (base::Error werr = rows->Finish(w)) return base::usageError(werr.Message());
    return {};
  }
  std::vector<std::string> columnNames() const override { return table->ColumnNames(); }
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
