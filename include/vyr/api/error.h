// The API's error reply: a reply with status 400 or above, read from its error body.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "vyr/base/error.h"

namespace vyr::api {

// An HTTP reply of the API with status 400 or above.
class APIError : public base::ErrorInfo {
 public:
  int StatusCode = 0;
  std::string Code;
  std::string Message_;  // the API's message; Message() is the error's text
  std::optional<nlohmann::json> Details;
  std::string Message() const override { return Message_ + " (" + Code + ")"; }
};

// The standard reason phrase of an HTTP status ("Not Found"); empty when it has none.
std::string_view ReasonPhrase(int status);

// Reads the API's error body of a reply with the given status. Never fails: a body that is
// not the API's error object is reported with the code "http_<status>".
base::Error parseAPIError(int status, std::string_view body);

// "unexpected API response for <label> (HTTP <status>)": a reply that is not the API's error
// and not the operation's success payload.
base::Error UnexpectedResponse(std::string_view label, int status);

}  // namespace vyr::api
