// The one adapter around toml++: it throws, our code does not.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 1
#define TOML_ENABLE_FORMATTERS 0
// The library's own debug assertions stay off in every build, as in the release build: some
// malformed table headers trip one inside its key parser, where the release build reports the
// parse error that the user should see.
#define TOML_ASSERT(expr) static_assert(true)
#include <toml++/toml.h>

#include <exception>
#include <optional>

#include "vyr/base/strings.h"
#include "vyr/config/config.h"

namespace vyr::config {
namespace {

using base::Error;
using base::Errorf;
using base::Result;

std::string_view typeName(toml::node_type t) {
  switch (t) {
    case toml::node_type::table:
      return "a table";
    case toml::node_type::array:
      return "an array";
    case toml::node_type::string:
      return "a string";
    case toml::node_type::integer:
      return "an integer";
    case toml::node_type::floating_point:
      return "a float";
    case toml::node_type::boolean:
      return "a boolean";
    case toml::node_type::date:
      return "a date";
    case toml::node_type::time:
      return "a time";
    case toml::node_type::date_time:
      return "a date-time";
    default:
      return "nothing";
  }
}

// "line 3: " where the reader knows the position of n, else nothing.
std::string where(const toml::node& n) {
  const auto& src = n.source();
  if (src.begin.line == 0) return "";
  return fmt::format("line {}: ", src.begin.line);
}

bool before(const toml::source_position& a, const toml::source_position& b) {
  return a.line < b.line || (a.line == b.line && a.column < b.column);
}

// The member of t that belongs to the model key: the key that equals it exactly, or else
// the first in the file that differs from it only in letter case.
const toml::node* member(const toml::table& t, std::string_view key) {
  if (const toml::node* exact = t.get(key)) return exact;
  const toml::node* found = nullptr;
  std::optional<toml::source_position> at;
  const std::string lower = base::ToLower(key);
  for (const auto& [k, v] : t) {
    if (base::ToLower(k.str()) != lower) continue;
    if (!found || before(k.source().begin, *at)) {
      found = &v;
      at = k.source().begin;
    }
  }
  return found;
}

// Reads the string member key of t; prefix names the table in messages ("contexts.").
Error readString(const toml::table& t, std::string_view prefix, std::string_view key,
                 std::string& out) {
  const toml::node* n = member(t, key);
  if (n == nullptr) return {};
  if (const auto* s = n->as_string()) {
    out = s->get();
    return {};
  }
  return Errorf("{}{}{}: expected a string, got {}", where(*n), prefix, key, typeName(n->type()));
}

// The reader's description, beginning in lower case like our other messages.
std::string description(std::string_view d) {
  std::string s(d);
  if (s.size() >= 2 && s[0] >= 'A' && s[0] <= 'Z' && s[1] >= 'a' && s[1] <= 'z') {
    s[0] = static_cast<char>(s[0] - 'A' + 'a');
  }
  return s;
}

Result<Config> fromTable(const toml::table& root) {
  Config cfg;
  if (Error e = readString(root, "", "active_context", cfg.ActiveContext)) return e;
  const toml::node* list = member(root, "contexts");
  if (list == nullptr) return cfg;
  const toml::array* arr = list->as_array();
  if (arr == nullptr) {
    return Errorf("{}contexts: expected an array of tables, got {}", where(*list),
                  typeName(list->type()));
  }
  for (const toml::node& item : *arr) {
    const toml::table* t = item.as_table();
    if (t == nullptr) {
      return Errorf("{}contexts: expected an array of tables, got an element that is {}",
                    where(item), typeName(item.type()));
    }
    config::Context c;
    if (Error e = readString(*t, "contexts.", "name", c.Name)) return e;
    if (Error e = readString(*t, "contexts.", "token", c.Token)) return e;
    if (Error e = readString(*t, "contexts.", "endpoint", c.Endpoint)) return e;
    cfg.Contexts.push_back(std::move(c));
  }
  return cfg;
}

}  // namespace

Result<Config> Decode(std::string_view text) {
  try {
    toml::table root = toml::parse(text);
    return fromTable(root);
  } catch (const toml::parse_error& e) {
    const auto& at = e.source().begin;
    if (at.line == 0) return base::NewError(description(e.description()));
    return Errorf("line {}, column {}: {}", at.line, at.column, description(e.description()));
  } catch (const std::exception& e) {
    return base::NewError(e.what());
  }
}

}  // namespace vyr::config
