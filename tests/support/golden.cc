/*
 * Reads a hand-written golden text from VYR_GOLDEN_DIR and fills in its "{field}" marks with
 * values the test supplies. A missing file or a missing mark is reported as a non-fatal test
 * failure.
 */
#include "support/golden.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace vyr::testing {

std::string Golden(const std::string& name, const std::map<std::string, std::string>& fields) {
  std::string path = std::string(VYR_GOLDEN_DIR) + "/" + name + ".txt";
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "no golden text " << path;
    return "";
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string out = text.str();
  for (const auto& [field, value] : fields) {
    std::string mark = "{" + field + "}";
    std::size_t at = out.find(mark);
    if (at == std::string::npos) ADD_FAILURE() << "golden text " << name << " has no " << mark;
    // The search resumes after the inserted value, so a value that itself contains the mark is not
    // replaced again and the loop ends.
    for (; at != std::string::npos; at = out.find(mark, at + value.size())) {
      out.replace(at, mark.size(), value);
    }
  }
  return out;
}

}  // namespace vyr::testing
