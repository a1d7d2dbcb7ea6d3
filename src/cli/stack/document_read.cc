// Reading stack documents. libfyaml parses the text into events; what a scalar means (the
// YAML core schema, with dates read as points in time), the checks that keep hostile input
// harmless and the value built are ours, each applied as its event arrives, so that nothing
// is held beyond the value itself and a limit stops the reading where it is passed.
#include <libfyaml.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cli/stack/document.h"
#include "vyr/base/errors.h"
#include "vyr/base/strings.h"
#include "vyr/base/utf8.h"
#include "vyr/output/yaml.h"

namespace vyr::cli {

using base::Error;
using base::Result;
using nlohmann::json;

namespace {

constexpr std::string_view kTagPrefix = "tag:yaml.org,2002:";

// What one scalar node reads as.
struct Scalar {
  enum Kind { kNull, kBool, kInt, kUint, kFloat, kText, kTime } kind = kText;
  bool b = false;
  int64_t i = 0;
  uint64_t u = 0;
  double f = 0;
  bool outOfRange = false;  // a float whose magnitude no double holds
  std::string text;         // the text, the RFC 3339 time, or the number as written
};

// A place in the document, counted from 0.
struct Mark {
  int line = 0;
  int column = 0;
};

std::string at(const Mark& m) {
  return fmt::format("line {}, column {}", m.line + 1, m.column + 1);
}

Error invalid(std::string_view detail) {
  return base::usageErrorf("invalid stack document: {}", detail);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool allOf(std::string_view s, bool (*pred)(char)) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}

bool isNullWord(std::string_view s) {
  return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

bool isHex(char c) { return isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
bool isOctal(char c) { return c >= '0' && c <= '7'; }

// A date as YAML writes one (output::ReadYamlDate) whose offset, if any, is a real one. The
// result is RFC 3339 with the fraction only as long as needed and "Z" for UTC (also for a
// date alone and a time after a blank).
bool readDate(std::string_view s, std::string* out) {
  std::optional<output::YamlDate> d = output::ReadYamlDate(s);
  if (!d) return false;
  std::string zone = "Z";
  if (d->offsetSign != 0) {
    if (d->offsetHour > 23 || d->offsetMinute > 59) return false;
    if (d->offsetHour != 0 || d->offsetMinute != 0) {
      zone = fmt::format("{}{:02}:{:02}", d->offsetSign, d->offsetHour, d->offsetMinute);
    }
  }
  std::string frac(d->fraction.substr(0, 9));
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  *out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{}{}", d->year, d->month, d->day,
                     d->hour, d->minute, d->second, frac.empty() ? "" : ".", frac, zone);
  return true;
}

// An integer of the core schema: decimal with an optional sign, 0o octal or 0x hex.
bool readInt(std::string_view s, Scalar* out) {
  int base = 10;
  std::string_view digits = s;
  bool negative = false;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o')) {
    base = s[1] == 'x' ? 16 : 8;
    digits = s.substr(2);
    if (!allOf(digits, base == 16 ? isHex : isOctal)) return false;
  } else {
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
      negative = digits[0] == '-';
      digits.remove_prefix(1);
    }
    if (!allOf(digits, isDigit)) return false;
  }
  // Accumulate the magnitude; beyond 64 bits the number is kept as a float.
  uint64_t mag = 0;
  bool overflow = false;
  for (char c : digits) {
    uint64_t d =
        isDigit(c) ? static_cast<uint64_t>(c - '0') : static_cast<uint64_t>((c | 0x20) - 'a' + 10);
    if (mag > (std::numeric_limits<uint64_t>::max() - d) / static_cast<uint64_t>(base)) {
      overflow = true;
      break;
    }
    mag = mag * static_cast<uint64_t>(base) + d;
  }
  out->text = std::string(s);
  if (!overflow && !negative && mag <= static_cast<uint64_t>(INT64_MAX)) {
    out->kind = Scalar::kInt;
    out->i = static_cast<int64_t>(mag);
  } else if (!overflow && !negative) {
    out->kind = Scalar::kUint;
    out->u = mag;
  } else if (!overflow && mag <= static_cast<uint64_t>(INT64_MAX) + 1) {
    out->kind = Scalar::kInt;
    out->i = mag == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(mag);
  } else if (base == 10) {
    out->kind = Scalar::kFloat;
    std::string t(s);
    out->f = std::strtod(t.c_str(), nullptr);
    out->outOfRange = std::isinf(out->f);
  } else {
    // A hex or octal number wider than 64 bits.
    out->kind = Scalar::kFloat;
    out->outOfRange = true;
  }
  return true;
}

bool readFloat(std::string_view s, Scalar* out) {
  out->text = std::string(s);
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body == ".inf" || body == ".Inf" || body == ".INF") {
    out->kind = Scalar::kFloat;
    out->f = negative ? -std::numeric_limits<double>::infinity()
                      : std::numeric_limits<double>::infinity();
    return true;
  }
  if (s == ".nan" || s == ".NaN" || s == ".NAN") {
    out->kind = Scalar::kFloat;
    out->f = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (!output::YamlFloatForm(s)) return false;
  out->kind = Scalar::kFloat;
  std::string t(s);
  out->f = std::strtod(t.c_str(), nullptr);
  // Too large for a double; too small a magnitude simply reads as zero.
  out->outOfRange = std::isinf(out->f);
  return true;
}

bool readBool(std::string_view s, Scalar* out) {
  if (s == "true" || s == "True" || s == "TRUE") {
    out->b = true;
  } else if (s == "false" || s == "False" || s == "FALSE") {
    out->b = false;
  } else {
    return false;
  }
  out->kind = Scalar::kBool;
  return true;
}

Scalar textScalar(std::string s) {
  Scalar out;
  out.kind = Scalar::kText;
  out.text = std::move(s);
  return out;
}

// What a scalar reads as: under the core schema when it is plain and untagged, as a text when
// it is quoted, a block or has a tag of its own, as the tag says under a tag of the schema.
Result<Scalar> readScalar(std::string_view s, std::string_view tag, bool plain, const Mark& m) {
  Scalar out;
  if (tag.empty() && plain) {
    if (isNullWord(s)) {
      out.kind = Scalar::kNull;
      return out;
    }
    if (readBool(s, &out) || readInt(s, &out) || readFloat(s, &out)) return out;
    if (std::string t; readDate(s, &t)) {
      out.kind = Scalar::kTime;
      out.text = std::move(t);
      return out;
    }
    return textScalar(std::string(s));
  }
  if (!base::HasPrefix(tag, kTagPrefix)) return textScalar(std::string(s));
  std::string_view name = tag.substr(kTagPrefix.size());
  bool ok = true;
  if (name == "null") {
    ok = isNullWord(s);
    out.kind = Scalar::kNull;
  } else if (name == "bool") {
    ok = readBool(s, &out);
  } else if (name == "int") {
    ok = readInt(s, &out);
  } else if (name == "float") {
    ok = readFloat(s, &out);
    if (!ok && readInt(s, &out)) {
      ok = true;
      if (out.kind == Scalar::kInt) out.f = static_cast<double>(out.i);
      if (out.kind == Scalar::kUint) out.f = static_cast<double>(out.u);
      out.kind = Scalar::kFloat;
    }
  } else if (name == "timestamp") {
    std::string t;
    ok = readDate(s, &t);
    out.kind = Scalar::kTime;
    out.text = std::move(t);
  } else {
    return textScalar(std::string(s));
  }
  if (!ok) return invalid(fmt::format("{}: cannot read {} as !!{}", at(m), base::Quote(s), name));
  return out;
}

// The identity of a mapping key for the duplicate check: equal values give equal texts.
std::string keyIdentity(const Scalar& k) {
  switch (k.kind) {
    case Scalar::kNull:
      return "null";
    case Scalar::kBool:
      return k.b ? "bool:true" : "bool:false";
    case Scalar::kInt:
      return fmt::format("num:{}", k.i);
    case Scalar::kUint:
      return fmt::format("num:{}", k.u);
    case Scalar::kFloat:
      if (!k.outOfRange && !std::isnan(k.f) && std::trunc(k.f) == k.f && std::fabs(k.f) < 9.2e18) {
        return fmt::format("num:{}", static_cast<int64_t>(k.f));
      }
      return k.outOfRange ? "float:" + k.text : fmt::format("float:{}", k.f);
    case Scalar::kText:
      return "text:" + k.text;
    case Scalar::kTime:
      return "time:" + k.text;
  }
  return {};
}

Error tooDeep() { return invalid(fmt::format("nested deeper than {} levels", kStackDocMaxDepth)); }

// A node that has been read whole: its JSON form and what its parent needs to know of it.
struct Node {
  enum Kind { kScalar, kList, kMap } kind = kScalar;
  // The JSON form; a scalar that has none (a number out of range, an infinity) holds its text
  // and the error that it gives where the document keeps it.
  json value;
  Mark mark;
  // A scalar: what it reads as, the text as written (for messages), and whether it is a
  // merge key (a plain << or one tagged !!merge).
  Scalar scalar;
  std::string written;
  bool merge = false;
  bool textKeyed = true;         // a mapping: every key is a text
  int levels = 0;                // collections nested in it, itself included
  std::optional<Error> problem;  // the first error of its JSON form, in document order
};

// An anchored node, for its aliases. The JSON form of a collection stays where the node was
// put (nlohmann keeps a collection's members in storage of their own, which moving its value
// does not move), so an alias copies it from there.
struct Anchor {
  std::size_t id = 0;  // which definition of the name
  bool open = true;    // its collection is still being read: an alias to it would hold itself
  Node node;           // a collection's without its value
  const json::array_t* list = nullptr;
  const json::object_t* map = nullptr;
  std::size_t nodes = 0;      // nodes, every use of an alias within it counted
  std::size_t textBytes = 0;  // bytes of text, likewise
};

// A collection being read.
struct Open {
  Node node;
  std::string anchor;
  std::size_t anchorId = 0;
  std::size_t nodesBefore = 0;
  std::size_t textBefore = 0;
  // A mapping: the key read and waiting for its value (nothing for a key that is not a text),
  // and the keys seen so far by identity.
  bool haveKey = false;
  std::optional<std::string> key;
  std::unordered_map<std::string, Mark> seen;
};

std::string describeKey(const Node& k) {
  if (k.kind == Node::kList) return "of a list";
  if (k.kind == Node::kMap) return "of a mapping";
  if (k.scalar.kind == Scalar::kNull) return "null";
  return base::Quote(k.written);
}

// Builds the first document's value from the parser's events, every check made on the way.
class Builder {
 public:
  explicit Builder(char32_t strayBase) : strayBase_(strayBase) {}

  Error scalar(std::string_view text, std::string_view tag, bool plain, const Mark& m,
               std::string_view anchor) {
    if (Error e = count(1, text.size())) return e;
    Node n;
    n.mark = m;
    n.written = strayBase_ ? detail::StrayBytesBack(text, strayBase_) : std::string(text);
    Result<Scalar> s = readScalar(n.written, tag, plain, m);
    if (!s.ok()) return s.error();
    n.scalar = std::move(*s);
    n.merge = (tag.empty() && plain && text == "<<") ||
              (tag.size() == kTagPrefix.size() + 5 && base::HasPrefix(tag, kTagPrefix) &&
               tag.substr(kTagPrefix.size()) == "merge");
    n.value = jsonOf(n.scalar, m, &n.problem);
    if (!anchor.empty()) {
      Anchor& a = anchors_[std::string(anchor)];
      a = Anchor{};
      a.id = ++anchorIds_;
      a.open = false;
      a.node = n;
      a.nodes = 1;
      a.textBytes = text.size();
    }
    return place(std::move(n));
  }

  Error start(bool map, const Mark& m, std::string_view anchor) {
    if (static_cast<int>(open_.size()) >= kStackDocMaxDepth) return tooDeep();
    if (Error e = count(1, 0)) return e;
    Open o;
    o.node.kind = map ? Node::kMap : Node::kList;
    o.node.value = map ? json::object() : json::array();
    o.node.mark = m;
    o.node.levels = 1;
    o.anchor = std::string(anchor);
    o.nodesBefore = nodes_ - 1;
    o.textBefore = text_;
    if (!o.anchor.empty()) {
      o.anchorId = ++anchorIds_;
      Anchor& a = anchors_[o.anchor];
      a = Anchor{};
      a.id = o.anchorId;
    }
    open_.push_back(std::move(o));
    return {};
  }

  Error end() {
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
      a.list = o.node.value.get_ptr<const json::array_t*>();
      a.map = o.node.value.get_ptr<const json::object_t*>();
      a.nodes = nodes_ - o.nodesBefore;
      a.textBytes = text_ - o.textBefore;
    }
    return place(std::move(o.node));
  }

  Error alias(std::string_view name, const Mark& m) {
    auto it = anchors_.find(std::string(name));
    if (it == anchors_.end()) {
      return invalid(fmt::format("{}: unknown alias {}", at(m), base::Quote(name)));
    }
    const Anchor& a = it->second;
    if (a.open) return tooDeep();
    if (a.node.levels > 0 && static_cast<int>(open_.size()) + a.node.levels > kStackDocMaxDepth) {
      return tooDeep();
    }
    if (Error e = count(a.nodes, a.textBytes)) return e;
    aliasText_ += a.textBytes;
    if (aliasText_ > kStackDocMaxAliasText) {
      return invalid(fmt::format("aliases copy more than {} bytes of text", kStackDocMaxAliasText));
    }
    Node n = a.node;
    if (a.list) n.value = *a.list;
    if (a.map) n.value = *a.map;
    return place(std::move(n));
  }

  // After the document: the object it holds and its chosen document, checked for shape and
  // then for the values of the document that have no JSON form.
  Result<StackSpec> finish() {
    if (!root_ || root_->kind != Node::kMap || !root_->textKeyed) {
      return invalid("expected an object with \"resources\"");
    }
    json& root = root_->value;
    auto resources = root.find("resources");
    bool takeSpec = (resources == root.end() || resources->is_null()) && spec_;
    json doc = takeSpec ? std::move(root["spec"]) : std::move(root);
    const std::optional<Error>& problem = takeSpec ? spec_->problem : root_->problem;
    auto list = doc.find("resources");
    if (list == doc.end() || !list->is_array()) return invalid("\"resources\" must be a list");
    if (problem) return *problem;
    return StackSpec(std::move(doc));
  }

 private:
  Error count(std::size_t nodes, std::size_t text) {
    nodes_ += nodes;
    text_ += text;
    if (nodes_ > kStackDocMaxNodes) {
      return invalid(
          fmt::format("more than {} nodes (counting every use of an alias)", kStackDocMaxNodes));
    }
    return {};
  }

  // The JSON form of a scalar; for one that has none, its text and the error it gives.
  static json jsonOf(const Scalar& s, const Mark& m, std::optional<Error>* problem) {
    switch (s.kind) {
      case Scalar::kNull:
        return json(nullptr);
      case Scalar::kBool:
        return json(s.b);
      case Scalar::kInt:
        return json(s.i);
      case Scalar::kUint:
        return json(s.u);
      case Scalar::kFloat:
        if (s.outOfRange) {
          *problem = invalid(fmt::format("{}: the number {} is out of range", at(m), s.text));
          return json(s.text);
        }
        if (!std::isfinite(s.f)) {
          *problem = invalid(fmt::format("{}: {} has no JSON form", at(m), s.text));
          return json(s.text);
        }
        return json(s.f);
      case Scalar::kText:
      case Scalar::kTime:
        return json(base::ToValidUTF8(s.text));
    }
    return json(nullptr);
  }

  static void keepFirst(std::optional<Error>* into, const std::optional<Error>& e) {
    if (!*into && e) *into = e;
  }

  // Puts a node that has been read whole into the collection that holds it.
  Error place(Node n) {
    if (open_.empty()) {
      root_ = std::move(n);
      return {};
    }
    Open& top = open_.back();
    top.node.levels = std::max(top.node.levels, n.levels + 1);
    if (top.node.kind == Node::kList) {
      keepFirst(&top.node.problem, n.problem);
      top.node.value.get_ref<json::array_t&>().push_back(std::move(n.value));
      return {};
    }
    if (!top.haveKey) return key(top, std::move(n));
    top.haveKey = false;
    keepFirst(&top.node.problem, n.problem);
    if (!top.key) {
      // A member under a key that is not a text has no JSON form; the value is kept for the
      // aliases that may name a part of it.
      unplaced_.push_back(std::move(n.value));
      return {};
    }
    if (open_.size() == 1 && *top.key == "spec") {
      spec_.reset();
      if (n.kind == Node::kMap && n.textKeyed) spec_ = SpecMember{n.problem};
    }
    top.node.value.get_ref<json::object_t&>().emplace(std::move(*top.key), std::move(n.value));
    return {};
  }

  Error key(Open& top, Node k) {
    top.haveKey = true;
    top.key.reset();
    if (k.kind != Node::kScalar) {
      top.node.textKeyed = false;
      keepFirst(&top.node.problem, invalid(fmt::format("{}: the mapping key {} is not a text",
                                                       at(k.mark), describeKey(k))));
      unplaced_.push_back(std::move(k.value));
      return {};
    }
    if (k.merge) {
      return invalid(
          fmt::format("{}: merge keys (<<) are not supported: write the members out, or quote "
                      "\"<<\" for a member of that name",
                      at(k.mark)));
    }
    // Keys are compared as the JSON form carries them: two that differ only in bytes that are
    // not UTF-8 are one key there, and one of their values would be lost.
    Scalar id = std::move(k.scalar);
    if (id.kind == Scalar::kText) id.text = base::ToValidUTF8(id.text);
    auto [it, fresh] = top.seen.emplace(keyIdentity(id), k.mark);
    if (!fresh) {
      return invalid(fmt::format("{}: mapping key {} already defined at {}", at(k.mark),
                                 base::Quote(k.written), at(it->second)));
    }
    if (id.kind == Scalar::kText) {
      top.key = std::move(id.text);
    } else {
      top.node.textKeyed = false;
      keepFirst(&top.node.problem, invalid(fmt::format("{}: the mapping key {} is not a text",
                                                       at(k.mark), describeKey(k))));
    }
    return {};
  }

  // The root's member spec when it is an object with text keys: the document when the root
  // has no resources.
  struct SpecMember {
    std::optional<Error> problem;
  };

  char32_t strayBase_;
  std::vector<Open> open_;
  std::optional<Node> root_;
  std::optional<SpecMember> spec_;
  std::unordered_map<std::string, Anchor> anchors_;
  std::deque<json> unplaced_;
  std::size_t anchorIds_ = 0;
  std::size_t nodes_ = 0;
  std::size_t text_ = 0;
  std::size_t aliasText_ = 0;
};

// YAML allows a NUL character nowhere in a document; a document holding one is refused with
// the place of the first.
Error refuseNUL(std::string_view data) {
  std::size_t at = data.find('\0');
  if (at == std::string_view::npos) return {};
  std::size_t lineStart = data.rfind('\n', at);
  lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
  auto lines =
      std::count(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(lineStart), '\n');
  return invalid(fmt::format("line {}, column {}: a NUL character is not allowed", lines + 1,
                             base::RuneCount(data.substr(lineStart, at - lineStart)) + 1));
}

struct ParserFree {
  void operator()(fy_parser* p) const { fy_parser_destroy(p); }
};
struct DiagFree {
  void operator()(fy_diag* d) const { fy_diag_destroy(d); }
};

void quietDiag(fy_diag*, void*, const char*, size_t) {}

std::string_view tokenText(fy_token* t) {
  if (t == nullptr) return {};
  size_t len = 0;
  const char* s = fy_token_get_text(t, &len);
  return s ? std::string_view(s, len) : std::string_view();
}

// Places in the parser's text as places in the document: the lines that the breaks put in
// by BreakLongFlows began come off (their columns are the document's).
struct Places {
  std::vector<int> breaks;  // ascending

  Mark at(int line, int column) const {
    auto before = std::upper_bound(breaks.begin(), breaks.end(), line) - breaks.begin();
    return Mark{line - static_cast<int>(before), column};
  }
  Mark of(const fy_mark* m) const { return m ? at(m->line, m->column) : Mark{}; }
};

// Where a node begins: at its anchor or tag when it has them, else at m.
Mark nodeMark(const Places& places, Mark m, fy_token* anchor, fy_token* tag) {
  for (fy_token* t : {anchor, tag}) {
    if (t == nullptr) continue;
    Mark tm = places.of(fy_token_start_mark(t));
    if (tm.line < m.line || (tm.line == m.line && tm.column < m.column)) m = tm;
  }
  return m;
}

// The parser's first error, with its place.
Error parseError(fy_diag* diag, const Places& places, std::string_view fallback) {
  void* iter = nullptr;
  if (fy_diag_error* e = fy_diag_errors_iterate(diag, &iter); e != nullptr && e->msg) {
    std::string msg(e->msg);
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    // Its place is counted from 1.
    if (e->line > 0 && e->column > 0) {
      Mark m = places.at(e->line - 1, e->column - 1);
      return invalid(fmt::format("{}: {}", at(m), msg));
    }
    return invalid(msg);
  }
  return invalid(fallback);
}

// Reads the first document of text event by event into b.
Error parseFirstDocument(std::string_view text, const Places& places, Builder& b) {
  fy_diag_cfg dc;
  fy_diag_cfg_default(&dc);
  dc.fp = nullptr;
  dc.output_fn = quietDiag;
  dc.colorize = false;
  std::unique_ptr<fy_diag, DiagFree> diag(fy_diag_create(&dc));
  if (!diag) return invalid("out of memory");
  fy_diag_set_collect_errors(diag.get(), true);
  // The depth, duplicate keys and JSON's own rules are checked here, with this program's
  // messages; the parser reads YAML 1.2 unless the document says otherwise.
  fy_parse_cfg cfg{};
  cfg.flags = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_DISABLE_DEPTH_LIMIT |
                                              FYPCF_JSON_NONE | FYPCF_ALLOW_DUPLICATE_KEYS);
  cfg.diag = diag.get();
  std::unique_ptr<fy_parser, ParserFree> p(fy_parser_create(&cfg));
  if (!p || fy_parser_set_string(p.get(), text.data(), text.size()) != 0) {
    return invalid("out of memory");
  }
  auto freeEvent = [&](fy_event* e) { fy_parser_event_free(p.get(), e); };
  for (;;) {
    std::unique_ptr<fy_event, decltype(freeEvent)> ev(fy_parser_parse(p.get()), freeEvent);
    if (!ev) {
      if (fy_parser_get_stream_error(p.get()))
        return parseError(diag.get(), places, "cannot be read");
      return {};
    }
    fy_event* e = ev.get();
    Error err;
    switch (e->type) {
      case FYET_SCALAR: {
        fy_scalar_style style =
            e->scalar.value ? fy_token_scalar_style(e->scalar.value) : FYSS_PLAIN;
        // The parser places a quoted scalar at its first character; it begins at its quote.
        Mark m = places.of(fy_event_start_mark(e));
        if ((style == FYSS_SINGLE_QUOTED || style == FYSS_DOUBLE_QUOTED) && m.column > 0) {
          --m.column;
        }
        err = b.scalar(tokenText(e->scalar.value), tokenText(e->scalar.tag), style == FYSS_PLAIN,
                       nodeMark(places, m, e->scalar.anchor, e->scalar.tag),
                       tokenText(e->scalar.anchor));
        break;
      }
      case FYET_SEQUENCE_START:
      case FYET_MAPPING_START: {
        fy_token* anchor = fy_event_get_anchor_token(e);
        err = b.start(
            e->type == FYET_MAPPING_START,
            nodeMark(places, places.of(fy_event_start_mark(e)), anchor, fy_event_get_tag_token(e)),
            tokenText(anchor));
        break;
      }
      case FYET_SEQUENCE_END:
      case FYET_MAPPING_END:
        err = b.end();
        break;
      case FYET_ALIAS:
        err = b.alias(tokenText(e->alias.anchor), places.of(fy_event_start_mark(e)));
        break;
      case FYET_DOCUMENT_END:
        return {};  // the first document only
      default:
        break;
    }
    if (err) return err;
  }
}

}  // namespace

Result<StackSpec> ReadStackSpec(std::string_view data) {
  detail::DocText text = detail::PrepareDocText(data);
  if (Error e = refuseNUL(text.text)) return e;
  std::vector<std::size_t> longFlows;
  if (!detail::stackDocNestingFits(text.text, &longFlows)) return tooDeep();
  const Places places{detail::BreakLongFlows(text.text, longFlows)};
  Builder b(text.strayBase);
  if (Error e = parseFirstDocument(text.text, places, b)) return e;
  return b.finish();
}

Result<StackSpec> readStackSpecFile(CLI& c, std::string_view path) {
  Result<std::string> data = c.readFileArg(path);
  if (!data.ok()) return data.error();
  return ReadStackSpec(*data);
}

}  // namespace vyr::cli
