#include "cli/resource/verbs.h"

#include "vyr/base/errors.h"
#include "vyr/cli/helpers.h"

namespace vyr::cli {

base::Result<ActionStarted> startedBy(base::Result<api::Action> action, std::string done,
                                      std::optional<std::string> noWaitDone) {
  if (!action.ok()) return action.error();
  return ActionStarted{std::move(action).value(), std::move(done), std::move(noWaitDone), {}};
}

std::unique_ptr<cmd::Command> verbCmd(CLI& c, const std::shared_ptr<Kind>& k, VerbRow row) {
  auto cmd = k->itemCmd(c, std::move(row.use), std::move(row.help),
                        row.args ? std::move(row.args) : exactArgs(1));
  cmd->example = std::move(row.example);
  if (row.noWait) c.addWaitFlag(*cmd);
  if (row.flags) row.flags(*cmd);
  CLI* cli = &c;
  cmd->run = [cli, k, run = std::move(row.run), check = std::move(row.check),
              prepare = std::move(row.prepare)](cmd::Command& self,
                                                const cmd::Args& args) -> base::Error {
    const base::Context& ctx = self.Context();
    if (check) {
      if (base::Error err = check(args)) return err;
    }
    if (prepare) {
      if (base::Error err = prepare(ctx, *cli, args)) return err;
    }
    base::Result<Item> item = k->lookupItem(ctx, *cli, args[0]);
    if (!item.ok()) return item.error();
    base::Result<ActionStarted> started = run(ctx, *cli, *item, args);
    if (!started.ok()) return started.error();
    const std::optional<api::Action>& action = started->action;
    if (base::Error err = cli->wait(ctx, action ? &*action : nullptr)) {
      if (started->keepData && !err.Is<base::ActionError>() && !started->data.empty()) {
        cli->Out->Write(started->data).Ignore();
      }
      return err;
    }
    const std::string& line =
        cli->noWait && action && started->noWaitDone ? *started->noWaitDone : started->done;
    if (!line.empty()) cli->printf("{}", line);
    if (!started->data.empty()) return cli->Out->Write(started->data);
    return {};
  };
  return cmd;
}

}  // namespace vyr::cli
