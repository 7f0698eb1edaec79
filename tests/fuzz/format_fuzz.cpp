// SPDX-License-Identifier: MIT
// STR$ (__qx__str) against the C library: the input is a rounding mode (its first byte) and
// then doubles, eight bytes each; every text must be the C library's ("%lld" for integral
// values in the signed 64-bit range, "%g" for the others), its length field included.
#include "qxrt.h"
#include "support/format_reference.hpp"
#include "support/strings.hpp"

#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
  std::fesetround(modes[data[0] % 4]);
  for (std::size_t at = 1; at + 8 <= size; at += 8) {
    double x;
    std::memcpy(&x, data + at, sizeof x);
    const std::string expected = qxtest::c_library_text(x);
    const char *text = __qx__str(x);
    const std::uint32_t length = qxtest::length_field(text);
    if (text != expected || length != expected.size()) {
      std::fprintf(stderr, "%a: \"%s\" (length %u), the C library writes \"%s\"\n", x, text, length,
                   expected.c_str());
      std::abort();
    }
  }
  std::fesetround(FE_TONEAREST);
  return 0;
}
