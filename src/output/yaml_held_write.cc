// The YAML of an encoder's held compact text: the writing of an element's spans as the YAML
// writer writes the value they stand for, keys in its order, texts in its styles, numbers in
// its forms, and each repeated value copied where it was written in the same place before.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "output/yaml_held.h"
#include "output/yaml_text.h"
#include "vyr/base/plain.h"
#include "vyr/output/numbers.h"

namespace vyr::output::detail {

namespace {

// Whether a number's text is a whole number below a million in magnitude, without leading
// zeros: the YAML writer writes such a number as these very digits.
bool smallWhole(const char* p, uint32_t len) {
  if constexpr (base::kPlain) return false;
  uint32_t i = len > 0 && p[0] == '-' ? 1 : 0;
  const uint32_t digits = len - i;
  if (digits == 0 || digits > 6 || (p[i] == '0' && digits > 1)) return false;
  for (; i < len; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
  }
  return true;
}

}  // namespace

[[gnu::always_inline]] inline std::string_view HeldYaml::keyOf(const Node& n) {
  if (n.code != 0) return names_[n.code - 1u];
  if (!n.keyEscaped) return std::string_view(n.keyAt, n.keyLen);
  std::string& store = keys_.emplace_back();
  return text(n.keyAt, n.keyLen, true, store);
}

base::Error HeldYaml::element(uint32_t root) {
  // An element of the outermost list, as the writer writes a list's items.
  out_ += "- ";
  return lines(root, 2, true);
}

[[gnu::always_inline]] inline base::Error HeldYaml::lines(uint32_t index, std::size_t indent,
                                                          bool inlineFirst) {
  const Node& n = nodes_[index];
  if (n.type == Node::kRepeat) return repeat(index, indent, inlineFirst);
  if (isBlock(n)) return block(index, indent, inlineFirst);
  return scalarLine(index, indent);
}

// A repeated value: what it was written as before in the same place, else read from its
// text and written, and kept for the next time. Its lines depend on nothing but its text
// and where it goes.
base::Error HeldYaml::repeat(uint32_t index, std::size_t indent, bool inlineFirst) {
  const uint32_t k = nodes_[index].len;
  const auto place = static_cast<uint32_t>(indent * 2 + (inlineFirst ? 1 : 0));
  if (repeats_.CopyTo(out_, k, place)) return {};
  const std::string_view saved = in_;
  const std::size_t savedPos = pos_;
  in_ = repeats_.Text(k);
  pos_ = 0;
  whole_ = true;
  uint32_t read = 0;
  const Read got = value(read);
  const bool all = pos_ == in_.size();
  in_ = saved;
  pos_ = savedPos;
  whole_ = false;
  if (got != Read::kOK || !all) return bad();
  // The node becomes the value read, in its place among its siblings.
  Node& n = nodes_[index];
  const Node& v = nodes_[read];
  n.type = v.type;
  n.escaped = v.escaped;
  n.at = v.at;
  n.len = v.len;
  n.first = v.first;
  n.count = v.count;
  const std::size_t start = out_.size();
  if (base::Error err = lines(index, indent, inlineFirst)) return err;
  repeats_.Keep(k, place, std::string_view(out_).substr(start));
  return {};
}

[[gnu::always_inline]] inline base::Error HeldYaml::block(uint32_t index, std::size_t indent,
                                                          bool inlineFirst) {
  if (nodes_[index].type == Node::kObject) return mapEntries(index, indent, inlineFirst);
  return listItems(index, indent, inlineFirst);
}

base::Error HeldYaml::scalarLine(uint32_t index, std::size_t lineIndent) {
  const Node& n = nodes_[index];
  switch (n.type) {
    case Node::kString: {
      std::string_view s = text(n.at, n.len, n.escaped, scratch_);
      if (appendStyled(out_, s, styles_.style(s), lineIndent)) return {};
      break;
    }
    case Node::kNumber: {
      if (smallWhole(n.at, n.len)) {
        out_.append(n.at, n.len);
        break;
      }
      double d = 0;
      const char* b = n.at;
      auto [end, ec] = std::from_chars(b, b + n.len, d);
      if (end != b + n.len) return bad();
      if (ec == std::errc::result_out_of_range) {
        // Too large for a double is no number JSON has a form for; too small is zero.
        std::string_view t(b, n.len);
        std::size_t e = t.find_first_of("eE");
        bool tiny = e != std::string_view::npos && e + 1 < t.size() && t[e + 1] == '-';
        if (!tiny) {
          return UnsupportedJsonNumber(t.front() == '-' ? -std::numeric_limits<double>::infinity()
                                                        : std::numeric_limits<double>::infinity());
        }
        d = t.front() == '-' ? -0.0 : 0.0;
      } else if (ec != std::errc()) {
        return bad();
      }
      appendNumber(out_, d);
      break;
    }
    case Node::kTrue:
      out_ += "true";
      break;
    case Node::kFalse:
      out_ += "false";
      break;
    case Node::kNull:
      out_ += "null";
      break;
    case Node::kObject:
      out_ += "{}";
      break;
    case Node::kArray:
      out_ += "[]";
      break;
    case Node::kRepeat:
      return bad();
  }
  out_ += '\n';
  return {};
}

base::Error HeldYaml::mapEntries(uint32_t index, std::size_t indent, bool inlineFirst) {
  // The members in the writer's key order, in the shared list past what the enclosing maps
  // hold; a key given twice holds its last value, as in the tree.
  const std::size_t from = members_.size();
  for (uint32_t c = nodes_[index].first; c != kNone; c = nodes_[c].next) {
    members_.push_back(Member{keyOf(nodes_[c]), c});
  }
  auto before = [&](const Member& a, const Member& b) {
    const uint16_t ca = nodes_[a.node].code, cb = nodes_[b.node].code;
    if (ca != 0 && cb != 0) return rank_[ca - 1u] < rank_[cb - 1u];
    return heldKeyBefore(a.key, b.key);
  };
  auto first = members_.begin() + static_cast<std::ptrdiff_t>(from);
  if (members_.size() - from <= 16) {
    for (auto i = first + 1; i < members_.end(); ++i) {
      Member m = *i;
      auto j = i;
      for (; j > first && before(m, *(j - 1)); --j) *j = *(j - 1);
      *j = m;
    }
  } else {
    std::stable_sort(first, members_.end(), before);
  }
  bool firstLine = true;
  const std::size_t to = members_.size();
  for (std::size_t i = from; i < to; ++i) {
    const Member m = members_[i];
    if (i + 1 < to && members_[i + 1].key == m.key) continue;
    if (!(firstLine && inlineFirst)) out_.append(indent, ' ');
    firstLine = false;
    const uint16_t code = nodes_[m.node].code;
    if (code != 0 && !keyYaml_[code - 1u].empty()) {
      out_ += keyYaml_[code - 1u];
    } else if (complexKey(m.key)) {
      out_ += "? ";
      if (!appendText(out_, m.key, indent + 2)) out_ += '\n';
      out_.append(indent, ' ');
      out_ += ": ";
      if (base::Error err = lines(m.node, indent + 2, true)) return err;
      continue;
    } else {
      appendStyled(out_, m.key, styles_.style(m.key), indent + 2);
      out_ += ':';
    }
    out_ += isBlock(nodes_[m.node]) ? '\n' : ' ';
    if (base::Error err = lines(m.node, indent + 2, false)) return err;
  }
  members_.resize(from);
  return {};
}

base::Error HeldYaml::listItems(uint32_t index, std::size_t indent, bool inlineFirst) {
  bool firstLine = true;
  for (uint32_t c = nodes_[index].first; c != kNone; c = nodes_[c].next) {
    if (!(firstLine && inlineFirst)) out_.append(indent, ' ');
    firstLine = false;
    out_ += "- ";
    if (base::Error err = lines(c, indent + 2, true)) return err;
  }
  return {};
}

}  // namespace vyr::output::detail
