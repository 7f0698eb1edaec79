// SPDX-License-Identifier: MIT
// The UTF-8 counters with AVX2, 32 bytes a vector; run only where the dispatch found AVX2 and
// popcnt (this file alone is compiled for them).
#include "utf8/count.hpp"
#include "utf8/count_kernel.hpp"

#if defined(__AVX2__) && defined(__POPCNT__)
#include <immintrin.h>

namespace {

struct Avx2 {
  static constexpr const char *name = "AVX2";
  static constexpr unsigned width = 32;
  using reg = __m256i;
  struct conts {
    std::int64_t n = 0;
  };
  QX_VECTOR_LOADS static reg load(const uchar *p) {
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(p));
  }
  static reg zero() { return _mm256_setzero_si256(); }
  static reg from(reg v, unsigned s) {
    const reg before = _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(s)),
                                         _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                                          13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                                          23, 24, 25, 26, 27, 28, 29, 30, 31));
    return _mm256_blendv_epi8(v, _mm256_set1_epi8(1), before);
  }
  static std::uint64_t bits(reg m) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(m)); }
  // (the saturated subtractions keep the top bit set exactly at the leads)
  static ByteMasks masks_of(reg v) {
    const std::uint64_t lead2 = bits(_mm256_subs_epu8(v, _mm256_set1_epi8(0x40)));
    return {high(v) & ~lead2, lead2, bits(_mm256_subs_epu8(v, _mm256_set1_epi8(0x60))),
            bits(_mm256_subs_epu8(v, _mm256_set1_epi8(0x70)))};
  }
  static std::uint64_t nul(reg v) { return bits(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())); }
  static std::uint64_t high(reg v) { return bits(v); }
  static reg cont_bytes(reg v) { return _mm256_cmpgt_epi8(_mm256_set1_epi8(-64), v); }
  static std::uint64_t cont(reg v) { return bits(cont_bytes(v)); }
  // v moved k bytes up, the last k bytes of prev below it.
  template <int k> static reg before(reg prev, reg v) {
    return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(prev, v, 0x21), 16 - k);
  }
  // Top bit set at each byte whose being a continuation differs from the claims before it (as
  // in the SSE2 file).
  static reg unclaimed_bytes(reg prev, reg v) {
    const reg claimed = _mm256_or_si256(
        _mm256_or_si256(_mm256_subs_epu8(before<1>(prev, v), _mm256_set1_epi8(0x40)),
                        _mm256_subs_epu8(before<2>(prev, v), _mm256_set1_epi8(0x60))),
        _mm256_subs_epu8(before<3>(prev, v), _mm256_set1_epi8(0x70)));
    return _mm256_xor_si256(claimed, cont_bytes(v));
  }
  static std::uint64_t unclaimed(reg prev, reg v) { return bits(unclaimed_bytes(prev, v)); }
  static bool settled(reg prev, reg v) {
    return _mm256_movemask_epi8(_mm256_or_si256(unclaimed_bytes(prev, v),
                                                _mm256_cmpeq_epi8(v, _mm256_setzero_si256()))) == 0;
  }
  // Top bit set at each byte of the vector at q (which holds no NUL) whose being a continuation
  // differs from the claims of the three bytes before it, read from the text there.
  static reg unclaimed_at(const uchar *q, reg v) {
    const reg claimed =
        _mm256_or_si256(_mm256_or_si256(_mm256_subs_epu8(loadu(q - 1), _mm256_set1_epi8(0x40)),
                                        _mm256_subs_epu8(loadu(q - 2), _mm256_set1_epi8(0x60))),
                        _mm256_subs_epu8(loadu(q - 3), _mm256_set1_epi8(0x70)));
    return _mm256_xor_si256(claimed, cont_bytes(v));
  }
  static bool clean_at(const uchar *q, reg, reg v) {
    return _mm256_movemask_epi8(unclaimed_at(q, v)) == 0;
  }
  static bool stop_at(const uchar *q, reg, reg v, reg next) {
    return _mm256_movemask_epi8(_mm256_or_si256(
               unclaimed_at(q, v), _mm256_cmpeq_epi8(next, _mm256_setzero_si256()))) != 0;
  }
  static reg loadu(const uchar *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
  }
  static bool plain_text(reg v) {
    return _mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_set1_epi8(1), v)) == 0;
  }
  static conts add(conts k, reg v) {
    return {k.n + _mm_popcnt_u32(static_cast<unsigned>(_mm256_movemask_epi8(cont_bytes(v))))};
  }
  static std::int64_t total(conts k) { return k.n; }
  static std::uint32_t tail(reg v) {
    return static_cast<std::uint32_t>(_mm256_extract_epi32(v, 7));
  }
};

} // namespace

namespace QX_UTF8_NAMESPACE {
static constinit const Implementation avx2_counters = counters<Avx2>;
QX_RESOLVER_SAFE const Implementation *avx2() {
  return &avx2_counters;
}
} // namespace QX_UTF8_NAMESPACE

#else
namespace QX_UTF8_NAMESPACE {
QX_RESOLVER_SAFE const Implementation *avx2() {
  return nullptr;
}
} // namespace QX_UTF8_NAMESPACE
#endif
