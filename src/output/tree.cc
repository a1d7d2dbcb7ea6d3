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

// The double that the shortest text of a float reads back as.
double floatAsDouble(float v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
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

void TreeEncoder::Value(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::object:
      BeginObject();
      for (const auto& [key, item] : v.items()) {
        Key(key);
        Value(item);
      }
      EndObject();
      break;
    case T::array:
      BeginArray();
      for (const auto& item : v) Value(item);
      EndArray();
      break;
    case T::string:
      String(v.get_ref<const std::string&>());
      break;
    case T::boolean:
      Bool(v.get<bool>());
      break;
    case T::number_integer:
      Int(v.get<int64_t>());
      break;
    case T::number_unsigned:
      slot() = static_cast<double>(v.get<uint64_t>());
      break;
    case T::number_float:
      Double(v.get<double>());
      break;
    case T::binary:
      BeginArray();
      for (auto b : v.get_binary()) Int(b);
      EndArray();
      break;
    case T::null:
    case T::discarded:
      Null();
      break;
  }
}

}  // namespace vyr::output
