#include "vyr/api/request.h"
#include "vyr/output/json.h"

namespace vyr::api::detail {

base::Result<std::string> EncodeBody(const std::function<void(output::Encoder&)>& write) {
  output::JsonEncoder enc(output::JsonOptions::Compact());
  write(enc);
  if (enc.Err()) return enc.Err();
  return enc.Take();
}

}  // namespace vyr::api::detail
