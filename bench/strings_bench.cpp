// SPDX-License-Identifier: MIT
// Managed strings against std::string: in-capacity assignment, one-byte appends, measuring;
// and a converted program's everyday loop beside its C++ twin, with the goal rows at the end
// (STR$ alone: format_bench.cpp). The allocator calls are counted by wrapping malloc, realloc
// and free in this binary.
#include "goals.hpp"
#include "qxrt.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" {
// glibc's own entry points. The wrappers below must forward to these names, since a call to malloc
// from inside malloc would recurse without end.
void *__libc_malloc(std::size_t);
void *__libc_realloc(void *, std::size_t);
void __libc_free(void *);
}

namespace {
// Set at compile time, so calls to malloc made before main, while other globals are still being
// built, are counted without a later initialiser resetting the number. It is a plain integer,
// which is enough because the benchmarks here run on one thread.
std::size_t allocations = 0;
}

extern "C" {
// std::string's heap requests arrive here too, through operator new, so both sides of a comparison
// are counted by the same rule.
void *malloc(std::size_t n) {
  ++allocations;
  return __libc_malloc(n);
}
// Counts one per call, whether the block grows in place or moves. The figure is therefore
// allocator requests, not bytes or new blocks.
void *realloc(void *p, std::size_t n) {
  ++allocations;
  return __libc_realloc(p, n);
}
// Forwards without counting, so the counter stands for requests and not for releases. It has to be
// replaced along with the other two so that the three stay one matching set.
void free(void *p) {
  __libc_free(p);
}
}

namespace {

const char ten[] = "0123456789";

// Must be called after the timed loop, when state.iterations() is the number of passes done. The
// figure is per pass, not per line: a loop benchmark that made 2,000,000 requests in 2 passes
// shows 1,000,000, which is one for each of its lines.
void report_allocations(benchmark::State &state, std::size_t before) {
  state.counters["allocs/iter"] = benchmark::Counter(static_cast<double>(allocations - before) /
                                                     static_cast<double>(state.iterations()));
}

// Assigns `src` again and again to a variable that already has the room for it.
template <class Dest, class Src, class Assign>
void assign_in_capacity(benchmark::State &state, Dest dest, Src src, Assign assign) {
  // Taken once `dest` and `src` exist, so the allocations that built them stay out of the count.
  const std::size_t before = allocations;
  for (auto _ : state) benchmark::DoNotOptimize(assign(dest, src));
  report_allocations(state, before);
}

// 19 characters against the 10 of `ten`, so the destination has held a longer text before the
// first timed assignment.
const char first[] = "a longer text first";

void BM_assign_managed_from_managed(benchmark::State &state) {
  // The lambda takes the destination by reference and stores the returned pointer back, so the
  // next pass works on whatever block the call handed back.
  assign_in_capacity(state, __qx_Copy_String(nullptr, first), __qx_Copy_String(nullptr, ten),
                     [](char *&d, const char *s) { return d = __qx_Copy_String(d, s); });
}
void BM_assign_managed_from_constant(benchmark::State &state) {
  // The volatile read happens once, as the argument is passed. It hides from the compiler which
  // text the pointer leads to, so the length cannot be worked out at compile time.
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
    // Starts from null in each pass, so the whole growth from nothing to ten million bytes is
    // measured again every time.
    char *s = nullptr;
    for (std::size_t n = 0; n < ten_million; ++n) {
      // With n = 0 this asks for 1 byte, then 'x' goes to s[0], the length 1 to the field and the
      // terminator to s[1]. The terminator lies one past the size asked for, so the code relies on
      // the call leaving room for it.
      s = __qx_str_realloc(s, n + 1);
      s[n] = 'x';
      const std::uint32_t len = static_cast<std::uint32_t>(n + 1);
      std::memcpy(s - 9, &len, 4);
      s[n + 1] = '\0';
    }
    benchmark::DoNotOptimize(s);
    // The text begins 9 bytes into its block, and free needs the block's start. The release is
    // inside the timing, as is the destructor of the std::string in the twin below.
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

// Builds the text by hand with both a length field and a terminator, so the same string serves
// __qx__len and strlen. The fill has no zero byte, so strlen runs the full n. The length is stored
// in 32 bits; the largest size used, 64 << 20, fits.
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

// ---- The everyday loop: line$ = "item " + STR$(i), then LEN(line$), 1,000,000 times ----------

constexpr int lines = 1'000'000;

// line = "item " + piece, as converted code writes it: assign, then append with
// __qx_str_realloc, a copy, the length field and the terminator.
inline char *item_line(char *line, const char *piece) {
  line = __qx_Copy_String(line, "item ");
  // Both lengths are taken before the block may move. For the piece "42", have is 5 and add is 2:
  // the bytes go to line[5] and line[6], the length becomes 7 and the terminator goes to line[7].
  // Callers must keep the returned pointer, as the one they passed in may be stale.
  const std::uint64_t have = __qx__len(line), add = __qx__len(piece);
  line = __qx_str_realloc(line, have + add);
  std::memcpy(line + have, piece, add);
  const std::uint32_t n = static_cast<std::uint32_t>(have + add);
  std::memcpy(line - 9, &n, 4);
  line[n] = '\0';
  return line;
}

void BM_loop_one_variable(benchmark::State &state) {
  const std::size_t before = allocations;
  // Declared outside the timed loop, so the string and its room carry over from one pass to the
  // next; the twin's std::string does the same.
  char *line = nullptr;
  for (auto _ : state) {
    std::uint64_t total = 0;
    for (int i = 0; i < lines; ++i) {
      line = item_line(line, __qx__str(i));
      total += __qx__len(line);
    }
    // Using the sum keeps the compiler from dropping the work on the lines.
    benchmark::DoNotOptimize(total);
  }
  // Counts lines, not passes, so the reported rate is lines per second.
  state.SetItemsProcessed(state.iterations() * lines);
  report_allocations(state, before);
}
void BM_loop_one_variable_cpp(benchmark::State &state) {
  const std::size_t before = allocations;
  std::string line;
  for (auto _ : state) {
    std::uint64_t total = 0;
    for (int i = 0; i < lines; ++i) {
      line = "item ";
      line += std::to_string(i);
      total += line.size();
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * lines);
  report_allocations(state, before);
}

// The same lines into an array of 1000, reused round after round.
void BM_loop_array_reused(benchmark::State &state) {
  std::vector<char *> array(1000, nullptr);
  for (auto _ : state) {
    std::uint64_t total = 0;
    for (int i = 0; i < lines; ++i) {
      char *&line = array[static_cast<std::size_t>(i % 1000)];
      line = item_line(line, __qx__str(i));
      total += __qx__len(line);
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * lines);
  // Outside the timing. One pass fills all 1000 slots, so no null pointer is left here to be
  // offset by 9.
  for (char *line : array) free(line - 9);
}
void BM_loop_array_reused_cpp(benchmark::State &state) {
  std::vector<std::string> array(1000);
  for (auto _ : state) {
    std::uint64_t total = 0;
    for (int i = 0; i < lines; ++i) {
      std::string &line = array[static_cast<std::size_t>(i % 1000)];
      line = "item ";
      line += std::to_string(i);
      total += line.size();
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * lines);
}

// A fresh array of 1,000,000 lines, every line allocated as on a program's first pass, and
// released at the end (inside the timing for both).
void BM_loop_fresh_array(benchmark::State &state) {
  std::vector<char *> array(lines);
  for (auto _ : state) {
    // Inside the timing, as is the construction of the twin's million empty strings.
    std::fill(array.begin(), array.end(), nullptr);
    std::uint64_t total = 0;
    for (int i = 0; i < lines; ++i) {
      array[static_cast<std::size_t>(i)] = item_line(nullptr, __qx__str(i));
      total += __qx__len(array[static_cast<std::size_t>(i)]);
    }
    benchmark::DoNotOptimize(total);
    // The release call takes the address of a pointer to the elements. A local copy is passed, so
    // the vector's own pointer cannot be changed through it.
    char **members = array.data();
    __qx__free_str_array_members(&members, 0, lines);
  }
  state.SetItemsProcessed(state.iterations() * lines);
}
void BM_loop_fresh_array_cpp(benchmark::State &state) {
  for (auto _ : state) {
    // Built and destroyed within the pass, so the release of every string is timed.
    std::vector<std::string> array(lines);
    std::uint64_t total = 0;
    for (int i = 0; i < lines; ++i) {
      std::string &line = array[static_cast<std::size_t>(i)];
      line = "item ";
      line += std::to_string(i);
      total += line.size();
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * lines);
}

// STR$ alone on the loop's counters.
void BM_str_counters(benchmark::State &state) {
  for (auto _ : state)
    for (int i = 0; i < lines; ++i) benchmark::DoNotOptimize(__qx__str(i));
  state.SetItemsProcessed(state.iterations() * lines);
}

// The loop without STR$: a constant text appended.
void BM_loop_without_str(benchmark::State &state) {
  char *line = nullptr;
  // Read again for each line, so the compiler cannot treat the piece as a known constant. Each
  // line is "item 12345", 10 characters, and the total of a pass is 10,000,000.
  const char *volatile piece = "12345";
  for (auto _ : state) {
    std::uint64_t total = 0;
    for (int i = 0; i < lines; ++i) {
      line = item_line(line, piece);
      total += __qx__len(line);
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * lines);
}
void BM_loop_without_str_cpp(benchmark::State &state) {
  std::string line;
  const char *volatile piece = "12345";
  for (auto _ : state) {
    std::uint64_t total = 0;
    for (int i = 0; i < lines; ++i) {
      line = "item ";
      line += piece;
      total += line.size();
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * lines);
}

// The goal rows find these benchmarks by function name, as text. After a rename, the strings in
// print_loop_goals must follow, or the row reads "not measured in this run". The unit changes the
// display but not the ratios, because TimeKeeper converts to seconds.
BENCHMARK(BM_loop_one_variable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_loop_one_variable_cpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_loop_array_reused)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_loop_array_reused_cpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_loop_fresh_array)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_loop_fresh_array_cpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_str_counters)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_loop_without_str)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_loop_without_str_cpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_assign_managed_from_managed);
BENCHMARK(BM_assign_managed_from_constant);
BENCHMARK(BM_assign_std_string);
BENCHMARK(BM_assign_std_string_from_constant);
BENCHMARK(BM_append_bytes_managed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_append_bytes_std_string)->Unit(benchmark::kMillisecond);
// 16 bytes, 1 MiB and 64 MiB. These rows appear in the console report but not among the goals.
BENCHMARK(BM_len_managed)->Arg(16)->Arg(1 << 20)->Arg(64 << 20);
BENCHMARK(BM_strlen_same_text)->Arg(16)->Arg(1 << 20)->Arg(64 << 20);

// The goal row: the everyday loop in at most 1.2 times its C++ twin's time. Its parts, the
// loop without STR$ and the assignments, beside theirs for context.
void print_loop_goals(const qxbench::TimeKeeper &keeper) {
  // The last three values of a row are items, faster and bound. In the first row 55 ms against 50
  // ms gives 1.10 and is met, while 65 ms gives 1.30 and is not. A bound of 0 prints the ratio
  // without a verdict. With items at 1, a loop's time is that of all its million lines.
  qxbench::print_goals(keeper, "the everyday loop",
                       {{"line$ = \"item \" + STR$(i), LEN, 10^6 times, against C++",
                         "BM_loop_one_variable", "BM_loop_one_variable_cpp", 1, false, 1.2},
                        {"  context: the same into an array of 1000, reused",
                         "BM_loop_array_reused", "BM_loop_array_reused_cpp", 1, false, 0},
                        {"  context: the same into a fresh array of 10^6", "BM_loop_fresh_array",
                         "BM_loop_fresh_array_cpp", 1, false, 0},

                        {"  context: a constant in place of STR$(i)", "BM_loop_without_str",
                         "BM_loop_without_str_cpp", 1, false, 0},
                        {"  context: assignment from a managed string",
                         "BM_assign_managed_from_managed", "BM_assign_std_string", 1, false, 0},
                        {"  context: assignment from a constant", "BM_assign_managed_from_constant",
                         "BM_assign_std_string_from_constant", 1, false, 0}});
}

} // namespace

int main(int argc, char **argv) {
  return qxbench::run_then(argc, argv, print_loop_goals);
}
