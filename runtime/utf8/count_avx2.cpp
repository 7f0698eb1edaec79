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
  // Continuation bytes counted in a vector of byte counters (one subtraction a vector), summed
  // into 64-bit counts before a byte counter could overflow.
  struct conts {
    reg bytes = _mm256_setzero_si256(), sums = _mm256_setzero_si256();
    unsigned left = 255; // vectors the byte counters still hold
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
  // differs from the claims of the three bytes before it, read from the text there: the rounded
  // mean of a byte and 0x3F has its top bit set exactly at 0xC0 and above, with 0x1F at 0xE0 and
  // above, with 0x0F at 0xF0 and above (a mean takes its bytes straight from memory, a saturated
  // subtraction would need a load of its own).
  static reg unclaimed_at(const uchar *q, reg v) {
    const reg claimed =
        _mm256_or_si256(_mm256_or_si256(_mm256_avg_epu8(loadu(q - 1), _mm256_set1_epi8(0x3F)),
                                        _mm256_avg_epu8(loadu(q - 2), _mm256_set1_epi8(0x1F))),
                        _mm256_avg_epu8(loadu(q - 3), _mm256_set1_epi8(0x0F)));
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
  // Whether the eight vectors after q are plain text: each of the first seven is tested for a
  // NUL alone before the next one is read, the plain text test takes all eight at once, on their
  // bytewise minimum. The prefetches ask for the text 1 KiB ahead: they read nothing and fault
  // nowhere (past the NUL neither), and a run of 64 KiB waits for the caches without them (the
  // rows "long/.../ascii/ulen/AVX2").
  static constexpr unsigned round = 8;
  QX_VECTOR_LOADS static bool plain_round(const uchar *q) {
    const char *ahead = reinterpret_cast<const char *>(q) + 1024;
    _mm_prefetch(ahead, _MM_HINT_T0);
    _mm_prefetch(ahead + 64, _MM_HINT_T0);
    _mm_prefetch(ahead + 128, _MM_HINT_T0);
    _mm_prefetch(ahead + 192, _MM_HINT_T0);
    const reg a = load(q + width);
    if (nul(a) != 0) return false;
    const reg b = load(q + 2 * width);
    if (nul(b) != 0) return false;
    const reg c = load(q + 3 * width);
    if (nul(c) != 0) return false;
    const reg d = load(q + 4 * width);
    if (nul(d) != 0) return false;
    const reg e = load(q + 5 * width);
    if (nul(e) != 0) return false;
    const reg f = load(q + 6 * width);
    if (nul(f) != 0) return false;
    const reg g = load(q + 7 * width);
    if (nul(g) != 0) return false;
    const reg h = load(q + 8 * width);
    // (less one, saturated, a byte 0x01 to 0x7F keeps its top bit clear and no other does)
    const reg low = _mm256_min_epi8(_mm256_min_epi8(_mm256_min_epi8(a, b), _mm256_min_epi8(c, d)),
                                    _mm256_min_epi8(_mm256_min_epi8(e, f), _mm256_min_epi8(g, h)));
    return _mm256_movemask_epi8(_mm256_subs_epi8(low, _mm256_set1_epi8(1))) == 0;
  }
  // Room in the byte counters for n more vectors.
  static void room(conts &k, unsigned n) {
    if (k.left < n) {
      k.sums = _mm256_add_epi64(k.sums, _mm256_sad_epu8(k.bytes, _mm256_setzero_si256()));
      k.bytes = _mm256_setzero_si256();
      k.left = 255;
    }
  }
  static conts add(conts k, reg v) {
    room(k, 1);
    k.bytes = _mm256_sub_epi8(k.bytes, cont_bytes(v)); // (a continuation's mask is -1)
    --k.left;
    return k;
  }
  // The steady run two vectors a round, from the vector at q (v, which holds no NUL, the three
  // bytes before it settled text) while each vector is settled and the one after it holds no
  // NUL (the test comes before anything past that one is read). Adds their continuations and
  // returns the vector where it stopped, in v; the steady run goes on from there one vector at a
  // time. The byte counters are summed at the rounds where q's bits 6 to 11 are clear (q takes
  // steps of 64): every 64 rounds, so they hold 128 vectors at most, also on the way out.
  static const uchar *settled_pairs(const uchar *q, reg &v, conts &k) {
    room(k, 255);
    k.left = 127;
    for (;; q += 2 * width) {
      if ((reinterpret_cast<std::uintptr_t>(q) & 0xFC0) == 0) {
        k.sums = _mm256_add_epi64(k.sums, _mm256_sad_epu8(k.bytes, _mm256_setzero_si256()));
        k.bytes = _mm256_setzero_si256();
      }
      const reg w = load(q + width);
      if (_mm256_movemask_epi8(_mm256_or_si256(unclaimed_at(q, v),
                                               _mm256_cmpeq_epi8(w, _mm256_setzero_si256()))) != 0)
        break;
      k.bytes = _mm256_sub_epi8(k.bytes, cont_bytes(v));
      const reg x = load(q + 2 * width);
      if (_mm256_movemask_epi8(_mm256_or_si256(
              unclaimed_at(q + width, w), _mm256_cmpeq_epi8(x, _mm256_setzero_si256()))) != 0) {
        v = w;
        return q + width;
      }
      k.bytes = _mm256_sub_epi8(k.bytes, cont_bytes(w));
      v = x;
    }
    return q;
  }
  static std::int64_t total(conts k) {
    std::uint64_t four[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(four),
                        _mm256_add_epi64(k.sums, _mm256_sad_epu8(k.bytes, _mm256_setzero_si256())));
    return static_cast<std::int64_t>(four[0] + four[1] + four[2] + four[3]);
  }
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
