// Reads one JSON document on standard input and writes it as the program writes YAML, so that
// tests in other languages can hand our output to other YAML readers.
#include <nlohmann/json.hpp>
#include <string>

#include "vyr/base/io.h"
#include "vyr/output/yaml.h"

int main() {
  vyr::base::FdReader in(0);
  vyr::base::Result<std::string> text = vyr::base::ReadAll(in);
  if (!text) return 1;
  nlohmann::json tree = nlohmann::json::parse(*text, nullptr, false);
  if (tree.is_discarded()) return 1;
  std::string out;
  vyr::output::AppendYAML(out, tree);
  vyr::base::FdWriter w(1);
  return w.Write(out) ? 1 : 0;
}
