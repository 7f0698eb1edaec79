// SPDX-License-Identifier: MIT
// The UTF-8 counters' block design with AVX-512 (byte and word instructions), used only where
// the processor has them: one vector is one block, and each test of the steady loop and of a
// run of ASCII takes 64 bytes. This file alone is compiled for AVX-512.
#include "utf8/count.hpp"
#include "utf8/count_core.hpp"

#if defined(QX_HAVE_AVX2)
#include <immintrin.h>

namespace {

struct Avx512 {
  static constexpr const char *name = "AVX-512 blocks";
  static constexpr bool enabled = true;
  static constexpr bool has_steady = true;
  static constexpr unsigned width = 64;
  using reg = __m512i;
  struct counter {
    std::int64_t conts = 0;
  };
  QX_VECTOR_LOADS static reg load(const uchar *p) { return _mm512_load_si512(p); }
  static reg loadu(const uchar *p) { return _mm512_loadu_si512(p); }
  static std::uint64_t nul(reg v) { return _mm512_testn_epi8_mask(v, v); }
  static std::uint64_t high(reg v) { return _mm512_movepi8_mask(v); }
  static void leads(reg v, std::uint64_t &l2, std::uint64_t &l3, std::uint64_t &l4) {
    l2 = _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(static_cast<char>(0xC0)));
    l3 = _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(static_cast<char>(0xE0)));
    l4 = _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(static_cast<char>(0xF0)));
  }
  static bool plain(reg v) { return _mm512_movepi8_mask(v) == 0; }
  static bool plain_text(reg v) { // every byte from 0x01 to 0x7F
    return _mm512_cmpgt_epi8_mask(_mm512_set1_epi8(1), v) == 0;
  }
  static bool has_nul(reg v) { return _mm512_testn_epi8_mask(v, v) != 0; }
  static std::uint64_t cont(reg v) { return _mm512_cmplt_epi8_mask(v, _mm512_set1_epi8(-64)); }
  // Bit i set where byte i of the vector at q is a continuation byte or claimed by the three
  // bytes before it (reloaded from the text: the vector holds no NUL), but not both. A byte is
  // claimed when the byte before is 0xC0 or above, or the one two before 0xE0 or above, or the
  // one three before 0xF0 or above: those subtractions keep the top bit set exactly then.
  static std::uint64_t mismatches(const uchar *q, reg v) {
    const reg claimed =
        _mm512_ternarylogic_epi64(_mm512_subs_epu8(loadu(q - 1), _mm512_set1_epi8(0x40)),
                                  _mm512_subs_epu8(loadu(q - 2), _mm512_set1_epi8(0x60)),
                                  _mm512_subs_epu8(loadu(q - 3), _mm512_set1_epi8(0x70)),
                                  0xFE); // a | b | c
    return _mm512_movepi8_mask(claimed) ^ cont(v);
  }
  static bool mismatch(const uchar *q, reg, reg v) { return mismatches(q, v) != 0; }
  // A mismatch in v, or a NUL in the vector after it.
  static bool stop(const uchar *q, reg, reg v, reg next) {
    return (mismatches(q, v) | _mm512_testn_epi8_mask(next, next)) != 0;
  }
  static counter count(counter k, reg v) {
    return {k.conts + static_cast<std::int64_t>(_mm_popcnt_u64(cont(v)))};
  }
  static std::int64_t total(counter k) { return k.conts; }
};

constinit const qx::utf8::Implementation avx512_impl = Counters<Avx512>::implementation();

} // namespace

namespace qx::utf8 {
const Implementation *avx512() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                 __builtin_cpu_supports("popcnt")
             ? &avx512_impl
             : nullptr;
}
} // namespace qx::utf8

#else

namespace qx::utf8 {
const Implementation *avx512() {
  return nullptr;
}
} // namespace qx::utf8

#endif
