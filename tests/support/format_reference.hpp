// SPDX-License-Identifier: MIT
// The C library doing STR$'s job, the reference of the number-formatting tests: the steps of
// __qx__str with snprintf writing the text. It shares no code with the runtime.
#ifndef QX_TESTS_FORMAT_REFERENCE_HPP
#define QX_TESTS_FORMAT_REFERENCE_HPP

#include <cmath>
#include <cstdio>
#include <string>

namespace qxtest {

// "%lld" for a value that floor(x) == x calls integral inside the signed 64-bit range, "%g"
// for every other value. x + 0.0 is x itself (-0 becomes 0, which floor keeps integral), read
// as the floating-point state reads its inputs: in a state that reads subnormal inputs as zero
// (DAZ, FZ) a subnormal is 0 there, whatever arithmetic the C library's floor uses.
inline std::string c_library_text(double x) {
  char text[64];
  if (std::floor(x + 0.0) == x && x >= -9223372036854775808.0 && x < 9223372036854775808.0)
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(x));
  else
    std::snprintf(text, sizeof text, "%g", x);
  return text;
}

} // namespace qxtest

#endif
