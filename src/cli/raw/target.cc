// Where a raw request goes and what it carries: the path checked against the endpoint, the
// -F fields, the -H headers, and the texts shown of a reply.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cli/raw/raw.h"
#include "vyr/api/error.h"
#include "vyr/api/json.h"
#include "vyr/api/json_free.h"
#include "vyr/api/url.h"
#include "vyr/base/errors.h"
#include "vyr/base/redact.h"
#include "vyr/base/strings.h"
#include "vyr/base/utf8.h"

namespace vyr::cli {

using base::Error;

namespace {

bool isControl(char ch) {
  auto c = static_cast<unsigned char>(ch);
  return c < 0x20 || c == 0x7f;
}

bool hasControl(std::string_view s) { return std::any_of(s.begin(), s.end(), isControl); }

Error outsideEndpoint(std::string_view path) {
  return base::usageErrorf("invalid path {}: give a path below the endpoint, such as /servers",
                           base::Quote(base::RedactURLsIn(path)));
}

// Bytes that a query holds as they are; the others are escaped.
bool queryByte(char ch) {
  auto c = static_cast<unsigned char>(ch);
  if (c >= 0x80 || c <= ' ') return false;
  return std::strchr("\"<>\\^`{|}", c) == nullptr;
}

std::string escapeQuery(std::string_view q) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : q) {
    if (queryByte(ch)) {
      out += ch;
    } else {
      auto c = static_cast<unsigned char>(ch);
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool isTokenChar(char ch) {
  auto c = static_cast<unsigned char>(ch);
  if ((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) return true;
  return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// One line of a body that is not JSON: control characters and runs of blanks as one blank,
// at most 200 bytes (cut where a character starts) and "..." after a cut.
std::string oneLine(std::string_view body) {
  constexpr std::size_t kMax = 200;
  std::string out;
  bool blank = false;
  for (char ch : base::TrimSpace(body)) {
    if (isControl(ch) || ch == ' ') {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += ch;
  }
  std::string text = base::ToValidUTF8(out);
  if (text.size() <= kMax) return text;
  std::size_t cut = kMax;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + "...";
}

// Builds the tree of a reply as the library's own parser does, except that a number other
// than a 64-bit integer is kept as the text it came as (numberText): through a double,
// 18446744073709551617 would be printed as 18446744073709552000, and 1.10 as 1.1.
//
// An object's members are gathered apart and put into it at its end, in room taken once: the
// library keeps them in a vector of pairs with constant keys, which, grown, copies every value
// it held, and a copy that fails frees what it made in a way that needs memory.
class ReplyTree {
 public:
  explicit ReplyTree(OrderedJSON& root) : root_(root) {}

  bool null() { return add(nullptr); }
  bool boolean(bool v) { return add(v); }
  bool number_integer(OrderedJSON::number_integer_t v) { return add(v); }
  bool number_unsigned(OrderedJSON::number_unsigned_t v) { return add(v); }
  bool number_float(OrderedJSON::number_float_t, const std::string& text) {
    return add(numberText(text));
  }
  bool string(std::string& s) { return add(std::move(s)); }
  bool binary(OrderedJSON::binary_t&) { return false; }  // JSON text has none
  bool start_object(std::size_t) { return open(OrderedJSON::object()); }
  bool key(std::string& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(OrderedJSON::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const OrderedJSON::exception&) { return false; }

 private:
  // A collection being read, and an object's members so far. They are freed without taking
  // memory (FreeTree) when the reading ends before the object does.
  struct Open {
    explicit Open(OrderedJSON* v) : at(v) {}
    Open(Open&&) noexcept = default;
    Open& operator=(Open&&) noexcept = default;
    ~Open() {
      for (auto& m : members) api::FreeTree(m.second);
    }
    OrderedJSON* at;
    std::vector<std::pair<std::string, OrderedJSON>> members;
  };

  // The new value's place: the root, the next element of an array, or the member of the key
  // just read (a repeated key keeps its first place and takes the last value).
  OrderedJSON* place() {
    if (open_.empty()) return &root_;
    Open& in = open_.back();
    if (in.at->is_array()) {
      in.at->push_back(nullptr);
      return &in.at->back();
    }
    for (auto& [k, v] : in.members) {
      if (k == key_) return &v;
    }
    in.members.emplace_back(std::move(key_), nullptr);
    return &in.members.back().second;
  }
  bool add(OrderedJSON v) {
    *place() = std::move(v);
    return true;
  }
  bool open(OrderedJSON v) {
    OrderedJSON* at = place();
    *at = std::move(v);
    open_.emplace_back(at);
    return true;
  }
  bool close() {
    Open& in = open_.back();
    if (in.at->is_object()) {
      auto& members = in.at->get_ref<OrderedJSON::object_t&>();
      members.reserve(in.members.size());
      for (auto& [k, v] : in.members) members.emplace_back(std::move(k), std::move(v));
      in.members.clear();
    }
    open_.pop_back();
    return true;
  }

  OrderedJSON& root_;
  std::vector<Open> open_;
  std::string key_;
};

}  // namespace

base::Result<std::string> rawURL(std::string_view server, std::string_view path) {
  if (path.empty() || hasControl(path) || path.find('\\') != std::string_view::npos ||
      path.find("://") != std::string_view::npos) {
    return outsideEndpoint(path);
  }
  base::Result<api::URL> ref = api::ParseURL(path);
  if (!ref.ok() || !ref->scheme.empty() || ref->hasAuthority) return outsideEndpoint(path);
  // A server may decode these before it resolves the path, and land above the endpoint.
  std::string lower = base::ToLower(ref->path);
  for (const char* encoded : {"%2e", "%2f", "%5c"}) {
    if (lower.find(encoded) != std::string::npos) return outsideEndpoint(path);
  }
  base::Result<api::URL> base = api::ParseURL(server);
  if (!base.ok()) return base.error();
  // "/servers" is below the endpoint, as "servers" is: never the host's root.
  ref->path.erase(0, ref->path.find_first_not_of('/'));
  ref->hasFragment = false;
  api::URL target = api::ResolveReference(*base, *ref);
  if (!base::HasPrefix(target.path, base->path)) return outsideEndpoint(path);
  if (target.hasQuery) target.query = escapeQuery(target.query);
  return target.String();
}

std::string withPage(std::string_view url, int64_t page, int64_t perPage) {
  std::size_t q = url.find('?');
  std::string out(url.substr(0, q));
  std::vector<std::string> kept;
  bool hasPerPage = false;
  if (q != std::string_view::npos) {
    for (std::string& part : base::Split(url.substr(q + 1), "&")) {
      std::string_view key = std::string_view(part).substr(0, part.find('='));
      if (key == "page" || part.empty()) continue;
      if (key == "per_page") hasPerPage = true;
      kept.push_back(std::move(part));
    }
  }
  out += "?page=" + std::to_string(page);
  if (!hasPerPage) out += "&per_page=" + std::to_string(perPage);
  for (const std::string& part : kept) {
    out += '&';
    out += part;
  }
  return out;
}

base::Result<std::pair<std::string, std::string>> splitField(std::string_view field) {
  std::size_t eq = field.find('=');
  if (eq == std::string_view::npos || eq == 0) {
    return base::usageErrorf("invalid field {}: expected key=value", base::Quote(field));
  }
  return std::pair{std::string(field.substr(0, eq)), std::string(field.substr(eq + 1))};
}

base::Result<OrderedJSON> fieldValue(std::string_view key, std::string_view text) {
  if (text == "true") return OrderedJSON(true);
  if (text == "false") return OrderedJSON(false);
  if (text == "null") return OrderedJSON(nullptr);
  if (api::IsJSONNumber(text)) {
    OrderedJSON n = OrderedJSON::parse(text.begin(), text.end(), nullptr, false);
    // An integer beyond 64 bits is sent as written: through a double it would be another.
    if (n.is_number_float() && text.find_first_of(".eE") == std::string_view::npos) {
      return numberText(text);
    }
    // A number beyond a double stays the text it was: JSON has no infinity.
    if (!n.is_discarded() && (!n.is_number_float() || std::isfinite(n.get<double>()))) return n;
  }
  if (!base::ValidUTF8(text)) {
    return base::usageErrorf("field {} is not valid UTF-8 text", base::Quote(key));
  }
  return OrderedJSON(std::string(text));
}

base::Result<api::Header> parseHeaderFlag(std::string_view text) {
  if (hasControl(text)) {
    return base::usageErrorf("header {} must not contain control characters", base::Quote(text));
  }
  std::size_t colon = text.find(':');
  std::string_view name = colon == std::string_view::npos ? text : text.substr(0, colon);
  if (colon == std::string_view::npos || name.empty() ||
      !std::all_of(name.begin(), name.end(), isTokenChar)) {
    return base::usageErrorf("invalid header {}: expected \"Name: value\"", base::Quote(text));
  }
  if (base::EqualFold(name, "Authorization")) {
    return base::usageError("the Authorization header cannot be given: vyr sends the token");
  }
  if (base::EqualFold(name, "Host")) {
    return base::usageError("the Host header cannot be given: requests go to the endpoint");
  }
  return api::Header{std::string(name), std::string(base::TrimSpace(text.substr(colon + 1)))};
}

base::Result<std::string> rawMethod(std::string_view given, bool hasBody) {
  if (given.empty()) return std::string(hasBody ? "POST" : "GET");
  std::string method = base::ToUpper(given);
  for (const char* known : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
    if (method == known) return method;
  }
  return base::usageErrorf("invalid --method {} (use GET, POST, PUT, PATCH or DELETE)",
                           base::Quote(given));
}

base::Error rawReplyError(const api::HttpResponse& resp) {
  base::Error err = api::parseAPIError(resp.status, resp.body);
  const auto* apiErr = err.As<api::APIError>();
  // The API's own error object is shown as every command shows it.
  if (apiErr == nullptr || apiErr->Code != "http_" + std::to_string(resp.status)) return err;
  auto e = std::make_shared<api::APIError>(*apiErr);
  std::string text = oneLine(resp.body);
  if (!text.empty()) e->Message_ = std::move(text);
  return base::Error(std::move(e));
}

OrderedJSON numberText(std::string_view text) {
  return OrderedJSON::binary(OrderedJSON::binary_t::container_type(text.begin(), text.end()),
                             kNumberText);
}

void encodeOrdered(output::JsonEncoder& e, const OrderedJSON& v) {
  switch (v.type()) {
    case OrderedJSON::value_t::binary: {
      const OrderedJSON::binary_t& b = v.get_binary();
      e.Raw(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
      return;
    }
    case OrderedJSON::value_t::object:
      e.BeginObject();
      for (auto it = v.begin(); it != v.end(); ++it) {
        e.Key(it.key());
        encodeOrdered(e, it.value());
      }
      e.EndObject();
      return;
    case OrderedJSON::value_t::array:
      e.BeginArray();
      for (const OrderedJSON& item : v) encodeOrdered(e, item);
      e.EndArray();
      return;
    case OrderedJSON::value_t::string:
      e.String(v.get_ref<const std::string&>());
      return;
    case OrderedJSON::value_t::boolean:
      e.Bool(v.get<bool>());
      return;
    case OrderedJSON::value_t::number_integer:
      e.Int(v.get<int64_t>());
      return;
    case OrderedJSON::value_t::number_unsigned:
      e.Uint(v.get<uint64_t>());
      return;
    case OrderedJSON::value_t::number_float:
      e.Double(v.get<double>());
      return;
    default:
      e.Null();
      return;
  }
}

OrderedJSON parseReply(std::string_view body) {
  // The writer recurses once per level, and the tree costs far more than the text: a reply
  // beyond the reading limits is shown as it came.
  if (api::CheckShape(body) != api::ShapeFault::kNone) {
    return OrderedJSON(OrderedJSON::value_t::discarded);
  }
  // Bytes that are not UTF-8 are read as U+FFFD, as in every other reply: the output is UTF-8.
  std::string valid;
  if (!base::ValidUTF8(body)) {
    valid = base::ToValidUTF8(body);
    body = valid;
  }
  OrderedJSON doc;
  api::FreesTree<OrderedJSON> freed(doc);
  ReplyTree tree(doc);
  if (!OrderedJSON::sax_parse(body.begin(), body.end(), &tree)) {
    return OrderedJSON(OrderedJSON::value_t::discarded);
  }
  return OrderedJSON(std::move(doc));
}

std::string listMember(const OrderedJSON& reply) {
  if (!reply.is_object()) return {};
  for (auto it = reply.begin(); it != reply.end(); ++it) {
    if (it.key() != "meta" && it.value().is_array()) return it.key();
  }
  return {};
}

}  // namespace vyr::cli
