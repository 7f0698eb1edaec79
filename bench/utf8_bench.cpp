// SPDX-License-Identifier: MIT
// UTF-8 counting, every variant this machine has beside the byte walk and strlen:
//   long/<size>/<kind>/<who>     whole counts of one text of 64 KiB or 1 MiB at block + 9
//   long_blen, long_ucs2         n or budget beyond the end of the 1 MiB texts
//   short/<kind>/<who>           4096 texts of 1..40 characters at block + 9, in random order
//   short_blen, short_ucs2       the same texts with a random n or budget within each text
//   budget10_blen, budget10_ucs2 n or budget 10 on the 64 KiB texts
// <who> is strlen, "byte walk", a variant ("SSE2 blocks", "AVX2 blocks", "NEON blocks"), the
// public function (`__qx__ulen`, `__qx__blen`, `__qx__ucs2_clen`: what a program gets), or
// "previous": the public function of an earlier build of the runtime, loaded from the shared
// object given with --previous=FILE (bench/run.sh builds one).
// After the rows, a table of the goals: both figures of each, their ratio, the goal, met or not.
// Run it once more with GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2 for glibc's SSE2 strlen.
#include "qxrt.h"
#include "utf8/count.hpp"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

const char *const kind_names[] = {"ascii", "latin", "cjk", "emoji", "mixed"};
constexpr int kinds = 5;

// One character of a kind (mixed: any of the others).
std::string make_char(int kind, std::mt19937 &rng) {
  static const char *const latin[] = {"\xC3\xA9", "\xC3\xA8", "\xC3\xBC", "\xC3\x9F"};
  static const char *const cjk[] = {"\xE4\xB8\xAD", "\xE6\x96\x87", "\xE5\xAD\x97"};
  static const char *const emoji[] = {"\xF0\x9F\x98\x80", "\xF0\x9F\x8E\x89"};
  const int k = kind == 4 ? static_cast<int>(rng() % 4) : kind;
  if (k == 0 || (k == 1 && rng() % 5 != 0))
    return std::string(1, static_cast<char>('a' + rng() % 26));
  if (k == 1) return latin[rng() % 4];
  if (k == 2) return cjk[rng() % 3];
  return emoji[rng() % 2];
}

// Whole characters of one kind up to `size` bytes.
std::string make_text(int kind, std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s;
  for (;;) {
    const std::string unit = make_char(kind, rng);
    if (s.size() + unit.size() > size) break;
    s += unit;
  }
  return s;
}

// A text at offset 9 of a 64-byte block, where a managed string's text lies.
struct Placed {
  char *block;
  const char *p;
  explicit Placed(const std::string &s)
      : block(static_cast<char *>(std::aligned_alloc(64, (s.size() + 9 + 64) / 64 * 64))) {
    std::memcpy(block + 9, s.c_str(), s.size() + 1);
    p = block + 9;
  }
};

// The three counters as a program calls them.
struct Public {
  const char *name;
  std::int64_t (*ulen)(int, const char *, const char *, const char *, int);
  std::int64_t (*blen)(int, const char *, const char *, const char *, std::int64_t, int);
  std::int64_t (*ucs2_clen)(int, const char *, const char *, const char *, int);
};

const Public current = {"__qx__ulen", __qx__ulen, __qx__blen, __qx__ucs2_clen};

// The same functions of an earlier build, from a shared object of its runtime; false when none
// was given. Its symbols are bound inside it (RTLD_DEEPBIND), never to this program's.
bool load_previous(const char *file, Public &previous) {
  void *lib = dlopen(file, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  if (lib == nullptr) {
    std::fprintf(stderr, "bench_utf8: %s\n", dlerror());
    std::exit(2);
  }
  previous.name = "previous";
  previous.ulen = reinterpret_cast<decltype(previous.ulen)>(dlsym(lib, "__qx__ulen"));
  previous.blen = reinterpret_cast<decltype(previous.blen)>(dlsym(lib, "__qx__blen"));
  previous.ucs2_clen =
      reinterpret_cast<decltype(previous.ucs2_clen)>(dlsym(lib, "__qx__ucs2_clen"));
  if (previous.ulen == nullptr || previous.blen == nullptr || previous.ucs2_clen == nullptr) {
    std::fprintf(stderr, "bench_utf8: %s lacks a UTF-8 counter\n", file);
    std::exit(2);
  }
  return true;
}

std::vector<const qx::utf8::Implementation *> variants() {
  std::size_t n = 0;
  const qx::utf8::Implementation *const *impls = qx::utf8::implementations(&n);
  return {impls, impls + n}; // the byte walk first
}

// Every text is allocated once and kept for the run.
const Placed &long_text(std::size_t size, int kind) {
  static std::vector<std::vector<Placed>> texts(2);
  std::vector<Placed> &t = texts[size == (1u << 20)];
  if (t.empty())
    for (int k = 0; k < kinds; ++k)
      t.emplace_back(make_text(k, size, 17u + static_cast<unsigned>(k)));
  return t[static_cast<std::size_t>(kind)];
}

struct Short {
  const char *p;
  int bytes, chars;
};
// 4096 texts of 1 to 40 characters, each on a block of its own, visited in random order.
const std::vector<Short> &short_texts(int kind) {
  static std::vector<std::vector<Short>> all(kinds);
  std::vector<Short> &t = all[static_cast<std::size_t>(kind)];
  if (t.empty()) {
    std::mt19937 rng(11 + static_cast<unsigned>(kind));
    for (int i = 0; i < 4096; ++i) {
      const int chars = 1 + static_cast<int>(rng() % 40);
      std::string s;
      for (int c = 0; c < chars; ++c) s += make_char(kind, rng);
      const Placed *placed = new Placed(s); // kept for the run
      t.push_back({placed->p, static_cast<int>(s.size()), chars});
    }
  }
  return t;
}

// A random n (or budget) within each short text, the same for every variant.
const std::vector<int> &random_limits(int kind, bool bytes) {
  static std::vector<std::vector<int>> all(2 * kinds);
  std::vector<int> &l = all[static_cast<std::size_t>(2 * kind + bytes)];
  if (l.empty()) {
    std::mt19937 rng(5);
    for (const Short &s : short_texts(kind))
      l.push_back(1 + static_cast<int>(rng() % static_cast<unsigned>(bytes ? s.bytes : s.chars)));
  }
  return l;
}

constexpr int beyond = 1 << 30; // an n or budget beyond every text here

// The counters of one row: an implementation's, or the public functions of a build.
struct Who {
  std::string name;
  const qx::utf8::Implementation *impl; // or NULL for the public functions in `api`
  Public api;
  std::int64_t whole(const char *t) const {
    return impl != nullptr ? impl->whole(1, "b", "LEN", t) : api.ulen(1, "b", "LEN", t, -1);
  }
  std::int64_t chars(const char *t, std::int64_t n) const {
    return impl != nullptr ? impl->chars(1, "b", "LEFT$", t, n)
                           : api.blen(1, "b", "LEFT$", t, n, 0);
  }
  std::int64_t budget(const char *t, int n) const {
    return impl != nullptr ? impl->budget(1, "b", "LEN", t, n) : api.ucs2_clen(1, "b", "LEN", t, n);
  }
};

std::vector<Who> everyone(const Public *previous) {
  std::vector<Who> all;
  for (const qx::utf8::Implementation *impl : variants()) all.push_back({impl->name, impl, {}});
  all.push_back({"api", nullptr, current});
  if (previous != nullptr) all.push_back({"previous", nullptr, *previous});
  return all;
}

// The row name of `who` for a counter: the public function is named after it.
std::string row(const std::string &base, const Who &who, const char *function) {
  return base + (who.name == "api" ? function : who.name);
}

template <class F> void add(const std::string &name, F f) {
  benchmark::RegisterBenchmark(name.c_str(), f);
}

void register_all(const Public *previous) {
  const auto all = everyone(previous);
  for (std::size_t size : {std::size_t{64} << 10, std::size_t{1} << 20}) {
    const std::string tag = size == (1u << 20) ? "1MiB" : "64KiB";
    for (int kind = 0; kind < kinds; ++kind) {
      const std::string base = "long/" + tag + "/" + kind_names[kind] + "/";
      add(base + "strlen", [=](benchmark::State &state) {
        const char *t = long_text(size, kind).p;
        for (auto _ : state) benchmark::DoNotOptimize(std::strlen(t));
        state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::strlen(t)));
      });
      for (const Who &who : all)
        add(row(base, who, "__qx__ulen"), [=](benchmark::State &state) {
          const char *t = long_text(size, kind).p;
          for (auto _ : state) benchmark::DoNotOptimize(who.whole(t));
          state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::strlen(t)));
        });
      if (size != (1u << 20)) continue;
      // The budgeted counters over a whole long text: the block design against the walk.
      for (const Who &who : all) {
        if (who.impl != nullptr && who.impl != &qx::utf8::byte_walk()) continue;
        const std::string end = std::string(tag) + "/" + kind_names[kind] + "/";
        add(row("long_blen/" + end, who, "__qx__blen"), [=](benchmark::State &state) {
          const char *t = long_text(size, kind).p;
          for (auto _ : state) benchmark::DoNotOptimize(who.chars(t, beyond));
        });
        add(row("long_ucs2/" + end, who, "__qx__ucs2_clen"), [=](benchmark::State &state) {
          const char *t = long_text(size, kind).p;
          for (auto _ : state) benchmark::DoNotOptimize(who.budget(t, beyond));
        });
      }
    }
  }
  for (int kind = 0; kind < kinds; ++kind) {
    for (const Who &who : all) {
      const std::string k = std::string(kind_names[kind]) + "/";
      add(row("short/" + k, who, "__qx__ulen"), [=](benchmark::State &state) {
        const auto &texts = short_texts(kind);
        for (auto _ : state)
          for (const Short &s : texts) benchmark::DoNotOptimize(who.whole(s.p));
        state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
      });
      add(row("short_blen/" + k, who, "__qx__blen"), [=](benchmark::State &state) {
        const auto &texts = short_texts(kind);
        const auto &n = random_limits(kind, false);
        for (auto _ : state)
          for (std::size_t i = 0; i < texts.size(); ++i)
            benchmark::DoNotOptimize(who.chars(texts[i].p, n[i]));
        state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
      });
      add(row("short_ucs2/" + k, who, "__qx__ucs2_clen"), [=](benchmark::State &state) {
        const auto &texts = short_texts(kind);
        const auto &n = random_limits(kind, true);
        for (auto _ : state)
          for (std::size_t i = 0; i < texts.size(); ++i)
            benchmark::DoNotOptimize(who.budget(texts[i].p, n[i]));
        state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
      });
      if (who.name == "previous") continue;
      const std::size_t size = std::size_t{64} << 10;
      add(row("budget10_blen/" + k, who, "__qx__blen"), [=](benchmark::State &state) {
        const char *t = long_text(size, kind).p;
        for (auto _ : state) benchmark::DoNotOptimize(who.chars(t, 10));
      });
      add(row("budget10_ucs2/" + k, who, "__qx__ucs2_clen"), [=](benchmark::State &state) {
        const char *t = long_text(size, kind).p;
        for (auto _ : state) benchmark::DoNotOptimize(who.budget(t, 10));
      });
    }
  }
}

// ---- The goals: the figures of this run held against each goal --------------------------

// Every repetition's time per iteration in nanoseconds by row, or the median the library
// reports when it reports aggregates only; passes everything on to the console as usual.
struct Recorder : benchmark::ConsoleReporter {
  Recorder() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}
  std::map<std::string, std::vector<double>> times;
  std::map<std::string, double> medians;
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      if (r.error_occurred) continue;
      const std::string name = r.run_name.function_name;
      const double ns =
          r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e9;
      if (r.run_type == Run::RT_Iteration)
        times[name].push_back(ns);
      else if (r.aggregate_name == "median")
        medians[name] = ns;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The median over the repetitions; 0 for a row that did not run.
  double median(const std::string &name) const {
    if (const auto m = medians.find(name); m != medians.end()) return m->second;
    const auto it = times.find(name);
    if (it == times.end()) return 0;
    std::vector<double> t = it->second;
    std::sort(t.begin(), t.end());
    const std::size_t n = t.size();
    return n % 2 != 0 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2;
  }
};

std::string figure(double ns) {
  char text[32];
  if (ns >= 1e6)
    std::snprintf(text, sizeof text, "%.2f ms", ns / 1e6);
  else if (ns >= 1e3)
    std::snprintf(text, sizeof text, "%.2f us", ns / 1e3);
  else
    std::snprintf(text, sizeof text, "%.1f ns", ns);
  return text;
}

// One line of the goal table: `subject` takes `a` ns where `other` takes `b` ns; the ratio
// b / a is how many times faster the subject is, and the goal is ratio >= `at_least`
// (a share of strlen's speed is shown as a percentage). Returns whether the goal is met.
bool goal_line(const char *what, const std::string &subject, double a, const std::string &other,
               double b, double at_least, bool percent) {
  char ratio[32], goal[32];
  if (a <= 0 || b <= 0) {
    std::printf("%-34s %-28s %-28s %9s %9s  not measured\n", what, subject.c_str(), other.c_str(),
                "-", "-");
    return false;
  }
  const double r = b / a;
  if (percent) {
    std::snprintf(ratio, sizeof ratio, "%.1f %%", 100 * r);
    std::snprintf(goal, sizeof goal, ">= %.0f %%", 100 * at_least);
  } else {
    std::snprintf(ratio, sizeof ratio, "%.2fx", r);
    std::snprintf(goal, sizeof goal, ">= %.2fx", at_least);
  }
  const bool met = r >= at_least;
  std::printf("%-34s %-28s %-28s %9s %9s  %s\n", what, (subject + " " + figure(a)).c_str(),
              (other + " " + figure(b)).c_str(), ratio, goal, met ? "met" : "NOT MET");
  return met;
}

// The UTF-8 goals of this run. Every figure is the median of the run's repetitions.
void print_utf8_goals(const Recorder &rec, bool have_previous) {
  const auto t = [&](const std::string &name) { return rec.median(name); };
  int met = 0, lines = 0;
  const auto line = [&](const std::string &what, const std::string &a, const std::string &b,
                        double at_least, bool percent, const std::string &a_name,
                        const std::string &b_name) {
    ++lines;
    met += goal_line(what.c_str(), a_name, t(a), b_name, t(b), at_least, percent);
  };
  std::printf("\n== Goals: UTF-8 counting (medians of this run's repetitions; ratio = how many "
              "times faster the first is)\n");
  std::printf("%-34s %-28s %-28s %9s %9s  %s\n", "row", "measured", "against", "ratio", "goal",
              "state");
  for (int kind : {1, 2, 3, 0, 4}) {
    const std::string k = kind_names[kind], base = "long/64KiB/" + k + "/";
    line("64 KiB " + k + ", previous design", base + "__qx__ulen", base + "previous", 1.0, false,
         "__qx__ulen", have_previous ? "previous" : "previous (none loaded)");
    line("64 KiB " + k + ", share of strlen", base + "__qx__ulen", base + "strlen",
         kind == 0 ? 0.90 : 0.25, true, "__qx__ulen", "strlen");
  }
  for (int kind = 0; kind < kinds; ++kind) {
    const std::string k = kind_names[kind];
    line("short " + k + ", ulen vs walk", "short/" + k + "/__qx__ulen", "short/" + k + "/byte walk",
         3.0, false, "__qx__ulen", "byte walk");
  }
  for (int kind = 0; kind < kinds; ++kind) {
    const std::string k = kind_names[kind];
    line("short " + k + ", blen vs walk", "short_blen/" + k + "/__qx__blen",
         "short_blen/" + k + "/byte walk", 1.0, false, "__qx__blen", "byte walk");
    line("short " + k + ", ucs2_clen vs walk", "short_ucs2/" + k + "/__qx__ucs2_clen",
         "short_ucs2/" + k + "/byte walk", 1.0, false, "__qx__ucs2_clen", "byte walk");
  }
  // The block design at work: on 1 MiB each public counter runs far ahead of the walk (a
  // counter switched to the walk is as slow as the walk); 3x is a floor well below every kind.
  std::printf("-- vector counters taken (the counters use \"%s\")\n", qx::utf8::active().name);
  for (int kind = 0; kind < kinds; ++kind) {
    const std::string k = kind_names[kind], end = "1MiB/" + k + "/";
    line("1 MiB " + k + ", ulen taken", "long/" + end + "__qx__ulen", "long/" + end + "byte walk",
         3.0, false, "__qx__ulen", "byte walk");
    line("1 MiB " + k + ", blen taken", "long_blen/" + end + "__qx__blen",
         "long_blen/" + end + "byte walk", 3.0, false, "__qx__blen", "byte walk");
    line("1 MiB " + k + ", ucs2_clen taken", "long_ucs2/" + end + "__qx__ucs2_clen",
         "long_ucs2/" + end + "byte walk", 3.0, false, "__qx__ucs2_clen", "byte walk");
  }
  std::printf("UTF-8 goals: %d of %d met\n", met, lines);
}

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  Public previous{};
  bool have_previous = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--previous=", 11) == 0) {
      have_previous = load_previous(argv[i] + 11, previous);
    } else {
      std::fprintf(stderr, "bench_utf8: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  register_all(have_previous ? &previous : nullptr);
  Recorder rec;
  benchmark::RunSpecifiedBenchmarks(&rec);
  print_utf8_goals(rec, have_previous);
  benchmark::Shutdown();
  return 0;
}
