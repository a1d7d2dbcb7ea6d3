/*
 * Tests label selectors against a label map on the client. MatchSelector splits the selector at
 * commas, trims each term and requires holds to accept every non-empty one. checkClientSelector
 * rejects set-based selectors up front.
 */
#include "cli/image/selector.h"

#include "vyr/base/errors.h"
#include "vyr/base/strings.h"

namespace vyr::cli {

namespace {

bool holds(std::string_view term, const std::map<std::string, std::string>& labels) {
  auto valueOf = [&](std::string_view key) -> const std::string* {
    auto it = labels.find(std::string(key));
    return it == labels.end() ? nullptr : &it->second;
  };
  // This is checked before '=' because "k!=v" also contains '='. A missing key satisfies it.
  if (size_t at = term.find("!="); at != std::string_view::npos) {
    const std::string* v = valueOf(term.substr(0, at));
    return v == nullptr || *v != term.substr(at + 2);
  }
  // "==" is tried before '=' so that "k==v" is not read as key k with value "=v".
  size_t at = term.find("==");
  size_t width = 2;
  if (at == std::string_view::npos) {
    at = term.find('=');
    width = 1;
  }
  if (at != std::string_view::npos) {
    const std::string* v = valueOf(term.substr(0, at));
    return v != nullptr && *v == term.substr(at + width);
  }
  // term is never empty here, because MatchSelector skips empty terms.
  if (term.front() == '!') return valueOf(term.substr(1)) == nullptr;
  return valueOf(term) != nullptr;
}

}  // namespace

bool MatchSelector(std::string_view selector, const std::map<std::string, std::string>& labels) {
  for (std::string_view piece : base::Split(selector, ",")) {
    std::string_view term = base::TrimSpace(piece);
    if (term.empty()) continue;
    if (!holds(term, labels)) return false;
  }
  return true;
}

base::Error checkClientSelector(std::string_view selector) {
  if (selector.find('(') == std::string_view::npos) return {};
  return base::usageError("set-based label selectors are not supported for images");
}

}  // namespace vyr::cli
