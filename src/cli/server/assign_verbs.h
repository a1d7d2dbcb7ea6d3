// The verbs of the kinds whose items are assigned to a server and unassigned again (floating
// and Elastic IPs).
#pragma once

#include <fmt/format.h>

#include <string>
#include <utility>

#include "cli/resource/action_call.h"
#include "cli/resource/call.h"
#include "cli/resource/verbs.h"
#include "cli/server/server.h"

namespace vyr::cli {

// "assign <item> <server>": sends Op for the item with the ID of the server that the second
// argument names; confirms "<Noun> <id> assigned to server <server id>".
template <auto Op, class T>
Verb<T> assignVerb(const KindOf<T>& r, std::string help) {
  return {.use = "assign <" + r.use + "> <server>",
          .help = std::move(help),
          .run = [noun = upperFirst(r.name)](const base::Context& ctx, CLI& cli, const T& item,
                                             const cmd::Args& args) -> base::Result<ActionStarted> {
            base::Result<api::Server> server = getServer(cli, ctx, args[1]);
            if (!server.ok()) return server.error();
            detail::RecordArg<Op, 1> body;
            body.server = server->id;
            return startedBy(
                startAction<Op>(cli, ctx, item.id, body),
                fmt::format("{} {} assigned to server {}\n", noun, item.id, server->id));
          },
          .args = exactArgs(2)};
}

// "unassign <item>": sends Op for the item; confirms "<Noun> <id> unassigned".
template <auto Op, class T>
Verb<T> unassignVerb(const KindOf<T>& r, std::string help) {
  return {.use = "unassign <" + r.use + ">",
          .help = std::move(help),
          .run = [noun = upperFirst(r.name)](const base::Context& ctx, CLI& cli, const T& item,
                                             const cmd::Args&) {
            return startedBy(startAction<Op>(cli, ctx, item.id),
                             fmt::format("{} {} unassigned\n", noun, item.id));
          }};
}

}  // namespace vyr::cli
