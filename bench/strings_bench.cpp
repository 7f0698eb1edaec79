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

void BM_assign_managed_from_managed(benchmark::State &state) {
  char *src = __qx_Copy_String(nullptr, ten);
  char *dest = __qx_Copy_String(nullptr, "a longer text first");
  const std::size_t before = allocations;
  for (auto _ : state) {
    dest = __qx_Copy_String(dest, src);
    benchmark::DoNotOptimize(dest);
  }
  report_allocations(state, before);
}

void BM_assign_managed_from_constant(benchmark::State &state) {
  const char *volatile src = ten;
  char *dest = __qx_Copy_String(nullptr, "a longer text first");
  const std::size_t before = allocations;
  for (auto _ : state) {
    dest = __qx_Copy_String(dest, src);
    benchmark::DoNotOptimize(dest);
  }
  report_allocations(state, before);
}

void BM_assign_std_string(benchmark::State &state) {
  const std::string src = ten;
  std::string dest = "a longer text first";
  const std::size_t before = allocations;
  for (auto _ : state) {
    dest = src;
    benchmark::DoNotOptimize(dest.data());
  }
  report_allocations(state, before);
}

void BM_assign_std_string_from_constant(benchmark::State &state) {
  const char *volatile src = ten;
  std::string dest = "a longer text first";
  const std::size_t before = allocations;
  for (auto _ : state) {
    dest = src;
    benchmark::DoNotOptimize(dest.data());
  }
  report_allocations(state, before);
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
