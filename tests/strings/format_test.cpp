// SPDX-License-Identifier: MIT
// __qx__str: the text of a number in the function's result buffer.
#include "qxrt.h"
#include "strings/managed.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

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

TEST(NumberFormat, OneBufferOverwrittenByEachCall) {
  char *first = __qx__str(1);
  EXPECT_EQ(qx::managed::capacity_of(first), 65u);
  char *second = __qx__str(-123456789);
  EXPECT_EQ(second, first);
  EXPECT_STREQ(first, "-123456789");
}

} // namespace
