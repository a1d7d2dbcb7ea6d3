#include <memory>
#include <string>

#include "cli/sshkey/sshkey.h"
#include "vyr/base/errors.h"
#include "vyr/cli/helpers.h"

namespace vyr::cli {

std::unique_ptr<cmd::Command> sshKeyUpdateCmd(CLI& c, std::shared_ptr<sshKeyRecord> r) {
  auto cmd = std::make_unique<cmd::Command>("update --name <name> <ssh-key>", "Update an SSH key");
  cmd->args = exactArgs(1);
  cmd->complete = r->completeNames(c);
  auto name = std::make_shared<std::string>();
  cmd->Flags().String(name.get(), "name", 0, "", "new name");
  CLI* cli = &c;
  cmd->run = [cli, r, name](cmd::Command& self, const cmd::Args& args) -> base::Error {
    if (name->empty()) return base::usageError("nothing to update: pass --name");
    base::Result<api::SshKey> key = r->lookup(self.Context(), *cli, args[0]);
    if (!key.ok()) return key.error();
    if (base::Error err = updateSSHKey(*cli, self.Context(), key->id, std::nullopt, *name)) {
      return err;
    }
    cli->printf("SSH key {} updated\n", key->id);
    return {};
  };
  return cmd;
}

}  // namespace vyr::cli
