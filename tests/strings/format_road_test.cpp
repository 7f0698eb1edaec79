// SPDX-License-Identifier: MIT
// __qx__str: which values it hands to the C library. The program is linked with
// --wrap=snprintf, so every snprintf call of the runtime is counted here: everyday values in
// the default rounding mode must take the runtime's own road (a road never taken would leave
// every text right and only slow), and what that road cannot be sure of must go to the C
// library.
#include "qxrt.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

namespace {
int snprintf_calls = 0;
}

extern "C" int __wrap_snprintf(char *text, std::size_t size, const char *format, ...) {
  ++snprintf_calls;
  va_list arguments;
  va_start(arguments, format);
  const int n = std::vsnprintf(text, size, format, arguments);
  va_end(arguments);
  return n;
}

namespace {

// The snprintf calls that formatting `values` makes.
int library_calls(const std::vector<double> &values) {
  snprintf_calls = 0;
  for (double x : values) __qx__str(x);
  return snprintf_calls;
}

// Everyday values that are written as "%g" (not integral inside the signed 64-bit range) of
// every size: money, quotients, values with six and more digits from 1e-300 to 1e300, and
// integral ones above 2^63.
std::vector<double> everyday_values() {
  std::mt19937_64 rng(5);
  std::vector<double> candidates;
  for (int i = 0; i < 2000; ++i) {
    candidates.push_back(static_cast<double>(rng() % 100000000) / 100 + 0.01);
    candidates.push_back(-static_cast<double>(1 + rng() % 1000) /
                         static_cast<double>(1 + rng() % 97));
    candidates.push_back(std::ldexp(1 + static_cast<double>(rng() >> 12) * 0x1p-52,
                                    static_cast<int>(rng() % 1990) - 995));
  }
  for (double x : {0.5, 2.5, 12345.25, 123456.5, 1e-5, 1.5e11 + 0.5, 1e19, 1.23456789e300})
    candidates.push_back(x);
  std::vector<double> v;
  for (double x : candidates)
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0 && std::floor(x) == x))
      v.push_back(x);
  return v;
}

TEST(NumberFormatRoad, EverydayValuesNeverReachTheCLibrary) {
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(library_calls(everyday_values()), 0);
}

TEST(NumberFormatRoad, OtherRoundingModesGoToTheCLibrary) {
  std::setlocale(LC_ALL, "C");
  const std::vector<double> values = everyday_values();
  for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(std::fesetround(mode), 0);
    const int calls = library_calls(values);
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(calls, static_cast<int>(values.size()));
  }
  EXPECT_EQ(library_calls({42, -7, 0, 1e18}), 0); // integral values never need it
}

TEST(NumberFormatRoad, WhatTheRoadCannotDecideGoesToTheCLibrary) {
  std::setlocale(LC_ALL, "C");
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double x;
    const char *why;
  } rows[] = {
      {std::nan(""), "NaN"},
      {inf, "infinity"},
      {-inf, "negative infinity"},
      {std::numeric_limits<double>::denorm_min(), "subnormal"},
      {-2.5e-310, "negative subnormal"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.why);
    EXPECT_EQ(library_calls({r.x}), 1);
  }
  // Halves of the shortest digits are decided on the road at every exponent, the ends of the
  // normal range included.
  EXPECT_EQ(library_calls({1.234565e-21, 1.234565e33, 0.1234565, 12345650000000000000.0,
                           1.234565e-30, 1.234565e40, 2.225075e-308, 1.797685e308}),
            0);
}

} // namespace
