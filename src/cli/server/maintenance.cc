// The server actions with parameters or a result: rebuild, change-type, enable-rescue,
// reset-password, request-console, create-image and the private network commands.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/output_flag.h"
#include "cli/resource/action_call.h"
#include "cli/resource/call.h"
#include "cli/resource/create.h"
#include "cli/resource/kind.h"
#include "cli/resource/verbs.h"
#include "cli/server/server_cmds.h"
#include "vyr/base/errors.h"
#include "vyr/base/strings.h"
#include "vyr/cli/helpers.h"
#include "vyr/output/labels.h"
#include "vyr/output/structured.h"

namespace vyr::cli {

namespace {

using api::Server;

// A started action whose reply may carry the root password, which is shown only once: it is
// printed after the confirmation, and before the error when the wait fails or is interrupted.
// With always the line is printed even without a password.
ActionStarted withPassword(api::Action action, std::string done,
                           std::optional<std::string> noWaitDone,
                           const std::optional<std::string>& password, bool always) {
  // data holds the password line and keepData tells whether it must survive a failed wait. For
  // example, always true with no password gives data "Root password: \n" but keepData false, since
  // there is nothing to lose.
  ActionStarted s{std::move(action), std::move(done), std::move(noWaitDone), {}};
  std::string shown = password.value_or("");
  if (always || !shown.empty()) s.data = rootPasswordLine(shown);
  s.keepData = !shown.empty();
  return s;
}

// The image pointer is shared between the flag lambda that fills it and the run lambda that sends
// it. The --image flag is required, so run always sees a value set by the user.
Verb<Server> rebuildVerb() {
  auto image = std::make_shared<std::string>();
  return {"rebuild --image <image> <server>",
          "Rebuild a server from an image (all data on the disk is lost)",
          [image](const base::Context& ctx, CLI& c, const Server& s,
                  const cmd::Args&) -> base::Result<ActionStarted> {
            api::ServerRebuildJSONRequestBody body;
            body.image = *image;
            auto p = requestAction<&Api::ServerRebuildWithResponse>(c, ctx, s.id, body);
            if (!p.ok()) return p.error();
            return withPassword(std::move(p->action),
                                fmt::format("Server {} rebuilt with image {}\n", s.id, *image), "",
                                p->root_password, false);
          },
          [image](cmd::Command& cmd) {
            required(cmd.Flags().String(image.get(), "image", 0, "", "image name or ID"));
          }};
}

struct ChangeTypeOptions {
  std::string type;
  bool upgradeDisk = false;
};

// The type asked for: the second argument or --type, which may not differ.
base::Result<std::string> changeTypeOf(const ChangeTypeOptions& o, const cmd::Args& args) {
  // Example: with the arguments web-1 ja8, --type ja4 is an error, while --type ja8 or no --type
  // gives ja8. With only web-1 and no --type, the result is the missing-flag error.
  std::string type = o.type;
  if (args.size() == 2) {
    if (!type.empty() && type != args[1]) {
      return base::usageErrorf("server type given twice: --type {} and {}", type, args[1]);
    }
    type = args[1];
  }
  if (type.empty()) return cmd::MissingFlag("type");
  return type;
}

Verb<Server> changeTypeVerb() {
  auto o = std::make_shared<ChangeTypeOptions>();
  // The fourth member runs changeTypeOf before run, so a conflicting or missing type is reported
  // as a usage error before the server is looked up. error() is empty when the type is valid.
  Verb<Server> v{
      "change-type [--upgrade-disk] --type <server-type> <server>",
      "Change the type of a server (the server must be off)",
      [o](const base::Context& ctx, CLI& c, const Server& s,
          const cmd::Args& args) -> base::Result<ActionStarted> {
        base::Result<std::string> type = changeTypeOf(*o, args);
        if (!type.ok()) return type.error();
        api::ServerChangeTypeJSONRequestBody body;
        body.server_type = *type;
        body.upgrade_disk = o->upgradeDisk;
        return startedBy(startAction<&Api::ServerChangeTypeWithResponse>(c, ctx, s.id, body),
                         fmt::format("Server {} changed to type {} (disk {})\n", s.id, *type,
                                     o->upgradeDisk ? "upgraded" : "kept"),
                         "");
      },
      [o](cmd::Command& cmd) {
        cmd.Flags().String(&o->type, "type", 0, "", "new server type name or ID");
        cmd.Flags().Bool(&o->upgradeDisk, "upgrade-disk", 0, false,
                         "grow the disk to the new type's size (prevents downgrades later)");
      },
      [o](const cmd::Args& args) { return changeTypeOf(*o, args).error(); }};
  // One or two arguments are allowed: the server, then optionally the type in place of --type.
  v.args = rangeArgs(1, 2);
  return v;
}

Verb<Server> enableRescueVerb() {
  auto keys = std::make_shared<std::vector<std::string>>();
  return {
      "enable-rescue [--ssh-key <key>...] <server>", "Enable the rescue system for the next boot",
      [keys](const base::Context& ctx, CLI& c, const Server& s,
             const cmd::Args&) -> base::Result<ActionStarted> {
        api::ServerEnableRescueJSONRequestBody body;
        // ssh_keys is sent only when --ssh-key was given, so with no keys the field is left out.
        if (!keys->empty()) body.ssh_keys = *keys;
        auto p = requestAction<&Api::ServerEnableRescueWithResponse>(c, ctx, s.id, body);
        if (!p.ok()) return p.error();
        return withPassword(
            std::move(p->action),
            fmt::format("Rescue enabled for server {} (reboot to enter it)\n", s.id), std::nullopt,
            p->root_password, false);
      },
      [keys](cmd::Command& cmd) {
        cmd.Flags().StringArray(keys.get(), "ssh-key", 0, {},
                                "SSH key name or ID to inject into the rescue system (repeatable)");
      }};
}

// always is true here, so the password line is printed even when the reply carries no password.
Verb<Server> resetPasswordVerb() {
  return {"reset-password <server>", "Reset the root password of a server (needs the guest agent)",
          [](const base::Context& ctx, CLI& c, const Server& s,
             const cmd::Args&) -> base::Result<ActionStarted> {
            auto p = requestAction<&Api::ServerResetPasswordWithResponse>(c, ctx, s.id);
            if (!p.ok()) return p.error();
            return withPassword(std::move(p->action),
                                fmt::format("Password of server {} reset\n", s.id), std::nullopt,
                                p->root_password, true);
          }};
}

struct CreateImageOptions {
  // type defaults to snapshot, which is the only value checkCreateImage accepts, so the flag
  // exists only to be checked.
  std::string type = std::string(api::ImageType::kSnapshot);
  std::string description;
  std::vector<std::string> labels;
};

// Runs before the action: it rejects a non-snapshot type and then returns the label parsing error,
// if any. An empty Error means both are valid.
base::Error checkCreateImage(const CreateImageOptions& o) {
  if (o.type != api::ImageType::kSnapshot) {
    return base::usageErrorf("invalid --type {}: only snapshot images can be created",
                             base::Quote(o.type));
  }
  return output::ParseLabels(o.labels).error();
}

Verb<Server> createImageVerb() {
  auto o = std::make_shared<CreateImageOptions>();
  return {"create-image [--description <text>] <server>",
          "Create a snapshot image of a server's disk",
          [o](const base::Context& ctx, CLI& c, const Server& s,
              const cmd::Args&) -> base::Result<ActionStarted> {
            // The labels are parsed again here to get their values; checkCreateImage has already
            // rejected malformed ones.
            base::Result<api::Labels> labels = parseLabelFlags(o->labels);
            if (!labels.ok()) return labels.error();
            api::ServerCreateImageJSONRequestBody body;
            if (!o->description.empty()) body.description = o->description;
            body.labels = std::move(*labels);
            auto p = requestAction<&Api::ServerCreateImageWithResponse>(c, ctx, s.id, body);
            if (!p.ok()) return p.error();
            // The image ID is included only when the reply carries the image.
            std::string done =
                p->image ? fmt::format("Image {} created from server {}\n", p->image->id, s.id)
                         : fmt::format("Image created from server {}\n", s.id);
            return ActionStarted{std::move(p->action), std::move(done), std::nullopt, {}};
          },
          [o](cmd::Command& cmd) {
            cmd.Flags().String(&o->type, "type", 0, "snapshot",
                               "image type (only snapshot is supported)");
            cmd.Flags().String(&o->description, "description", 0, "", "image description");
            addLabelFlag(cmd, &o->labels);
          },
          [o](const cmd::Args&) { return checkCreateImage(*o); }};
}

struct NetworkOptions {
  std::string network;
  std::string ip;
};

// attach-to-network (attach true) or detach-from-network; the command word is the label of
// an unexpected reply.
Verb<Server> networkVerb(bool attach) {
  auto o = std::make_shared<NetworkOptions>();
  // word serves both as the command name and as the label for an unexpected reply in
  // startActionAs.
  std::string word = attach ? "attach-to-network" : "detach-from-network";
  return {
      word + " --network <network> <server>",
      attach ? "Attach a server to a private network" : "Detach a server from a private network",
      [o, attach, word](const base::Context& ctx, CLI& c, const Server& s,
                        const cmd::Args&) -> base::Result<ActionStarted> {
        // The placeholder error is always overwritten by one of the two branches below.
        base::Result<api::Action> action = base::NewError("no request");
        if (attach) {
          api::ServerAttachToNetworkJSONRequestBody body;
          // A fixed IP is sent only for attach and only when given; the detach body carries the
          // network alone.
          if (!o->ip.empty()) body.ip = o->ip;
          body.network = o->network;
          action = startActionAs<&Api::ServerAttachToNetworkWithResponse>(c, ctx, word, s.id, body);
        } else {
          api::ServerDetachFromNetworkJSONRequestBody body;
          body.network = o->network;
          action =
              startActionAs<&Api::ServerDetachFromNetworkWithResponse>(c, ctx, word, s.id, body);
        }
        return startedBy(std::move(action),
                         fmt::format("Server {} {} network {}\n", s.id,
                                     attach ? "attached to" : "detached from", o->network));
      },
      [o, attach](cmd::Command& cmd) {
        // --network is required for both directions, with -n as the shorthand.
        required(cmd.Flags().String(&o->network, "network", 'n', "", "network name or ID"));
        if (attach) {
          cmd.Flags().String(&o->ip, "ip", 0, "", "fixed IP address inside the network");
        }
      }};
}

// The structured result of request-console.
struct ConsoleURL {
  std::string url;
  // Encodes the URL as a single-key object, {"wss_url": url}, for -o output.
  void Encode(output::Encoder& e) const {
    e.BeginObject();
    e.Key("wss_url");
    e.String(url);
    e.EndObject();
  }
};

// request-console prints the URL before its note and has -o, so it is a command of its own.
cmd::Declaration requestConsoleCmd(CLI& c, const std::shared_ptr<KindOf<api::Server>>& r) {
  return cmd::Declared(
      "request-console <server>", "Request a web console (prints the WebSocket URL)",
      [cli = &c, r](cmd::Command& cmd) {
        cmd.args = exactArgs(1);
        cmd.complete = r->completeNames(*cli);
        cli->addWaitFlag(cmd);
        auto out = addOutputFlag(cmd, "output format: json or yaml");
        cmd.run = [cli, out](cmd::Command& self, const cmd::Args& args) -> base::Error {
          // The output choice is validated first, so a bad -o fails before any API call.
          base::Result<output::StructuredChoice> choice = out->structured();
          if (!choice.ok()) return choice.error();
          const base::Context& ctx = self.Context();
          base::Result<ServerTarget> t = serverRun(*cli, ctx, args[0]);
          if (!t.ok()) return t.error();
          auto p = requestAction<&Api::ServerRequestConsoleWithResponse>(*cli, ctx, t->server.id);
          if (!p.ok()) return p.error();
          // The wait happens before anything is printed, so a failed or interrupted wait shows no
          // URL.
          if (base::Error err = cli->wait(ctx, &p->action)) return err;
          // A reply without wss_url prints an empty URL rather than failing.
          std::string url = p->wss_url.value_or("");
          // Structured output returns right away, so the validity note is printed only in the
          // plain form.
          if (choice->structured)
            return output::Structured(*cli->Out, choice->format, ConsoleURL{url});
          if (base::Error err = cli->Out->Write(fmt::format("Console URL: {}\n", url))) return err;
          cli->printf("The URL is valid for one connection within 60 seconds.\n");
          return {};
        };
      });
}

}  // namespace

void addServerMaintenanceActions(CLI& c, cmd::Command& group,
                                 const std::shared_ptr<KindOf<api::Server>>& r) {
  // The request-console command is added between the two verb groups because it is declared
  // directly rather than as a Verb.
  addVerbs(c, group, r, {rebuildVerb(), changeTypeVerb(), enableRescueVerb(), resetPasswordVerb()});
  group.AddCommand(requestConsoleCmd(c, r));
  addVerbs(c, group, r, {createImageVerb(), networkVerb(true), networkVerb(false)});
}

}  // namespace vyr::cli
