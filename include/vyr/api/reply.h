// Turning an HTTP reply into an operation's typed reply: the payload of the operation's
// success status for a JSON body, the API's error body for any other JSON body.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "vyr/api/http.h"
#include "vyr/api/record.h"
#include "vyr/api/types.h"
#include "vyr/base/error.h"

namespace vyr::api {

// True when the reply's Content-Type (its first value) contains "json", case-sensitively.
bool IsJSONReply(const HttpResponse& resp);

namespace detail {

// Where a typed reply's payload goes: the payload member and how to decode into it.
struct PayloadSlot {
  void* member = nullptr;
  base::Error (*decode)(void* member, const nlohmann::json& j) = nullptr;
  // Decodes straight from the text where that gives the same payload; false (the member
  // left unset) where the text must go through the tree.
  bool (*scan)(void* member, std::string_view text) = nullptr;
};

template <class P>
base::Error decodePayload(void* member, const nlohmann::json& j) {
  // Decoded in place: payloads are large records, not to be moved about.
  return static_cast<std::optional<P>*>(member)->emplace().Decode(j);
}

template <class P>
bool scanPayload(void* member, std::string_view text) {
  auto* slot = static_cast<std::optional<P>*>(member);
  if (ScanJSON(text, slot->emplace())) return true;
  slot->reset();
  return false;
}

template <class P>
PayloadSlot SlotOf(std::optional<P>& member) {
  return {&member, &decodePayload<P>, &scanPayload<P>};
}

// Fills the members of a typed reply from resp: the body moves into body (the HTTP
// response's own body counts as read); a JSON body is decoded into the payload for the
// success status (when the operation has a payload), else into the error body def.
base::Error FillReply(HttpResponse resp, int success, std::string& body, HttpResponse& http,
                      std::optional<ErrorResponse>& def, PayloadSlot payload);

}  // namespace detail
}  // namespace vyr::api
