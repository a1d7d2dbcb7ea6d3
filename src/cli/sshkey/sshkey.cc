#include "cli/sshkey/sshkey.h"

#include <utility>
#include <vector>

#include "vyr/api/responses.h"
#include "vyr/base/unicode.h"
#include "vyr/cli/expect.h"
#include "vyr/cli/helpers.h"
#include "vyr/output/describe.h"
#include "vyr/output/format.h"

namespace vyr::cli {

using api::SshKey;

namespace {

std::shared_ptr<output::Table<SshKey>> sshKeyTable(TimePoint now) {
  return std::make_shared<output::Table<SshKey>>(output::NewTable<SshKey>(
      {"id", "name", "fingerprint", "age"},
      {
          {"id", [](const SshKey& k) { return output::i64(k.id); }},
          {"name", [](const SshKey& k) { return k.name; }},
          {"fingerprint", [](const SshKey& k) { return k.fingerprint; }},
          {"public_key", [](const SshKey& k) { return k.public_key; }},
          {"labels", [](const SshKey& k) { return output::Labels(k.labels); }},
          {"created", [](const SshKey& k) { return createdCell(k.created); }},
          {"age", [now](const SshKey& k) { return output::Age(k.created, now); }},
      }));
}

base::Result<std::vector<SshKey>> listSSHKeys(const base::Context& ctx, CLI& c,
                                              const std::string& selector) {
  base::Result<api::ClientWithResponses*> client = c.API();
  if (!client.ok()) return client.error();
  api::ListSshKeysParams params;
  if (!selector.empty()) params.label_selector = selector;
  auto resp = (*client)->ListSshKeysWithResponse(ctx, &params);
  if (!resp.ok()) return resp.error();
  auto payload = expect(resp->JSON200, &resp->HTTPResponse, "GET /ssh_keys");
  if (!payload.ok()) return payload.error();
  return std::vector<SshKey>((*payload)->ssh_keys);
}

void describeSSHKey(CLI& c, const SshKey& k) {
  output::describer d(*c.Out);
  d.line("ID", "{}", k.id);
  d.line("Name", "{}", k.name);
  d.line("Created", "{}", output::Time(k.created, c.Now()));
  d.line("Fingerprint", "{}", k.fingerprint);
  d.line("Public Key", "{}", base::TrimUnicodeSpace(k.public_key));
  d.labels(k.labels);
}

base::Result<std::optional<api::Action>> deleteSSHKey(const base::Context& ctx, CLI& c,
                                                      int64_t id) {
  base::Result<api::ClientWithResponses*> client = c.API();
  if (!client.ok()) return client.error();
  auto resp = (*client)->DeleteSshKeyWithResponse(ctx, id);
  if (!resp.ok()) return resp.error();
  return std::optional<api::Action>();
}

}  // namespace

base::Error updateSSHKey(CLI& c, const base::Context& ctx, int64_t id,
                         const std::optional<LabelMap>& labels,
                         const std::optional<std::string>& name) {
  base::Result<api::ClientWithResponses*> client = c.API();
  if (!client.ok()) return client.error();
  api::UpdateSshKeyJSONRequestBody body;
  // A given map is sent whole, also when empty.
  if (labels) body.labels = api::Labels(*labels);
  if (name) body.name = *name;
  auto resp = (*client)->UpdateSshKeyWithResponse(ctx, id, body);
  if (!resp.ok()) return resp.error();
  return expect(resp->JSON200, &resp->HTTPResponse, "PUT /ssh_keys/{id}").error();
}

std::shared_ptr<sshKeyRecord> sshKeyResource(CLI& c) {
  auto r = std::make_shared<sshKeyRecord>();
  r->name = "SSH key";
  r->use = "ssh-key";
  r->table = sshKeyTable(c.Now());
  r->id = [](const SshKey& k) { return k.id; };
  r->nameOf = [](const SshKey& k) { return k.name; };
  r->labelsOf = [](const SshKey& k) { return LabelMap(k.labels); };
  r->list = listSSHKeys;
  r->describe = describeSSHKey;
  r->setLabels = [](const base::Context& ctx, CLI& cli, int64_t id, const LabelMap& labels) {
    return updateSSHKey(cli, ctx, id, labels, std::nullopt);
  };
  r->del = deleteSSHKey;
  return r;
}

std::unique_ptr<cmd::Command> sshKeyCmd(CLI& c) {
  auto group = groupCmd("ssh-key", "Manage SSH keys");
  std::shared_ptr<sshKeyRecord> r = sshKeyResource(c);
  r->standard(c, *group);
  group->AddCommand(sshKeyCreateCmd(c));
  group->AddCommand(sshKeyUpdateCmd(c, r));
  return group;
}

}  // namespace vyr::cli
