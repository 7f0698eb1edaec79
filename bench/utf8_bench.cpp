// SPDX-License-Identifier: MIT
// UTF-8 counting over a family of shapes, every variant this machine has beside the byte walk,
// strlen and earlier builds of the runtime:
//   short/<lengths>/<place>/<kind>/<counter>/<who>   4096 texts in random order
//   long/<size>/<kind>/<counter>/<who>               one text of 64 KiB or 1 MiB at block + 9
// <lengths>: b16, b64, b256 (uniform in 1-16, 1-64, 1-256 bytes) or c40 (1-40 characters);
// <place>: at9 (offset 9 of its own allocator block, where a managed string's text lies) or any
// (a random offset of its own block); <kind>: ascii, latin (one two-byte character in five),
// cjk, emoji, mixed; <counter>: ulen (__qx__ulen, n < 0), blen0 / blen1 (__qx__blen with n
// uniform in 1..characters, flag 0 / 1), ucs2 (__qx__ucs2_clen with a budget uniform in
// 1..bytes); <who>: strlen, "byte walk", a variant called directly (SSE2, AVX2, AVX-512, NEON),
// api (the public function: what a program gets), or "previous <commit>": the public function
// of an earlier build of the runtime, loaded from the shared object given with
// --previous=COMMIT=FILE (bench/utf8.sh builds them; the first is the one the goals name).
// After the rows, the goals: each the WORST ratio over its family, with the shape where it
// occurs; a variant this processor lacks is "not measured".
#include "qxrt.h"
#include "utf8/count.hpp"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

const char *const kind_names[] = {"ascii", "latin", "cjk", "emoji", "mixed"};
constexpr int kinds = 5;
const char *const length_names[] = {"b16", "b64", "b256", "c40"};
constexpr int lengths = 4;
const char *const place_names[] = {"at9", "any"};
const char *const counter_names[] = {"ulen", "blen0", "blen1", "ucs2"};
constexpr int counters = 4;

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

// Whole characters of one kind, `size` bytes at most and at least one character.
std::string make_text(int kind, std::size_t size, std::mt19937 &rng) {
  std::string s;
  for (;;) {
    const std::string unit = make_char(kind, rng);
    if (!s.empty() && s.size() + unit.size() > size) break;
    s += unit;
  }
  return s;
}

// A text `offset` bytes into an allocator block of its own (kept for the run).
const char *place(const std::string &s, std::size_t offset) {
  char *block = static_cast<char *>(std::malloc(s.size() + offset + 1));
  std::memcpy(block + offset, s.c_str(), s.size() + 1);
  return block + offset;
}

// The three counters as a program calls them.
struct Public {
  std::string name;
  std::int64_t (*ulen)(int, const char *, const char *, const char *, int);
  std::int64_t (*blen)(int, const char *, const char *, const char *, std::int64_t, int);
  std::int64_t (*ucs2_clen)(int, const char *, const char *, const char *, int);
};

// The same functions of an earlier build, from a shared object of its runtime. Its symbols are
// bound inside it (RTLD_DEEPBIND), never to this program's.
Public load_previous(const std::string &name, const char *file) {
  void *lib = dlopen(file, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  if (lib == nullptr) {
    std::fprintf(stderr, "bench_utf8: %s\n", dlerror());
    std::exit(2);
  }
  Public p{"previous " + name, nullptr, nullptr, nullptr};
  p.ulen = reinterpret_cast<decltype(p.ulen)>(dlsym(lib, "__qx__ulen"));
  p.blen = reinterpret_cast<decltype(p.blen)>(dlsym(lib, "__qx__blen"));
  p.ucs2_clen = reinterpret_cast<decltype(p.ucs2_clen)>(dlsym(lib, "__qx__ucs2_clen"));
  if (p.ulen == nullptr || p.blen == nullptr || p.ucs2_clen == nullptr) {
    std::fprintf(stderr, "bench_utf8: %s lacks a UTF-8 counter\n", file);
    std::exit(2);
  }
  return p;
}

// The counters of one row: an implementation's (the flag form of blen made of its whole count
// and walk, as the public function makes it), or the public functions of a build.
struct Who {
  std::string name;
  const qx::utf8::Implementation *impl; // or NULL for the public functions in `api`
  Public api;
  std::int64_t whole(const char *t) const {
    return impl != nullptr ? impl->whole(1, "b", "LEN", t) : api.ulen(1, "b", "LEN", t, -1);
  }
  std::int64_t blen(const char *t, std::int64_t n, int flag) const {
    if (impl == nullptr) return api.blen(1, "b", "LEFT$", t, n, flag);
    if (flag == 0) return impl->chars(1, "b", "LEFT$", t, n);
    const std::int64_t total = impl->whole(1, "b", "BYTELEN", t);
    return static_cast<std::int64_t>(__qx__len(t)) - impl->chars(1, "b", "RIGHT$", t, total - n);
  }
  std::int64_t budget(const char *t, int n) const {
    return impl != nullptr ? impl->budget(1, "b", "LEN", t, n) : api.ucs2_clen(1, "b", "LEN", t, n);
  }
};

// The x86 variants by name, each measured where this processor has it.
const char *const x86_variants[] = {"AVX-512", "AVX2", "SSE2"};

std::vector<Who> everyone(const std::vector<Public> &previous) {
  std::vector<Who> all;
  std::size_t n = 0;
  const qx::utf8::Implementation *const *impls = qx::utf8::implementations(&n);
  for (std::size_t i = 0; i < n; ++i) all.push_back({impls[i]->name, impls[i], {}});
  all.push_back({"api", nullptr, {"api", __qx__ulen, __qx__blen, __qx__ucs2_clen}});
  for (const Public &p : previous) all.push_back({p.name, nullptr, p});
  return all;
}

struct Text {
  const char *p;
  int bytes, chars;
};

// A shape's 4096 texts, each with its n (characters) and budget (bytes), made on first use.
struct Shape {
  std::vector<Text> texts;
  std::vector<int> n, budget;
};

const Shape &shape(int length, int placed, int kind) {
  static std::map<int, Shape> all;
  Shape &s = all[(length * 2 + placed) * kinds + kind];
  if (!s.texts.empty()) return s;
  std::mt19937 rng(static_cast<unsigned>(1000 + 100 * length + 10 * placed + kind));
  for (int i = 0; i < 4096; ++i) {
    std::string t;
    if (length == 3) {
      const int chars = 1 + static_cast<int>(rng() % 40);
      for (int c = 0; c < chars; ++c) t += make_char(kind, rng);
    } else {
      const unsigned most = length == 0 ? 16 : length == 1 ? 64 : 256;
      t = make_text(kind, 1 + rng() % most, rng);
    }
    int chars = 0;
    for (unsigned char c : t) chars += (c & 0xC0) != 0x80;
    const std::size_t offset = placed == 0 ? 9 : rng() % 64;
    s.texts.push_back({place(t, offset), static_cast<int>(t.size()), chars});
    s.n.push_back(1 + static_cast<int>(rng() % static_cast<unsigned>(chars)));
    s.budget.push_back(1 + static_cast<int>(rng() % t.size()));
  }
  return s;
}

const char *long_text(std::size_t size, int kind) {
  static std::map<std::size_t, std::vector<const char *>> all;
  std::vector<const char *> &t = all[size];
  if (t.empty()) {
    for (int k = 0; k < kinds; ++k) {
      std::mt19937 rng(17u + static_cast<unsigned>(k));
      t.push_back(place(make_text(k, size, rng), 9));
    }
  }
  return t[static_cast<std::size_t>(kind)];
}

template <class F> void add(const std::string &name, F f) {
  benchmark::RegisterBenchmark(name.c_str(), f);
}

// One counter's work on one text.
std::int64_t ask(const Who &who, int counter, const Text &t, int n, int budget) {
  switch (counter) {
  case 0:
    return who.whole(t.p);
  case 1:
    return who.blen(t.p, n, 0);
  case 2:
    return who.blen(t.p, n, 1);
  default:
    return who.budget(t.p, budget);
  }
}

void register_all(const std::vector<Who> &all) {
  for (int length = 0; length < lengths; ++length)
    for (int placed = 0; placed < 2; ++placed)
      for (int kind = 0; kind < kinds; ++kind) {
        const std::string base = std::string("short/") + length_names[length] + "/" +
                                 place_names[placed] + "/" + kind_names[kind] + "/";
        add(base + "ulen/strlen", [=](benchmark::State &state) {
          const Shape &s = shape(length, placed, kind);
          for (auto _ : state)
            for (const Text &t : s.texts) benchmark::DoNotOptimize(std::strlen(t.p));
        });
        for (int counter = 0; counter < counters; ++counter)
          for (const Who &who : all)
            add(base + counter_names[counter] + "/" + who.name, [=](benchmark::State &state) {
              const Shape &s = shape(length, placed, kind);
              for (auto _ : state)
                for (std::size_t i = 0; i < s.texts.size(); ++i)
                  benchmark::DoNotOptimize(ask(who, counter, s.texts[i], s.n[i], s.budget[i]));
            });
      }
  for (std::size_t size : {std::size_t{64} << 10, std::size_t{1} << 20}) {
    const std::string tag = size == (1u << 20) ? "1MiB" : "64KiB";
    for (int kind = 0; kind < kinds; ++kind) {
      const std::string base = "long/" + tag + "/" + kind_names[kind] + "/";
      add(base + "ulen/strlen", [=](benchmark::State &state) {
        const char *t = long_text(size, kind);
        for (auto _ : state) benchmark::DoNotOptimize(std::strlen(t));
        state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::strlen(t)));
      });
      for (const Who &who : all) {
        add(base + "ulen/" + who.name, [=](benchmark::State &state) {
          const char *t = long_text(size, kind);
          for (auto _ : state) benchmark::DoNotOptimize(who.whole(t));
          state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::strlen(t)));
        });
        if (size != (1u << 20) || (who.name != "api" && who.name != "byte walk")) continue;
        // The budgeted counters over a whole long text (n and budget beyond its end).
        add(base + "blen0/" + who.name, [=](benchmark::State &state) {
          const char *t = long_text(size, kind);
          for (auto _ : state) benchmark::DoNotOptimize(who.blen(t, 1 << 30, 0));
        });
        add(base + "ucs2/" + who.name, [=](benchmark::State &state) {
          const char *t = long_text(size, kind);
          for (auto _ : state) benchmark::DoNotOptimize(who.budget(t, 1 << 30));
        });
      }
    }
  }
}

// ---- The goals ------------------------------------------------------------------------------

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

// Two rows of one shape: the subject and what it is held against.
struct Pair {
  std::string shape, subject, against;
};

// The shapes of the short family: lengths (indexes into length_names), both placings, the
// kinds given, one counter.
std::vector<Pair> short_pairs(std::initializer_list<int> lens, std::initializer_list<int> ks,
                              int counter, const std::string &who, const std::string &against) {
  std::vector<Pair> v;
  for (int length : lens)
    for (int placed = 0; placed < 2; ++placed)
      for (int kind : ks) {
        const std::string shape = std::string(length_names[length]) + "/" + place_names[placed] +
                                  "/" + kind_names[kind] + "/" + counter_names[counter];
        v.push_back({shape, "short/" + shape + "/" + who, "short/" + shape + "/" + against});
      }
  return v;
}

std::vector<Pair> long_pairs(std::initializer_list<const char *> sizes,
                             std::initializer_list<int> ks, const std::string &counter,
                             const std::string &who, const std::string &against) {
  std::vector<Pair> v;
  for (const char *size : sizes)
    for (int kind : ks) {
      const std::string shape = std::string(size) + "/" + kind_names[kind] + "/" + counter;
      v.push_back({shape, "long/" + shape + "/" + who, "long/" + shape + "/" + against});
    }
  return v;
}

std::vector<Pair> operator+(std::vector<Pair> a, const std::vector<Pair> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

int met = 0, lines = 0;

// One goal line: the worst of against / subject over the pairs (how many times faster the
// subject is; a share of strlen's speed as a percentage), against the bound.
void goal(const Recorder &rec, const std::string &what, const std::vector<Pair> &pairs,
          double bound, bool percent) {
  double worst = 0;
  const Pair *where = nullptr;
  for (const Pair &p : pairs) {
    const double a = rec.median(p.subject), b = rec.median(p.against);
    if (a <= 0 || b <= 0) continue;
    if (where == nullptr || b / a < worst) {
      worst = b / a;
      where = &p;
    }
  }
  if (bound > 0) ++lines;
  if (where == nullptr) {
    std::printf("%-46s %10s %10s  %-34s not measured\n", what.c_str(), "-", "-", "-");
    return;
  }
  char ratio[32], want[32];
  if (percent) {
    std::snprintf(ratio, sizeof ratio, "%.1f %%", 100 * worst);
    std::snprintf(want, sizeof want, ">= %.0f %%", 100 * bound);
  } else {
    std::snprintf(ratio, sizeof ratio, "%.2fx", worst);
    std::snprintf(want, sizeof want, ">= %.2fx", bound);
  }
  const bool ok = worst >= bound;
  met += ok && bound > 0;
  std::printf("%-46s %10s %10s  %-34s %s\n", what.c_str(), ratio, bound > 0 ? want : "-",
              where->shape.c_str(),
              bound <= 0 ? "context"
              : ok       ? "met"
                         : "NOT MET");
}

bool has(const std::vector<Who> &all, const std::string &name) {
  for (const Who &w : all)
    if (w.name == name) return true;
  return false;
}

void print_goals(const Recorder &rec, const std::vector<Who> &all, const std::string &previous) {
  const std::initializer_list<int> every = {0, 1, 2, 3, 4}, multi = {1, 2, 3, 4};
  std::printf("\n== Goals: UTF-8 counting (medians of interleaved repetitions; each line the "
              "worst ratio over its family and the shape where it occurs)\n");
  std::printf("%-46s %10s %10s  %-34s %s\n", "goal", "worst", "bound", "worst shape", "state");
  // The rows of the dispatched counters, then each x86 variant called directly.
  // The earlier builds last, as context: the same figures of their public functions.
  std::vector<std::string> subjects = {"api"};
  for (const char *v : x86_variants) subjects.push_back(v);
  for (const Who &w : all)
    if (w.name.rfind("previous ", 0) == 0) subjects.push_back(w.name);
  for (const std::string &who : subjects) {
    std::printf("-- %s\n", who == "api" ? "the public functions (dispatched)" : who.c_str());
    // Bounds for the public functions and the variants the goals name; the rest is context.
    const bool earlier = who.rfind("previous ", 0) == 0;
    const auto bound = [&](double b) { return earlier ? 0 : b; };
    const double long_bound = who == "SSE2" || earlier ? 0 : 1;
    if (who != "api" && !has(all, who)) {
      std::printf("%-46s not measured (this processor lacks it)\n", who.c_str());
      continue;
    }
    goal(rec, "ulen vs walk, 1-64 B, 1-256 B, 1-40 chars",
         short_pairs({1, 2, 3}, every, 0, who, "byte walk"), bound(3.0), false);
    goal(rec, "ulen vs walk, 1-16 B", short_pairs({0}, every, 0, who, "byte walk"), bound(1.0),
         false);
    goal(rec, "blen (flags 0, 1) / ucs2_clen vs walk, 1-16 B",
         short_pairs({0}, every, 1, who, "byte walk") +
             short_pairs({0}, every, 2, who, "byte walk") +
             short_pairs({0}, every, 3, who, "byte walk"),
         bound(1.0), false);
    goal(rec, "ulen vs walk, 1-256 B", short_pairs({2}, every, 0, who, "byte walk"), bound(3.0),
         false);
    goal(rec, "ulen vs walk, 1-40 chars", short_pairs({3}, every, 0, who, "byte walk"), bound(3.0),
         false);
    goal(rec, "ASCII short ulen, share of strlen (2.5x)",
         short_pairs({0, 1, 2, 3}, {0}, 0, who, "strlen"), bound(0.4), false);
    goal(rec, "blen flag 0 vs walk, 1-64 B and longer",
         short_pairs({1, 2, 3}, every, 1, who, "byte walk"), bound(1.5), false);
    goal(rec, "blen flag 1 vs walk, 1-64 B and longer",
         short_pairs({1, 2, 3}, every, 2, who, "byte walk"), bound(1.5), false);
    goal(rec, "ucs2_clen vs walk, 1-64 B and longer",
         short_pairs({1, 2, 3}, every, 3, who, "byte walk"), bound(1.5), false);
    goal(rec, "64 KiB multi-byte, share of strlen",
         long_pairs({"64KiB"}, multi, "ulen", who, "strlen"),
         long_bound * (who == "AVX2" ? 0.25 : 0.33), true);
    goal(rec, "64 KiB / 1 MiB ASCII, share of strlen",
         long_pairs({"64KiB", "1MiB"}, {0}, "ulen", who, "strlen"), long_bound * 0.95, true);
    if (!previous.empty() && !earlier)
      goal(rec, "64 KiB ASCII vs " + previous, long_pairs({"64KiB"}, {0}, "ulen", who, previous),
           long_bound, false);
    if (who == "api") {
      goal(rec, "1 MiB ulen vs walk (taken)", long_pairs({"1MiB"}, every, "ulen", who, "byte walk"),
           3.0, false);
      goal(rec, "1 MiB blen vs walk (taken)",
           long_pairs({"1MiB"}, every, "blen0", who, "byte walk"), 3.0, false);
      goal(rec, "1 MiB ucs2_clen vs walk (taken)",
           long_pairs({"1MiB"}, every, "ucs2", who, "byte walk"), 3.0, false);
    }
  }
  std::printf("UTF-8 goals: %d of %d met (the counters use \"%s\")\n", met, lines,
              qx::utf8::active().name);
}

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<Public> previous;
  for (int i = 1; i < argc; ++i) {
    const char *eq =
        std::strncmp(argv[i], "--previous=", 11) == 0 ? std::strchr(argv[i] + 11, '=') : nullptr;
    if (eq == nullptr) {
      std::fprintf(stderr, "bench_utf8: unknown option %s (--previous=COMMIT=FILE)\n", argv[i]);
      return 2;
    }
    const char *commit = argv[i] + 11;
    previous.push_back(
        load_previous(std::string(commit, static_cast<std::size_t>(eq - commit)), eq + 1));
  }
  const std::vector<Who> all = everyone(previous);
  register_all(all);
  Recorder rec;
  benchmark::RunSpecifiedBenchmarks(&rec);
  print_goals(rec, all, previous.empty() ? "" : previous.front().name);
  benchmark::Shutdown();
  return 0;
}
