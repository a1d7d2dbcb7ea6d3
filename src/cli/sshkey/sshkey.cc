#include "cli/sshkey/sshkey.h"

#include "cli/groups.h"
#include "cli/resource/call.h"
#include "cli/resource/columns.h"
#include "cli/resource/create.h"
#include "cli/resource/lists.h"
#include "cli/resource/ops.h"
#include "cli/resource/record.h"
#include "vyr/base/errors.h"
#include "vyr/base/strings.h"
#include "vyr/base/unicode.h"
#include "vyr/output/describe.h"

namespace vyr::cli {

using api::SshKey;

namespace {

void describeSSHKey(CLI& c, const SshKey& k) {
  output::describer d(*c.Out);
  describeHead(d, k, c.Now());
  d.line("Fingerprint", "{}", k.fingerprint);
  d.line("Public Key", "{}", base::TrimUnicodeSpace(k.public_key));
  d.labels(k.labels);
}

// Whether text holds a private key rather than a public one: a "-----BEGIN ... PRIVATE
// KEY-----" block (PEM and OpenSSH keys), an SSH2 "---- BEGIN ... PRIVATE KEY ----" block or a
// PuTTY key file. Forgetting the ".pub" of a key file is easy, and the API would store the
// secret half as if it were the public one.
bool holdsPrivateKey(std::string_view text) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = base::TrimUnicodeSpace(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (base::HasPrefix(line, "PuTTY-User-Key-File-")) return true;
    if ((base::HasPrefix(line, "-----BEGIN ") || base::HasPrefix(line, "---- BEGIN ")) &&
        line.find("PRIVATE KEY") != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// The refusal of a private key, naming where it came from and never its content.
base::Error privateKeyGiven(std::string_view from) {
  return base::usageErrorf("{} holds a private key; give the public key (the .pub file)", from);
}

struct CreateSSHKeyOptions {
  std::string name, publicKey, publicKeyFromFile;
};

base::Result<Created> runCreateSSHKey(const CreateCall& in, const CreateSSHKeyOptions& o) {
  std::string key = o.publicKey;
  if (!o.publicKeyFromFile.empty()) {
    base::Result<std::string> read = in.cli.readFileArg(o.publicKeyFromFile);
    if (!read.ok()) return read.error();
    key = std::move(*read);
    if (holdsPrivateKey(key)) {
      return privateKeyGiven(o.publicKeyFromFile == "-"
                                 ? std::string("standard input")
                                 : "the file " + base::Quote(o.publicKeyFromFile));
    }
  } else if (holdsPrivateKey(key)) {
    return privateKeyGiven("--public-key");
  }
  api::CreateSshKeyJSONRequestBody body;
  body.public_key = base::TrimUnicodeSpace(key);
  if (body.public_key.empty())
    return base::usageError("pass --public-key or --public-key-from-file");
  body.labels = in.labels;
  body.name = o.name;
  auto created = createOne<&Api::CreateSshKeyWithResponse>(in.cli, in.ctx, body);
  if (!created.ok()) return created.error();
  return Created{.id = created->id};
}

CreateRow createSSHKey() {
  auto o = std::make_shared<CreateSSHKeyOptions>();
  return {
      .use = "create --name <name> (--public-key <key> | --public-key-from-file <file>)",
      .help = "Create an SSH key",
      .run = [o](const CreateCall& in) { return runCreateSSHKey(in, *o); },
      .flags =
          [o](cmd::Command& cmd) {
            cmd::FlagSet& f = cmd.Flags();
            required(f.String(&o->name, "name", 0, "", "key name"));
            f.String(&o->publicKey, "public-key", 0, "", "public key");
            f.String(&o->publicKeyFromFile, "public-key-from-file", 0, "",
                     "read the public key from a file (use - for stdin)");
            cmd.MarkFlagsMutuallyExclusive({"public-key", "public-key-from-file"});
          },
      .noWait = false,
      .example = "  vyr ssh-key create --name laptop --public-key-from-file ~/.ssh/id_ed25519.pub",
  };
}

}  // namespace

std::shared_ptr<SshKeyRecord> sshKeyResource(CLI& c) {
  auto r = newResource<SshKey>("SSH key", "ssh-key");
  r->table =
      tableOf<SshKey>({output::Shown(idColumn<SshKey>()), output::Shown(nameColumn<SshKey>()),
                       output::Shown(column("fingerprint", &SshKey::fingerprint)),
                       column("public_key", &SshKey::public_key), labelsColumn<SshKey>(),
                       createdColumn<SshKey>(), output::Shown(ageColumn<SshKey>(c.Now()))});
  r->list = listOp<&Api::ListSshKeysWithResponse>();
  r->describe = describeSSHKey;
  bindUpdate<&Api::UpdateSshKeyWithResponse>(*r);
  r->del = deleteOp<&Api::DeleteSshKeyWithResponse>();
  return r;
}

void sshKeyCmd(CLI& c, cmd::Command& group) {
  groupCmd(group);
  std::shared_ptr<SshKeyRecord> r = sshKeyResource(c);
  r->standard(c, group);
  group.AddCommand(createCmd(c, *r, createSSHKey()));
  group.AddCommand(
      r->updateNameCmd(c, "Update an SSH key", updateOp<&Api::UpdateSshKeyWithResponse>()));
}

}  // namespace vyr::cli
