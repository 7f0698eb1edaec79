// SPDX-License-Identifier: MIT
// Internal: the implementations of the UTF-8 counters and the rule that picks one, so that tests
// and benchmarks can hold each vector variant against the plain byte walk.
#ifndef QX_UTF8_COUNT_HPP
#define QX_UTF8_COUNT_HPP

#include <cstddef>
#include <cstdint>

namespace qx::utf8 {

struct Implementation {
  const char *name;
  // Characters of the whole text.
  std::int64_t (*whole)(int line, const char *file, const char *function, const char *text);
  // Characters that start within the first n bytes.
  std::int64_t (*budget)(int line, const char *file, const char *function, const char *text, int n);
  // Byte offset after walking n characters.
  std::int64_t (*chars)(int line, const char *file, const char *function, const char *text,
                        std::int64_t n);
};

// What the dispatch needs to know of a processor: its instructions, and which register state
// the operating system saves (XCR0: the AVX registers, and the AVX-512 ones with their masks).
struct Features {
  bool sse2, popcnt, avx2, avx512f, avx512bw, os_avx, os_avx512;
};

enum class Variant { byte_walk, sse2, avx2, avx512, neon };

// The widest variant a processor with these features can run (on x86; NEON on aarch64).
Variant variant_for(const Features &f);

// The features of this processor (all false off x86).
Features this_processor();

// The plain byte walk (the walks of count_walk.hpp with no stop): the counters where no vector
// variant runs, and the one the tests hold against their own reference like every other.
const Implementation &byte_walk();

// The implementations this machine can run, the byte walk first; sets *count.
const Implementation *const *implementations(std::size_t *count);

// The one the counters use: the widest this machine can run, in every build (the sanitizers
// exempt only the aligned loads).
const Implementation &active();

// Each vector variant, or NULL where this build has none (each file returns its own; none of
// them asks the processor: the dispatch does).
const Implementation *sse2();
const Implementation *avx2();
const Implementation *avx512();
const Implementation *neon();

} // namespace qx::utf8

#endif
