/*
 * Builds the shared ends of a verb command: its shell (argument check, name completion, example,
 * --no-wait), the result of a started action, and the finish that waits for it, then prints the
 * confirmation and any data.
 */
#include "cli/resource/verbs.h"

#include "cli/resource/call.h"
#include "vyr/cli/helpers.h"

namespace vyr::cli {

base::Result<ActionStarted> startedBy(base::Result<api::Action> action, std::string done,
                                      std::optional<std::string> noWaitDone) {
  if (!action.ok()) return action.error();
  return ActionStarted{std::move(action).value(), std::move(done), std::move(noWaitDone), {}};
}

namespace detail {

void verbShell(CLI& c, Kind& k, cmd::Command& cmd, cmd::ArgsFn args, std::string example,
               bool noWait) {
  k.itemCmd(c, cmd, args ? std::move(args) : exactArgs(1));
  cmd.example = std::move(example);
  if (noWait) c.addWaitFlag(cmd);
}

base::Error finishVerb(CLI& c, const base::Context& ctx, base::Result<ActionStarted> started) {
  if (!started.ok()) return started.error();
  const std::optional<api::Action>& action = started->action;
  if (base::Error err = waitKeeping(c, ctx, action ? &*action : nullptr,
                                    started->keepData ? started->data : std::string())) {
    return err;
  }
  // With --no-wait, an action and a set noWaitDone, that text replaces done, and an empty one
  // prints no confirmation at all.
  const std::string& line =
      c.noWait && action && started->noWaitDone ? *started->noWaitDone : started->done;
  if (!line.empty()) c.printf("{}", line);
  // The data is written only after a successful wait; with keepData it was also handed to
  // waitKeeping above.
  if (!started->data.empty()) return c.Out->Write(started->data);
  return {};
}

}  // namespace detail

}  // namespace vyr::cli
