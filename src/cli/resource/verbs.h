// The table of action verbs: commands that resolve an item, send one request that starts an
// action, wait for it (with --no-wait only announce it) and confirm. A kind lists its verbs
// as rows; what differs between them is the request, the flags and the texts.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/resource/kind.h"
#include "vyr/api/types.h"
#include "vyr/base/context.h"
#include "vyr/base/error.h"
#include "vyr/cli/cli.h"
#include "vyr/cmd/command.h"

namespace vyr::cli {

// What a verb's request started, and the lines to print once it has ended.
struct ActionStarted {
  std::optional<api::Action> action;  // none: nothing to wait for or announce
  // The confirmation, unless quiet.
  std::string done;
  // With --no-wait and an action: the confirmation in place of done; empty leaves it out
  // (for a line that reports a finished change). Unset: done is printed.
  std::optional<std::string> noWaitDone;
  // Requested output (a password, a URL), printed in every case after the confirmation.
  std::string data;
  // The data exists only in this reply (a password shown once): when the wait fails (the
  // action's own failure, a failed poll) or is interrupted, it is printed before the error
  // rather than lost.
  bool keepData = false;
};

// The verb's result from the action its request started, or that request's error.
base::Result<ActionStarted> startedBy(base::Result<api::Action> action, std::string done,
                                      std::optional<std::string> noWaitDone = std::nullopt);

// One row of a kind's verb table.
template <class T>
struct Verb {
  std::string use;   // the use line, such as "attach --server <server> <volume>"
  std::string help;  // the short help
  // Sends the request for the resolved first argument; args are all the arguments.
  std::function<base::Result<ActionStarted>(const base::Context&, CLI&, const T&, const cmd::Args&)>
      run;
  // Registers the verb's own flags, beside --no-wait.
  std::function<void(cmd::Command&)> flags = {};
  // Checks the arguments and flags before anything is resolved or sent.
  std::function<base::Error(const cmd::Args&)> check = {};
  cmd::ArgsFn args = {};  // unset: exactly one argument
  bool noWait = true;     // the command has --no-wait
  // Work with the API that comes before the item is resolved, after check: another
  // resource that the request names (a server target), resolved first so that its error
  // is the one reported.
  std::function<base::Error(const base::Context&, CLI&, const cmd::Args&)> prepare = {};
  std::string example = {};  // the help's example lines
};

namespace detail {

// Makes cmd the command of a verb row before its flags and run: the argument check (unset:
// exactly one argument), the name completion of the kind k, the example and --no-wait.
void verbShell(CLI& c, Kind& k, cmd::Command& cmd, cmd::ArgsFn args, std::string example,
               bool noWait);

// Waits for what a verb's request started (with --no-wait only announces it) and prints
// its lines.
base::Error finishVerb(CLI& c, const base::Context& ctx, base::Result<ActionStarted> started);

// The rest of a verb row's command: its flags and the run.
template <class T>
void fillVerb(CLI& c, const std::shared_ptr<KindOf<T>>& r, cmd::Command& cmd, Verb<T> v) {
  verbShell(c, *r, cmd, std::move(v.args), std::move(v.example), v.noWait);
  if (v.flags) v.flags(cmd);
  cmd.run = [cli = &c, r, run = std::move(v.run), check = std::move(v.check),
             prepare = std::move(v.prepare)](cmd::Command& self,
                                             const cmd::Args& args) -> base::Error {
    const base::Context& ctx = self.Context();
    if (check) {
      if (base::Error err = check(args)) return err;
    }
    if (prepare) {
      if (base::Error err = prepare(ctx, *cli, args)) return err;
    }
    base::Result<Item> item = r->lookupItem(ctx, *cli, args[0]);
    if (!item.ok()) return item.error();
    return finishVerb(*cli, ctx, run(ctx, *cli, item->template as<T>(), args));
  };
}

}  // namespace detail

// The command of one verb row of the kind r: the first argument completes with its names.
// Declared by the row's use line and short help; the row makes the rest when it is built.
template <class T>
cmd::Declaration verbCmd(CLI& c, const std::shared_ptr<KindOf<T>>& r, Verb<T> v) {
  std::string use = std::move(v.use), help = std::move(v.help);
  return cmd::Declared(std::move(use), std::move(help),
                       [cli = &c, r, v = std::move(v)](cmd::Command& cmd) mutable {
                         detail::fillVerb(*cli, r, cmd, std::move(v));
                       });
}

// Adds one command per row to group, in the order given.
template <class T>
void addVerbs(CLI& c, cmd::Command& group, const std::shared_ptr<KindOf<T>>& r,
              std::vector<Verb<T>> rows) {
  for (Verb<T>& v : rows) group.AddCommand(verbCmd(c, r, std::move(v)));
}

// The same from the kind's own file, where its record is at hand.
template <class T>
void addVerbs(CLI& c, cmd::Command& group, const std::shared_ptr<resource<T>>& r,
              std::vector<Verb<T>> rows) {
  addVerbs(c, group, std::shared_ptr<KindOf<T>>(r), std::move(rows));
}

}  // namespace vyr::cli
