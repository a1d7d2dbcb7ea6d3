// The describe layout: indented key lines with aligned values, sections and labels.
#pragma once

#include <fmt/format.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vyr/base/io.h"

namespace vyr::output {

// Writes one object for people. The writer is expected to be a TabWriter with padding 1,
// so that the values of consecutive key lines start in one column. Write failures are
// ignored here; they surface when that writer is flushed.
class describer {
 public:
  explicit describer(base::Writer& out) : out_(&out) {}

  // The nesting level: two blanks of indentation per level.
  int depth = 0;

  // A key line: indentation, key, ":", a tab and the formatted value ("-" when it formats
  // to nothing). With an empty key: the indentation and the formatted text alone.
  template <class... A>
  void line(std::string_view key, fmt::format_string<A...> f, A&&... args) {
    lineText(key, fmt::format(f, std::forward<A>(args)...));
  }

  // The title line ("title:" without a tab), then body one level deeper.
  void section(std::string_view title, const std::function<void()>& body);

  // The section title with one call of each per item, or the key line title with the
  // value none when there are no items ("Rules: No rules").
  template <class Items, class F>
  void list(std::string_view title, std::string_view none, const Items& items, const F& each) {
    if (items.empty()) {
      lineText(title, none);
      return;
    }
    section(title, [&] {
      for (const auto& item : items) each(item);
    });
  }

  // The section "Labels" with one line per label in byte order of the keys, or the key
  // line "Labels" with the value "No labels" when there are none.
  void labels(const std::map<std::string, std::string>& m);
  void labels(const std::optional<std::map<std::string, std::string>>& m);

 private:
  void lineText(std::string_view key, std::string_view value);

  base::Writer* out_;
};

}  // namespace vyr::output
