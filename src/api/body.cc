/*
 * Encodes a request body as compact JSON text, from what write puts into the encoder.
 */
#include "vyr/api/request.h"
#include "vyr/output/json_text.h"

namespace vyr::api::detail {

base::Result<std::string> EncodeBody(const std::function<void(output::Encoder&)>& write) {
  return output::EncodeJSONWith(output::JsonOptions::Compact(), write);
}

}  // namespace vyr::api::detail
