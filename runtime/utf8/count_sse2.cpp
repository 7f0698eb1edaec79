// SPDX-License-Identifier: MIT
// The UTF-8 counters with SSE2 (every x86-64 processor has it), 16 bytes a vector.
#include "utf8/count.hpp"
#include "utf8/count_kernel.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace {

struct Sse2 {
  static constexpr const char *name = "SSE2";
  static constexpr unsigned width = 16;
  using reg = __m128i;
  struct conts {
    __m128i sums = _mm_setzero_si128(); // two 64-bit sums
  };
  QX_VECTOR_LOADS static reg load(const uchar *p) {
    return _mm_load_si128(reinterpret_cast<const __m128i *>(p));
  }
  static reg zero() { return _mm_setzero_si128(); }
  static reg from(reg v, unsigned s) {
    const reg before =
        _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(s)),
                       _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    return _mm_or_si128(_mm_andnot_si128(before, v), _mm_and_si128(before, _mm_set1_epi8(1)));
  }
  static std::uint64_t bits(reg m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); }
  // (the saturated subtractions keep the top bit set exactly at the leads)
  static ByteMasks masks_of(reg v) {
    const std::uint64_t lead2 = bits(_mm_subs_epu8(v, _mm_set1_epi8(0x40)));
    return {high(v) & ~lead2, lead2, bits(_mm_subs_epu8(v, _mm_set1_epi8(0x60))),
            bits(_mm_subs_epu8(v, _mm_set1_epi8(0x70)))};
  }
  static std::uint64_t nul(reg v) { return bits(_mm_cmpeq_epi8(v, _mm_setzero_si128())); }
  static std::uint64_t high(reg v) { return bits(v); }
  static reg cont_bytes(reg v) { return _mm_cmplt_epi8(v, _mm_set1_epi8(-64)); } // 0x80 to 0xBF
  static std::uint64_t cont(reg v) { return bits(cont_bytes(v)); }
  // v moved k bytes up, the last k bytes of prev below it.
  template <int k> static reg before(reg prev, reg v) {
    return _mm_or_si128(_mm_slli_si128(v, k), _mm_srli_si128(prev, 16 - k));
  }
  // Top bit set at each byte whose being a continuation differs from the claims before it: the
  // byte before is 0xC0 or above, the one two before 0xE0 or above, or the one three before
  // 0xF0 or above (those subtractions keep the top bit set exactly then).
  static reg unclaimed_bytes(reg prev, reg v) {
    const reg claimed =
        _mm_or_si128(_mm_or_si128(_mm_subs_epu8(before<1>(prev, v), _mm_set1_epi8(0x40)),
                                  _mm_subs_epu8(before<2>(prev, v), _mm_set1_epi8(0x60))),
                     _mm_subs_epu8(before<3>(prev, v), _mm_set1_epi8(0x70)));
    return _mm_xor_si128(claimed, cont_bytes(v));
  }
  static std::uint64_t unclaimed(reg prev, reg v) { return bits(unclaimed_bytes(prev, v)); }
  static bool settled(reg prev, reg v) {
    return _mm_movemask_epi8(
               _mm_or_si128(unclaimed_bytes(prev, v), _mm_cmpeq_epi8(v, _mm_setzero_si128()))) == 0;
  }
  // Top bit set at each byte of the vector at q (which holds no NUL) whose being a continuation
  // differs from the claims of the three bytes before it, read from the text there.
  static reg unclaimed_at(const uchar *q, reg v) {
    const reg claimed = _mm_or_si128(_mm_or_si128(_mm_subs_epu8(loadu(q - 1), _mm_set1_epi8(0x40)),
                                                  _mm_subs_epu8(loadu(q - 2), _mm_set1_epi8(0x60))),
                                     _mm_subs_epu8(loadu(q - 3), _mm_set1_epi8(0x70)));
    return _mm_xor_si128(claimed, cont_bytes(v));
  }
  static bool clean_at(const uchar *q, reg, reg v) {
    return _mm_movemask_epi8(unclaimed_at(q, v)) == 0;
  }
  static bool stop_at(const uchar *q, reg, reg v, reg next) {
    return _mm_movemask_epi8(
               _mm_or_si128(unclaimed_at(q, v), _mm_cmpeq_epi8(next, _mm_setzero_si128()))) != 0;
  }
  static reg loadu(const uchar *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
  static bool plain_text(reg v) {
    return _mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(1))) == 0;
  }
  static conts add(conts k, reg v) {
    const reg ones = _mm_and_si128(cont_bytes(v), _mm_set1_epi8(1));
    return {_mm_add_epi64(k.sums, _mm_sad_epu8(ones, _mm_setzero_si128()))};
  }
  static std::int64_t total(conts k) {
    std::uint64_t two[2];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(two), k.sums);
    return static_cast<std::int64_t>(two[0] + two[1]);
  }
  static std::uint32_t tail(reg v) {
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 12)));
  }
};

} // namespace

namespace QX_UTF8_NAMESPACE {
static constinit const Implementation sse2_counters = counters<Sse2>;
QX_RESOLVER_SAFE const Implementation *sse2() {
  return &sse2_counters;
}
} // namespace QX_UTF8_NAMESPACE

#else
namespace QX_UTF8_NAMESPACE {
QX_RESOLVER_SAFE const Implementation *sse2() {
  return nullptr;
}
} // namespace QX_UTF8_NAMESPACE
#endif
