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
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "cli/resource/kind.h"
#include "vyr/api/list_read.h"
#include "vyr/api/types.h"
#include "vyr/base/context.h"
#include "vyr/base/error.h"
#include "vyr/base/errors.h"
#include "vyr/base/io.h"
#include "vyr/cli/cli.h"
#include "vyr/cmd/command.h"
#include "vyr/output/table.h"

namespace vyr::cli {

// Reads op's list through the run's client into sink (see api::ReadList).
base::Error readList(CLI& c, const base::Context& ctx, const api::ListOperation& op,
                     const void* params, std::string_view selector, api::ListSink& sink);

// Every item of op's list, of the list's item type T, as records.
template <class T>
base::Result<std::vector<T>> listAll(CLI& c, const base::Context& ctx, const api::ListOperation& op,
                                     const void* params, std::string_view selector) {
  std::vector<T> all;
  api::Records sink([&all](void* item) { all.push_back(std::move(*static_cast<T*>(item))); });
  if (base::Error err = readList(c, ctx, op, params, selector, sink)) return err;
  return all;
}

// The erased list callback that reads op's list (with the run's label selector): every item as
// a handle, each made by take from a record of the list's item type, which take may move from.
decltype(Kind::list) listItemsOf(const api::ListOperation& op, Item (*take)(void* record));

// The list callback of a kind: its items. Made from a list operation (the description that
// listOp gives), it reads that operation's list and keeps the operation, which the list
// command then reads straight into its output; made from an items function, it has only
// that.
template <class T>
struct ListCallback {
  using ItemsFn =
      std::function<base::Result<std::vector<T>>(const base::Context&, CLI&, const std::string&)>;

  ItemsFn items;
  const api::ListOperation* op = nullptr;

  ListCallback() = default;
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, ListCallback> &&
           std::is_constructible_v<ItemsFn, F>)
      ListCallback(F f)  // NOLINT(google-explicit-constructor)
      : items(std::move(f)) {}
  ListCallback(const api::ListOperation& o)  // NOLINT(google-explicit-constructor)
      : op(&o) {}

  base::Result<std::vector<T>> operator()(const base::Context& ctx, CLI& c,
                                          const std::string& selector) const {
    if (op != nullptr) return listAll<T>(c, ctx, *op, nullptr, selector);
    return items(ctx, c, selector);
  }
  explicit operator bool() const { return op != nullptr || static_cast<bool>(items); }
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

// An item of T as a handle, moved from the record at record.
template <class T>
Item takeItem(void* record) {
  return Item::Of(std::move(*static_cast<T*>(record)));
}

// The erased callbacks that read one member of an item of the usual type, given its place in
// the item (its byte offset, as output::Reads gives it): the ID, a name of text or optional
// text (absent: empty), labels. Compiled once for every kind.
std::function<int64_t(const Item&)> idAt(std::size_t at);
std::function<std::string(const Item&)> textAt(std::size_t at);
std::function<std::string(const Item&)> optionalTextAt(std::size_t at);
std::function<LabelMap(const Item&)> labelsAt(std::size_t at);

template <class F>
struct IsFunction : std::false_type {};
template <class Sig>
struct IsFunction<std::function<Sig>> : std::true_type {};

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
    // A name of the kind's own reads more than the name member.
    if constexpr (std::is_same_v<decltype(Erased), decltype(&Kind::nameOf)>) {
      if (Erased == &Kind::nameOf) this->owner_->nameReads.reset();
    }
    return *this;
  }

  // Sets the typed function f and, apart, its erased twin, which does what f does over the
  // item's handle (made once for every kind, see detail::idAt).
  template <class F>
  void bind(F&& f, typename detail::ErasedOf<decltype(Erased)>::type erased) {
    this->fn_ = std::function<Sig>(std::forward<F>(f));
    this->owner_->*Erased = std::move(erased);
  }
};

// A typed callback that only the generic commands call, through its erased twin in the Kind
// (the member Erased): assigning a callable of signature Sig sets the twin alone, and a
// callable of another signature does not compile. It keeps no typed copy.
template <class T, class Sig, auto Erased>
class Setter;
template <class T, class R, class... A, auto Erased>
class Setter<T, R(A...), Erased> {
 public:
  explicit Setter(Kind* owner) : owner_(owner) {}
  Setter(const Setter&) = delete;
  Setter& operator=(const Setter&) = delete;

  template <class F>
  requires std::is_constructible_v<std::function<R(A...)>, F> Setter& operator=(F&& f) {
    using Erasedfn = typename detail::ErasedOf<decltype(Erased)>::type;
    if constexpr (std::is_same_v<std::remove_cvref_t<F>, std::nullptr_t>) {
      owner_->*Erased = nullptr;
    } else if constexpr (std::is_same_v<Erasedfn, std::function<R(A...)>>) {
      // A callback that takes no item is its erased twin already (an empty one stays empty).
      owner_->*Erased = Erasedfn(std::forward<F>(f));
    } else {
      owner_->*Erased = erase<Erasedfn>(std::forward<F>(f));
    }
    return *this;
  }
  explicit operator bool() const { return static_cast<bool>(owner_->*Erased); }

 private:
  template <class Erasedfn, class F>
  static Erasedfn erase(F&& f) {
    return eraseWith(std::decay_t<F>(std::forward<F>(f)), static_cast<Erasedfn*>(nullptr));
  }
  template <class Fn, class ER, class... EA>
  static std::function<ER(EA...)> eraseWith(Fn fn, std::function<ER(EA...)>*) {
    // An empty function (or a null one) leaves the kind without the callback.
    if constexpr (std::is_pointer_v<Fn> || detail::IsFunction<Fn>::value) {
      if (!fn) return nullptr;
    }
    return [fn = std::move(fn)](EA... a) -> ER {
      if constexpr (std::is_void_v<R>) {
        fn(detail::typedArg<T, A>(std::forward<EA>(a))...);
      } else {
        return detail::erasedResult<ER>(fn(detail::typedArg<T, A>(std::forward<EA>(a))...));
      }
    };
  }

  Kind* owner_;
};

// The list callback's slot: the items to Kind::list, the list operation to Kind::listOperation.
template <class T>
class ListSlot : public SlotBase<ListCallback<T>> {
 public:
  using SlotBase<ListCallback<T>>::SlotBase;

  template <class F>
  requires std::is_constructible_v<ListCallback<T>, F> ListSlot& operator=(F&& f) {
    this->fn_ = ListCallback<T>(std::forward<F>(f));
    // A list of an operation is read by code compiled once, which hands each record to the
    // one function of T that makes its handle; only an items function is erased here.
    if (this->fn_.op != nullptr) {
      this->owner_->list = listItemsOf(*this->fn_.op, &detail::takeItem<T>);
    } else if constexpr (!std::is_convertible_v<F, const api::ListOperation&>) {
      // The member's type through a pointer to it, as Slot takes its own: clang reads a bare
      // Kind::list here as a member of this object, which a ListSlot does not have.
      using Eraser = detail::Eraser<
          T, base::Result<std::vector<T>>(const base::Context&, CLI&, const std::string&),
          typename detail::ErasedOf<decltype(&Kind::list)>::type>;
      this->owner_->list = this->fn_ ? Eraser::over(&this->fn_.items) : nullptr;
    }
    this->owner_->listOperation = this->fn_.op;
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
  Setter<T, LabelMap(const T&), &Kind::labelsOf> labelsOf{this};
  ListSlot<T> list{this};
  Slot<T, base::Result<T>(const base::Context&, CLI&, const std::string&), &Kind::get> get{this};
  Setter<T, void(CLI&, const T&), &Kind::describe> describe{this};
  Setter<T, base::Error(const base::Context&, CLI&, int64_t, const LabelMap&), &Kind::setLabels>
      setLabels{this};
  Setter<T, base::Error(const base::Context&, CLI&, int64_t, bool), &Kind::setProt> setProt{this};
  Setter<T, base::Result<std::optional<api::Action>>(const base::Context&, CLI&, int64_t),
         &Kind::del>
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

  base::Result<std::unique_ptr<output::AnyRows>> tableRows(
      bool noHeader, const std::vector<std::string>& columns) const override {
    return table->AnyRowsOf(noHeader, columns);
  }
  std::pair<int64_t, std::string> idAndName(const void* item) const override {
    const T& x = *static_cast<const T*>(item);
    return {id(x), nameOf ? nameOf(x) : std::string()};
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
  auto id = [](const T& x) { return x.id; };
  if constexpr (std::is_same_v<decltype(T::id), int64_t>) {
    r->id.bind(id, detail::idAt(output::PlaceOf(&T::id)));
  } else {
    r->id = id;
  }
  if constexpr (requires(const T& x) { x.name; }) {
    r->nameReads = output::Reads(&T::id, &T::name).at;
    auto nameOf = [](const T& x) { return std::string(detail::valueOr(x.name)); };
    if constexpr (std::is_same_v<decltype(T::name), std::string>) {
      r->nameOf.bind(nameOf, detail::textAt(r->nameReads->back()));
    } else if constexpr (std::is_same_v<decltype(T::name), std::optional<std::string>>) {
      r->nameOf.bind(nameOf, detail::optionalTextAt(r->nameReads->back()));
    } else {
      r->nameOf = nameOf;
      r->nameReads = output::Reads(&T::id, &T::name).at;
    }
  } else {
    r->nameReads = output::Reads(&T::id).at;
  }
  if constexpr (requires(const T& x) { x.labels; }) {
    if constexpr (std::is_same_v<decltype(T::labels), api::Labels>) {
      r->Kind::labelsOf = detail::labelsAt(output::PlaceOf(&T::labels));
    } else {
      r->labelsOf = [](const T& x) { return LabelMap(detail::valueOr(x.labels)); };
    }
  }
  return r;
}

}  // namespace vyr::cli
