// SPDX-License-Identifier: MIT
// Internal: the implementations of the UTF-8 counters and the rule that picks one, so that tests
// and benchmarks can hold each vector variant against the plain byte walk.
#ifndef QX_UTF8_COUNT_HPP
#define QX_UTF8_COUNT_HPP

#include <cstddef>
#include <cstdint>

// How a program's call of __qx__ulen, __qx__ucs2_clen or __qx__blen reaches the implementation
// that runs (count.cpp): one road for each kind of target, the fewest that give every target a
// call with no hop it can avoid.
// - QX_UTF8_BY_IFUNC: x86 ELF with the GNU C library, several variants. The public names are
//   GNU indirect functions: the program's relocation (the dynamic linker's, or a static
//   program's start-up) binds each call to the chosen variant's own function once.
// - QX_UTF8_BY_POINTER: x86 elsewhere (no indirect functions: Cygwin, other C libraries). The
//   entry points jump through a pointer that their first call sets.
// - QX_UTF8_NEON_ALONE: aarch64, where NEON is the one variant: count_neon.cpp defines the
//   public names as NEON's functions.
// - QX_UTF8_WALK_ALONE: every other target, which has the byte walk alone: count.cpp defines the
//   public names as the walk's functions.
#if defined(__x86_64__) || defined(__i386__)
#if defined(__ELF__) && defined(__GLIBC__) && defined(__has_attribute)
#if __has_attribute(ifunc)
#define QX_UTF8_BY_IFUNC 1
#endif
#endif
#if !defined(QX_UTF8_BY_IFUNC)
#define QX_UTF8_BY_POINTER 1
#endif
#elif defined(__aarch64__) && defined(__ARM_NEON)
#define QX_UTF8_NEON_ALONE 1
#else
#define QX_UTF8_WALK_ALONE 1
#endif

// What an indirect function's resolver runs (choose() in count.cpp and all it calls: the rule,
// the processor's features, each variant file's accessor): the program's relocation runs it,
// before the sanitizers have their shadow memory and, in a static program, before the thread
// pointer (and with it the stack guard) is set and before the C library's own indirect
// functions (memset among them) are resolved. So no instrumentation, no stack protector and no
// call of the C library; the processor is asked with the cpuid instruction itself (cpuid.h's
// macros, not its functions, which a build without optimisation calls).
#if defined(__has_attribute)
#if __has_attribute(no_stack_protector)
#define QX_NO_STACK_PROTECTOR __attribute__((no_stack_protector))
#endif
#endif
#ifndef QX_NO_STACK_PROTECTOR
#define QX_NO_STACK_PROTECTOR
#endif
#define QX_RESOLVER_SAFE __attribute__((no_sanitize("address", "undefined"))) QX_NO_STACK_PROTECTOR

namespace qx::utf8 {

// The counters' signatures: the three questions, and the three public functions (qxrt.h).
using WholeFn = std::int64_t(int line, const char *file, const char *function, const char *text);
using BudgetFn = std::int64_t(int line, const char *file, const char *function, const char *text,
                              int n);
using CharsFn = std::int64_t(int line, const char *file, const char *function, const char *text,
                             std::int64_t n);
using UlenFn = std::int64_t(int line, const char *file, const char *function, const char *text,
                            int n);
using Ucs2ClenFn = std::int64_t(int line, const char *file, const char *function, const char *text,
                                int n);
using BlenFn = std::int64_t(int line, const char *file, const char *function, const char *text,
                            std::int64_t n, int flag);

struct Implementation {
  const char *name;
  WholeFn *whole;   // characters of the whole text
  BudgetFn *budget; // characters that start within the first n bytes
  CharsFn *chars;   // byte offset after walking n characters
  // The public counters over these three (count_entry.hpp): what __qx__ulen, __qx__ucs2_clen
  // and __qx__blen are where this implementation runs.
  UlenFn *ulen;
  Ucs2ClenFn *ucs2_clen;
  BlenFn *blen;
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
