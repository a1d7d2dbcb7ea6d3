// Our own TOML writer: the file's layout, quoting and key order are fixed, and no library
// writer produces exactly this form.
#include <fmt/format.h>

#include "vyr/base/strings.h"
#include "vyr/config/config.h"

namespace vyr::config {
namespace {

void appendQuoted(std::string& out, std::string_view s) {
  out += '"';
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (std::string_view e = base::ShortEscape(c); !e.empty()) {
      out += e;
    } else if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\u{:04x}", c);
    } else {
      out += ch;
    }
  }
  out += '"';
}

void appendKey(std::string& out, std::string_view indent, std::string_view key,
               std::string_view value) {
  out.append(indent);
  out.append(key);
  out += " = ";
  appendQuoted(out, value);
  out += '\n';
}

}  // namespace

std::string Encode(const Config& cfg) {
  std::string out;
  appendKey(out, "", "active_context", cfg.ActiveContext);
  if (cfg.Contexts.empty()) {
    out += "contexts = []\n";
    return out;
  }
  for (const auto& c : cfg.Contexts) {
    out += "\n[[contexts]]\n";
    appendKey(out, "  ", "name", c.Name);
    appendKey(out, "  ", "token", c.Token);
    if (!c.Endpoint.empty()) appendKey(out, "  ", "endpoint", c.Endpoint);
  }
  return out;
}

}  // namespace vyr::config
