// SPDX-License-Identifier: MIT
// The UTF-8 counters take their vector code: the dispatch picks the widest variant, and on long
// clean texts every vector variant and every public counter pass nearly all bytes with vectors
// (the steady loop for whole counts), where the byte walk passes none. A variant switched to the
// walk gives the same counts, only slower; this sees it without a clock, through the counters'
// tally of the bytes they passed with vectors.
#include "qxrt.h"
#include "utf8/count.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

#if defined(__SSE2__) || defined(__aarch64__)
constexpr bool has_vectors = true;
#else
constexpr bool has_vectors = false; // the counters are the walk
#endif

struct Kind {
  const char *name;
  const char *unit; // one character, repeated (with an ASCII letter between in "mixed")
};

const Kind kinds[] = {
    {"ascii", "a"},
    {"two bytes", "\xC3\xA9"},
    {"three bytes", "\xE2\x82\xAC"},
    {"four bytes", "\xF0\x9F\x98\x80"},
    {"mixed", "x\xC3\xA9y\xE2\x82\xAC\xF0\x9F\x98\x80"},
};

// About 4 KiB of whole units at `offset` into a 64-byte aligned block; sets the character count.
struct Text {
  char *block;
  const char *p;
  std::int64_t bytes = 0, chars = 0;
  Text(const Kind &kind, unsigned offset) {
    std::string s;
    while (s.size() < 4096) s += kind.unit;
    bytes = static_cast<std::int64_t>(s.size());
    for (unsigned char c : s) chars += (c & 0xC0) != 0x80;
    block = static_cast<char *>(std::aligned_alloc(64, (s.size() + offset + 64) / 64 * 64));
    std::memcpy(block + offset, s.c_str(), s.size() + 1);
    p = block + offset;
  }
  ~Text() { std::free(block); }
  Text(const Text &) = delete;
  Text &operator=(const Text &) = delete;
};

// The tally of one call.
template <class F> qx::utf8::Tally tally_of(F call) {
  qx::utf8::Tally t{0, 0};
  qx::utf8::tally = &t;
  call();
  qx::utf8::tally = nullptr;
  return t;
}

// Whether a call's tally shows the vector code: nearly every byte passed with vectors, and for a
// whole count nearly every byte in the steady loop.
void expect_vectors(const qx::utf8::Tally &t, std::int64_t bytes, bool whole) {
  EXPECT_GE(t.vectors, static_cast<std::uint64_t>(bytes) * 9 / 10);
  if (whole) {
    EXPECT_GE(t.steady, static_cast<std::uint64_t>(bytes) * 3 / 4);
  }
}

// The variant the dispatch must pick, from what the processor itself says it can run (the
// AVX variants are built into every x86-64 runtime).
std::string widest_for_this_processor() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("popcnt"))
    return "AVX-512 blocks";
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) return "AVX2 blocks";
  return "SSE2 blocks";
#elif defined(__aarch64__)
  return "NEON blocks";
#elif defined(__SSE2__)
  return "SSE2 blocks";
#else
  return "byte walk";
#endif
}

TEST(Utf8Taken, DispatchPicksTheWidestVariant) {
  std::size_t count = 0;
  const qx::utf8::Implementation *const *impls = qx::utf8::implementations(&count);
  ASSERT_GE(count, 1u);
  EXPECT_EQ(impls[0], &qx::utf8::byte_walk());
  EXPECT_EQ(&qx::utf8::active(), impls[count - 1]);
  EXPECT_EQ(qx::utf8::active().name, widest_for_this_processor());
  if (has_vectors) {
    EXPECT_GE(count, 2u);
    EXPECT_NE(&qx::utf8::active(), &qx::utf8::byte_walk());
  } else {
    EXPECT_EQ(count, 1u);
  }
}

TEST(Utf8Taken, VectorVariantsPassLongCleanTextsWithVectors) {
  std::size_t count = 0;
  const qx::utf8::Implementation *const *impls = qx::utf8::implementations(&count);
  for (const Kind &kind : kinds) {
    for (unsigned offset : {0u, 9u, 61u}) {
      const Text text(kind, offset);
      for (std::size_t i = 0; i < count; ++i) {
        const qx::utf8::Implementation &impl = *impls[i];
        SCOPED_TRACE(std::string(kind.name) + " at +" + std::to_string(offset) + ", " + impl.name);
        std::int64_t whole = 0, budget = 0, offset_after = 0;
        const auto w = tally_of([&] { whole = impl.whole(1, "t", "LEN", text.p); });
        const auto b = tally_of(
            [&] { budget = impl.budget(1, "t", "LEN", text.p, static_cast<int>(text.bytes)); });
        const auto c =
            tally_of([&] { offset_after = impl.chars(1, "t", "LEFT$", text.p, 1 << 30); });
        EXPECT_EQ(whole, text.chars);
        EXPECT_EQ(budget, text.chars);
        EXPECT_EQ(offset_after, text.bytes);
        if (&impl == &qx::utf8::byte_walk()) { // the walk passes every byte alone
          EXPECT_EQ(w.vectors + b.vectors + c.vectors, 0u);
          continue;
        }
        expect_vectors(w, text.bytes, true);
        expect_vectors(b, text.bytes, false);
        expect_vectors(c, text.bytes, false);
      }
    }
  }
}

// What a program calls goes the same way.
TEST(Utf8Taken, PublicCountersPassLongCleanTextsWithVectors) {
  for (const Kind &kind : kinds) {
    const Text text(kind, 9); // where a managed string's text lies
    SCOPED_TRACE(kind.name);
    const auto w = tally_of([&] { EXPECT_EQ(__qx__ulen(1, "t", "LEN", text.p, -1), text.chars); });
    const auto b = tally_of([&] {
      EXPECT_EQ(__qx__ucs2_clen(1, "t", "LEN", text.p, static_cast<int>(text.bytes)), text.chars);
    });
    const auto c =
        tally_of([&] { EXPECT_EQ(__qx__blen(1, "t", "LEFT$", text.p, 1 << 30, 0), text.bytes); });
    if (!has_vectors) {
      EXPECT_EQ(w.vectors + b.vectors + c.vectors, 0u);
      continue;
    }
    expect_vectors(w, text.bytes, true);
    expect_vectors(b, text.bytes, false);
    expect_vectors(c, text.bytes, false);
  }
}

} // namespace
