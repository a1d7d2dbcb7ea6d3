// Building a stack document's value from the parser's events: each node placed in the
// collection that holds it as it ends, an alias copying what its anchor named, every limit and
// check applied on the way.
#include "cli/stack/document_build.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vyr/base/errors.h"
#include "vyr/base/strings.h"
#include "vyr/base/utf8.h"

namespace vyr::cli::detail {

using base::Error;
using base::Result;
using nlohmann::json;

// Describes, for an error message, a key that cannot be a member name. Collections are named by
// their kind, a null as "null", and any other scalar as its quoted written text.
std::string DocBuilder::describeKey(const Node& k) {
  if (k.kind == Node::kList) return "of a list";
  if (k.kind == Node::kMap) return "of a mapping";
  if (k.scalar.kind == DocScalar::kNull) return "null";
  return base::Quote(k.written);
}

Error DocBuilder::scalar(std::string_view text, std::string_view tag, bool plain, const DocMark& m,
                         std::string_view anchor) {
  // A key is a member's name in the JSON form, no value of its own.
  if (Error e = count(atKey() ? 0 : 1, text.size())) return e;
  Node n;
  n.mark = m;
  n.written = std::string(text);
  // The scalar is resolved from its written text, tag and plainness. A scalar that cannot be read
  // fails the document at once.
  Result<DocScalar> s = readDocScalar(n.written, tag, plain, m);
  if (!s.ok()) return s.error();
  n.scalar = std::move(*s);
  // A merge key is a plain, untagged "<<", or a scalar whose tag is kDocTagPrefix followed by
  // "merge" (5 characters more). A quoted "<<" is an ordinary key.
  n.merge = (tag.empty() && plain && text == "<<") ||
            (tag.size() == kDocTagPrefix.size() + 5 && base::HasPrefix(tag, kDocTagPrefix) &&
             tag.substr(kDocTagPrefix.size()) == "merge");
  // A value with no JSON form sets n.problem instead of failing at once. finish reports it only if
  // it lies in the chosen document.
  n.value = jsonOf(n.scalar, m, &n.problem);
  if (!anchor.empty()) {
    Anchor& a = anchors_[std::string(anchor)];
    // Resetting the anchor drops any earlier definition of the name; the new id tells end which
    // definition an open collection owns.
    a = Anchor{};
    a.id = ++anchorIds_;
    a.open = false;
    a.node = n;
    // An alias of this scalar counts one value and these text bytes again at each use.
    a.values = 1;
    a.textBytes = text.size();
  }
  return place(std::move(n));
}

Error DocBuilder::start(bool map, const DocMark& m, std::string_view anchor) {
  // The check comes before the push: with 256 collections open, a 257th is too deep.
  if (static_cast<int>(open_.size()) >= kStackDocMaxDepth) return docTooDeep();
  if (Error e = count(1, 0)) return e;
  Open o;
  o.node.kind = map ? Node::kMap : Node::kList;
  o.node.value = map ? json::object() : json::array();
  o.node.mark = m;
  o.node.levels = 1;
  o.anchor = std::string(anchor);
  // The minus one lets the collection count itself. For example, if values_ is 11 after count,
  // valuesBefore is 10; after 3 scalars values_ is 14, so the anchor's values is 4.
  o.valuesBefore = values_ - 1;
  o.textBefore = text_;
  if (!o.anchor.empty()) {
    o.anchorId = ++anchorIds_;
    Anchor& a = anchors_[o.anchor];
    a = Anchor{};
    // The anchor stays open until end, so an alias to it from inside its own collection fails as
    // too deep.
    a.id = o.anchorId;
  }
  open_.push_back(std::move(o));
  return {};
}

Error DocBuilder::end() {
  Open o = std::move(open_.back());
  open_.pop_back();
  // A name given again within the collection names that later node from there on.
  if (auto it = anchors_.find(o.anchor); it != anchors_.end() && it->second.id == o.anchorId) {
    Anchor& a = it->second;
    a.open = false;
    a.node.kind = o.node.kind;
    a.node.mark = o.node.mark;
    a.node.textKeyed = o.node.textKeyed;
    a.node.levels = o.node.levels;
    a.node.problem = o.node.problem;
    // The anchor keeps pointers into the collection's storage rather than its value. That storage
    // stays put when the value is moved into its parent below.
    a.list = o.node.value.get_ptr<const json::array_t*>();
    a.map = o.node.value.get_ptr<const json::object_t*>();
    a.values = values_ - o.valuesBefore;
    a.textBytes = text_ - o.textBefore;
  }
  return place(std::move(o.node));
}

Error DocBuilder::alias(std::string_view name, const DocMark& m) {
  auto it = anchors_.find(std::string(name));
  if (it == anchors_.end()) {
    return invalidDoc(fmt::format("{}: unknown alias {}", docPlace(m), base::Quote(name)));
  }
  const Anchor& a = it->second;
  if (a.open) return docTooDeep();
  // A scalar has levels 0 and never fails here. A collection of 3 levels aliased under 254 open
  // collections gives 257, which is over 256.
  if (a.node.levels > 0 && static_cast<int>(open_.size()) + a.node.levels > kStackDocMaxDepth) {
    return docTooDeep();
  }
  const bool scalarKey = a.node.kind == Node::kScalar && atKey();
  // An aliased scalar used as a mapping key counts no value, as in scalar; its text bytes still
  // count.
  if (Error e = count(scalarKey ? 0 : a.values, a.textBytes)) return e;
  // aliasText_ grows across all aliases. For example, a 1 MiB text anchor used 65 times passes 64
  // MiB and fails.
  aliasText_ += a.textBytes;
  if (aliasText_ > kStackDocMaxAliasText) {
    return invalidDoc(
        fmt::format("aliases copy more than {} bytes of text", kStackDocMaxAliasText));
  }
  // The copy keeps the anchor's kind, levels and problem; a collection's members are then copied
  // from the stored pointers.
  Node n = a.node;
  if (a.list) api::CopyTree(*a.list, n.value);
  if (a.map) api::CopyTree(*a.map, n.value);
  return place(std::move(n));
}

Result<StackSpec> DocBuilder::finish() {
  // The root must be a mapping whose keys are all texts; anything else, or an empty document,
  // fails here.
  if (!root_ || root_->kind != Node::kMap || !root_->textKeyed) {
    return invalidDoc("expected an object with \"resources\"");
  }
  json& root = root_->value;
  auto resources = root.find("resources");
  // spec is chosen only when "resources" is absent or null and spec_ is set, that is, when the
  // top-level "spec" is a mapping with text keys.
  bool takeSpec = (resources == root.end() || resources->is_null()) && spec_;
  json doc = takeSpec ? std::move(root["spec"]) : std::move(root);
  api::FreesTree<json> freed(doc);
  // When spec is chosen, only its own problems count; otherwise the whole root's first problem
  // counts.
  const std::optional<Error>& problem = takeSpec ? spec_->problem : root_->problem;
  auto list = doc.find("resources");
  // The shape is checked before any value problem, so a missing list is reported first.
  if (list == doc.end() || !list->is_array()) return invalidDoc("\"resources\" must be a list");
  if (problem) return *problem;
  return StackSpec(std::move(doc));
}

bool DocBuilder::atKey() const {
  return !open_.empty() && open_.back().node.kind == Node::kMap && !open_.back().haveKey;
}

Error DocBuilder::count(std::size_t values, std::size_t text) {
  values_ += values;
  text_ += text;
  if (values_ > kStackDocMaxValues) {
    return invalidDoc(
        fmt::format("more than {} values (counting every use of an alias)", kStackDocMaxValues));
  }
  return {};
}

json DocBuilder::jsonOf(const DocScalar& s, const DocMark& m, std::optional<Error>* problem) {
  switch (s.kind) {
    case DocScalar::kNull:
      return json(nullptr);
    case DocScalar::kBool:
      return json(s.b);
    case DocScalar::kInt:
      return json(s.i);
    case DocScalar::kUint:
      return json(s.u);
    case DocScalar::kFloat:
      if (s.outOfRange) {
        *problem =
            invalidDoc(fmt::format("{}: the number {} is out of range", docPlace(m), s.text));
        return json(s.text);
      }
      if (!std::isfinite(s.f)) {
        *problem = invalidDoc(fmt::format("{}: {} has no JSON form", docPlace(m), s.text));
        return json(s.text);
      }
      return json(s.f);
    case DocScalar::kText:
    case DocScalar::kTime:
      return json(base::ToValidUTF8(s.text));
  }
  return json(nullptr);
}

// Only the first error in document order is kept; later ones are dropped.
void DocBuilder::keepFirst(std::optional<Error>* into, const std::optional<Error>& e) {
  if (!*into && e) *into = e;
}

Error DocBuilder::place(Node n) {
  if (open_.empty()) {
    root_ = std::move(n);
    return {};
  }
  Open& top = open_.back();
  // A parent's levels is one more than its deepest child's; for example, a list holding a map of
  // scalars has 2.
  top.node.levels = std::max(top.node.levels, n.levels + 1);
  if (top.node.kind == Node::kList) {
    keepFirst(&top.node.problem, n.problem);
    top.node.value.get_ref<json::array_t&>().push_back(std::move(n.value));
    return {};
  }
  // A mapping's nodes alternate between key and value; haveKey tells which one this node is.
  if (!top.haveKey) return key(top, std::move(n));
  top.haveKey = false;
  keepFirst(&top.node.problem, n.problem);
  // A missing key means the key was not a text.
  if (!top.key) {
    // A member under a key that is not a text has no JSON form; the value is kept for the
    // aliases that may name a part of it.
    unplaced_.push_back(std::move(n.value));
    return {};
  }
  // Only the root's own "spec" member is tracked. A spec that is not a text-keyed mapping leaves
  // spec_ empty, so finish never chooses it.
  if (open_.size() == 1 && *top.key == "spec") {
    spec_.reset();
    if (n.kind == Node::kMap && n.textKeyed) spec_ = SpecMember{n.problem};
  }
  top.node.value.get_ref<json::object_t&>().emplace(std::move(*top.key), std::move(n.value));
  return {};
}

Error DocBuilder::key(Open& top, Node k) {
  top.haveKey = true;
  top.key.reset();
  // A collection used as a key is recorded as a problem, not an immediate failure. Its value is
  // kept for aliases, and key stays empty so the member's value is set aside too.
  if (k.kind != Node::kScalar) {
    top.node.textKeyed = false;
    keepFirst(&top.node.problem, invalidDoc(fmt::format("{}: the mapping key {} is not a text",
                                                        docPlace(k.mark), describeKey(k))));
    unplaced_.push_back(std::move(k.value));
    return {};
  }
  // Unlike other bad keys, a merge key fails the document at once.
  if (k.merge) {
    return invalidDoc(
        fmt::format("{}: merge keys (<<) are not supported: write the members out, or quote "
                    "\"<<\" for a member of that name",
                    docPlace(k.mark)));
  }
  // Keys are compared as the JSON form carries them: two that differ only in bytes that are
  // not UTF-8 are one key there, and one of their values would be lost.
  DocScalar id = std::move(k.scalar);
  if (id.kind == DocScalar::kText) id.text = base::ToValidUTF8(id.text);
  // A duplicate fails at once, naming both places. Identity comes from the read scalar, not its
  // written text.
  auto [it, fresh] = top.seen.emplace(docKeyIdentity(id), k.mark);
  if (!fresh) {
    return invalidDoc(fmt::format("{}: mapping key {} already defined at {}", docPlace(k.mark),
                                  base::Quote(k.written), docPlace(it->second)));
  }
  // A non-text scalar key, such as a number or a boolean, leaves key empty, so its value is set
  // aside. It also marks the mapping as not text-keyed.
  if (id.kind == DocScalar::kText) {
    top.key = std::move(id.text);
  } else {
    top.node.textKeyed = false;
    keepFirst(&top.node.problem, invalidDoc(fmt::format("{}: the mapping key {} is not a text",
                                                        docPlace(k.mark), describeKey(k))));
  }
  return {};
}

}  // namespace vyr::cli::detail
