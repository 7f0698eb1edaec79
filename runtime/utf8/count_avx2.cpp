// SPDX-License-Identifier: MIT
// The UTF-8 counters' block step with AVX2, used only where the processor has it. This file
// alone is compiled for AVX2.
#include "utf8/count.hpp"
#include "utf8/count_core.hpp"

#if defined(QX_HAVE_AVX2)
#include <immintrin.h>

namespace {

struct Avx2 {
  static constexpr bool enabled = true;
  static constexpr bool has_whole_run = true;
  QX_BLOCK_LOADS static __m256i load(const uchar *p) {
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(p));
  }
  static std::uint64_t bits(__m256i lo, __m256i hi) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(lo)) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(hi))) << 32;
  }
  QX_BLOCK_LOADS static bool plain(const uchar *block) {
    const __m256i a = load(block), b = load(block + 32);
    const __m256i low = _mm256_min_epu8(a, b);
    const __m256i zero = _mm256_cmpeq_epi8(low, _mm256_setzero_si256());
    return _mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(a, b), zero)) == 0;
  }
  QX_BLOCK_LOADS static Masks masks(const uchar *block) {
    const __m256i a = load(block), b = load(block + 32);
    const __m256i zero = _mm256_setzero_si256();
    const auto above = [&](char limit) {
      const __m256i l = _mm256_set1_epi8(limit);
      return bits(_mm256_cmpgt_epi8(a, l), _mm256_cmpgt_epi8(b, l));
    };
    const std::uint64_t high = bits(a, b);
    // As signed bytes: 0xC0 and above is > -65, 0xE0 > -33, 0xF0 > -17 (among the high ones).
    const std::uint64_t l2 = high & above(-65);
    Masks m;
    m.nul = bits(_mm256_cmpeq_epi8(a, zero), _mm256_cmpeq_epi8(b, zero));
    m.cont = high & ~l2;
    m.l2 = l2;
    m.l3 = high & above(-33);
    m.l4 = high & above(-17);
    return m;
  }
  static Step whole_run(const uchar *block, unsigned carried);
};

// The steady state of a whole count: clean blocks one after the other, each byte's expected
// continuation worked out from the three bytes before it (the previous block's last bytes
// carried in a register), and the characters counted as the bytes that are no continuation.
// `block` is aligned and its first `carried` bytes belong to the character before (checked for
// no NUL); stops at the first block with a NUL or with continuation bytes other than expected.
QX_BLOCK_LOADS Step Avx2::whole_run(const uchar *block, unsigned carried) {
  if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(load(block), load(block + 32)),
                                             _mm256_setzero_si256())) != 0)
    return finish_run(block, carried, 0); // the last block: nothing to set up
  // The previous block as far as it matters: a lead at its last byte claiming `carried` bytes.
  alignas(32) uchar entry[32] = {};
  entry[31] = lead_claiming[carried];
  __m256i prev = load(entry);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i two = _mm256_set1_epi8(static_cast<char>(0xBF)); // above: a lead of 2 or more
  const __m256i three = _mm256_set1_epi8(static_cast<char>(0xDF));
  const __m256i four = _mm256_set1_epi8(static_cast<char>(0xEF));
  const __m256i cont_below = _mm256_set1_epi8(-64); // signed: continuation bytes lie below
  const auto not_expected = [&](__m256i v, __m256i before) {
    const __m256i e =
        _mm256_or_si256(_mm256_or_si256(_mm256_subs_epu8(_mm256_alignr_epi8(v, before, 15), two),
                                        _mm256_subs_epu8(_mm256_alignr_epi8(v, before, 14), three)),
                        _mm256_subs_epu8(_mm256_alignr_epi8(v, before, 13), four));
    return _mm256_cmpeq_epi8(e, zero);
  };
  // True when the block before ends in bytes that claim some of the next one.
  const auto moved_into_lead = [&](__m256i before) {
    const __m256i last = _mm256_subs_epu8(before, two);
    return (static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(last, zero))) >> 29) != 7;
  };
  std::int64_t chars = 0;
  bool moved = false;
  for (;; block += 64) {
    const __m256i a = load(block), b = load(block + 32);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(a, b), zero)) != 0) break;
    if (_mm256_movemask_epi8(_mm256_or_si256(a, b)) == 0 && !moved_into_lead(prev)) {
      chars += 64; // ASCII, and nothing claimed from before
      prev = b;
      moved = true;
      // A run of ASCII, 128 bytes at a time from a 128-byte boundary (which never straddles
      // a page, wherever the NUL is).
      if ((reinterpret_cast<std::uintptr_t>(block) & 64) != 0) {
        for (const uchar *q = block + 64;; q += 128) {
          const __m256i w = load(q), x = load(q + 32), y = load(q + 64), z = load(q + 96);
          const __m256i low = _mm256_min_epu8(_mm256_min_epu8(w, x), _mm256_min_epu8(y, z));
          const __m256i any = _mm256_or_si256(_mm256_or_si256(w, x), _mm256_or_si256(y, z));
          if (_mm256_movemask_epi8(_mm256_or_si256(any, _mm256_cmpeq_epi8(low, zero))) != 0) break;
          chars += 128;
          block = q + 64;
          prev = z;
        }
      }
      continue;
    }
    const __m256i ca = _mm256_cmpgt_epi8(cont_below, a), cb = _mm256_cmpgt_epi8(cont_below, b);
    const __m256i na = not_expected(a, _mm256_permute2x128_si256(prev, a, 0x21));
    const __m256i nb = not_expected(b, _mm256_permute2x128_si256(a, b, 0x21));
    // A byte whose being a continuation differs from its being expected as one.
    if (_mm256_movemask_epi8(
            _mm256_or_si256(_mm256_cmpeq_epi8(na, ca), _mm256_cmpeq_epi8(nb, cb))) != 0)
      break;
    chars += 64 - __builtin_popcount(static_cast<unsigned>(_mm256_movemask_epi8(ca))) -
             __builtin_popcount(static_cast<unsigned>(_mm256_movemask_epi8(cb)));
    prev = b;
    moved = true;
  }
  return finish_run(block, moved ? carried_into(block) : carried, chars);
}

const qx::utf8::Implementation avx2_impl = {"AVX2 blocks", Counters<Avx2>::whole,
                                            Counters<Avx2>::budget, Counters<Avx2>::chars};

} // namespace

namespace qx::utf8 {
const Implementation *avx2() {
  return __builtin_cpu_supports("avx2") ? &avx2_impl : nullptr;
}
} // namespace qx::utf8

#else

namespace qx::utf8 {
const Implementation *avx2() {
  return nullptr;
}
} // namespace qx::utf8

#endif
