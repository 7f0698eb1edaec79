// SPDX-License-Identifier: MIT
// UTF-8 counting: whole-text counts on 1 MiB texts at an odd address, beside strlen and the byte
// walk; short texts in random order; the budgeted counters.
#include "qxrt.h"
#include "utf8/count.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t mib = 1 << 20;

std::string make_text(int kind, std::size_t size) {
  static const char *units[][2] = {
      {"a", "a"},                               // ASCII
      {"e", "\xC3\xA9"},                        // Latin, ~10 % two-byte
      {"\xE4\xB8\xAD", "\xE6\x96\x87"},         // CJK
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x8E\x89"}, // emoji
  };
  std::mt19937 rng(kind);
  std::string s;
  while (s.size() < size) {
    if (kind == 0)
      s += static_cast<char>(' ' + rng() % 95);
    else if (kind == 1 && rng() % 10 != 0)
      s += static_cast<char>('a' + rng() % 26);
    else
      s += units[kind][rng() % 2];
  }
  s.resize(size - (kind >= 2 ? size % (kind + 1) : 0)); // whole characters only
  return s;
}

// A text at an odd address, as managed strings lie.
struct Text {
  std::vector<char> storage;
  const char *p;
  explicit Text(const std::string &s) : storage(s.size() + 64) {
    char *base = storage.data() + 1 + (16 - reinterpret_cast<std::uintptr_t>(storage.data()) % 16);
    std::memcpy(base, s.c_str(), s.size() + 1);
    p = base;
  }
};

const char *kind_name(int kind) {
  static const char *names[] = {"ascii", "latin", "cjk", "emoji"};
  return names[kind];
}

const Text &text_of(int kind) {
  static std::vector<Text> texts = [] {
    std::vector<Text> t;
    for (int k = 0; k < 4; ++k) t.emplace_back(make_text(k, mib));
    return t;
  }();
  return texts[kind];
}

// Runs `count` on the 1 MiB text of the kind state.range(0); `name` goes into the label.
template <class F> void on_mib_text(benchmark::State &state, F count, const char *name = "") {
  const int kind = static_cast<int>(state.range(0));
  const char *t = text_of(kind).p;
  for (auto _ : state) benchmark::DoNotOptimize(count(t));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(mib));
  state.SetLabel(std::string(kind_name(kind)) + " " + name);
}

const qx::utf8::Implementation &walk = qx::utf8::byte_walk();
constexpr int all = 1 << 30; // a budget or count beyond any text here

void BM_strlen(benchmark::State &state) {
  on_mib_text(state, [](const char *t) { return std::strlen(t); });
}
void BM_ulen(benchmark::State &state) {
  on_mib_text(
      state, [](const char *t) { return __qx__ulen(1, "b", "LEN", t, -1); },
      qx::utf8::active().name);
}
void BM_ulen_byte_walk(benchmark::State &state) {
  on_mib_text(state, [](const char *t) { return walk.whole(1, "b", "LEN", t); });
}
// Every variant this machine has, SSE2 among them where AVX2 is chosen.
void BM_ulen_variant(benchmark::State &state) {
  std::size_t n = 0;
  const auto &impl = *qx::utf8::implementations(&n)[static_cast<std::size_t>(state.range(1)) % n];
  on_mib_text(
      state, [&](const char *t) { return impl.whole(1, "b", "LEN", t); }, impl.name);
}
void BM_blen(benchmark::State &state) {
  on_mib_text(state, [](const char *t) { return __qx__blen(1, "b", "LEN", t, all, 0); });
}
void BM_blen_byte_walk(benchmark::State &state) {
  on_mib_text(state, [](const char *t) { return walk.chars(1, "b", "LEN", t, all); });
}
void BM_ucs2_clen(benchmark::State &state) {
  on_mib_text(state, [](const char *t) { return __qx__ucs2_clen(1, "b", "LEN", t, all); });
}
void BM_ucs2_clen_byte_walk(benchmark::State &state) {
  on_mib_text(state, [](const char *t) { return walk.budget(1, "b", "LEN", t, all); });
}

// 4096 texts of 1 to 64 bytes, of every kind, at varied addresses, visited in random order.
struct ShortTexts {
  std::vector<std::string> storage;
  std::vector<const char *> order;
  ShortTexts() {
    std::mt19937 rng(11);
    for (int i = 0; i < 4096; ++i) {
      // Whole characters of one kind, 1 to 64 bytes, behind 0 to 15 bytes of padding.
      const std::string source = make_text(i % 4, 128);
      const std::size_t target = 1 + rng() % 64;
      std::size_t end = 0, next = 0;
      do {
        end = next;
        ++next;
        while (next < source.size() && (static_cast<unsigned char>(source[next]) & 0xC0) == 0x80)
          ++next;
      } while (next <= target);
      if (end == 0) end = next; // one character longer than the target
      std::string padded(rng() % 16, ' ');
      padded.append(source, 0, end);
      storage.push_back(padded);
    }
    for (auto &s : storage) order.push_back(s.c_str() + s.find_first_not_of(' '));
    std::shuffle(order.begin(), order.end(), rng);
  }
};

const ShortTexts &short_texts() {
  static ShortTexts t;
  return t;
}

void BM_short_ulen(benchmark::State &state) {
  const auto &t = short_texts();
  for (auto _ : state)
    for (const char *p : t.order) benchmark::DoNotOptimize(__qx__ulen(1, "b", "LEN", p, -1));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(t.order.size()));
}

void BM_short_byte_walk(benchmark::State &state) {
  const auto &t = short_texts();
  for (auto _ : state)
    for (const char *p : t.order) benchmark::DoNotOptimize(walk.whole(1, "b", "LEN", p));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(t.order.size()));
}

void kinds(benchmark::internal::Benchmark *b) {
  for (int k = 0; k < 4; ++k) b->Arg(k);
}

BENCHMARK(BM_strlen)->Apply(kinds);
BENCHMARK(BM_ulen)->Apply(kinds);
BENCHMARK(BM_ulen_byte_walk)->Apply(kinds);
BENCHMARK(BM_ulen_variant)->ArgsProduct({{0, 1, 2, 3}, {1, 2, 3}});
BENCHMARK(BM_blen)->Apply(kinds);
BENCHMARK(BM_blen_byte_walk)->Apply(kinds);
BENCHMARK(BM_ucs2_clen)->Apply(kinds);
BENCHMARK(BM_ucs2_clen_byte_walk)->Apply(kinds);
BENCHMARK(BM_short_ulen);
BENCHMARK(BM_short_byte_walk);

} // namespace

BENCHMARK_MAIN();
