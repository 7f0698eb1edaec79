// SPDX-License-Identifier: MIT
// __qx__str: the text of a number in the function's result buffer.
#include "qxrt.h"
#include "strings/format_half.hpp"
#include "strings/managed.hpp"
#include "support/format_reference.hpp"
#include "support/strings.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
      {0.1, "0.1"},
      {-0.000123456, "-0.000123456"},
      {0.0001, "0.0001"},
      {0.00001234, "1.234e-05"},
      {123456.25, "123456"},
      {12.5e-310, "1.25e-309"},                 // subnormal
      {1.7976931348623157e308, "1.79769e+308"}, // the largest double
      {0.000099999996, "0.0001"},               // rounds up into the fixed form
      {999999.5, "1e+06"},                      // rounds up into the exponent form
      {12345.25, "12345.2"},                    // exactly half: to the even digit
      {12345.75, "12345.8"},                    // exactly half: to the even digit
      {123456.5, "123456"},                     // exactly half
      {123457.5, "123458"},                     // exactly half
      {12345650000000000000.0, "1.23456e+19"},  // exactly half, above 2^63
      {12345750000000000000.0, "1.23458e+19"},  // exactly half, above 2^63
      {1.000005, "1.00001"},                    // the double lies above the half
      {2.000005, "2"},                          // the double lies below the half
      {0.1234565, "0.123456"},                  // below the half
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(qxtest::field_text(__qx__str(r.x)), r.text);
  }
}

using qxtest::c_library_text;

// The side of x against a six-digit rounding boundary n * 10^k, worked out by exact rational
// arithmetic outside this code. The first two rows hold x against 10^-5 where the scaled whole
// numbers lie on the two sides of 2^64 (one limb against two) and within one limb of each
// other; the rest are halves and values near them, small and at both ends of the exponents.
TEST(NumberFormatHalf, SideAgainstTheBoundary) {
  using qx::format::Side;
  const struct {
    double x;
    std::uint64_t n;
    int k;
    Side side;
  } rows[] = {
      // x = m * 2^-69 with m * 5^5 = 2^64 - 1616, then 2^64 + 1509
      {std::ldexp(5902958103587056.0, -69), 1, -5, Side::below},
      {std::ldexp(5902958103587057.0, -69), 1, -5, Side::above},
      {0.5, 5, -1, Side::on},
      {424616.5, 4246165, -1, Side::on},
      {1.234565, 1234565, -6, Side::below},
      {0.1, 1, -1, Side::above},
      {0.3, 3, -1, Side::below},
      {1.5e300, 15, 299, Side::above},
      {2.5e-300, 25, -301, Side::below},
  };
  for (const auto &r : rows)
    EXPECT_EQ(qx::format::half_side(r.x, r.n, r.k), r.side)
        << r.x << " against " << r.n << "e" << r.k;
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
    const std::string expected = c_library_text(x);
    ASSERT_EQ(qxtest::field_text(t), expected) << "x = " << x;
    ASSERT_EQ(qx::managed::capacity_of(t), 65u);
  }
}

// ---- Differential test: __qx__str against the C library on a large fixed sample -----------

// A fixed sample of every kind of value, the same on every run: random bit patterns (NaNs,
// infinities, subnormals included), money-like values, everyday quotients, values at and next
// to the halfway points of six significant digits, short decimals and running sums, uniform
// binary exponents, integral values of every size, and the special values.
std::vector<double> differential_sample(int per_kind) {
  std::mt19937_64 rng(21);
  const auto uniform = [&rng](std::uint64_t n) { return rng() % n; };
  const auto sign = [&rng](double v) { return rng() % 2 ? -v : v; };
  std::vector<double> v;
  double running_sum = 0;
  for (int i = 0; i < per_kind; ++i) {
    const std::uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    v.push_back(d);
    // money: cents and tenths of cents, up to ten million
    v.push_back(sign(static_cast<double>(uniform(1000000000)) / 100));
    v.push_back(static_cast<double>(uniform(100000000)) / 1000);
    // quotients of small integers, and of an everyday value by a small count
    v.push_back(
        sign(static_cast<double>(1 + uniform(100000)) / static_cast<double>(1 + uniform(1000))));
    v.push_back(static_cast<double>(1 + uniform(1000)) / static_cast<double>(1 + uniform(100000)));
    // halfway points h.5 * 10^k of six digits h at every exponent of the normal range, the
    // nearest double and its neighbours
    const int k = static_cast<int>(uniform(614)) - 313;
    const double h = static_cast<double>(100000 + uniform(900000));
    const double half = std::stod(std::to_string(static_cast<int>(h)) + "5e" + std::to_string(k));
    v.push_back(half);
    v.push_back(std::nextafter(half, 0.0));
    v.push_back(std::nextafter(half, HUGE_VAL));
    // exact halves: odd r / 2^m whose decimal digits are seven, the last a 5
    const int m = 1 + static_cast<int>(uniform(9));
    const double five_m = std::pow(5.0, m);
    const double low = std::ceil(1e6 / five_m), high = std::floor(1e7 / five_m);
    if (high > low) {
      const double r = low + static_cast<double>(uniform(static_cast<std::uint64_t>(high - low)));
      v.push_back(sign((std::fmod(r, 2) == 1 ? r : r + 1) / std::pow(2.0, m)));
    }
    // short decimals (one to four places) of every size up to 10^12, and running sums of money
    const double places[] = {10, 100, 1000, 10000};
    v.push_back(sign(static_cast<double>(uniform(1000000000000000)) / places[uniform(4)]));
    v.push_back(sign(static_cast<double>(uniform(100000)) / places[uniform(4)]));
    running_sum += static_cast<double>(uniform(100000)) / 100 - 400;
    v.push_back(running_sum);
    // uniform binary exponents, subnormals included
    const double mantissa = 1 + static_cast<double>(rng() >> 12) * 0x1p-52;
    v.push_back(sign(std::ldexp(mantissa, static_cast<int>(uniform(2098)) - 1074)));
    // integral values of every size, and those a half away
    const std::uint64_t integer = rng() >> uniform(64);
    v.push_back(sign(static_cast<double>(integer)));
    v.push_back(static_cast<double>(integer >> 12) + 0.5);
  }
  const double inf = std::numeric_limits<double>::infinity();
  for (double special :
       {0.0, -0.0, inf, -inf, std::nan(""), -std::nan(""), std::numeric_limits<double>::min(),
        std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
        -std::numeric_limits<double>::max(), 9223372036854775808.0, -9223372036854775808.0,
        std::nextafter(9223372036854775808.0, 0.0), std::nextafter(-9223372036854775808.0, -inf),
        std::nextafter(std::numeric_limits<double>::min(), 0.0)})
    v.push_back(special);
  return v;
}

// The number of values of the sample that differ from the C library's text (the first few are
// reported).
int count_differences(const std::vector<double> &values) {
  int differences = 0;
  for (double x : values) {
    const char *t = __qx__str(x);
    const std::string expected = c_library_text(x);
    const std::string text = qxtest::field_text(t);
    if (text != expected) {
      if (++differences <= 10)
        ADD_FAILURE() << "x = " << std::hexfloat << x << std::defaultfloat << " (" << x << "): \""
                      << text << "\", the C library writes \"" << expected << "\"";
    }
  }
  return differences;
}

// The sample is large in the default mode, the fast road's; the other rounding modes go to
// the C library after one test, so a smaller sample shows that they do.
constexpr int per_kind_nearest = 50000, per_kind_other_modes = 3000;

const struct {
  int mode;
  const char *name;
} rounding_modes[] = {{FE_TONEAREST, "to nearest"},
                      {FE_UPWARD, "upward"},
                      {FE_DOWNWARD, "downward"},
                      {FE_TOWARDZERO, "toward zero"}};

// The sample in every rounding mode: the large one to nearest, the small one in the others.
void expect_library_text_in_every_mode(const std::vector<double> &large,
                                       const std::vector<double> &small) {
  for (const auto &m : rounding_modes) {
    SCOPED_TRACE(m.name);
    ASSERT_EQ(std::fesetround(m.mode), 0);
    const std::vector<double> &values = m.mode == FE_TONEAREST ? large : small;
    const int differences = count_differences(values);
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(differences, 0) << "of " << values.size() << " values";
  }
}

void expect_library_text_in_every_mode() {
  expect_library_text_in_every_mode(differential_sample(per_kind_nearest),
                                    differential_sample(per_kind_other_modes));
}

TEST(NumberFormatDifferential, MatchesTheCLibraryInEveryRoundingMode) {
  std::setlocale(LC_ALL, "C");
  expect_library_text_in_every_mode();
}

// For its life, the floating-point state in which subnormal inputs read as zero where the
// target has one: DAZ and FZ in x86's MXCSR (what -ffast-math sets at start-up), FZ in
// aarch64's FPCR. Arithmetic the state does not govern (i686's x87) goes on as before.
class SubnormalsAsZero {
public:
  SubnormalsAsZero() {
#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE__))
    asm volatile("stmxcsr %0" : "=m"(saved_));
    const unsigned state = saved_ | 0x8040; // FZ (bit 15), DAZ (bit 6)
    asm volatile("ldmxcsr %0" : : "m"(state));
#elif defined(__aarch64__)
    asm volatile("mrs %0, fpcr" : "=r"(saved_));
    asm volatile("msr fpcr, %0" : : "r"(saved_ | std::uint64_t{1} << 24)); // FZ
#endif
  }
  ~SubnormalsAsZero() {
#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE__))
    asm volatile("ldmxcsr %0" : : "m"(saved_));
#elif defined(__aarch64__)
    asm volatile("msr fpcr, %0" : : "r"(saved_));
#endif
  }
  SubnormalsAsZero(const SubnormalsAsZero &) = delete;
  SubnormalsAsZero &operator=(const SubnormalsAsZero &) = delete;

private:
#if defined(__aarch64__)
  std::uint64_t saved_ = 0;
#else
  unsigned saved_ = 0;
#endif
};

// Whether the current state reads a subnormal input as zero.
bool subnormals_read_as_zero() {
  volatile double tiny = std::numeric_limits<double>::denorm_min();
  return tiny == 0.0;
}

// In that state the floor step reads a subnormal as 0: integral, written "0", as the C
// library's steps write it in the same state; every other value as in the default state.
TEST(NumberFormatDifferential, MatchesTheCLibraryWhenSubnormalsReadAsZero) {
  std::setlocale(LC_ALL, "C");
  const std::vector<double> large = differential_sample(per_kind_nearest);
  const std::vector<double> small = differential_sample(per_kind_other_modes);
  const double tiny = std::numeric_limits<double>::denorm_min();
  const double below_min = std::nextafter(std::numeric_limits<double>::min(), 0.0);
  SubnormalsAsZero state;
#if defined(__x86_64__) || defined(__aarch64__)
  ASSERT_TRUE(subnormals_read_as_zero()) << "the state was not set";
#endif
  if (subnormals_read_as_zero()) {
    for (double x : {tiny, -tiny, below_min, -below_min, 12.5e-310}) {
      SCOPED_TRACE(x);
      EXPECT_EQ(qxtest::field_text(__qx__str(x)), "0");
    }
  }
  EXPECT_EQ(qxtest::field_text(__qx__str(std::numeric_limits<double>::min())), "2.22507e-308");
  EXPECT_EQ(qxtest::field_text(__qx__str(-1.5e-300)), "-1.5e-300");
  expect_library_text_in_every_mode(large, small);
}

// The locale set for one scope: the one in force before comes back when the scope ends, also
// when a failed assertion ends the test early.
class ScopedLocale {
public:
  explicit ScopedLocale(const char *name)
      : saved_(std::setlocale(LC_ALL, nullptr)), set_(std::setlocale(LC_ALL, name) != nullptr) {}
  ~ScopedLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  ScopedLocale(const ScopedLocale &) = delete;
  ScopedLocale &operator=(const ScopedLocale &) = delete;
  bool set() const { return set_; }

private:
  std::string saved_;
  bool set_;
};

// A locale with a decimal comma, compiled by the build into QX_TEST_LOCALES (LOCPATH). Under
// CI a missing locale is a failure, elsewhere the test is skipped.
TEST(NumberFormatDifferential, MatchesTheCLibraryUnderADecimalComma) {
  setenv("LOCPATH", QX_TEST_LOCALES, 1);
  const ScopedLocale german("de_DE.UTF-8");
  if (!german.set()) {
    const char *ci = std::getenv("CI");
    if (ci != nullptr && std::strcmp(ci, "true") == 0)
      FAIL() << "no de_DE.UTF-8 locale in " << QX_TEST_LOCALES << " (localedef, Debian's locales)";
    GTEST_SKIP() << "no de_DE.UTF-8 locale in " << QX_TEST_LOCALES;
  }
  const struct {
    double x;
    const char *text;
  } rows[] = {
      {2.5, "2,5"}, {-0.000123456, "-0,000123456"}, {1.5e11 + 0.5, "1,5e+11"}, {1e-5, "1e-05"},
      {42, "42"},   {12345.25, "12345,2"}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(qxtest::field_text(__qx__str(r.x)), r.text);
  }
  expect_library_text_in_every_mode();
}

TEST(NumberFormat, OneBufferOverwrittenByEachCall) {
  char *first = __qx__str(1);
  EXPECT_EQ(qx::managed::capacity_of(first), 65u);
  char *second = __qx__str(-123456789);
  EXPECT_EQ(second, first);
  EXPECT_EQ(qxtest::field_text(first), "-123456789");
}

} // namespace
