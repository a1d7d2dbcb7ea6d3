/*
 * Builds a kind's create command from its CreateRow. createCmd declares the command by its use
 * line and help, and leaves the rest to fillCreate, which runs when the command is built.
 * fillCreate registers --label, then --no-wait and -o as the row asks, then the kind's own flags.
 * It then binds a run that reads the -o choice, runs the check, parses the labels, sends the
 * request, and prints the created item or the confirmation lines.
 */
#include "cli/resource/create.h"

#include "cli/output_flag.h"
#include "cli/resource/call.h"
#include "vyr/cli/helpers.h"
#include "vyr/output/labels.h"
#include "vyr/output/structured.h"

namespace vyr::cli {

void addLabelFlag(cmd::Command& c, std::vector<std::string>* values) {
  c.Flags().StringArray(values, "label", 0, {}, "label key=value (repeatable)");
}

base::Result<api::Labels> parseLabelFlags(const std::vector<std::string>& values) {
  base::Result<LabelMap> labels = output::ParseLabels(values);
  if (!labels.ok()) return labels.error();
  // When no label is given, a default Labels is returned, which leaves labels out of the body.
  if (labels->empty()) return api::Labels();
  return api::Labels(std::move(*labels));
}

namespace {

// The rest of a create command: its flags and the run.
void fillCreate(CLI& c, cmd::Command& cmd, std::string noun, CreateRow row) {
  // With no check of its own, the command takes no arguments.
  cmd.args = row.args ? std::move(row.args) : exactArgs(0);
  cmd.longDesc = std::move(row.longDesc);
  cmd.example = std::move(row.example);
  // Held by a shared_ptr so it outlives this call: the flag writes into it, and the run lambda,
  // which shares it, reads it later.
  auto labels = std::make_shared<std::vector<std::string>>();
  addLabelFlag(cmd, labels.get());
  if (row.noWait) c.addWaitFlag(cmd);
  std::shared_ptr<outputFlag> out;
  if (row.structured) out = addOutputFlag(cmd, "output format: json or yaml");
  if (row.flags) row.flags(cmd);
  cmd.run = [cli = &c, noun = std::move(noun), labels, out, run = std::move(row.run),
             check = std::move(row.check)](cmd::Command& self, const cmd::Args&) -> base::Error {
    output::StructuredChoice choice;
    if (out) {
      base::Result<output::StructuredChoice> chosen = out->structured();
      if (!chosen.ok()) return chosen.error();
      choice = std::move(*chosen);
    }
    if (check) {
      if (base::Error err = check()) return err;
    }
    base::Result<api::Labels> parsed = parseLabelFlags(*labels);
    if (!parsed.ok()) return parsed.error();
    base::Result<Created> made =
        run(CreateCall{self.Context(), *cli, self, std::move(*parsed), choice});
    if (!made.ok()) return made.error();
    // The item is printed only when -o asked for it and the run returned one. Otherwise the plain
    // lines follow, even under -o.
    if (choice.structured && made->structured) {
      return output::Structured(*cli->Out, choice.format, *made->structured);
    }
    cli->printf("{} {} {}\n", noun, made->id, made->pending ? "is being created" : "created");
    if (!made->details.empty()) cli->printf("{}", made->details);
    // Like the lines, written whatever the outcome: the run's result is the creation's.
    if (!made->data.empty()) cli->Out->Write(made->data).Ignore();
    return {};
  };
}

}  // namespace

cmd::Declaration createCmd(CLI& c, const Kind& k, CreateRow row) {
  // These are taken out first because the lambda below moves row, and argument evaluation order is
  // unspecified.
  std::string use = std::move(row.use), help = std::move(row.help);
  return cmd::Declared(
      std::move(use), std::move(help),
      [cli = &c, noun = upperFirst(k.name), row = std::move(row)](cmd::Command& cmd) mutable {
        fillCreate(*cli, cmd, std::move(noun), std::move(row));
      });
}

}  // namespace vyr::cli
