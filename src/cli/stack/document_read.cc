// Reading stack documents. yaml-cpp parses the text into its node graph; the rules of what
// a scalar means (the YAML core schema, with dates read as points in time) and the checks
// that keep hostile input harmless are ours.
#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>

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

std::string at(const YAML::Mark& m) {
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

// Reads one or two digits at s[*i].
bool oneOrTwo(std::string_view s, std::size_t* i, int* v) {
  if (*i >= s.size() || !isDigit(s[*i])) return false;
  *v = s[(*i)++] - '0';
  if (*i < s.size() && isDigit(s[*i])) *v = *v * 10 + (s[(*i)++] - '0');
  return true;
}

bool twoDigits(std::string_view s, std::size_t* i, int* v) {
  if (*i + 1 >= s.size() || !isDigit(s[*i]) || !isDigit(s[*i + 1])) return false;
  *v = (s[*i] - '0') * 10 + (s[*i + 1] - '0');
  *i += 2;
  return true;
}

// The time of day h:m:s with an optional fraction (its digits into frac).
bool timeOfDay(std::string_view s, std::size_t* i, int* h, int* m, int* sec, std::string* frac) {
  if (!oneOrTwo(s, i, h) || *i >= s.size() || s[(*i)++] != ':') return false;
  if (!oneOrTwo(s, i, m) || *i >= s.size() || s[(*i)++] != ':') return false;
  if (!oneOrTwo(s, i, sec)) return false;
  if (*h > 23 || *m > 59 || *sec > 59) return false;
  if (*i < s.size() && s[*i] == '.') {
    std::size_t start = ++*i;
    while (*i < s.size() && isDigit(s[*i])) ++*i;
    if (*i == start) return false;
    *frac = std::string(s.substr(start, *i - start));
  }
  return true;
}

// A date (four-digit year, one- or two-digit month and day), alone, with "T" or "t", a time
// and a zone ("Z" or a signed hh:mm offset), or with a blank and a time taken as UTC. The
// result is RFC 3339 with the fraction only as long as needed and "Z" for UTC.
bool readDate(std::string_view s, std::string* out) {
  if (s.size() < 8) return false;
  for (std::size_t k = 0; k < 4; ++k) {
    if (!isDigit(s[k])) return false;
  }
  if (s[4] != '-') return false;
  int year = (s[0] - '0') * 1000 + (s[1] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0');
  std::size_t i = 5;
  int month, day;
  if (!oneOrTwo(s, &i, &month) || i >= s.size() || s[i++] != '-') return false;
  if (!oneOrTwo(s, &i, &day)) return false;
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return false;
  int h = 0, m = 0, sec = 0;
  std::string frac;
  std::string zone = "Z";
  if (i < s.size()) {
    char sep = s[i++];
    if (sep != 'T' && sep != 't' && sep != ' ') return false;
    if (!timeOfDay(s, &i, &h, &m, &sec, &frac)) return false;
    if (sep == ' ') {
      if (i != s.size()) return false;
    } else if (i < s.size() && s[i] == 'Z') {
      if (++i != s.size()) return false;
    } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      char sign = s[i++];
      int oh, om;
      if (!twoDigits(s, &i, &oh) || i >= s.size() || s[i++] != ':') return false;
      if (!twoDigits(s, &i, &om) || i != s.size()) return false;
      if (oh > 23 || om > 59) return false;
      if (oh != 0 || om != 0) zone = fmt::format("{}{:02}:{:02}", sign, oh, om);
    } else {
      return false;
    }
  }
  if (frac.size() > 9) frac.resize(9);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  *out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{}{}", year, month, day, h, m, sec,
                     frac.empty() ? "" : ".", frac, zone);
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

// yaml-cpp reads the escapes \N and \_ of a double-quoted scalar as the lone bytes 0x85 and
// 0xA0, not as U+0085 and U+00A0 in UTF-8 (every other escape comes out as UTF-8). In a
// document that is valid UTF-8 nothing else can put a lone byte into a scalar, so each one is
// such an escape and becomes its character here. In a document that is not, they cannot be
// told from the document's own stray bytes and stay stray, U+FFFD in the JSON form.
// Returns s with each lone 0x85 or 0xA0 as its character, or nothing when s holds none.
std::optional<std::string> escapesAsCharacters(std::string_view s) {
  if (s.find_first_of("\x85\xA0") == std::string_view::npos) return std::nullopt;
  std::string out;
  bool changed = false;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 0;
    char32_t r = base::DecodeRune(s, i, &len);
    if (r == 0xFFFD && len == 1 && (s[i] == '\x85' || s[i] == '\xA0')) {
      base::AppendRune(out, static_cast<unsigned char>(s[i]));
      changed = true;
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  if (!changed) return std::nullopt;
  return out;
}

// What a scalar (or null) node reads as under its tag. utf8Doc: the document is valid UTF-8.
Result<Scalar> readScalar(const YAML::Node& n, bool utf8Doc) {
  if (n.Type() == YAML::NodeType::Null) {
    Scalar out;
    out.kind = Scalar::kNull;
    return out;
  }
  const std::string& tag = n.Tag();
  std::optional<std::string> repaired;
  if (utf8Doc) repaired = escapesAsCharacters(n.Scalar());
  const std::string& s = repaired ? *repaired : n.Scalar();
  Scalar out;
  if (tag == "?") {
    // An unquoted, untagged scalar: the core schema, then dates.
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
    return textScalar(s);
  }
  if (!base::HasPrefix(tag, kTagPrefix)) return textScalar(s);  // quoted, or a local tag
  std::string_view name = std::string_view(tag).substr(kTagPrefix.size());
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
    return textScalar(s);
  }
  if (!ok)
    return invalid(fmt::format("{}: cannot read {} as !!{}", at(n.Mark()), base::Quote(s), name));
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

// A plain << key (or one tagged !!merge): readers of YAML 1.1 merge the mapping it names into
// the one that holds it, readers of later versions take it for a member named "<<". The API
// would get either, depending on who reads the document, so it is refused; a quoted "<<" is
// a member of that name for every reader.
bool isMergeKey(const YAML::Node& k) {
  if (!k.IsScalar()) return false;
  return (k.Tag() == "?" && k.Scalar() == "<<") || k.Tag() == std::string(kTagPrefix) + "merge";
}

// Step one of reading: every node of the graph is visited as often as aliases use it, each
// scalar read, each mapping checked for repeated keys, within the depth and node budget.
class Checker {
 public:
  explicit Checker(bool utf8Doc) : utf8Doc_(utf8Doc) {}

  Error visit(const YAML::Node& n, int depth) {
    if (++nodes_ > kStackDocMaxNodes) {
      return invalid(
          fmt::format("more than {} nodes (counting every use of an alias)", kStackDocMaxNodes));
    }
    switch (n.Type()) {
      case YAML::NodeType::Sequence:
        if (depth >= kStackDocMaxDepth) return tooDeep();
        for (const YAML::Node& item : n) {
          if (Error e = visit(item, depth + 1)) return e;
        }
        return {};
      case YAML::NodeType::Map: {
        if (depth >= kStackDocMaxDepth) return tooDeep();
        std::unordered_map<std::string, YAML::Mark> seen;
        for (const auto& kv : n) {
          if (Error e = visit(kv.first, depth + 1)) return e;
          if (isMergeKey(kv.first)) {
            return invalid(fmt::format(
                "{}: merge keys (<<) are not supported: write the members out, or quote "
                "\"<<\" for a member of that name",
                at(kv.first.Mark())));
          }
          if (kv.first.IsScalar() || kv.first.IsNull()) {
            Result<Scalar> k = readScalar(kv.first, utf8Doc_);
            if (!k.ok()) return k.error();
            // Keys are compared as the JSON form carries them: two that differ only in bytes
            // that are not UTF-8 are one key there, and one of their values would be lost.
            if (!utf8Doc_ && k->kind == Scalar::kText) k->text = base::ToValidUTF8(k->text);
            auto [it, fresh] = seen.emplace(keyIdentity(*k), kv.first.Mark());
            if (!fresh) {
              return invalid(fmt::format("{}: mapping key {} already defined at {}",
                                         at(kv.first.Mark()), base::Quote(kv.first.Scalar()),
                                         at(it->second)));
            }
          }
          if (Error e = visit(kv.second, depth + 1)) return e;
        }
        return {};
      }
      case YAML::NodeType::Scalar:
      case YAML::NodeType::Null:
        return readScalar(n, utf8Doc_).error();
      case YAML::NodeType::Undefined:
        return {};
    }
    return {};
  }

  static Error tooDeep() {
    return invalid(fmt::format("nested deeper than {} levels", kStackDocMaxDepth));
  }

 private:
  bool utf8Doc_;
  std::size_t nodes_ = 0;
};

// The text of a key node when it reads as a text; nothing for any other key.
std::optional<std::string> textKey(const YAML::Node& k, bool utf8Doc) {
  if (!k.IsScalar()) return std::nullopt;
  Result<Scalar> s = readScalar(k, utf8Doc);
  if (!s.ok() || s->kind != Scalar::kText) return std::nullopt;
  return std::move(s->text);
}

bool isTextKeyedMap(const YAML::Node& n, bool utf8Doc) {
  if (!n.IsMap()) return false;
  for (const auto& kv : n) {
    if (!textKey(kv.first, utf8Doc)) return false;
  }
  return true;
}

// The member of a text-keyed mapping, if there is one.
std::optional<YAML::Node> member(const YAML::Node& m, std::string_view key, bool utf8Doc) {
  for (const auto& kv : m) {
    if (textKey(kv.first, utf8Doc) == key) return kv.second;
  }
  return std::nullopt;
}

std::string describeKey(const YAML::Node& k) {
  if (k.IsScalar()) return base::Quote(k.Scalar());
  if (k.IsNull()) return "null";
  return k.IsMap() ? "of a mapping" : "of a list";
}

// The JSON form of a checked node, as the API is sent it: bytes that are not UTF-8 are U+FFFD.
// Depth and size were bounded by the checker.
Result<json> toJSON(const YAML::Node& n, bool utf8Doc) {
  switch (n.Type()) {
    case YAML::NodeType::Sequence: {
      json out = json::array();
      for (const YAML::Node& item : n) {
        Result<json> v = toJSON(item, utf8Doc);
        if (!v.ok()) return v.error();
        out.push_back(std::move(*v));
      }
      return out;
    }
    case YAML::NodeType::Map: {
      json out = json::object();
      for (const auto& kv : n) {
        std::optional<std::string> key = textKey(kv.first, utf8Doc);
        if (!key) {
          return invalid(fmt::format("{}: the mapping key {} is not a text", at(kv.first.Mark()),
                                     describeKey(kv.first)));
        }
        Result<json> v = toJSON(kv.second, utf8Doc);
        if (!v.ok()) return v.error();
        // The checker refused keys that are one key once their stray bytes are U+FFFD.
        out[base::ToValidUTF8(*key)] = std::move(*v);
      }
      return out;
    }
    case YAML::NodeType::Scalar:
    case YAML::NodeType::Null: {
      Result<Scalar> s = readScalar(n, utf8Doc);
      if (!s.ok()) return s.error();
      switch (s->kind) {
        case Scalar::kNull:
          return json(nullptr);
        case Scalar::kBool:
          return json(s->b);
        case Scalar::kInt:
          return json(s->i);
        case Scalar::kUint:
          return json(s->u);
        case Scalar::kFloat:
          if (s->outOfRange) {
            return invalid(fmt::format("{}: the number {} is out of range", at(n.Mark()), s->text));
          }
          if (!std::isfinite(s->f)) {
            return invalid(fmt::format("{}: {} has no JSON form", at(n.Mark()), s->text));
          }
          return json(s->f);
        case Scalar::kText:
        case Scalar::kTime:
          return json(base::ToValidUTF8(s->text));
      }
      return json(nullptr);
    }
    case YAML::NodeType::Undefined:
      break;
  }
  return json(nullptr);
}

// yaml-cpp's static initialisers, taken out of the start-up list when the program is
// linked (see src/cli/CMakeLists.txt): they run here, in link order, before the first parse.
// Without that step both ends are null and nothing is left to run.
extern "C" {
using yamlInit = void (*)();
extern const yamlInit __start_vyr_yaml_init[] __attribute__((weak));
extern const yamlInit __stop_vyr_yaml_init[] __attribute__((weak));
}

void initYAML() {
  static const bool done = [] {
    for (const yamlInit* f = __start_vyr_yaml_init; f != __stop_vyr_yaml_init; ++f) (*f)();
    return true;
  }();
  (void)done;
}

// YAML allows a NUL character nowhere in a document, and yaml-cpp takes one outside quotes
// for the start of an escape (x, NUL, n reads as x and a line feed), so a document holding one
// would be read as another: it is refused. A document in UTF-16 or UTF-32, which YAML tells by
// a NUL among its first two bytes or by a byte order mark, has NUL bytes in its encoding and
// is left to the parser.
Error refuseNUL(std::string_view data) {
  std::string_view head = data.substr(0, 2);
  if (head == "\xFE\xFF" || head == "\xFF\xFE" || head.find('\0') != std::string_view::npos) {
    return {};
  }
  std::size_t at = data.find('\0');
  if (at == std::string_view::npos) return {};
  std::size_t lineStart = data.rfind('\n', at);
  lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
  auto lines =
      std::count(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(lineStart), '\n');
  return invalid(fmt::format("line {}, column {}: a NUL character is not allowed", lines + 1,
                             base::RuneCount(data.substr(lineStart, at - lineStart)) + 1));
}

// yaml-cpp reports failures by throwing; this is the one place that catches them.
Result<YAML::Node> parseFirstDocument(std::string_view data) {
  initYAML();
  if (Error e = refuseNUL(data)) return e;
  try {
    return YAML::Load(std::string(data));
  } catch (const YAML::DeepRecursion&) {
    return Checker::tooDeep();
  } catch (const YAML::Exception& e) {
    if (e.mark.is_null()) return invalid(e.msg);
    return invalid(fmt::format("{}: {}", at(e.mark), e.msg));
  } catch (const std::exception& e) {
    return invalid(e.what());
  }
}

}  // namespace

Result<StackSpec> ReadStackSpec(std::string_view data) {
  Result<YAML::Node> root = parseFirstDocument(data);
  if (!root.ok()) return root.error();
  // yaml-cpp's nodes throw only on misuse; guard the walk anyway so nothing escapes.
  try {
    const bool utf8Doc = base::ValidUTF8(data);
    if (Error e = Checker(utf8Doc).visit(*root, 0)) return e;
    if (!isTextKeyedMap(*root, utf8Doc)) return invalid("expected an object with \"resources\"");
    // Nodes are handles whose assignment changes the node they share, so the chosen document
    // is kept apart rather than assigned over the root.
    std::optional<YAML::Node> spec;
    std::optional<YAML::Node> resources = member(*root, "resources", utf8Doc);
    if (!resources || resources->IsNull()) {
      spec = member(*root, "spec", utf8Doc);
      if (spec && !isTextKeyedMap(*spec, utf8Doc)) spec.reset();
    }
    const YAML::Node& doc = spec ? *spec : *root;
    std::optional<YAML::Node> list = member(doc, "resources", utf8Doc);
    if (!list || !list->IsSequence()) return invalid("\"resources\" must be a list");
    return toJSON(doc, utf8Doc);
  } catch (const std::exception& e) {
    return invalid(e.what());
  }
}

Result<StackSpec> readStackSpecFile(CLI& c, std::string_view path) {
  Result<std::string> data = c.readFileArg(path);
  if (!data.ok()) return data.error();
  return ReadStackSpec(*data);
}

}  // namespace vyr::cli
