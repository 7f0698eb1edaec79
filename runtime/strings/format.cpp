// SPDX-License-Identifier: MIT
// Number formatting: the text of a double in __qx__str's result buffer.
//
// Integral values in the signed 64-bit range print as integers, digit by digit here, byte for
// byte what "%ld" prints; everything else (fractions, infinities, NaN and integral values
// outside that range) prints through snprintf's "%g".
#include "qxrt.h"
#include "strings/managed.hpp"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::uint64_t bound = 32;
constexpr double two_to_63 = 9223372036854775808.0;

int result_index = 0;
qx::managed::ResultBuffer result_buffers[1] = {};

// "00" "01" ... "99": two digits at a time.
constexpr std::array<char, 200> digit_pairs = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    t[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

// Writes the decimal text of v at `to` (room for 20 bytes); returns its length.
inline unsigned write_decimal(std::uint64_t v, char *to) {
  char digits[20];
  char *p = digits + sizeof digits;
  while (v >= 100) {
    const std::size_t pair = static_cast<std::size_t>(v % 100) * 2;
    v /= 100;
    p -= 2;
    std::memcpy(p, &digit_pairs[pair], 2);
  }
  if (v >= 10) {
    p -= 2;
    std::memcpy(p, &digit_pairs[static_cast<std::size_t>(v) * 2], 2);
  } else {
    *--p = static_cast<char>('0' + v);
  }
  const unsigned n = static_cast<unsigned>(digits + sizeof digits - p);
  std::memcpy(to, p, n);
  return n;
}

} // namespace

extern "C" {

// The text of x, valid until the next call.
char *__qx__str(double x) {
  qx::managed::ResultBuffer *slot = qx::managed::next_slot(result_index, result_buffers);
  char *text = qx::managed::claim(slot, bound);
  // In range, the conversion is defined; the value is integral when it converts back equal
  // (-0 converts to 0 and prints "0"). NaN fails the range test.
  if (x >= -two_to_63 && x < two_to_63) {
    const std::int64_t i = static_cast<std::int64_t>(x);
    if (static_cast<double>(i) == x) {
      const bool negative = i < 0;
      const std::uint64_t magnitude =
          negative ? 0 - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i);
      text[0] = '-';
      const unsigned n = (negative ? 1u : 0u) + write_decimal(magnitude, text + negative);
      return qx::managed::finish(text, n);
    }
  }
  const int n = std::snprintf(text, bound, "%g", x);
  return qx::managed::finish(text, n < 0 ? 0 : static_cast<std::uint64_t>(n));
}

} // extern "C"
