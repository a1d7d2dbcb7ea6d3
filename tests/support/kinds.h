// The table of kinds, tests/kinds.json: one row per resource kind, which the tests over every
// kind read at both levels (the in-process fault tests here, the end-to-end ones through
// vyrtest.kinds). Its "about" says what a row holds.
#pragma once

#include <nlohmann/json.hpp>

namespace vyr::testing {

// The rows of the table; a file that cannot be read or parsed fails the test that asked and
// gives no rows.
const nlohmann::json& Kinds();

}  // namespace vyr::testing
