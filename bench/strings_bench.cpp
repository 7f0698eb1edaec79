// SPDX-License-Identifier: MIT
// Managed strings against std::string: in-capacity assignment, one-byte appends, measuring.
// The allocator calls are counted by wrapping malloc, realloc and free in this binary.
#include "qxrt.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_realloc(void *, std::size_t);
void __libc_free(void *);
}

namespace {
std::size_t allocations = 0;
}

extern "C" {
void *malloc(std::size_t n) {
  ++allocations;
  return __libc_malloc(n);
}
void *realloc(void *p, std::size_t n) {
  ++allocations;
  return __libc_realloc(p, n);
}
void free(void *p) {
  __libc_free(p);
}
}

namespace {

const char ten[] = "0123456789";

void report_allocations(benchmark::State &state, std::size_t before) {
  state.counters["allocs/iter"] = benchmark::Counter(static_cast<double>(allocations - before) /
                                                     static_cast<double>(state.iterations()));
}

// Assigns `src` again and again to a variable that already has the room for it.
template <class Dest, class Src, class Assign>
void assign_in_capacity(benchmark::State &state, Dest dest, Src src, Assign assign) {
  const std::size_t before = allocations;
  for (auto _ : state) benchmark::DoNotOptimize(assign(dest, src));
  report_allocations(state, before);
}

const char first[] = "a longer text first";

void BM_assign_managed_from_managed(benchmark::State &state) {
  assign_in_capacity(state, __qx_Copy_String(nullptr, first), __qx_Copy_String(nullptr, ten),
                     [](char *&d, const char *s) { return d = __qx_Copy_String(d, s); });
}
void BM_assign_managed_from_constant(benchmark::State &state) {
  const char *volatile src = ten;
  assign_in_capacity(state, __qx_Copy_String(nullptr, first), src,
                     [](char *&d, const char *s) { return d = __qx_Copy_String(d, s); });
}
void BM_assign_std_string(benchmark::State &state) {
  assign_in_capacity(state, std::string(first), std::string(ten),
                     [](std::string &d, const std::string &s) { return (d = s).data(); });
}
void BM_assign_std_string_from_constant(benchmark::State &state) {
  const char *volatile src = ten;
  assign_in_capacity(state, std::string(first), src,
                     [](std::string &d, const char *s) { return (d = s).data(); });
}

constexpr std::size_t ten_million = 10'000'000;

void BM_append_bytes_managed(benchmark::State &state) {
  const std::size_t before = allocations;
  for (auto _ : state) {
    char *s = nullptr;
    for (std::size_t n = 0; n < ten_million; ++n) {
      s = __qx_str_realloc(s, n + 1);
      s[n] = 'x';
      const std::uint32_t len = static_cast<std::uint32_t>(n + 1);
      std::memcpy(s - 9, &len, 4);
      s[n + 1] = '\0';
    }
    benchmark::DoNotOptimize(s);
    free(s - 9);
  }
  report_allocations(state, before);
}

void BM_append_bytes_std_string(benchmark::State &state) {
  const std::size_t before = allocations;
  for (auto _ : state) {
    std::string s;
    for (std::size_t n = 0; n < ten_million; ++n) s.push_back('x');
    benchmark::DoNotOptimize(s.data());
  }
  report_allocations(state, before);
}

char *managed_of_size(std::size_t n) {
  char *s = __qx_str_realloc(nullptr, n);
  std::memset(s, 'x', n);
  const std::uint32_t len = static_cast<std::uint32_t>(n);
  std::memcpy(s - 9, &len, 4);
  s[n] = '\0';
  return s;
}

void BM_len_managed(benchmark::State &state) {
  char *s = managed_of_size(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(__qx__len(s));
  free(s - 9);
}

void BM_strlen_same_text(benchmark::State &state) {
  char *s = managed_of_size(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(std::strlen(s));
  free(s - 9);
}

BENCHMARK(BM_assign_managed_from_managed);
BENCHMARK(BM_assign_managed_from_constant);
BENCHMARK(BM_assign_std_string);
BENCHMARK(BM_assign_std_string_from_constant);
BENCHMARK(BM_append_bytes_managed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_append_bytes_std_string)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_len_managed)->Arg(16)->Arg(1 << 20)->Arg(64 << 20);
BENCHMARK(BM_strlen_same_text)->Arg(16)->Arg(1 << 20)->Arg(64 << 20);

} // namespace

BENCHMARK_MAIN();
