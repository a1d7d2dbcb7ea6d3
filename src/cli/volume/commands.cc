// create, attach, detach and resize.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "cli/server/server.h"
#include "cli/volume/volume.h"
#include "vyr/base/errors.h"
#include "vyr/output/labels.h"

namespace vyr::cli {

namespace {

constexpr int64_t kMinSize = 10;
constexpr int64_t kMaxSize = 10240;

struct CreateOptions {
  std::string name, server, location;
  int64_t size = 0;
  std::vector<std::string> labels;
};

base::Error runCreate(CLI& c, const base::Context& ctx, const CreateOptions& o) {
  if (o.server.empty() && o.location.empty()) {
    return base::usageError("pass --server or --location");
  }
  if (o.size < kMinSize || o.size > kMaxSize) {
    return base::usageError("--size must be between 10 and 10240 GB");
  }
  base::Result<LabelMap> labels = output::ParseLabels(o.labels);
  if (!labels.ok()) return labels.error();
  api::CreateVolumeJSONRequestBody body;
  base::Result<std::optional<int64_t>> server = optionalServerID(c, ctx, o.server);
  if (!server.ok()) return server.error();
  body.server = *server;
  if (!labels->empty()) body.labels = api::Labels(*labels);
  if (!o.location.empty()) body.location = o.location;
  body.name = o.name;
  body.size = o.size;
  auto created = createOne<&Api::CreateVolumeWithResponse>(c, ctx, body);
  if (!created.ok()) return created.error();
  c.printf("Volume {} created\n", created->id);
  return {};
}

}  // namespace

std::unique_ptr<cmd::Command> volumeCreateCmd(CLI& c) {
  auto cmd = std::make_unique<cmd::Command>(
      "create --name <name> --size <GB> (--server <server> | --location <location>)",
      "Create a volume");
  cmd->args = exactArgs(0);
  cmd->example = "  vyr volume create --name data --size 10 --server web-1";
  auto o = std::make_shared<CreateOptions>();
  cmd::FlagSet& f = cmd->Flags();
  f.String(&o->name, "name", 0, "", "volume name (required)");
  f.Int(&o->size, "size", 0, 0, "size in GB, 10 to 10240 (required)");
  f.String(&o->server, "server", 0, "", "attach to this server (name or ID)");
  f.String(&o->location, "location", 0, "", "location (required unless --server is given)");
  f.StringArray(&o->labels, "label", 0, {}, "label key=value (repeatable)");
  c.addWaitFlag(*cmd);
  cmd->MarkFlagRequired("name");
  cmd->MarkFlagRequired("size");
  cmd->MarkFlagsMutuallyExclusive({"server", "location"});
  cmd->run = [cli = &c, o](cmd::Command& self, const cmd::Args&) {
    return runCreate(*cli, self.Context(), *o);
  };
  return cmd;
}

void addVolumeVerbs(CLI& c, cmd::Command& group, const std::shared_ptr<VolumeRecord>& r) {
  using api::Volume;
  std::vector<Verb<Volume>> rows(3);

  auto server = std::make_shared<std::string>();
  Verb<Volume>& attach = rows[0];
  attach.use = "attach --server <server> <volume>";
  attach.help = "Attach a volume to a server";
  attach.flags = [server](cmd::Command& cmd) {
    cmd.Flags().String(server.get(), "server", 0, "", "server name or ID (required)");
    cmd.MarkFlagRequired("server");
  };
  attach.run = [server](const base::Context& ctx, CLI& cli, const Volume& v,
                        const cmd::Args&) -> base::Result<ActionStarted> {
    base::Result<api::Server> to = getServer(cli, ctx, *server);
    if (!to.ok()) return to.error();
    api::AttachVolumeJSONRequestBody body;
    body.server = to->id;
    return startedBy(startAction<&Api::AttachVolumeWithResponse>(cli, ctx, v.id, body),
                     fmt::format("Volume {} attached to server {}\n", v.id, to->id));
  };

  Verb<Volume>& detach = rows[1];
  detach.use = "detach <volume>";
  detach.help = "Detach a volume from its server";
  detach.run = [](const base::Context& ctx, CLI& cli, const Volume& v, const cmd::Args&) {
    return startedBy(startAction<&Api::DetachVolumeWithResponse>(cli, ctx, v.id),
                     fmt::format("Volume {} detached\n", v.id));
  };

  auto size = std::make_shared<int64_t>(0);
  Verb<Volume>& resize = rows[2];
  resize.use = "resize --size <GB> <volume>";
  resize.help = "Grow a volume";
  resize.flags = [size](cmd::Command& cmd) {
    cmd.Flags().Int(size.get(), "size", 0, 0, "new size in GB (required)");
    cmd.MarkFlagRequired("size");
  };
  resize.run = [size](const base::Context& ctx, CLI& cli, const Volume& v,
                      const cmd::Args&) -> base::Result<ActionStarted> {
    if (*size <= v.size) {
      return base::usageErrorf("volumes can only grow: --size must be larger than {} GB", v.size);
    }
    api::ResizeVolumeJSONRequestBody body;
    body.size = *size;
    return startedBy(startAction<&Api::ResizeVolumeWithResponse>(cli, ctx, v.id, body),
                     fmt::format("Volume {} resized to {} GB\n", v.id, *size));
  };

  addVerbs<Volume>(c, group, r, std::move(rows));
}

}  // namespace vyr::cli
