// The golden texts that the in-process tests and the end-to-end tests both compare with, each
// kept once, in tests/golden/<name>.txt, written by hand. A text may hold fields that the test
// fills in, such as "{created}" for a time that depends on the test's clock:
//
//   EXPECT_EQ(run({"server", "describe", "web-1"}),
//             Out(Golden("server_describe_full", {{"created", LongTime(kWeb, "3h")}})));
//
// The end-to-end tests read the same files (vyrtest.golden).
#pragma once

#include <map>
#include <string>

namespace vyr::testing {

// The text of tests/golden/<name>.txt with each "{field}" of fields replaced by its value. A
// missing file fails the test that asked and gives an empty text.
std::string Golden(const std::string& name, const std::map<std::string, std::string>& fields = {});

}  // namespace vyr::testing
