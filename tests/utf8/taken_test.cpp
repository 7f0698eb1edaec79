// SPDX-License-Identifier: MIT
// The UTF-8 counters take their vector code: on long clean texts every vector variant settles
// nearly all bytes with vectors. A variant switched to the walk gives the same counts, only
// slower; this sees it without a clock, through the observed build of the variants (the same
// code, built for the tests with an observer that adds up the bytes the vector loops settle).
#include "qxrt.h"
#include "utf8/count.hpp"
#include "utf8/count_observed.hpp"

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

// The bytes the observed build of a variant settled with vectors in one call.
template <class F> std::uint64_t settled_in(F call) {
  qx::utf8::observed::tally.settled = 0;
  call();
  return qx::utf8::observed::tally.settled;
}

// The observed build of each variant this processor runs (those the dispatch may pick).
std::vector<const qx::utf8::Implementation *> observed_variants() {
  std::size_t count = 0;
  const qx::utf8::Implementation *const *impls = qx::utf8::implementations(&count);
  std::vector<const qx::utf8::Implementation *> v;
  for (std::size_t i = 1; i < count; ++i) {
    const std::string name = impls[i]->name;
    const qx::utf8::Implementation *o = name == "SSE2"      ? qx::utf8::observed::sse2()
                                        : name == "AVX2"    ? qx::utf8::observed::avx2()
                                        : name == "AVX-512" ? qx::utf8::observed::avx512()
                                                            : qx::utf8::observed::neon();
    if (o != nullptr) v.push_back(o);
  }
  return v;
}

TEST(Utf8Taken, EveryVariantIsBuiltObservedToo) {
  std::size_t count = 0;
  qx::utf8::implementations(&count);
  EXPECT_EQ(observed_variants().size() + 1, count);
  if (has_vectors) {
    EXPECT_GE(count, 2u);
  }
}

// Nearly every byte of a long clean text is settled by vectors, by every question.
TEST(Utf8Taken, VectorVariantsSettleLongCleanTexts) {
  for (const qx::utf8::Implementation *impl : observed_variants()) {
    for (const Kind &kind : kinds) {
      for (unsigned offset : {0u, 9u, 61u}) {
        const Text text(kind, offset);
        SCOPED_TRACE(std::string(kind.name) + " at +" + std::to_string(offset) + ", " + impl->name);
        std::int64_t whole = 0, budget = 0, offset_after = 0;
        const std::uint64_t w = settled_in([&] { whole = impl->whole(1, "t", "LEN", text.p); });
        const std::uint64_t b = settled_in(
            [&] { budget = impl->budget(1, "t", "LEN", text.p, static_cast<int>(text.bytes)); });
        const std::uint64_t c =
            settled_in([&] { offset_after = impl->chars(1, "t", "LEFT$", text.p, 1 << 30); });
        EXPECT_EQ(whole, text.chars);
        EXPECT_EQ(budget, text.chars);
        EXPECT_EQ(offset_after, text.bytes);
        const std::uint64_t most = static_cast<std::uint64_t>(text.bytes) * 9 / 10;
        EXPECT_GE(w, most);
        EXPECT_GE(b, most);
        EXPECT_GE(c, most);
      }
    }
  }
}

} // namespace
