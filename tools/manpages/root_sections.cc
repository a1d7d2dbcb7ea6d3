// The parts of the pages that no help text holds: what the program reads from its
// environment, how it ends, which files it keeps and what it sends where.
#include <string>

#include "manpage.h"
#include "vyr/base/defaults.h"
#include "vyr/http/curl_client.h"

namespace vyr::manpages {

namespace {

// Sections looks for a flag of this name among the command's flags. Finding it switches that
// command's page to the two-way exit status section.
constexpr std::string_view kDetailedExitcode = "detailed-exitcode";

// How every command ends.
std::vector<Section::Entry> exitStatuses() {
  // The order is what the exit codes themselves are: detailedExitStatus edits the entries at
  // indexes 0, 1 and 2 as statuses 0, 1 and 2. Inserting or reordering entries here would rewrite
  // the wrong text.
  return {
      {"0", "The command succeeded."},
      {"1",
       "The command failed while it ran: the API refused or failed a request, a request "
       "could not be sent (libcurl, from the package " +
           std::string(http::kCurlPackage) +
           ", is missing, or the endpoint cannot be reached), an action failed, the output "
           "could not be written, or the run was interrupted."},
      {"2",
       "The command was not run: an unknown command or flag, a wrong number of arguments, "
       "an invalid value, no API token, an unknown context, or a configuration file that "
       "cannot be read."},
  };
}

// How a command with --detailed-exitcode ends: with the flag, 2 tells a script that there are
// changes, so every failure, a usage error too, ends with 1.
Section detailedExitStatus(const cmd::Command& c) {
  // A command named "apply" says "the applied plan"; any other name, such as "plan", says "the
  // plan".
  const std::string plan = c.Name() == "apply" ? "the applied plan" : "the plan";
  std::vector<Section::Entry> statuses = exitStatuses();
  // statuses is a fresh copy returned by exitStatuses, so editing it through this reference leaves
  // the root page's texts untouched.
  std::string& notRun = statuses[2].text;
  // This must run before the prefix is added; afterwards index 0 would be the 'W' of "Without".
  // The result reads "Without --detailed-exitcode: the command was not run: ...".
  notRun[0] = 't';  // "The command was not run: ..." after a lead-in
  notRun = "Without --detailed-exitcode: " + notRun;
  // The blank line makes Paragraphs start a second paragraph. Page then turns that paragraph into
  // an .IP indented under the entry's tag.
  const std::string with = "\n\nWith --detailed-exitcode: ";
  statuses[0].text += with + "the command succeeded and " + plan + " has no changes.";
  statuses[1].text += with + "any failure, also one that ends with 2 without the flag.";
  notRun += with + "the command succeeded and " + plan + " has changes.";
  // Page sets the title upper-case as EXIT STATUS. The empty intro adds no paragraph before the
  // entries.
  return {"Exit status", "", std::move(statuses)};
}

}  // namespace

// The root gets every root section, including the plain exit status. A non-root command with the
// flag gets only the detailed exit status. Every other command gets no extra sections.
std::vector<Section> Sections(const cmd::Command& c) {
  if (c.Parent() == nullptr) return RootSections();
  if (c.Flags().Lookup(kDetailedExitcode) != nullptr) return {detailedExitStatus(c)};
  return {};
}

// The default endpoint and the configuration path are each built once and spliced into several
// texts. This keeps VYR_ENDPOINT, VYR_CONFIG, the Files entry and the Network prose naming the
// same values.
std::vector<Section> RootSections() {
  const std::string endpoint(base::kDefaultEndpoint);
  const std::string config =
      "$XDG_CONFIG_HOME/vyr/config.toml, or ~/.config/vyr/config.toml when XDG_CONFIG_HOME is "
      "not set";
  // The sections appear on the root page in this order, between GLOBAL OPTIONS and SEE ALSO. A
  // term such as "HTTPS_PROXY, https_proxy" is set bold as a single tag. Network has no entries,
  // so only its intro paragraphs are printed.
  return {
      {"Environment",
       "A flag on the command line wins over the variable of the same setting, and the variable "
       "over the configuration file.",
       {
           {"VYR_TOKEN",
            "The API token to send, in place of the chosen context's token. With it, vyr runs "
            "without any context. 'vyr context create --token-from-env' stores it in a new "
            "context."},
           {"VYR_ENDPOINT",
            "The API endpoint, unless --endpoint is given; it wins over the context's endpoint. "
            "Without either, vyr uses " +
                endpoint + "."},
           {"VYR_CONTEXT",
            "The context to use, unless --context is given, in place of the active one."},
           {"VYR_CONFIG",
            "The configuration file, unless --config is given, in place of " + config + "."},
           {"XDG_CONFIG_HOME",
            "The folder of the configuration file: $XDG_CONFIG_HOME/vyr/config.toml."},
           {"HOME",
            "The configuration file is ~/.config/vyr/config.toml when neither VYR_CONFIG nor "
            "XDG_CONFIG_HOME is set; without any of the three, a command that needs the "
            "configuration fails."},
           {"VYR_SSH",
            "The program that 'vyr server ssh' runs, in place of ssh, looked up in PATH like it."},
           {"PATH", "Where 'vyr server ssh' looks for ssh (or the program that VYR_SSH names)."},
           {"TZ", "The time zone of the times that vyr shows in local time."},
           {"SSL_CERT_FILE", "A file of CA certificates to trust in place of the system's own."},
           {"SSL_CERT_DIR", "A folder of CA certificates to trust in place of the system's own."},
           {"CURL_CA_BUNDLE",
            "A file of CA certificates to trust; when it is set, SSL_CERT_FILE and SSL_CERT_DIR "
            "are not read."},
           {"HTTPS_PROXY, https_proxy",
            "The proxy for https endpoints (the upper-case name wins when both are set)."},
           {"HTTP_PROXY, http_proxy", "The proxy for http endpoints."},
           {"NO_PROXY, no_proxy",
            "Hosts reached without a proxy: a comma-separated list of host names, domains and "
            "addresses, or * for all. Requests to localhost and loopback addresses never use a "
            "proxy. Other proxy variables, such as ALL_PROXY, are not read."},
           {"VYR_COMPLETION_DESCRIPTIONS",
            "Set to false (or 0), the completion scripts offer candidates without their "
            "descriptions."},
       }},
      {"Exit status", "", exitStatuses()},
      {"Files",
       "",
       {
           {"~/.config/vyr/config.toml",
            "The configuration: the contexts (each a name, an API token and an optional "
            "endpoint) and the active context. Its place is --config, else VYR_CONFIG, else " +
                config +
                ". vyr writes it whole, through a temporary file in the same folder that then "
                "takes its place, with mode 0600 (read and write for its owner only), and "
                "creates missing folders above it with mode 0700."},
           {"~/.config/vyr/config.toml.lock",
            "The lock beside the configuration file, created with mode 0600 and left in place: "
            "a run that changes the configuration holds it while it reads, changes and saves "
            "the file, so that two runs never lose each other's change."},
       }},
      {"Network",
       "vyr sends requests only to the endpoint (--endpoint, VYR_ENDPOINT, the context's "
       "endpoint or " +
           endpoint +
           "), through the proxy that the environment names, if any. Each request carries the "
           "API token in its Authorization header and the user agent vyr/VERSION "
           "(OS/ARCHITECTURE).\n\nThe token goes to the endpoint's host only: a redirect to "
           "another host is followed (for reads only) without it. The token is never printed, "
           "not even by --debug, and never written anywhere but the configuration file.\n\n"
           "'vyr server ssh' runs ssh to the server's address; nothing of the API connection "
           "passes to it.",
       {}},
  };
}

}  // namespace vyr::manpages
