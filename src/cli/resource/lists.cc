#include <string_view>

#include "cli/resource/record.h"
#include "vyr/api/list_read.h"
#include "vyr/api/typed_client.h"

namespace vyr::cli {

base::Error readList(CLI& c, const base::Context& ctx, const api::ListOperation& op,
                     const void* params, std::string_view selector, api::ListSink& sink) {
  base::Result<api::ClientWithResponses*> client = c.API();
  if (!client.ok()) return client.error();
  return api::ReadList(op, *(**client).ClientInterface, ctx, params, selector, sink);
}

}  // namespace vyr::cli
