#include <string>
#include <string_view>

#include "cli/server/server.h"
#include "vyr/output/json.h"

namespace vyr::cli {

std::string dnsPtrBody(std::string_view hostname) {
  // An explicit null asks the API to put its default entry back.
  if (hostname.empty()) return R"({"dns_ptr":null})";
  std::string body = R"({"dns_ptr":)";
  output::AppendJsonString(body, hostname, true);
  body += '}';
  return body;
}

}  // namespace vyr::cli
