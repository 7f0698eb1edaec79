// SPDX-License-Identifier: MIT
// Number formatting: the text of a double in __qx__str's result buffer.
//
// Integral values in the signed 64-bit range print as integers ("%ld"); everything else,
// infinities, NaN and integral values outside that range included, prints as "%g".
#include "qxrt.h"
#include "strings/managed.hpp"

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace {

constexpr std::uint64_t bound = 32;
constexpr double two_to_63 = 9223372036854775808.0;

int result_index = 0;
char *result_buffers[1] = {nullptr};

} // namespace

extern "C" {

// The text of x, valid until the next call.
char *__qx__str(double x) {
  char **slot = qx::managed::next_slot(result_index, result_buffers);
  char *text = qx::managed::claim(slot, bound);
  int n;
  if (std::floor(x) == x && x >= -two_to_63 && x < two_to_63)
    n = std::snprintf(text, bound, "%" PRId64, static_cast<std::int64_t>(x));
  else
    n = std::snprintf(text, bound, "%g", x);
  return qx::managed::finish(text, n < 0 ? 0 : static_cast<std::uint64_t>(n));
}

} // extern "C"
