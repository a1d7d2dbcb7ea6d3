// create, attach, detach and resize.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "cli/resource/action_call.h"
#include "cli/resource/call.h"
#include "cli/resource/create.h"
#include "cli/resource/kind.h"
#include "cli/resource/verbs.h"
#include "cli/server/server.h"
#include "cli/volume/volume.h"
#include "vyr/base/errors.h"

namespace vyr::cli {

namespace {

// These are inclusive bounds in GB: checkCreate accepts 10 and 10240 and rejects 9 and 10241.
constexpr int64_t kMinSize = 10;
constexpr int64_t kMaxSize = 10240;

// The flag parser writes into this struct, and the run and check closures read it. One shared_ptr
// links them, so each built command reads the values its own flags received.
struct VolumeCreateOptions {
  std::string name, server, location;
  int64_t size = 0;
};

// A size of 0, the unset default, fails the range test. Setting both --server and --location
// passes here, because that case is left to the command's mutually exclusive flag group.
base::Error checkCreate(const VolumeCreateOptions& o) {
  if (o.server.empty() && o.location.empty()) {
    return base::usageError("pass --server or --location");
  }
  if (o.size < kMinSize || o.size > kMaxSize) {
    return base::usageError("--size must be between 10 and 10240 GB");
  }
  return {};
}

// The --server text, which may be empty, goes to optionalServerID, and its result is always stored
// in body.server. location is only set when it was given. The returned Created carries only the
// new ID.
base::Result<Created> runVolumeCreate(const CreateCall& in, const VolumeCreateOptions& o) {
  api::CreateVolumeJSONRequestBody body;
  base::Result<std::optional<int64_t>> server = optionalServerID(in.cli, in.ctx, o.server);
  // A failed server lookup stops here, before any create request is sent.
  if (!server.ok()) return server.error();
  body.server = *server;
  body.labels = in.labels;
  if (!o.location.empty()) body.location = o.location;
  body.name = o.name;
  body.size = o.size;
  auto created = createOne<&Api::CreateVolumeWithResponse>(in.cli, in.ctx, body);
  if (!created.ok()) return created.error();
  return Created{.id = created->id};
}

}  // namespace

cmd::Declaration volumeCreateCmd(CLI& c, const Kind& k) {
  // The options are shared so that the flags closure, which runs when the command is built, and
  // the run and check closures, which run later, all see the same values.
  auto o = std::make_shared<VolumeCreateOptions>();
  return createCmd(
      c, k,
      {.use = "create --name <name> --size <GB> (--server <server> | --location <location>)",
       .help = "Create a volume",
       .run = [o](const CreateCall& in) { return runVolumeCreate(in, *o); },
       .flags =
           [o](cmd::Command& cmd) {
             cmd::FlagSet& f = cmd.Flags();
             required(f.String(&o->name, "name", 0, "", "volume name"));
             required(f.Int(&o->size, "size", 0, 0, "size in GB, 10 to 10240"));
             f.String(&o->server, "server", 0, "", "attach to this server (name or ID)");
             f.String(&o->location, "location", 0, "",
                      "location (required unless --server is given)");
             // The framework's group check rejects both flags being given together, and
             // checkCreate rejects neither being given. Together they require exactly one.
             cmd.MarkFlagsMutuallyExclusive({"server", "location"});
           },
       .check = [o] { return checkCreate(*o); },
       .example = "  vyr volume create --name data --size 10 --server web-1"});
}

namespace {

using api::Volume;

Verb<Volume> attachVerb() {
  // The --server value lives on the heap so that the flag, filled at parse time, and the run
  // closure share it.
  auto server = std::make_shared<std::string>();
  return {
      .use = "attach --server <server> <volume>",
      .help = "Attach a volume to a server",
      .run = [server](const base::Context& ctx, CLI& cli, const Volume& v,
                      const cmd::Args&) -> base::Result<ActionStarted> {
        // The server is resolved by name or ID first, so the request carries its numeric ID and
        // the message can show it.
        base::Result<api::Server> to = getServer(cli, ctx, *server);
        if (!to.ok()) return to.error();
        api::AttachVolumeJSONRequestBody body;
        body.server = to->id;
        return startedBy(startAction<&Api::AttachVolumeWithResponse>(cli, ctx, v.id, body),
                         fmt::format("Volume {} attached to server {}\n", v.id, to->id));
      },
      .flags =
          [server](cmd::Command& cmd) {
            required(cmd.Flags().String(server.get(), "server", 0, "", "server name or ID"));
          },
  };
}

Verb<Volume> detachVerb() {
  return {
      .use = "detach <volume>",
      .help = "Detach a volume from its server",
      .run =
          [](const base::Context& ctx, CLI& cli, const Volume& v, const cmd::Args&) {
            // Detach needs no flags: the request is built from the volume's ID alone.
            return startedBy(startAction<&Api::DetachVolumeWithResponse>(cli, ctx, v.id),
                             fmt::format("Volume {} detached\n", v.id));
          },
  };
}

Verb<Volume> resizeVerb() {
  auto size = std::make_shared<int64_t>(0);
  return {
      .use = "resize --size <GB> <volume>",
      .help = "Grow a volume",
      .run = [size](const base::Context& ctx, CLI& cli, const Volume& v,
                    const cmd::Args&) -> base::Result<ActionStarted> {
        // For a 50 GB volume, --size 50 or 40 fails and 51 proceeds. An unset flag leaves 0, which
        // fails for any volume of non-negative size.
        if (*size <= v.size) {
          return base::usageErrorf("volumes can only grow: --size must be larger than {} GB",
                                   v.size);
        }
        api::ResizeVolumeJSONRequestBody body;
        body.size = *size;
        return startedBy(startAction<&Api::ResizeVolumeWithResponse>(cli, ctx, v.id, body),
                         fmt::format("Volume {} resized to {} GB\n", v.id, *size));
      },
      .flags =
          [size](cmd::Command& cmd) {
            required(cmd.Flags().Int(size.get(), "size", 0, 0, "new size in GB"));
          },
  };
}

}  // namespace

void addVolumeVerbs(CLI& c, cmd::Command& group, const std::shared_ptr<KindOf<Volume>>& r) {
  // All three verbs share the same record r, which gives them the volume each one acts on.
  addVerbs<Volume>(c, group, r, {attachVerb(), detachVerb(), resizeVerb()});
}

}  // namespace vyr::cli
