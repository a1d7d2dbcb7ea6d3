#include "vyr/output/tree.h"

#include <charconv>
#include <cmath>

#include "vyr/base/strings.h"
#include "vyr/base/utf8.h"
#include "vyr/output/numbers.h"

namespace vyr::output {

namespace {

bool validUTF8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    char32_t r = base::DecodeRune(s, i, &len);
    if (r == 0xFFFD && len == 1) return false;
    i += len;
  }
  return true;
}

// The double that the shortest digits of a float read back as: the value that the JSON text
// of the float carries. The plain form would give every digit of a large whole float
// (4294967296 where JSON writes 4294967300), so the digits are taken in exponent form.
double floatAsDouble(float v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  double d = 0;
  std::from_chars(buf, r.ptr, d);
  return d;
}

}  // namespace

void TreeEncoder::Fail(base::Error err) {
  if (!err_) err_ = std::move(err);
}

nlohmann::json& TreeEncoder::slot() {
  if (stack_.empty()) return root_;
  nlohmann::json* top = stack_.back();
  if (top->is_array()) {
    top->emplace_back();
    return top->back();
  }
  return (*top)[key_];
}

void TreeEncoder::BeginObject() {
  nlohmann::json& s = slot();
  s = nlohmann::json::object();
  stack_.push_back(&s);
}

void TreeEncoder::Key(std::string_view key) {
  if (validUTF8(key)) {
    key_.assign(key);
  } else {
    key_ = base::ToValidUTF8(key);
  }
}

void TreeEncoder::EndObject() {
  if (!stack_.empty()) stack_.pop_back();
}

void TreeEncoder::BeginArray() {
  nlohmann::json& s = slot();
  s = nlohmann::json::array();
  stack_.push_back(&s);
}

void TreeEncoder::EndArray() {
  if (!stack_.empty()) stack_.pop_back();
}

void TreeEncoder::String(std::string_view s) {
  if (validUTF8(s)) {
    slot() = std::string(s);
  } else {
    slot() = base::ToValidUTF8(s);
  }
}

void TreeEncoder::Int(int64_t v) { slot() = static_cast<double>(v); }

void TreeEncoder::Uint(uint64_t v) { slot() = static_cast<double>(v); }

void TreeEncoder::Double(double v) {
  if (!std::isfinite(v)) {
    Fail(UnsupportedJsonNumber(v));
    slot() = nullptr;
    return;
  }
  slot() = v;
}

void TreeEncoder::Float(float v) {
  if (!std::isfinite(v)) {
    Fail(UnsupportedJsonNumber(static_cast<double>(v)));
    slot() = nullptr;
    return;
  }
  slot() = floatAsDouble(v);
}

void TreeEncoder::Bool(bool v) { slot() = v; }

void TreeEncoder::Null() { slot() = nullptr; }

}  // namespace vyr::output
