#include "cli/resource/columns.h"

#include <cstdint>
#include <string>

#include "vyr/output/describe.h"
#include "vyr/output/format.h"

namespace vyr::cli {

std::string yesNo(bool v) { return v ? "yes" : "no"; }

std::string cellOf(const std::string& v) { return v; }
std::string cellOf(int64_t v) { return output::i64(v); }
std::string cellOf(bool v) { return yesNo(v); }

void describeProtection(output::describer& d, bool deleteProtected) {
  d.section("Protection", [&] { d.line("Delete", "{}", yesNo(deleteProtected)); });
}

}  // namespace vyr::cli
