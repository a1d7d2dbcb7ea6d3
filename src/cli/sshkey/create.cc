#include <memory>
#include <string>
#include <vector>

#include "cli/sshkey/sshkey.h"
#include "vyr/api/responses.h"
#include "vyr/base/errors.h"
#include "vyr/base/unicode.h"
#include "vyr/cli/expect.h"
#include "vyr/cli/helpers.h"
#include "vyr/output/labels.h"

namespace vyr::cli {

namespace {

struct sshKeyCreateOptions {
  std::string name;
  std::string publicKey;
  std::string publicKeyFromFile;
  std::vector<std::string> labels;
};

base::Error runSSHKeyCreate(CLI& c, const base::Context& ctx, const sshKeyCreateOptions& o) {
  base::Result<LabelMap> labels = output::ParseLabels(o.labels);
  if (!labels.ok()) return labels.error();
  std::string key = o.publicKey;
  if (!o.publicKeyFromFile.empty()) {
    base::Result<std::string> read = c.readFileArg(o.publicKeyFromFile);
    if (!read.ok()) return read.error();
    key = std::move(*read);
  }
  std::string trimmed(base::TrimUnicodeSpace(key));
  if (trimmed.empty()) return base::usageError("pass --public-key or --public-key-from-file");

  base::Result<api::ClientWithResponses*> client = c.API();
  if (!client.ok()) return client.error();
  api::CreateSshKeyJSONRequestBody body;
  if (!labels->empty()) body.labels = api::Labels(*labels);
  body.name = o.name;
  body.public_key = trimmed;
  auto resp = (*client)->CreateSshKeyWithResponse(ctx, body);
  if (!resp.ok()) return resp.error();
  auto payload = expect(resp->JSON201, &resp->HTTPResponse, "POST /ssh_keys");
  if (!payload.ok()) return payload.error();
  c.printf("SSH key {} created\n", (*payload)->ssh_key.id);
  return {};
}

}  // namespace

std::unique_ptr<cmd::Command> sshKeyCreateCmd(CLI& c) {
  auto cmd = std::make_unique<cmd::Command>(
      "create --name <name> (--public-key <key> | --public-key-from-file <file>)",
      "Create an SSH key");
  cmd->args = exactArgs(0);
  cmd->example = "  vyr ssh-key create --name laptop --public-key-from-file ~/.ssh/id_ed25519.pub";
  auto o = std::make_shared<sshKeyCreateOptions>();
  cmd::FlagSet& f = cmd->Flags();
  f.String(&o->name, "name", 0, "", "key name (required)");
  f.String(&o->publicKey, "public-key", 0, "", "public key");
  f.String(&o->publicKeyFromFile, "public-key-from-file", 0, "",
           "read the public key from a file (use - for stdin)");
  f.StringArray(&o->labels, "label", 0, {}, "label key=value (repeatable)");
  cmd->MarkFlagRequired("name");
  cmd->MarkFlagsMutuallyExclusive({"public-key", "public-key-from-file"});
  CLI* cli = &c;
  cmd->run = [cli, o](cmd::Command& self, const cmd::Args&) {
    return runSSHKeyCreate(*cli, self.Context(), *o);
  };
  return cmd;
}

}  // namespace vyr::cli
