// SPDX-License-Identifier: MIT
// UTF-8 counting, every variant this machine has beside the byte walk and strlen:
//   long/<size>/<kind>/<who>     whole counts of one text of 64 KiB or 1 MiB at block + 9
//   short/<kind>/<who>           4096 texts of 1..64 bytes at block + 9, in random order
//   short_blen, short_ucs2       the same texts with a random n or budget within each text
//   budget10_blen, budget10_ucs2 n or budget 10 on the 64 KiB texts
// <who> is strlen, "byte walk" or a variant ("SSE2 blocks", "AVX2 blocks", "NEON blocks").
// Run it once more with GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2 for glibc's SSE2 strlen.
#include "qxrt.h"
#include "utf8/count.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

const char *const kind_names[] = {"ascii", "latin", "cjk", "emoji", "mixed"};
constexpr int kinds = 5;

// Whole characters of one kind up to `size` bytes.
std::string make_text(int kind, std::size_t size, unsigned seed) {
  static const char *const latin[] = {"\xC3\xA9", "\xC3\xA8", "\xC3\xBC", "\xC3\x9F"};
  static const char *const cjk[] = {"\xE4\xB8\xAD", "\xE6\x96\x87", "\xE5\xAD\x97"};
  static const char *const emoji[] = {"\xF0\x9F\x98\x80", "\xF0\x9F\x8E\x89"};
  std::mt19937 rng(seed);
  std::string s, unit;
  for (;;) {
    const int k = kind == 4 ? static_cast<int>(rng() % 4) : kind;
    if (k == 0 || (k == 1 && rng() % 5 != 0))
      unit = std::string(1, static_cast<char>('a' + rng() % 26));
    else if (k == 1)
      unit = latin[rng() % 4];
    else if (k == 2)
      unit = cjk[rng() % 3];
    else
      unit = emoji[rng() % 2];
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
const std::vector<Short> &short_texts(int kind) {
  static std::vector<std::vector<Short>> all(kinds);
  std::vector<Short> &t = all[static_cast<std::size_t>(kind)];
  if (t.empty()) {
    std::mt19937 rng(11 + static_cast<unsigned>(kind));
    for (int i = 0; i < 4096; ++i) {
      std::string s = make_text(kind, 1 + rng() % 64, rng());
      if (s.empty()) s = "a";
      const Placed *placed = new Placed(s); // kept for the run
      const int chars = static_cast<int>(qx::utf8::byte_walk().whole(1, "b", "B", placed->p));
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

void register_all() {
  const auto impls = variants();
  for (std::size_t size : {std::size_t{64} << 10, std::size_t{1} << 20}) {
    const std::string tag = size == (1u << 20) ? "1MiB" : "64KiB";
    for (int kind = 0; kind < kinds; ++kind) {
      const std::string base = "long/" + tag + "/" + kind_names[kind] + "/";
      benchmark::RegisterBenchmark((base + "strlen").c_str(), [=](benchmark::State &state) {
        const char *t = long_text(size, kind).p;
        for (auto _ : state) benchmark::DoNotOptimize(std::strlen(t));
        state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::strlen(t)));
      });
      for (const qx::utf8::Implementation *impl : impls) {
        benchmark::RegisterBenchmark((base + impl->name).c_str(), [=](benchmark::State &state) {
          const char *t = long_text(size, kind).p;
          for (auto _ : state) benchmark::DoNotOptimize(impl->whole(1, "b", "LEN", t));
          state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::strlen(t)));
        });
      }
    }
  }
  for (int kind = 0; kind < kinds; ++kind) {
    for (const qx::utf8::Implementation *impl : impls) {
      const std::string who = std::string(kind_names[kind]) + "/" + impl->name;
      benchmark::RegisterBenchmark(("short/" + who).c_str(), [=](benchmark::State &state) {
        const auto &texts = short_texts(kind);
        for (auto _ : state)
          for (const Short &s : texts) benchmark::DoNotOptimize(impl->whole(1, "b", "LEN", s.p));
        state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
      });
      benchmark::RegisterBenchmark(("short_blen/" + who).c_str(), [=](benchmark::State &state) {
        const auto &texts = short_texts(kind);
        const auto &n = random_limits(kind, false);
        for (auto _ : state)
          for (std::size_t i = 0; i < texts.size(); ++i)
            benchmark::DoNotOptimize(impl->chars(1, "b", "LEFT$", texts[i].p, n[i]));
        state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
      });
      benchmark::RegisterBenchmark(("short_ucs2/" + who).c_str(), [=](benchmark::State &state) {
        const auto &texts = short_texts(kind);
        const auto &n = random_limits(kind, true);
        for (auto _ : state)
          for (std::size_t i = 0; i < texts.size(); ++i)
            benchmark::DoNotOptimize(impl->budget(1, "b", "LEN", texts[i].p, n[i]));
        state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
      });
      const std::size_t size = std::size_t{64} << 10;
      benchmark::RegisterBenchmark(("budget10_blen/" + who).c_str(), [=](benchmark::State &state) {
        const char *t = long_text(size, kind).p;
        for (auto _ : state) benchmark::DoNotOptimize(impl->chars(1, "b", "LEFT$", t, 10));
      });
      benchmark::RegisterBenchmark(("budget10_ucs2/" + who).c_str(), [=](benchmark::State &state) {
        const char *t = long_text(size, kind).p;
        for (auto _ : state) benchmark::DoNotOptimize(impl->budget(1, "b", "LEN", t, 10));
      });
    }
  }
}

} // namespace

int main(int argc, char **argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
