// action wait: follows actions that were started without waiting (--no-wait, or a wait that
// was interrupted) as the commands that started them would have.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/action/action.h"
#include "cli/resource/call.h"
#include "cli/resource/kind.h"
#include "cli/resource/lists.h"
#include "vyr/base/errors.h"
#include "vyr/base/strings.h"
#include "vyr/base/visible.h"
#include "vyr/cli/helpers.h"

namespace vyr::cli {

using base::Error;

namespace {

// The running actions, offered by ID with their command as the description; IDs already on
// the command line are left out.
cmd::CompleteFn completeRunning(CLI& c) {
  return [cli = &c](cmd::Command& cmd, const cmd::Args& args, std::string_view) {
    cmd::Completions out;
    out.directive = cmd::kDirectiveNoFileComp;
    base::Context ctx = cmd.Context().WithTimeout(cli->completionTimeout);
    api::ListActionsParams params;
    params.status = api::ListActionsParamsStatus::kRunning;
    base::Result<std::vector<api::Action>> running =
        listPages<&Api::ListActionsWithResponse>(*cli, ctx, std::move(params));
    if (!running.ok()) return out;
    for (const api::Action& a : *running) {
      std::string id = std::to_string(a.id);
      bool typed = std::any_of(args.begin(), args.end(),
                               [&](const std::string& arg) { return positiveID(arg) == a.id; });
      if (!typed) out.candidates.push_back(id + "\t" + a.command);
    }
    return out;
  };
}

Error runWait(CLI& c, const base::Context& ctx, const cmd::Args& args) {
  // Every ID is checked before the first request, as describe checks its one.
  std::vector<int64_t> ids;
  for (const std::string& ref : args) {
    std::optional<int64_t> id = positiveID(ref);
    if (!id) return base::usageErrorf("invalid action ID {}", base::Quote(ref));
    ids.push_back(*id);
  }
  if (base::Result<Api*> client = c.API(); !client.ok()) return client.error();
  // A failure is reported where it happens and the next action is still followed; the last
  // one's failure is the run's own error line.
  bool failed = false;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    Error err;
    base::Result<api::Action> action = fetchOne<&Api::GetActionWithResponse>(c, ctx, ids[i]);
    if (action.ok()) {
      err = c.wait(ctx, &*action);
    } else {
      err = action.error();
    }
    if (!err) continue;
    // Nothing later can go better: an interrupted run, or wrong use such as a poll interval
    // that is not positive.
    if (ctx.Cancelled() || err.Is<base::UsageError>()) return err;
    if (i + 1 == ids.size()) return err;
    c.Err->Write("error: " + base::Visible(err.Message(), {.lineFeed = true, .tab = true}) + "\n")
        .Ignore();
    failed = true;
  }
  if (failed) return base::MakeError<base::ExitStatus>(1);
  return {};
}

}  // namespace

std::unique_ptr<cmd::Command> actionWaitCmd(CLI& c) {
  auto cmd =
      std::make_unique<cmd::Command>("wait <action>...", "Wait for one or more actions to finish");
  cmd->longDesc =
      "Wait for one or more actions to finish, one after another in the order given,\n"
      "with the progress that the command that started each one shows. Use it after\n"
      "--no-wait, which prints the action's ID. After an interrupted wait, find the\n"
      "ID with 'vyr action list --status running' (by its command and resources).";
  cmd->example =
      "  vyr server poweron web-1 --no-wait\n"
      "  vyr action wait 1234";
  cmd->args = minArgs(1);
  cmd->complete = completeRunning(c);
  cmd->run = [cli = &c](cmd::Command& self, const cmd::Args& args) {
    return runWait(*cli, self.Context(), args);
  };
  return cmd;
}

}  // namespace vyr::cli
