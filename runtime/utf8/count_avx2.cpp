// SPDX-License-Identifier: MIT
// The UTF-8 counters' block design with AVX2, used only where the processor has it (with
// popcnt, which every AVX2 processor has). This file alone is compiled for AVX2.
#include "utf8/count.hpp"
#include "utf8/count_core.hpp"

#if defined(QX_HAVE_AVX2)
#include <immintrin.h>

namespace {

struct Avx2 {
  static constexpr const char *name = "AVX2 blocks";
  static constexpr bool enabled = true;
  static constexpr bool has_steady = true;
  static constexpr unsigned width = 32;
  using reg = __m256i;
  struct counter {
    __m256i bytes = _mm256_setzero_si256();
  };
  QX_VECTOR_LOADS static reg load(const uchar *p) {
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(p));
  }
  static reg loadu(const uchar *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
  }
  static std::uint64_t bits(reg m) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(m)); }
  static std::uint64_t nul(reg v) { return bits(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())); }
  static std::uint64_t high(reg v) { return bits(v); }
  static void leads(reg v, std::uint64_t &l2, std::uint64_t &l3, std::uint64_t &l4) {
    // As signed bytes: 0xC0 and above is > -65, 0xE0 > -33, 0xF0 > -17 (among the high ones).
    const std::uint64_t h = bits(v);
    l2 = h & bits(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(-65)));
    l3 = h & bits(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(-33)));
    l4 = h & bits(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(-17)));
  }
  static bool plain(reg v) { return _mm256_movemask_epi8(v) == 0; }
  static bool plain_text(reg v) { // every byte from 0x01 to 0x7F
    return _mm256_movemask_epi8(_mm256_cmpgt_epi8(v, _mm256_setzero_si256())) == -1;
  }
  static bool has_nul(reg v) {
    return _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())) != 0;
  }
  static reg cont(reg v) { return _mm256_cmpgt_epi8(_mm256_set1_epi8(-64), v); } // 0x80 to 0xBF
  static reg unexpected(reg v1, reg v2, reg v3) {
    const reg e = _mm256_or_si256(
        _mm256_or_si256(_mm256_subs_epu8(v1, _mm256_set1_epi8(static_cast<char>(0xBF))),
                        _mm256_subs_epu8(v2, _mm256_set1_epi8(static_cast<char>(0xDF)))),
        _mm256_subs_epu8(v3, _mm256_set1_epi8(static_cast<char>(0xEF))));
    return _mm256_cmpeq_epi8(e, _mm256_setzero_si256());
  }
  static bool mismatch(reg unexpected_mask, reg c) {
    return _mm256_movemask_epi8(_mm256_cmpeq_epi8(unexpected_mask, c)) != 0;
  }
  static counter count(counter k, reg c) { return {_mm256_sub_epi8(k.bytes, c)}; }
  static std::int64_t total(counter k) {
    const reg sums = _mm256_sad_epu8(k.bytes, _mm256_setzero_si256());
    const __m128i two =
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return _mm_cvtsi128_si64(two) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(two, two));
  }
};

const qx::utf8::Implementation avx2_impl = Counters<Avx2>::implementation();

} // namespace

namespace qx::utf8 {
const Implementation *avx2() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") ? &avx2_impl : nullptr;
}
} // namespace qx::utf8

#else

namespace qx::utf8 {
const Implementation *avx2() {
  return nullptr;
}
} // namespace qx::utf8

#endif
