// SPDX-License-Identifier: MIT
// UTF-8 character and byte counting: __qx__ulen, __qx__ucs2_clen and __qx__blen.
//
// All three walk the text by the lead-byte rule and report an invalid lead byte with code 38.
// Decided here where the walk is open: after a report that returns, the walk goes on one byte
// past the invalid byte; a character cut short by the NUL counts and ends at the NUL, and
// nothing after the NUL is used. The block design (count_core.hpp) runs on SSE2 (every x86-64),
// AVX2 or AVX-512 (chosen at run time, count_avx2.cpp and count_avx512.cpp) or NEON (aarch64)
// and gives exactly the walk's results; elsewhere the counters are the walk.
#include "qxrt.h"
#include "utf8/count.hpp"
#include "utf8/count_core.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace {

#if defined(__SSE2__)
struct Sse2 {
  static constexpr const char *name = "SSE2 blocks";
  static constexpr bool enabled = true;
  static constexpr bool has_steady = true;
  static constexpr unsigned width = 16;
  using reg = __m128i;
  struct counter {
    __m128i bytes = _mm_setzero_si128();
  };
  QX_VECTOR_LOADS static reg load(const uchar *p) {
    return _mm_load_si128(reinterpret_cast<const __m128i *>(p));
  }
  static reg loadu(const uchar *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
  static std::uint64_t bits(reg m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); }
  static std::uint64_t nul(reg v) { return bits(_mm_cmpeq_epi8(v, _mm_setzero_si128())); }
  static std::uint64_t high(reg v) { return bits(v); }
  static void leads(reg v, std::uint64_t &l2, std::uint64_t &l3, std::uint64_t &l4) {
    // As signed bytes: 0xC0 and above is > -65, 0xE0 > -33, 0xF0 > -17 (among the high ones).
    const std::uint64_t h = bits(v);
    l2 = h & bits(_mm_cmpgt_epi8(v, _mm_set1_epi8(-65)));
    l3 = h & bits(_mm_cmpgt_epi8(v, _mm_set1_epi8(-33)));
    l4 = h & bits(_mm_cmpgt_epi8(v, _mm_set1_epi8(-17)));
  }
  static bool plain(reg v) { return _mm_movemask_epi8(v) == 0; }
  static bool plain_text(reg v) { // every byte from 0x01 to 0x7F
    return _mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(1))) == 0;
  }
  static bool has_nul(reg v) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) != 0;
  }
  static reg cont(reg v) { return _mm_cmplt_epi8(v, _mm_set1_epi8(-64)); } // 0x80 to 0xBF
  // Top bit set at each byte of the vector at q whose being a continuation differs from the
  // claim of the three bytes before it (reloaded from the text: the vector holds no NUL). A byte
  // is claimed when the byte before is 0xC0 or above, or the one two before 0xE0 or above, or
  // the one three before 0xF0 or above: those subtractions keep the top bit set exactly then.
  static reg mismatches(const uchar *q, reg v) {
    const reg claimed = _mm_or_si128(_mm_or_si128(_mm_subs_epu8(loadu(q - 1), _mm_set1_epi8(0x40)),
                                                  _mm_subs_epu8(loadu(q - 2), _mm_set1_epi8(0x60))),
                                     _mm_subs_epu8(loadu(q - 3), _mm_set1_epi8(0x70)));
    return _mm_xor_si128(claimed, cont(v));
  }
  static bool mismatch(const uchar *q, reg, reg v) {
    return _mm_movemask_epi8(mismatches(q, v)) != 0;
  }
  // A mismatch in v, or a NUL in the vector after it.
  static bool stop(const uchar *q, reg, reg v, reg next) {
    return _mm_movemask_epi8(
               _mm_or_si128(mismatches(q, v), _mm_cmpeq_epi8(next, _mm_setzero_si128()))) != 0;
  }
  static counter count(counter k, reg v) { return {_mm_sub_epi8(k.bytes, cont(v))}; }
  static std::int64_t total(counter k) {
    const reg sums = _mm_sad_epu8(k.bytes, _mm_setzero_si128());
    return _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
  }
};
using Native = Sse2;

#elif defined(__aarch64__)
struct Neon {
  static constexpr const char *name = "NEON blocks";
  static constexpr bool enabled = true;
  static constexpr bool has_steady = true;
  static constexpr unsigned width = 16;
  using reg = uint8x16_t;
  struct counter {
    uint8x16_t bytes = vdupq_n_u8(0);
  };
  QX_VECTOR_LOADS static reg load(const uchar *p) { return vld1q_u8(p); }
  static reg loadu(const uchar *p) { return vld1q_u8(p); }
  // Bit i set where byte i of the comparison result m is 0xFF.
  static std::uint64_t bits(reg m) {
    static const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    uint8x16_t t = vandq_u8(m, weights);
    t = vpaddq_u8(t, t);
    t = vpaddq_u8(t, t);
    t = vpaddq_u8(t, t);
    return vgetq_lane_u16(vreinterpretq_u16_u8(t), 0);
  }
  static std::uint64_t nul(reg v) { return bits(vceqq_u8(v, vdupq_n_u8(0))); }
  static std::uint64_t high(reg v) { return bits(vcgeq_u8(v, vdupq_n_u8(0x80))); }
  static void leads(reg v, std::uint64_t &l2, std::uint64_t &l3, std::uint64_t &l4) {
    l2 = bits(vcgeq_u8(v, vdupq_n_u8(0xC0)));
    l3 = bits(vcgeq_u8(v, vdupq_n_u8(0xE0)));
    l4 = bits(vcgeq_u8(v, vdupq_n_u8(0xF0)));
  }
  static bool plain(reg v) { return vmaxvq_u8(v) < 0x80; }
  static bool plain_text(reg v) { return vminvq_s8(vreinterpretq_s8_u8(v)) > 0; } // 0x01..0x7F
  static bool has_nul(reg v) { return vminvq_u8(v) == 0; }
  static reg cont(reg v) { return vcltq_s8(vreinterpretq_s8_u8(v), vdupq_n_s8(-64)); }
  // 0xFF at each byte of v whose being a continuation differs from the claim of the three bytes
  // before it (the last bytes of prev, then v's own).
  static reg mismatches(reg prev, reg v) {
    const reg claimed = vorrq_u8(vorrq_u8(vcgeq_u8(vextq_u8(prev, v, 15), vdupq_n_u8(0xC0)),
                                          vcgeq_u8(vextq_u8(prev, v, 14), vdupq_n_u8(0xE0))),
                                 vcgeq_u8(vextq_u8(prev, v, 13), vdupq_n_u8(0xF0)));
    return veorq_u8(claimed, cont(v));
  }
  static bool mismatch(const uchar *, reg prev, reg v) {
    return vmaxvq_u8(mismatches(prev, v)) != 0;
  }
  // A mismatch in v, or a NUL in the vector after it.
  static bool stop(const uchar *, reg prev, reg v, reg next) {
    return vmaxvq_u8(vorrq_u8(mismatches(prev, v), vceqzq_u8(next))) != 0;
  }
  static counter count(counter k, reg v) { return {vsubq_u8(k.bytes, cont(v))}; }
  static std::int64_t total(counter k) { return vaddlvq_u8(k.bytes); }
};
using Native = Neon;
#endif

constinit const qx::utf8::Implementation walk_impl = Counters<NoVectors>::implementation();
#if defined(__SSE2__) || defined(__aarch64__)
constinit const qx::utf8::Implementation native_impl = Counters<Native>::implementation();
#else
const qx::utf8::Implementation &native_impl = walk_impl;
#endif

const qx::utf8::Implementation *chosen = nullptr;

const qx::utf8::Implementation &choose() {
  if (const qx::utf8::Implementation *widest = qx::utf8::avx512()) return *widest;
  if (const qx::utf8::Implementation *wide = qx::utf8::avx2()) return *wide;
  return native_impl;
}

} // namespace

namespace qx::utf8 {

Tally *tally = nullptr;

const Implementation &byte_walk() {
  return walk_impl;
}

const Implementation &active() {
  if (chosen == nullptr) chosen = &choose();
  return *chosen;
}

const Implementation *const *implementations(std::size_t *count) {
  static const Implementation *list[4];
  std::size_t n = 0;
  list[n++] = &walk_impl;
  if (&native_impl != &walk_impl) list[n++] = &native_impl;
  if (const Implementation *wide = avx2()) list[n++] = wide;
  if (const Implementation *widest = avx512()) list[n++] = widest;
  *count = n;
  return list;
}

} // namespace qx::utf8

extern "C" {

// Characters of text: all of them for n < 0, those starting within the first n bytes
// otherwise (reported as "ULEN"). 0 for NULL.
std::int64_t __qx__ulen(int line, const char *file, const char *function, const char *text, int n) {
  if (text == nullptr) return 0;
  if (n >= 0) return __qx__ucs2_clen(line, file, "ULEN", text, n);
  return qx::utf8::active().whole(line, file, function, text);
}

// Characters that start within the first n bytes of text; 0 for NULL.
std::int64_t __qx__ucs2_clen(int line, const char *file, const char *function, const char *text,
                             int n) {
  if (text == nullptr) return 0;
  return qx::utf8::active().budget(line, file, function, text, n);
}

// Bytes taken by the first n characters (flag 0) or the last n characters (flag non-zero).
std::int64_t __qx__blen(int line, const char *file, const char *function, const char *text,
                        std::int64_t n, int flag) {
  if (text == nullptr) return 0;
  if (flag != 0) {
    // The characters before the last n. A negative n so large that this count overflows
    // (INT64_MIN) counts as 0: past an invalid byte that a report leaves the walk on, each
    // character still to walk is one more report, and INT64_MAX of them would never end.
    const std::int64_t total = __qx__ulen(line, file, "BYTELEN", text, -1);
    n = n < total - INT64_MAX ? total : total - n;
  }
  const std::int64_t offset = qx::utf8::active().chars(line, file, function, text, n);
  if (flag != 0) return static_cast<std::int64_t>(__qx__len(text)) - offset;
  return offset;
}

} // extern "C"
