// The create command of a kind. The framework owns what every create command shares: the
// repeatable --label flag and its parse, --no-wait, the binding of the run to the command,
// an optional -o json|yaml, and the "<Noun> <id> created" line; a kind gives its own flags,
// its checks and the request, which createOne sends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "cli/resource/call.h"
#include "cli/resource/kind.h"
#include "vyr/api/types.h"
#include "vyr/base/context.h"
#include "vyr/base/error.h"
#include "vyr/cli/cli.h"
#include "vyr/cmd/command.h"
#include "vyr/output/options.h"

namespace vyr::cli {

// What a create command's request is given.
struct CreateCall {
  const base::Context& ctx;
  CLI& cli;
  cmd::Command& self;
  // The --label values, ready for the body: null when none was given.
  api::Labels labels;
  // The -o choice of a command that has it (not structured otherwise).
  output::StructuredChoice output;
};

// What a create command's request made.
struct Created {
  int64_t id = 0;
  // The item is still being made (--no-wait): "<Noun> <id> is being created" in place of
  // "<Noun> <id> created".
  bool pending = false;
  // The lines after the confirmation (its addresses), unless quiet.
  std::string details = {};
  // Requested output (a password shown once), printed in every case after the details.
  std::string data = {};
  // With -o json or yaml: what is printed in place of every line.
  std::optional<Item> structured = {};
};

// One create command of a kind.
struct CreateRow {
  std::string use;   // the use line, such as "create --name <name> --location <location>"
  std::string help;  // the short help
  // Sends the request once the checks have passed and the labels are read.
  std::function<base::Result<Created>(const CreateCall&)> run;
  // Registers the kind's own flags, beside --label (and --no-wait, -o).
  std::function<void(cmd::Command&)> flags = {};
  // Checks the flags after the -o choice and before the labels are read.
  std::function<base::Error()> check = {};
  cmd::ArgsFn args = {};    // unset: no arguments
  bool noWait = true;       // the command has --no-wait
  bool structured = false;  // the command has -o json|yaml, the created item printed as asked
  std::string longDesc = {};
  std::string example = {};
};

// The repeatable --label flag of the commands that create an item.
void addLabelFlag(cmd::Command& c, std::vector<std::string>* values);

// The labels member of a create body from the --label values: ParseLabels' error, else the
// labels, left out of the body (null) when none was given.
base::Result<api::Labels> parseLabelFlags(const std::vector<std::string>& values);

// The create command of the kind k.
cmd::Declaration createCmd(CLI& c, const Kind& k, CreateRow row);

// The item read again by its ID through Op, whose reply holds it in member; the item as it
// was when that read fails.
template <auto Op, class P, class T>
T reread(CLI& c, const base::Context& ctx, T item, T P::*member) {
  base::Result<T> fresh = fetchOne<Op>(c, ctx, item.id, member);
  if (!fresh.ok()) return item;
  return std::move(fresh).value();
}

// The same with the reply's item member that the description names.
template <auto Op, class T>
T reread(CLI& c, const base::Context& ctx, T item) {
  return reread<Op>(c, ctx, std::move(item), api::Operation<Op>::Item);
}

// Sends the create operation Op with body, then waits for the action its reply carries (if
// the operation has one): the created item, which the reply holds in member.
template <auto Op, class Body, class P, class T>
base::Result<T> createOne(CLI& c, const base::Context& ctx, const Body& body, T P::*member) {
  static_assert(std::is_same_v<P, detail::PayloadOf<Op>>);
  P created;
  if (base::Error err =
          requestParts<Op>(c, ctx, api::Operation<Op>::Info->label, {.payload = &created}, body)) {
    return err;
  }
  if constexpr (requires { created.action; }) {
    if (base::Error err = waitFor(c, ctx, created.action)) return err;
  }
  return std::move(created.*member);
}

// The same with the reply's item member that the description names.
template <auto Op, class Body>
auto createOne(CLI& c, const base::Context& ctx, const Body& body) {
  return createOne<Op>(c, ctx, body, api::Operation<Op>::Item);
}

}  // namespace vyr::cli
