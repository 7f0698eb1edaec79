// SPDX-License-Identifier: MIT
// The UTF-8 counters with AVX-512 (its byte and word instructions), 64 bytes a vector, the
// masks in mask registers; run only where the dispatch found AVX-512F, AVX-512BW and popcnt with
// their register state enabled (this file alone is compiled for them).
#include "utf8/count.hpp"
#include "utf8/count_kernel.hpp"

#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__POPCNT__)
#include <immintrin.h>

namespace {

struct Avx512 {
  static constexpr const char *name = "AVX-512";
  static constexpr unsigned width = 64;
  using reg = __m512i;
  struct conts {
    std::int64_t n = 0;
  };
  QX_VECTOR_LOADS static reg load(const uchar *p) { return _mm512_load_si512(p); }
  static reg zero() { return _mm512_setzero_si512(); }
  static reg from(reg v, unsigned s) {
    return _mm512_mask_mov_epi8(v, low_bits(s), _mm512_set1_epi8(1));
  }
  static std::uint64_t nul(reg v) { return _mm512_testn_epi8_mask(v, v); }
  static ByteMasks masks_of(reg v) {
    return {cont(v), _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(static_cast<char>(0xC0))),
            _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(static_cast<char>(0xE0))),
            _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(static_cast<char>(0xF0)))};
  }
  static std::uint64_t high(reg v) { return _mm512_movepi8_mask(v); }
  static std::uint64_t cont(reg v) { return _mm512_cmplt_epi8_mask(v, _mm512_set1_epi8(-64)); }
  // v moved k bytes up, the last k bytes of prev below it (lane by lane, each 16-byte lane
  // beside the one before it).
  template <int k> static reg before(reg prev, reg v) {
    // (the zero-masking forms: gcc 12 warns of the undefined register of the others)
    return _mm512_alignr_epi8(v, _mm512_maskz_alignr_epi64(0xFF, v, prev, 6), 16 - k);
  }
  // Bit i set where byte i is a continuation byte or claimed by the three bytes before it, but
  // not both: the byte before is 0xC0 or above, the one two before 0xE0 or above, or the one
  // three before 0xF0 or above.
  static std::uint64_t unclaimed(reg prev, reg v) {
    const std::uint64_t claimed =
        _mm512_cmpge_epu8_mask(before<1>(prev, v), _mm512_set1_epi8(static_cast<char>(0xC0))) |
        _mm512_cmpge_epu8_mask(before<2>(prev, v), _mm512_set1_epi8(static_cast<char>(0xE0))) |
        _mm512_cmpge_epu8_mask(before<3>(prev, v), _mm512_set1_epi8(static_cast<char>(0xF0)));
    return claimed ^ cont(v);
  }
  static bool settled(reg prev, reg v) { return (unclaimed(prev, v) | nul(v)) == 0; }
  // Bit i set where byte i of the vector at q (which holds no NUL) is a continuation byte or
  // claimed by the three bytes before it, read from the text there, but not both.
  static std::uint64_t unclaimed_at(const uchar *q, reg v) {
    const reg claimed = _mm512_ternarylogic_epi64(
        _mm512_subs_epu8(_mm512_loadu_si512(q - 1), _mm512_set1_epi8(0x40)),
        _mm512_subs_epu8(_mm512_loadu_si512(q - 2), _mm512_set1_epi8(0x60)),
        _mm512_subs_epu8(_mm512_loadu_si512(q - 3), _mm512_set1_epi8(0x70)), 0xFE); // a | b | c
    return _mm512_movepi8_mask(claimed) ^ cont(v);
  }
  static bool clean_at(const uchar *q, reg, reg v) { return unclaimed_at(q, v) == 0; }
  static bool stop_at(const uchar *q, reg, reg v, reg next) {
    return (unclaimed_at(q, v) | nul(next)) != 0;
  }
  static bool plain_text(reg v) { return _mm512_cmpgt_epi8_mask(_mm512_set1_epi8(1), v) == 0; }
  static conts add(conts k, reg v) {
    return {k.n + static_cast<std::int64_t>(_mm_popcnt_u64(cont(v)))};
  }
  static std::int64_t total(conts k) { return k.n; }
  static std::uint32_t tail(reg v) {
    std::uint32_t words[16];
    _mm512_storeu_si512(words, v);
    return words[15];
  }
};

} // namespace

namespace QX_UTF8_NAMESPACE {
static constinit const Implementation avx512_counters = counters<Avx512>;
QX_RESOLVER_SAFE const Implementation *avx512() {
  return &avx512_counters;
}
} // namespace QX_UTF8_NAMESPACE

#else
namespace QX_UTF8_NAMESPACE {
QX_RESOLVER_SAFE const Implementation *avx512() {
  return nullptr;
}
} // namespace QX_UTF8_NAMESPACE
#endif
