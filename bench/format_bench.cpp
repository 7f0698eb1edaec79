// SPDX-License-Identifier: MIT
// STR$ (__qx__str) against other number formatters. The "%g" road (non-integral values) on
// each kind of value and on their mix, against snprintf("%g"), with fmt's {:.6g} and
// double-conversion's six-digit precision beside them for context; integral values against
// std::to_string. Ends with the goal rows.
#include "goals.hpp"
#include "qxrt.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#if QX_BENCH_FMT
#include <fmt/format.h>
#endif
#if QX_BENCH_DOUBLE_CONVERSION
#include <double-conversion/double-conversion.h>
#endif

namespace {

constexpr std::size_t per_set = 4096;

// True for the values that STR$ writes as "%g" text: not integral inside the signed 64-bit
// range.
bool takes_the_g_road(double x) {
  return !(x >= -9223372036854775808.0 && x < 9223372036854775808.0 && std::floor(x) == x);
}

const char *const kinds[] = {"bits", "money", "quotients", "boundaries", "exponents", "mix"};
constexpr int kind_count = 5; // the mix is made of the others

// One value of a kind, from rng.
double value_of_kind(int kind, std::mt19937_64 &rng) {
  const auto uniform = [&rng](std::uint64_t n) { return rng() % n; };
  const double sign = rng() % 2 ? -1 : 1;
  switch (kind) {
  case 0: { // random bit patterns
    const std::uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  case 1: // money: cents up to ten million
    return sign * static_cast<double>(uniform(1000000000)) / 100;
  case 2: // everyday quotients
    return static_cast<double>(1 + uniform(100000)) / static_cast<double>(1 + uniform(1000));
  case 3: { // next to a six-digit rounding boundary h.5 * 10^k, one ulp either side
    const double h = static_cast<double>(100000 + uniform(900000));
    const double half = (h + 0.5) * std::pow(10.0, static_cast<int>(uniform(40)) - 25);
    return std::nextafter(half, rng() % 2 ? 0.0 : HUGE_VAL);
  }
  default: // uniform binary exponents over the normal range
    return sign * std::ldexp(1 + static_cast<double>(rng() >> 12) * 0x1p-52,
                             static_cast<int>(uniform(2046)) - 1022);
  }
}

// The fixed set of a kind (seeded by the kind), "%g" road values only; the mix takes equal
// shares of the others in a fixed shuffled order.
const std::vector<double> &values(int kind) {
  static std::vector<double> sets[kind_count + 1];
  std::vector<double> &v = sets[kind];
  if (!v.empty()) return v;
  std::mt19937_64 rng(static_cast<std::uint64_t>(100 + kind));
  if (kind == kind_count) {
    for (std::size_t i = 0; i < per_set; ++i)
      v.push_back(values(static_cast<int>(i % kind_count))[i]);
    std::shuffle(v.begin(), v.end(), rng);
    return v;
  }
  while (v.size() < per_set) {
    const double x = value_of_kind(kind, rng);
    if (takes_the_g_road(x)) v.push_back(x);
  }
  return v;
}

template <class Format> void run(benchmark::State &state, int kind, Format format) {
  const std::vector<double> &v = values(kind);
  for (auto _ : state)
    for (double x : v) format(x);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * v.size()));
}

void qx_g(benchmark::State &state, int kind) {
  run(state, kind, [](double x) { benchmark::DoNotOptimize(__qx__str(x)); });
}
void snprintf_g(benchmark::State &state, int kind) {
  char text[32];
  run(state, kind, [&text](double x) {
    benchmark::DoNotOptimize(std::snprintf(text, sizeof text, "%g", x));
    benchmark::ClobberMemory();
  });
}
#if QX_BENCH_FMT
void fmt_g(benchmark::State &state, int kind) {
  char text[32];
  run(state, kind, [&text](double x) {
    benchmark::DoNotOptimize(fmt::format_to_n(text, sizeof text - 1, "{:.6g}", x).size);
    benchmark::ClobberMemory();
  });
}
#endif
#if QX_BENCH_DOUBLE_CONVERSION
void double_conversion_g(benchmark::State &state, int kind) {
  using double_conversion::DoubleToStringConverter;
  // Six digits as "%g" shows them: no trailing zeros, "e+XX", fixed from 10^-4 to 10^6.
  const DoubleToStringConverter converter(DoubleToStringConverter::UNIQUE_ZERO |
                                              DoubleToStringConverter::EMIT_POSITIVE_EXPONENT_SIGN |
                                              DoubleToStringConverter::NO_TRAILING_ZERO,
                                          "inf", "nan", 'e', -4, 6, 4, 5, 2);
  char text[32];
  run(state, kind, [&](double x) {
    double_conversion::StringBuilder builder(text, sizeof text);
    converter.ToPrecision(x, 6, &builder);
    benchmark::DoNotOptimize(builder.Finalize());
  });
}
#endif

// Integral values of every size, and values with a fraction, in a fixed random order.
const std::vector<double> &numbers(bool integral) {
  static std::vector<double> sets[2];
  std::vector<double> &v = sets[integral];
  if (v.empty()) {
    std::mt19937_64 rng(3);
    for (std::size_t i = 0; i < per_set; ++i) {
      const double magnitude = static_cast<double>(rng() >> (rng() % 60));
      v.push_back(integral ? (i % 2 ? -magnitude : magnitude) : magnitude / 1024.0 + 0.25);
    }
  }
  return v;
}

void BM_str_integral(benchmark::State &state) {
  for (auto _ : state)
    for (double x : numbers(true)) benchmark::DoNotOptimize(__qx__str(x));
  state.SetItemsProcessed(state.iterations() * per_set);
}
void BM_to_string_integral(benchmark::State &state) {
  for (auto _ : state)
    for (double x : numbers(true)) {
      std::string t = std::to_string(static_cast<long long>(x));
      benchmark::DoNotOptimize(t.data());
    }
  state.SetItemsProcessed(state.iterations() * per_set);
}
void BM_str_fraction(benchmark::State &state) {
  for (auto _ : state)
    for (double x : numbers(false)) benchmark::DoNotOptimize(__qx__str(x));
  state.SetItemsProcessed(state.iterations() * per_set);
}
void BM_snprintf_g_fraction(benchmark::State &state) {
  char text[32];
  for (auto _ : state)
    for (double x : numbers(false)) {
      benchmark::DoNotOptimize(std::snprintf(text, sizeof text, "%g", x));
      benchmark::ClobberMemory();
    }
  state.SetItemsProcessed(state.iterations() * per_set);
}

BENCHMARK(BM_str_integral);
BENCHMARK(BM_to_string_integral);
BENCHMARK(BM_str_fraction);
BENCHMARK(BM_snprintf_g_fraction);

std::string name(const char *formatter, int kind) {
  return std::string("g/") + formatter + "/" + kinds[kind];
}

// The goal rows: the "%g" road >= 6x snprintf on the mix and >= 4x on every kind; integral
// values in at most std::to_string's time. fmt and double-conversion are context.
void print_format_goals(const qxbench::TimeKeeper &keeper) {
  const double n = per_set;
  std::vector<qxbench::Goal> goals;
  for (int kind = 0; kind <= kind_count; ++kind)
    goals.push_back({std::string("%g road, ") + kinds[kind] + ", against snprintf(\"%g\")",
                     name("qxrt", kind), name("snprintf", kind), n, true,
                     kind == kind_count ? 6.0 : 4.0});
  for (const char *other : {"fmt", "double-conversion"})
    for (int kind = 0; kind <= kind_count; ++kind)
      goals.push_back(
          {std::string("  context: ") + other + ", " + kinds[kind] + ", against snprintf",
           name(other, kind), name("snprintf", kind), n, true, 0});
  goals.push_back({"integral values, against std::to_string", "BM_str_integral",
                   "BM_to_string_integral", n, false, 1.0});
  qxbench::print_goals(keeper, "number formatting", goals);
}

} // namespace

int main(int argc, char **argv) {
  for (int kind = 0; kind <= kind_count; ++kind) {
    benchmark::RegisterBenchmark(name("qxrt", kind).c_str(), qx_g, kind);
    benchmark::RegisterBenchmark(name("snprintf", kind).c_str(), snprintf_g, kind);
#if QX_BENCH_FMT
    benchmark::RegisterBenchmark(name("fmt", kind).c_str(), fmt_g, kind);
#endif
#if QX_BENCH_DOUBLE_CONVERSION
    benchmark::RegisterBenchmark(name("double-conversion", kind).c_str(), double_conversion_g,
                                 kind);
#endif
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qxbench::TimeKeeper keeper;
  benchmark::RunSpecifiedBenchmarks(&keeper);
  print_format_goals(keeper);
  benchmark::Shutdown();
  return 0;
}
