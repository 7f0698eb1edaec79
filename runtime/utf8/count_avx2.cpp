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
    return _mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_set1_epi8(1), v)) == 0;
  }
  static reg cont(reg v) { return _mm256_cmpgt_epi8(_mm256_set1_epi8(-64), v); } // 0x80 to 0xBF
  static bool has_nul(reg v) {
    return _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())) != 0;
  }
  // Top bit set at each byte of the vector at q whose being a continuation differs from the
  // claim of the three bytes before it (reloaded from the text: the vector holds no NUL). A byte
  // is claimed when the byte before is 0xC0 or above, or the one two before 0xE0 or above, or
  // the one three before 0xF0 or above: those subtractions keep the top bit set exactly then.
  static reg mismatches(const uchar *q, reg v) {
    const reg claimed =
        _mm256_or_si256(_mm256_or_si256(_mm256_subs_epu8(loadu(q - 1), _mm256_set1_epi8(0x40)),
                                        _mm256_subs_epu8(loadu(q - 2), _mm256_set1_epi8(0x60))),
                        _mm256_subs_epu8(loadu(q - 3), _mm256_set1_epi8(0x70)));
    return _mm256_xor_si256(claimed, cont(v));
  }
  static bool mismatch(const uchar *q, reg, reg v) {
    return _mm256_movemask_epi8(mismatches(q, v)) != 0;
  }
  // A mismatch in v, or a NUL in the vector after it.
  static bool stop(const uchar *q, reg, reg v, reg next) {
    return _mm256_movemask_epi8(_mm256_or_si256(
               mismatches(q, v), _mm256_cmpeq_epi8(next, _mm256_setzero_si256()))) != 0;
  }
  static counter count(counter k, reg v) { return {_mm256_sub_epi8(k.bytes, cont(v))}; }
  static std::int64_t total(counter k) {
    const reg sums = _mm256_sad_epu8(k.bytes, _mm256_setzero_si256());
    const __m128i two =
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return _mm_cvtsi128_si64(two) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(two, two));
  }
};

constinit const qx::utf8::Implementation avx2_impl = Counters<Avx2>::implementation();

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
