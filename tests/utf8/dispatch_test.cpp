// SPDX-License-Identifier: MIT
// The dispatch of the UTF-8 counters: the rule on a table of processors, and on this one the
// variant the counters use.
#include "qxrt.h"
#include "utf8/count.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using qx::utf8::Features;
using qx::utf8::Variant;

const char *name_of(Variant v) {
  switch (v) {
  case Variant::avx512:
    return "AVX-512";
  case Variant::avx2:
    return "AVX2";
  case Variant::sse2:
    return "SSE2";
  case Variant::neon:
    return "NEON";
  default:
    return "byte walk";
  }
}

#if !defined(__aarch64__)
TEST(Utf8Dispatch, TheRuleOnATableOfProcessors) {
  // sse2, popcnt, avx2, avx512f, avx512bw, os_avx, os_avx512
  const struct {
    const char *what;
    Features f;
    Variant want;
  } rows[] = {
      {"everything", {true, true, true, true, true, true, true}, Variant::avx512},
      {"AVX-512F without BW", {true, true, true, true, false, true, true}, Variant::avx2},
      {"AVX-512BW without F", {true, true, true, false, true, true, true}, Variant::avx2},
      {"AVX-512 registers not saved by the system",
       {true, true, true, true, true, true, false},
       Variant::avx2},
      {"no AVX registers saved at all",
       {true, true, true, true, true, false, false},
       Variant::sse2},
      {"AVX-512 without popcnt", {true, false, true, true, true, true, true}, Variant::sse2},
      {"AVX2 without popcnt", {true, false, true, false, false, true, false}, Variant::sse2},
      {"AVX2 and popcnt", {true, true, true, false, false, true, false}, Variant::avx2},
      {"AVX2, registers not saved", {true, true, true, false, false, false, false}, Variant::sse2},
      {"SSE2 and popcnt", {true, true, false, false, false, true, false}, Variant::sse2},
      {"SSE2 only", {true, false, false, false, false, false, false}, Variant::sse2},
      {"nothing", {}, Variant::byte_walk},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_STREQ(name_of(qx::utf8::variant_for(r.f)), name_of(r.want));
  }
}
#endif

// The variant the counters must use, from what the processor itself says (read apart from the
// dispatch's own reading).
std::string widest_for_this_processor() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("popcnt"))
    return "AVX-512";
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) return "AVX2";
  return "SSE2";
#elif defined(__aarch64__)
  return "NEON";
#elif defined(__SSE2__)
  return "SSE2";
#else
  return "byte walk";
#endif
}

TEST(Utf8Dispatch, TheCountersUseTheWidestVariantOfThisProcessor) {
  std::size_t count = 0;
  const qx::utf8::Implementation *const *impls = qx::utf8::implementations(&count);
  ASSERT_GE(count, 1u);
  EXPECT_EQ(impls[0], &qx::utf8::byte_walk());
  EXPECT_EQ(&qx::utf8::active(), impls[count - 1]);
  EXPECT_EQ(qx::utf8::active().name, widest_for_this_processor());
#if defined(__x86_64__) || defined(__aarch64__)
  // Where every variant of the processor is built, the rule picks the one the counters use.
  EXPECT_STREQ(qx::utf8::active().name, name_of(qx::utf8::variant_for(qx::utf8::this_processor())));
#endif
}

#if defined(QX_UTF8_BY_IFUNC) && defined(__PIE__)
// The public names are indirect functions: the program's relocation bound them to the functions
// of the implementation active() names. (In a position-independent program a function's
// address is what the relocation bound, read from the GOT; elsewhere it may be a PLT stub's.)
TEST(Utf8Dispatch, ThePublicNamesAreTheActiveImplementationsOwn) {
  const qx::utf8::Implementation &impl = qx::utf8::active();
  qx::utf8::UlenFn *ulen = __qx__ulen;
  qx::utf8::Ucs2ClenFn *ucs2_clen = __qx__ucs2_clen;
  qx::utf8::BlenFn *blen = __qx__blen;
  EXPECT_EQ(ulen, impl.ulen) << impl.name;
  EXPECT_EQ(ucs2_clen, impl.ucs2_clen) << impl.name;
  EXPECT_EQ(blen, impl.blen) << impl.name;
}
#endif

} // namespace
