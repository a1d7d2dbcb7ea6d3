/*
 * Checks label keys, label values and selector terms against a fixed character pattern, and parses
 * key=value labels from command arguments into a map. ParseLabels splits each argument into
 * pieces, ParseLabel checks each piece, and the map keeps the last value given for a key.
 * ValidateSelector checks comma-separated terms one at a time but accepts any selector containing
 * "(" without looking at its terms.
 */
#include "vyr/output/labels.h"

#include "vyr/base/errors.h"
#include "vyr/base/strings.h"
#include "vyr/base/unicode.h"

namespace vyr::output {

namespace {

// ASCII letters and digits only, so any byte outside these ranges, including one from a multibyte
// character, fails.
bool alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Letters, digits, ".", "_" and "-".
bool labelChar(char c) { return alnum(c) || c == '.' || c == '_' || c == '-'; }

// One or more label characters beginning and ending with a letter or digit.
bool labelWord(std::string_view s) {
  // An empty word fails, while a one-character word such as "a" passes because it is both the
  // first and the last character.
  if (s.empty() || !alnum(s.front()) || !alnum(s.back())) return false;
  for (char c : s) {
    if (!labelChar(c)) return false;
  }
  return true;
}

}  // namespace

bool matchLabelKey(std::string_view key) {
  std::string_view name = key;
  std::size_t slash = key.find('/');
  if (slash != std::string_view::npos) {
    // Only the first "/" splits the key; a second "/" falls in the name and fails labelWord, and
    // the prefix has no length check of its own here.
    if (!labelWord(key.substr(0, slash))) return false;
    name = key.substr(slash + 1);
  }
  return name.size() <= 63 && labelWord(name);
}

bool matchLabelValue(std::string_view value) {
  // An empty value is accepted.
  return value.empty() || (value.size() <= 63 && labelWord(value));
}

// For example "!app" (a negated bare key) and "app=" (an empty value) both pass, and the key part
// may contain "/".
bool matchSelectorTerm(std::string_view t) {
  std::size_t i = 0, n = t.size();
  if (i < n && t[i] == '!') ++i;
  if (i >= n || !alnum(t[i])) return false;
  while (i < n && (labelChar(t[i]) || t[i] == '/')) ++i;
  if (i == n) return true;
  // The two-character operators are tried before "=", so in "a==b" the second "=" is not taken as
  // the start of the value.
  if (t.substr(i, 2) == "!=" || t.substr(i, 2) == "==") {
    i += 2;
  } else if (t[i] == '=') {
    ++i;
  } else {
    return false;
  }
  while (i < n && labelChar(t[i])) ++i;
  return i == n;
}

base::Result<std::pair<std::string, std::string>> ParseLabel(std::string_view text) {
  std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) {
    return base::usageErrorf("invalid label {}: expected key=value", base::Quote(text));
  }
  // Only the key is trimmed; the value is everything after the first "=", so "a=b=c" gives the
  // value "b=c", which fails.
  std::string_view key = base::TrimUnicodeSpace(text.substr(0, eq));
  if (key.empty()) {
    return base::usageErrorf("invalid label {}: expected key=value", base::Quote(text));
  }
  // The limit of 63 covers the whole key, prefix and "/" included.
  if (key.size() > 63 || !matchLabelKey(key)) {
    return base::usageErrorf("invalid label key {}", base::Quote(key));
  }
  std::string_view value = text.substr(eq + 1);
  if (value.size() > 63 || !matchLabelValue(value)) {
    return base::usageErrorf("invalid label value {} for key {}", base::Quote(value),
                             base::Quote(key));
  }
  return std::pair<std::string, std::string>(key, value);
}

std::vector<std::string> splitLabelList(std::string_view arg) {
  // An argument without a comma is kept whole and untrimmed, while pieces of a comma list are
  // trimmed and empty ones are dropped.
  if (arg.find(',') == std::string_view::npos) return {std::string(arg)};
  std::vector<std::string> out;
  for (const std::string& piece : base::Split(arg, ",")) {
    std::string_view p = base::TrimUnicodeSpace(piece);
    if (!p.empty()) out.emplace_back(p);
  }
  return out;
}

base::Result<std::map<std::string, std::string>> ParseLabels(const std::vector<std::string>& args) {
  std::map<std::string, std::string> labels;
  for (const std::string& arg : args) {
    for (const std::string& text : splitLabelList(arg)) {
      auto kv = ParseLabel(text);
      if (!kv.ok()) return kv.error();
      // A repeated key overwrites the earlier value.
      labels[kv->first] = std::move(kv->second);
    }
  }
  return labels;
}

base::Error ValidateSelector(std::string_view selector) {
  std::string_view s = base::TrimUnicodeSpace(selector);
  if (s.empty()) return base::usageError("label selector must not be empty");
  // A selector with "(" passes unchecked.
  if (s.find('(') != std::string_view::npos) return {};
  while (true) {
    std::size_t comma = s.find(',');
    // When there is no comma left, substr with npos takes the rest as the last term.
    std::string_view term = base::TrimUnicodeSpace(s.substr(0, comma));
    if (!matchSelectorTerm(term)) {
      return base::usageErrorf("invalid label selector term {}", base::Quote(term));
    }
    if (comma == std::string_view::npos) return {};
    s.remove_prefix(comma + 1);
  }
}

}  // namespace vyr::output
