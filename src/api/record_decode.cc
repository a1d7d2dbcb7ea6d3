// Decoding records from a JSON tree.
#include "vyr/api/record_decode.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "vyr/api/json.h"
#include "vyr/api/json_free.h"
#include "vyr/base/strings.h"

namespace vyr::api {
namespace {

// Any kind not listed here, including the unsigned and floating kinds as well as binary and
// discarded values, is reported as "number".
const char* typeName(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "boolean";
    case nlohmann::json::value_t::string:
      return "string";
    case nlohmann::json::value_t::array:
      return "array";
    case nlohmann::json::value_t::object:
      return "object";
    default:
      return "number";
  }
}

// The error of a member that failed to decode, with its path inside the value.
class DecodeErrorInfo : public base::ErrorInfo {
 public:
  DecodeErrorInfo(std::string path, std::string what)
      : path_(std::move(path)), what_(std::move(what)) {}
  std::string Message() const override {
    // An empty path means the value that failed is the one being decoded, not a member inside it.
    if (path_.empty()) return "json: cannot decode value: " + what_;
    return "json: cannot decode " + path_ + ": " + what_;
  }
  const std::string& path() const { return path_; }
  const std::string& what() const { return what_; }

 private:
  std::string path_;
  std::string what_;
};

// Errors other than decode errors pass through unchanged. A key path is joined with '.', but a
// path that starts with an index is joined directly: head "items" with path "[2].name" gives
// "items[2].name", and head "[3]" with path "id" gives "[3].id".
base::Error prefixed(const base::Error& err, std::string head) {
  const auto* info = dynamic_cast<const DecodeErrorInfo*>(err.Info());
  if (info == nullptr) return err;
  const std::string& path = info->path();
  if (!path.empty()) {
    if (path[0] != '[') head += '.';
    head += path;
  }
  return base::MakeError<DecodeErrorInfo>(std::move(head), info->what());
}

}  // namespace

namespace detail {

base::Error DecodeError(std::string_view path, std::string_view what) {
  return base::MakeError<DecodeErrorInfo>(std::string(path), std::string(what));
}

base::Error WrongKind(const nlohmann::json& j, std::string_view want) {
  // A number the tree marks as out of range is reported as that, rather than as a mismatch of
  // kinds.
  if (IsOutOfRange(j)) return OutOfRange(j);
  return DecodeError("", fmt::format("expected {}, got {}", want, typeName(j)));
}

base::Error PrefixError(const base::Error& err, std::string_view key) {
  return prefixed(err, std::string(key));
}

base::Error PrefixError(const base::Error& err, std::size_t index) {
  return prefixed(err, "[" + std::to_string(index) + "]");
}

// j must be an object, because get_ref throws otherwise. An exact match of the key is returned at
// once; the case-insensitive search below runs only when there is none.
const nlohmann::json* FindMember(const nlohmann::json& j, std::string_view key) {
  const auto& members = j.get_ref<const nlohmann::json::object_t&>();
  if (auto it = members.find(key); it != members.end()) return &it->second;
  // Of the keys that differ only in letter case, the one that came last: the tree holds them
  // in byte order, the order of their text is noted apart.
  const nlohmann::json* found = nullptr;
  const std::string* foundKey = nullptr;
  const KeyOrder::Places* order = nullptr;
  // The noted key order is looked up only when a second case-folded match shows up, so the usual
  // single match never pays for it.
  bool asked = false;
  for (const auto& [k, v] : members) {
    if (!base::EqualFold(k, key)) continue;
    if (found != nullptr) {
      if (!asked) {
        asked = true;
        if (const KeyOrder* noted = KeyOrder::Current()) order = noted->Of(j);
      }
      // A later match replaces the earlier one unless the noted order places it first. With keys
      // "ID" and "id", asked for "Id", and "id" written first, "ID" is kept. With no noted order,
      // the match last in byte order wins.
      if (order != nullptr && KeyOrder::Place(*order, k) < KeyOrder::Place(*order, *foundKey)) {
        continue;
      }
    }
    found = &v;
    foundKey = &k;
  }
  return found;
}

// Signed integers are taken as they are. Unsigned ones above the largest int64_t, such as
// 9223372036854775808, are rejected. Floating values are rejected even when whole, so 3.0 fails as
// "not an integer".
base::Error DecodeInt(const nlohmann::json& j, int64_t& out) {
  if (j.is_number_integer() && !j.is_number_unsigned()) {
    out = j.get<int64_t>();
    return {};
  }
  if (j.is_number_unsigned()) {
    auto u = j.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return DecodeError("", fmt::format("number {} out of range for a 64-bit integer", u));
    }
    out = static_cast<int64_t>(u);
    return {};
  }
  if (j.is_number_float()) {
    return DecodeError("", fmt::format("number {} is not an integer", j.dump()));
  }
  return WrongKind(j, "an integer");
}

base::Error DecodeBool(const nlohmann::json& j, bool& out) {
  if (!j.is_boolean()) return WrongKind(j, "a boolean");
  out = j.get<bool>();
  return {};
}

base::Error DecodeFloat(const nlohmann::json& j, float& out) {
  if (!j.is_number()) return WrongKind(j, "a number");
  // The value is narrowed from double. Only overflow to infinity is an error: 1e39 fails, while
  // 1e-50 is accepted and becomes 0.
  auto d = j.get<double>();
  auto f = static_cast<float>(d);
  if (std::isinf(f)) {
    return DecodeError("", fmt::format("number {} out of range for a 32-bit number", j.dump()));
  }
  out = f;
  return {};
}

base::Error DecodeText(const nlohmann::json& j, std::string& out) {
  if (!j.is_string()) return WrongKind(j, "a string");
  out = j.get_ref<const std::string&>();
  return {};
}

base::Error DecodeTime(const nlohmann::json& j, base::Time& out) {
  if (!j.is_string()) return WrongKind(j, "an RFC 3339 time");
  base::Result<base::Time> t = base::Time::Parse(j.get_ref<const std::string&>());
  // The parse message is kept under an empty path, so that the caller can put the member's key in
  // front of it.
  if (!t) return DecodeError("", t.error().Message());
  out = *t;
  return {};
}

base::Error DecodeFree(const nlohmann::json& j, nlohmann::json& out, Kind kind) {
  // Only kObject restricts the kind; for any other kind, a value of every kind is accepted.
  if (kind == Kind::kObject && !j.is_object()) return WrongKind(j, "an object");
  CopyTree(j, out);
  // Numbers of free-form values are double-precision values; walked without recursion
  // so that deep nesting cannot exhaust the stack.
  std::vector<nlohmann::json*> todo{&out};
  while (!todo.empty()) {
    nlohmann::json* v = todo.back();
    todo.pop_back();
    if (v->is_number_integer()) {
      *v = v->get<double>();
    } else if (IsOutOfRange(*v)) {
      return OutOfRange(*v);
    } else if (v->is_structured()) {
      for (auto& child : *v) todo.push_back(&child);
    }
  }
  return {};
}

}  // namespace detail

base::Error DecodeRecord(const nlohmann::json& j, void* r, std::span<const Field> fields) {
  // Null leaves the record untouched, and so does a member that is missing. The first member that
  // fails stops decoding. Members decoded before it stay written, and the error carries the
  // failing member's key.
  if (j.is_null()) return {};
  if (!j.is_object()) return detail::WrongKind(j, "an object");
  for (const Field& f : fields) {
    const nlohmann::json* v = detail::FindMember(j, f.key);
    if (v == nullptr) continue;
    if (base::Error err = f.ops->decode(*v, f.member(r), f.kind)) {
      return detail::PrefixError(err, f.key);
    }
  }
  return {};
}

base::Error detail::UnknownRecordMember(const nlohmann::json& j, std::span<const Field> fields) {
  // A key is unknown only if it matches no field even when letter case is ignored. Only after
  // every key has passed are the members themselves checked, each through its own unknown hook.
  for (const auto& item : j.items()) {
    const std::string& key = item.key();
    bool known = std::any_of(fields.begin(), fields.end(),
                             [&](const Field& f) { return base::EqualFold(key, f.key); });
    if (!known) return DecodeError("", fmt::format("unknown member {}", base::Quote(key)));
  }
  for (const Field& f : fields) {
    const nlohmann::json* v = FindMember(j, f.key);
    if (v == nullptr) continue;
    if (base::Error err = f.ops->unknown(*v)) return PrefixError(err, f.key);
  }
  return {};
}

}  // namespace vyr::api
