/*
 * Feeds values to an Encoder one call at a time. EncodeFree walks a nlohmann::json tree
 * depth-first and turns each node type into one matching call, with objects and arrays bracketed
 * by Begin and End. A time that cannot be written becomes null, and the error is kept only by an
 * encoder that is a FailingEncoder.
 */
#include "vyr/output/encode.h"

#include <nlohmann/json.hpp>

namespace vyr::output {

void Fail(Encoder& e, base::Error err) {
  // For any other kind of encoder the error is dropped, and only the null written by the caller
  // remains.
  if (auto* f = dynamic_cast<FailingEncoder*>(&e)) f->Fail(std::move(err));
}

void EncodeTime(Encoder& e, const base::Time& t) {
  int64_t year = t.Year();
  // Writing null after reporting keeps the output well-formed: an object key still gets a value.
  if (year < 0 || year > 9999) {
    Fail(e, base::NewError("time: year outside of range [0,9999]"));
    e.Null();
    return;
  }
  e.String(t.Format());
}

void EncodeFree(Encoder& e, const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::object:
      e.BeginObject();
      // Keys come out in object_t order, which for nlohmann::json is sorted by key.
      for (const auto& [key, item] : v.get_ref<const nlohmann::json::object_t&>()) {
        e.Key(key);
        EncodeFree(e, item);
      }
      e.EndObject();
      break;
    case T::array:
      e.BeginArray();
      for (const auto& item : v.get_ref<const nlohmann::json::array_t&>()) EncodeFree(e, item);
      e.EndArray();
      break;
    case T::string:
      e.String(v.get_ref<const std::string&>());
      break;
    case T::boolean:
      e.Bool(v.get<bool>());
      break;
    case T::number_integer:
      e.Int(v.get<int64_t>());
      break;
    case T::number_unsigned:
      e.Uint(v.get<uint64_t>());
      break;
    case T::number_float:
      e.Double(v.get<double>());
      break;
    case T::binary:
      // Not produced by our readers; written as the list of its bytes.
      e.BeginArray();
      // Each byte is an unsigned 8-bit value, so every element written is between 0 and 255.
      for (auto b : v.get_binary()) e.Int(b);
      e.EndArray();
      break;
    case T::null:
    case T::discarded:
      e.Null();
      break;
  }
}

}  // namespace vyr::output
