// Fetching and changing one stack, and following an apply or a deletion to its end.
#include <map>
#include <string>

#include "cli/resource/call.h"
#include "cli/stack/stack.h"
#include "vyr/api/error.h"
#include "vyr/api/typed_client.h"
#include "vyr/base/errors.h"
#include "vyr/base/visible.h"

namespace vyr::cli {

using base::Error;

base::Result<api::Stack> getStack(CLI& c, const base::Context& ctx, int64_t id) {
  return fetchOne<&Api::GetStackWithResponse>(c, ctx, id);
}

Error updateStack(CLI& c, const base::Context& ctx, int64_t id,
                  const api::UpdateStackJSONRequestBody& body) {
  return requestError<&Api::UpdateStackWithResponse>(c, ctx, id, body);
}

// The stack passed in is printed before the first wait; after that each round prints the changes,
// checks for an end state, waits for a tick and fetches the stack again.
Error followStack(CLI& c, const base::Context& ctx, const api::Stack& stack, bool deleting) {
  base::Result<base::Ticker> ticker = c.pollTicker();
  if (!ticker.ok()) return ticker.error();
  const int64_t id = stack.id;
  // The last status printed per resource, by type and key.
  std::map<std::string, std::string> printed;
  api::Stack current = stack;
  for (;;) {
    for (const api::StackResource& r : current.resources) {
      // Resources are tracked by type and key, so two resources with the same key but different
      // types are kept apart; a resource whose first status is empty prints nothing.
      std::string& last = printed[r.type + "/" + r.key];
      if (r.status == last) continue;
      last = r.status;
      if (!c.quiet) {
        c.Err
            ->Write(fmt::format("  {} ({} {}): {}\n", base::Visible(r.key), base::Visible(r.type),
                                r.id, base::Visible(r.status)))
            .Ignore();
      }
    }
    if (current.status == api::StackStatus::kFailed) {
      printStackErrors(c, current.errors);
      if (deleting) return base::Errorf("deletion of stack {} failed", id);
      return base::Errorf("apply of stack {} failed", id);
    }
    // A stack that reaches applied ends the loop only when applying; a deletion ends only with a
    // 404 or a failure.
    if (!deleting && current.status == api::StackStatus::kApplied) {
      c.printf("Stack {} applied\n", id);
      return {};
    }
    if (Error e = ticker->Wait(ctx)) return e;
    base::Result<api::Stack> next = getStack(c, ctx, id);
    if (!next.ok()) {
      const api::APIError* api = next.error().As<api::APIError>();
      // During a deletion a 404 means the stack is gone and counts as success; any other error, or
      // a 404 while applying, is returned.
      if (deleting && api != nullptr && api->StatusCode == 404) {
        c.printf("Stack {} deleted\n", id);
        return {};
      }
      return next.error();
    }
    current = std::move(*next);
  }
}

}  // namespace vyr::cli
