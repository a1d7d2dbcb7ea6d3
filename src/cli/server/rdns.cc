// Reverse DNS entries of primary IPs, shared by the server and IP groups.
#include <string>
#include <string_view>

#include "cli/resource/resource.h"
#include "cli/server/server.h"
#include "vyr/base/io.h"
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

base::Error setPrimaryIPRDNS(CLI& c, const base::Context& ctx, int64_t id,
                             const std::string& hostname, const std::string& label) {
  base::StringReader body(dnsPtrBody(hostname));
  base::Result<api::Action> action =
      actionFrom(call<&Api::ChangePrimaryIpDnsPtrWithBodyWithResponse>(
                     c, ctx, id, std::string_view("application/json"), body),
                 "change_dns_ptr");
  if (!action.ok()) return action.error();
  if (base::Error err = c.wait(ctx, &*action)) return err;
  if (hostname.empty()) {
    c.printf("Reverse DNS of {} reset\n", label);
  } else {
    c.printf("Reverse DNS of {} set to {}\n", label, hostname);
  }
  return {};
}

}  // namespace vyr::cli
