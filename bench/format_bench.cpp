// SPDX-License-Identifier: MIT
// STR$ (__qx__str) against other number formatters, on every family of values a program
// formats: the "%g" kinds (non-integral values) against snprintf("%g"), with fmt's {:.6g} and
// double-conversion's six-digit precision beside them for context; the integral kinds against
// std::to_string; three mixes against the C library doing STR$'s job. Ends with the goal rows,
// the worst kind and the worst mix.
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

// The families of values. The "%g" kinds hold only values that take that road; the integral
// kinds only integral values; the mixes are made of the others.
enum Kind {
  bits,       // random bit patterns
  money,      // cents up to ten million
  quotients,  // everyday quotients
  boundaries, // one ulp next to a six-digit rounding boundary h.5 * 10^k
  exponents,  // uniform binary exponents over the normal range
  short_,     // short decimals: 1 to 4 significant digits (0.5, 2.25, 19.99)
  sums,       // running sums of money amounts
  halves,     // the nearest double to a six-digit half (10 h + 5) * 10^k, |k| <= 27
  far_halves, // the same for every other k of the normal range (decided with wider integers)
  switches,   // next to the form switches: 1e-5, 1e-4, 999999.5, 1e6
  counters,   // integral: loop counters 0 .. 10^6
  integers,   // integral: 64-bit values of every size
  five,       // mix: equal shares of the first five kinds
  equal,      // mix: equal shares of every kind
  ledger,     // mix: weighted as a ledger program's values (mostly money and counters)
  kind_count
};
const char *const kind_names[kind_count] = {"bits",       "money",     "quotients", "boundaries",
                                            "exponents",  "short",     "sums",      "halves",
                                            "far-halves", "switches",  "counters",  "int64",
                                            "mix-five",   "mix-equal", "mix-ledger"};
constexpr int first_integral = counters, first_mix = five;

// One value of a kind, from rng (running sums keep their total in `sum`).
double value_of_kind(int kind, std::mt19937_64 &rng, double &sum) {
  const auto uniform = [&rng](std::uint64_t n) { return rng() % n; };
  const double sign = rng() % 2 ? -1 : 1;
  switch (kind) {
  case bits: {
    const std::uint64_t b = rng();
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
  }
  case money:
    return sign * static_cast<double>(uniform(1000000000)) / 100;
  case quotients:
    return static_cast<double>(1 + uniform(100000)) / static_cast<double>(1 + uniform(1000));
  case boundaries: {
    const double h = static_cast<double>(100000 + uniform(900000));
    const double half = (h + 0.5) * std::pow(10.0, static_cast<int>(uniform(40)) - 25);
    return std::nextafter(half, rng() % 2 ? 0.0 : HUGE_VAL);
  }
  case exponents:
    return sign * std::ldexp(1 + static_cast<double>(rng() >> 12) * 0x1p-52,
                             static_cast<int>(uniform(2046)) - 1022);
  case short_: {
    const std::uint64_t digits = 1 + uniform(4), places = 1 + uniform(3);
    const double scale[] = {1, 10, 100, 1000, 10000};
    return sign * static_cast<double>(uniform(static_cast<std::uint64_t>(scale[digits]))) /
           scale[places];
  }
  case sums:
    sum += static_cast<double>(uniform(100000)) / 100 - 400;
    return sum;
  case halves:
  case far_halves: {
    // k over [-27, 27], or over [-313, -28] and [28, 300]
    const int near = static_cast<int>(uniform(55)) - 27, far = static_cast<int>(uniform(560)) - 313;
    const int k = kind == halves ? near : far < -27 ? far : far + 55;
    return sign * std::stod(std::to_string(100000 + uniform(900000)) + "5e" + std::to_string(k));
  }
  case switches: {
    const double near[] = {1e-5, 1e-4, 999999.5, 1e6};
    return near[uniform(4)] * (1 + (static_cast<double>(uniform(2000001)) - 1000000) * 1e-12);
  }
  case counters:
    return static_cast<double>(uniform(1000001));
  default: { // integers
    const double magnitude = static_cast<double>(rng() >> (rng() % 60));
    return sign * magnitude;
  }
  }
}

// The shares of the kinds in a mix, in parts of 100.
std::vector<std::pair<int, int>> shares(int mix) {
  std::vector<std::pair<int, int>> s;
  if (mix == ledger) return {{money, 40}, {counters, 30}, {sums, 15}, {short_, 10}, {quotients, 5}};
  const int n = mix == five ? 5 : first_mix;
  for (int k = 0; k < n; ++k) s.push_back({k, 100 / n});
  return s;
}

// The fixed set of a kind (seeded by the kind); a mix takes the shares of the other sets in a
// fixed shuffled order.
const std::vector<double> &values(int kind) {
  static std::vector<double> sets[kind_count];
  std::vector<double> &v = sets[kind];
  if (!v.empty()) return v;
  std::mt19937_64 rng(static_cast<std::uint64_t>(100 + kind));
  if (kind >= first_mix) {
    std::vector<std::pair<int, int>> parts = shares(kind);
    int total = 0;
    for (const auto &p : parts) total += p.second;
    for (const auto &[k, share] : parts) {
      const std::vector<double> &from = values(k);
      const std::size_t n =
          per_set * static_cast<std::size_t>(share) / static_cast<std::size_t>(total);
      v.insert(v.end(), from.begin(), from.begin() + static_cast<std::ptrdiff_t>(n));
    }
    std::shuffle(v.begin(), v.end(), rng);
    return v;
  }
  double sum = 0;
  while (v.size() < per_set) {
    const double x = value_of_kind(kind, rng, sum);
    if (takes_the_g_road(x) == (kind < first_integral)) v.push_back(x);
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
// The C library doing STR$'s job: "%lld" for integral values in range, "%g" for the others
// (for the "%g" kinds that is snprintf("%g") alone).
void snprintf_g(benchmark::State &state, int kind) {
  char text[32];
  run(state, kind, [&text](double x) {
    if (takes_the_g_road(x))
      benchmark::DoNotOptimize(std::snprintf(text, sizeof text, "%g", x));
    else
      benchmark::DoNotOptimize(std::snprintf(text, sizeof text, "%lld", static_cast<long long>(x)));
    benchmark::ClobberMemory();
  });
}
void to_string_integral(benchmark::State &state, int kind) {
  run(state, kind, [](double x) {
    std::string t = std::to_string(static_cast<long long>(x));
    benchmark::DoNotOptimize(t.data());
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

std::string name(const char *formatter, int kind) {
  return std::string("str/") + formatter + "/" + kind_names[kind];
}

// The goal rows: STR$ >= 6x the C library on every "%g" kind and >= 8x on every mix, integral
// values in at most std::to_string's time; then the worst kind and the worst mix. fmt and
// double-conversion are context.
void print_format_goals(const qxbench::TimeKeeper &keeper) {
  const double n = per_set;
  std::vector<qxbench::Goal> goals;
  for (int kind = 0; kind < kind_count; ++kind)
    if (kind < first_integral || kind >= first_mix)
      goals.push_back({std::string("STR$, ") + kind_names[kind] + ", against the C library",
                       name("qxrt", kind), name("snprintf", kind), n, true,
                       kind >= first_mix ? 8.0 : 6.0});
  for (int kind = first_integral; kind < first_mix; ++kind)
    goals.push_back({std::string("STR$, ") + kind_names[kind] + ", against std::to_string",
                     name("qxrt", kind), name("to_string", kind), n, false, 1.0});
  for (const char *other : {"fmt", "double-conversion"})
    for (int kind = 0; kind < kind_count; ++kind)
      if (kind < first_integral || kind >= first_mix)
        goals.push_back({std::string("  context: ") + other + ", " + kind_names[kind] +
                             ", against the C library",
                         name(other, kind), name("snprintf", kind), n, true, 0});
  qxbench::print_goals(keeper, "number formatting", goals);
  // The worst "%g" kind and the worst mix, by their speed-up.
  for (const bool mixes : {false, true}) {
    int worst = -1;
    double worst_ratio = 0;
    for (int kind = mixes ? first_mix : 0; kind < (mixes ? kind_count : first_integral); ++kind) {
      const double ours = keeper.seconds(name("qxrt", kind));
      const double theirs = keeper.seconds(name("snprintf", kind));
      if (ours <= 0 || theirs <= 0) continue;
      if (worst < 0 || theirs / ours < worst_ratio) worst = kind, worst_ratio = theirs / ours;
    }
    if (worst >= 0)
      std::printf("worst %-5s %-12s %6.2fx faster than the C library  goal >= %.1fx: %s\n",
                  mixes ? "mix:" : "kind:", kind_names[worst], worst_ratio, mixes ? 8.0 : 6.0,
                  worst_ratio >= (mixes ? 8.0 : 6.0) ? "met" : "NOT MET");
  }
}

} // namespace

int main(int argc, char **argv) {
  for (int kind = 0; kind < kind_count; ++kind) {
    benchmark::RegisterBenchmark(name("qxrt", kind).c_str(), qx_g, kind);
    benchmark::RegisterBenchmark(name("snprintf", kind).c_str(), snprintf_g, kind);
    if (kind >= first_integral && kind < first_mix) {
      benchmark::RegisterBenchmark(name("to_string", kind).c_str(), to_string_integral, kind);
      continue;
    }
#if QX_BENCH_FMT
    benchmark::RegisterBenchmark(name("fmt", kind).c_str(), fmt_g, kind);
#endif
#if QX_BENCH_DOUBLE_CONVERSION
    benchmark::RegisterBenchmark(name("double-conversion", kind).c_str(), double_conversion_g,
                                 kind);
#endif
  }
  return qxbench::run_then(argc, argv, print_format_goals);
}
