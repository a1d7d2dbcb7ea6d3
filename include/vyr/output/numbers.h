// Shortest decimal forms of floating-point numbers, as JSON and YAML print them.
#pragma once

#include <string>

#include "vyr/base/error.h"

namespace vyr::output {

// JSON form: plain notation for zero and for magnitudes in [1e-6, 1e21), otherwise a
// mantissa, "e", the exponent's sign and the exponent without leading zeros (1e+21, 1.5e-7).
// The digits are the fewest that read back as the same double.
void AppendJsonDouble(std::string& out, double v);
// The same at single precision: the fewest digits that read back as the same float.
void AppendJsonFloat(std::string& out, float v);
// The error for a number that JSON has no form for: NaN, +Inf or -Inf.
base::Error UnsupportedJsonNumber(double v);

// YAML form: the fewest digits that read back as the same double, in exponent notation
// when the decimal exponent is below -4 or at least 6 (exponent with sign and at least two
// digits: 1e+06, 1e-05), plain otherwise.
void AppendYamlDouble(std::string& out, double v);

// The shortest digits that read back as the same float, in exponent notation when the
// decimal exponent is below -4 or at least 6 (exponent with sign and at least two digits:
// 1e+06, 1.5e-05), plain otherwise (0.5, 8, 123456); "NaN", "+Inf" and "-Inf" for the values
// that are no number.
std::string FormatG(float v);

}  // namespace vyr::output
