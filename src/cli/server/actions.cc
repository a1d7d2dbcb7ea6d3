// The server actions without parameters: rows of the framework's verb table.
#include <memory>
#include <string>

#include "cli/resource/action_call.h"
#include "cli/resource/call.h"
#include "cli/resource/kind.h"
#include "cli/resource/verbs.h"
#include "cli/server/server_cmds.h"

namespace vyr::cli {

namespace {

// Starts one action for a server and returns it.
using serverActionFn = base::Result<api::Action> (*)(const base::Context&, CLI&, int64_t);

// An action operation without body.
template <auto Op>
base::Result<api::Action> bodiless(const base::Context& ctx, CLI& c, int64_t id) {
  // Adapts startAction for Op to the serverActionFn argument order, passing only the server ID.
  return startAction<Op>(c, ctx, id);
}

// One row of the table: the command word, its short help, the past-tense words of the confirmation
// and the function that starts the action.
struct SimpleAction {
  const char* word;
  const char* shortHelp;
  const char* past;
  serverActionFn fn;
};

// Each entry becomes one command "<word> <server>", added in the order listed here.
const SimpleAction kSimpleActions[] = {
    {"poweron", "Start a server", "started", bodiless<&Api::ServerPoweronWithResponse>},
    {"poweroff", "Cut power to a server (hard stop)", "stopped",
     bodiless<&Api::ServerPoweroffWithResponse>},
    {"shutdown", "Shut down a server gracefully (ACPI)", "shut down",
     bodiless<&Api::ServerShutdownWithResponse>},
    {"reboot", "Reboot a server gracefully", "rebooted", bodiless<&Api::ServerRebootWithResponse>},
    {"reset", "Reset a server (hard reboot)", "reset", bodiless<&Api::ServerResetWithResponse>},
    {"disable-rescue", "Disable the rescue system", "rescue disabled",
     bodiless<&Api::ServerDisableRescueWithResponse>},
    {"enable-backup", "Enable daily backups (+20 % of the server price)", "backups enabled",
     bodiless<&Api::ServerEnableBackupWithResponse>},
    {"disable-backup", "Disable backups and delete all existing backups", "backups disabled",
     bodiless<&Api::ServerDisableBackupWithResponse>},
};

}  // namespace

void addServerSimpleActions(CLI& c, cmd::Command& group,
                            const std::shared_ptr<KindOf<api::Server>>& r) {
  std::vector<Verb<api::Server>> rows;
  for (const SimpleAction& a : kSimpleActions) {
    // fn and past are copied out of the row so that the run lambda owns them; for poweron on
    // server 42 the confirmation reads "Server 42 started".
    serverActionFn fn = a.fn;
    std::string past = a.past;
    // Only use, help and run are set, so every row keeps the verb defaults: exactly one argument
    // and a --no-wait flag.
    rows.push_back(
        {std::string(a.word) + " <server>", a.shortHelp,
         [fn, past](const base::Context& ctx, CLI& cli, const api::Server& s, const cmd::Args&) {
           // The confirmation reports the finished change: none without waiting.
           return startedBy(fn(ctx, cli, s.id), fmt::format("Server {} {}\n", s.id, past), "");
         }});
  }
  // The rows become declarations here; each command's flags and run are filled in only when that
  // declaration is built.
  addVerbs(c, group, r, std::move(rows));
}

}  // namespace vyr::cli
