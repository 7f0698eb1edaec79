// SPDX-License-Identifier: MIT
// __qx__str: the text of a number in the function's result buffer.
#include "qxrt.h"
#include "strings/managed.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(NumberFormat, Table) {
  std::setlocale(LC_ALL, "C");
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double x;
    const char *text;
  } rows[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {42, "42"},
      {-7, "-7"},
      {2.5, "2.5"},
      {1.0 / 3, "0.333333"},
      {1.2345675e6, "1.23457e+06"},
      {1e6, "1000000"},
      {1e-5, "1e-05"},
      {1.5e11 + 0.5, "1.5e+11"},
      {1e15, "1000000000000000"},
      {9007199254740992.0, "9007199254740992"}, // 2^53 and its neighbours
      {9007199254740991.0, "9007199254740991"},
      {9007199254740994.0, "9007199254740994"},
      {-9007199254740993.0, "-9007199254740992"}, // rounds to 2^53 as a double
      {1e18, "1000000000000000000"},
      {9223372036854774784.0, "9223372036854774784"}, // the largest double below 2^63
      {10, "10"},
      {99, "99"},
      {100, "100"},
      {-1, "-1"},
      {-9223372036854775808.0, "-9223372036854775808"},
      {9223372036854775808.0, "9.22337e+18"},
      {-9223372036854777856.0, "-9.22337e+18"},
      {1e19, "1e+19"},
      {inf, "inf"},
      {-inf, "-inf"},
      {-1.5e-300, "-1.5e-300"},
      {std::nan(""), "nan"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.text);
    const char *t = __qx__str(r.x);
    EXPECT_STREQ(t, r.text);
    EXPECT_EQ(qx::managed::length_of(t), std::strlen(r.text));
  }
}

// What the C library itself writes for x: "%ld" for an integral value in the signed 64-bit
// range, "%g" for every other value.
std::string library_text(double x) {
  char text[64];
  if (std::floor(x) == x && x >= -9223372036854775808.0 && x < 9223372036854775808.0)
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(x));
  else
    std::snprintf(text, sizeof text, "%g", x);
  return text;
}

TEST(NumberFormatProperty, MatchesTheLibrariesFormatting) {
  std::setlocale(LC_ALL, "C");
  std::mt19937_64 rng(2026);
  std::vector<double> values;
  for (int i = 0; i < 200000; ++i) {
    std::uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d); // every bit pattern: NaNs, infinities, subnormals
    values.push_back(d);
  }
  for (int magnitude = 0; magnitude <= 63; ++magnitude) { // integers of every size
    for (int i = 0; i < 500; ++i) {
      const std::uint64_t v =
          magnitude == 0 ? 0 : (rng() >> (64 - magnitude)) | 1ull << (magnitude - 1);
      values.push_back(static_cast<double>(v));
      values.push_back(-static_cast<double>(v));
      values.push_back(static_cast<double>(v) + 0.5);
    }
  }
  long long p = 1;
  for (int k = 0; k <= 18; ++k, p = k <= 18 ? p * 10 : p) // powers of ten and their neighbours
    for (long long d : {-1LL, 0LL, 1LL}) {
      values.push_back(static_cast<double>(p + d));
      values.push_back(-static_cast<double>(p + d));
    }
  for (double edge : {0.0, -0.0, 0.5, -0.5, 1e-320, std::nextafter(9223372036854775808.0, 0.0),
                      9223372036854775808.0, -9223372036854775808.0,
                      std::nextafter(-9223372036854775808.0, -1e300), 1e300, -1e300,
                      std::numeric_limits<double>::max(), std::numeric_limits<double>::min()})
    values.push_back(edge);
  for (double x : values) {
    const char *t = __qx__str(x);
    const std::string expected = library_text(x);
    ASSERT_EQ(t, expected) << "x = " << x;
    ASSERT_EQ(qx::managed::length_of(t), expected.size());
    ASSERT_EQ(qx::managed::capacity_of(t), 65u);
  }
}

TEST(NumberFormat, OneBufferOverwrittenByEachCall) {
  char *first = __qx__str(1);
  EXPECT_EQ(qx::managed::capacity_of(first), 65u);
  char *second = __qx__str(-123456789);
  EXPECT_EQ(second, first);
  EXPECT_STREQ(first, "-123456789");
}

} // namespace
