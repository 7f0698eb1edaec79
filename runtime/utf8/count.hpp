// SPDX-License-Identifier: MIT
// Internal: the implementations of the UTF-8 counters, so that tests and benchmarks can hold
// each vector variant against the plain byte walk.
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

// The plain byte walk: the reference every other implementation must match.
const Implementation &byte_walk();

// The implementations this machine can run, the byte walk first; sets *count.
const Implementation *const *implementations(std::size_t *count);

// The one the counters use: the widest this machine can run, in every build (the sanitizers
// exempt only the aligned loads).
const Implementation &active();

// The AVX2 and AVX-512 variants, or NULL where they are not built in or the processor lacks
// the instructions.
const Implementation *avx2();
const Implementation *avx512();

// Where the text bytes went, for the tests that the vector code is taken: while `tally` points
// to one, every counter adds the bytes it passed with vectors (a short text's first vector,
// clean blocks, the steady loop) and, of those, the steady loop's. Bytes walked one by one are
// not added. Programs leave it NULL (it is not safe across threads).
struct Tally {
  std::uint64_t vectors, steady;
};
extern Tally *tally;

} // namespace qx::utf8

#endif
