/*
 * Loads the table of kinds from VYR_KINDS_FILE once and hands every caller the same rows.
 */
#include "support/kinds.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vyr::testing {

const nlohmann::json& Kinds() {
  static const nlohmann::json rows = [] {
    std::ifstream in(VYR_KINDS_FILE, std::ios::binary);
    nlohmann::json table = nlohmann::json::parse(in, nullptr, false);
    if (table.is_discarded() || !table.contains("kinds")) return nlohmann::json::array();
    return table["kinds"];
  }();
  // This check runs on every call, so each test that asks fails, not only the first.
  if (rows.empty()) ADD_FAILURE() << "no kinds in " << VYR_KINDS_FILE;
  return rows;
}

}  // namespace vyr::testing
