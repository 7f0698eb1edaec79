// SPDX-License-Identifier: MIT
// UTF-8 character and byte counting: __qx__ulen, __qx__ucs2_clen and __qx__blen.
//
// All three walk the text by the lead-byte rule and report an invalid lead byte with code 38.
// Decided here where the walk is open: after a report that returns, the walk goes on one byte
// past the invalid byte; a character cut short by the NUL counts and ends at the NUL, and
// nothing after the NUL is read. The block-stepping variants give exactly the walk's results.
#include "qxrt.h"
#include "utf8/count.hpp"
#include "utf8/count_core.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The block step built one byte at a time: any target can run it, and the tests hold it against
// the walk like the others.
struct Portable {
  static constexpr bool enabled = true;
  static constexpr bool has_whole_run = false;
  QX_BLOCK_LOADS static bool plain(const uchar *block) {
    unsigned any_high = 0, any_nul = 0;
    for (std::uintptr_t i = 0; i < block_bytes; ++i) {
      any_high |= block[i] & 0x80u;
      any_nul |= block[i] == 0;
    }
    return any_high == 0 && any_nul == 0;
  }
  QX_BLOCK_LOADS static Masks masks(const uchar *block) {
    Masks m{};
    for (unsigned i = 0; i < block_bytes; ++i) {
      const uchar b = block[i];
      m.nul |= std::uint64_t{b == 0} << i;
      m.cont |= std::uint64_t{(b & 0xC0) == 0x80} << i;
      m.l2 |= std::uint64_t{b >= 0xC0} << i;
      m.l3 |= std::uint64_t{b >= 0xE0} << i;
      m.l4 |= std::uint64_t{b >= 0xF0} << i;
    }
    return m;
  }
};

#if defined(__SSE2__)
struct Sse2 {
  static constexpr bool enabled = true;
  static constexpr bool has_whole_run = true;
  QX_BLOCK_LOADS static __m128i load(const uchar *p) {
    return _mm_load_si128(reinterpret_cast<const __m128i *>(p));
  }
  static std::uint64_t bits(__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }
  QX_BLOCK_LOADS static bool plain(const uchar *block) {
    const __m128i a = load(block), b = load(block + 16), c = load(block + 32), d = load(block + 48);
    const __m128i all = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
    const __m128i low = _mm_min_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, d));
    return bits(all) == 0 && bits(_mm_cmpeq_epi8(low, _mm_setzero_si128())) == 0;
  }
  QX_BLOCK_LOADS static Masks masks(const uchar *block) {
    Masks m{};
    for (unsigned i = 0; i < 4; ++i) {
      const __m128i v = load(block + 16 * i);
      const unsigned shift = 16 * i;
      const std::uint64_t high = bits(v);
      // As signed bytes: 0xC0 and above is > -65, 0xE0 > -33, 0xF0 > -17 (among the high ones).
      const std::uint64_t l2 = high & bits(_mm_cmpgt_epi8(v, _mm_set1_epi8(-65)));
      m.nul |= bits(_mm_cmpeq_epi8(v, _mm_setzero_si128())) << shift;
      m.cont |= (high & ~l2) << shift;
      m.l2 |= l2 << shift;
      m.l3 |= (high & bits(_mm_cmpgt_epi8(v, _mm_set1_epi8(-33)))) << shift;
      m.l4 |= (high & bits(_mm_cmpgt_epi8(v, _mm_set1_epi8(-17)))) << shift;
    }
    return m;
  }
  static Step whole_run(const uchar *block, unsigned carried);
};

// The steady state of a whole count, as in the AVX2 variant: each byte's expected continuation
// from the three bytes before it, characters counted as the bytes that are no continuation.
QX_BLOCK_LOADS Step Sse2::whole_run(const uchar *block, unsigned carried) {
  if (bits(_mm_cmpeq_epi8(_mm_min_epu8(_mm_min_epu8(load(block), load(block + 16)),
                                       _mm_min_epu8(load(block + 32), load(block + 48))),
                          _mm_setzero_si128())) != 0)
    return finish_run(block, carried, 0); // the last block: nothing to set up
  // The previous block as far as it matters: a lead at its last byte claiming `carried` bytes.
  alignas(16) uchar entry[16] = {};
  entry[15] = lead_claiming[carried];
  __m128i prev = load(entry);
  const __m128i zero = _mm_setzero_si128();
  const __m128i two = _mm_set1_epi8(static_cast<char>(0xBF)); // above: a lead of 2 or more
  const __m128i three = _mm_set1_epi8(static_cast<char>(0xDF));
  const __m128i four = _mm_set1_epi8(static_cast<char>(0xEF));
  const __m128i cont_below = _mm_set1_epi8(-64); // signed: continuation bytes lie below
  // 0xFF where a byte's being a continuation differs from its being expected as one.
  const auto mismatch = [&](__m128i v, __m128i before, __m128i cont) {
    const __m128i e = _mm_or_si128(
        _mm_or_si128(
            _mm_subs_epu8(_mm_or_si128(_mm_slli_si128(v, 1), _mm_srli_si128(before, 15)), two),
            _mm_subs_epu8(_mm_or_si128(_mm_slli_si128(v, 2), _mm_srli_si128(before, 14)), three)),
        _mm_subs_epu8(_mm_or_si128(_mm_slli_si128(v, 3), _mm_srli_si128(before, 13)), four));
    return _mm_cmpeq_epi8(_mm_cmpeq_epi8(e, zero), cont);
  };
  std::int64_t chars = 0;
  bool moved = false;
  for (;; block += 64) {
    const __m128i a = load(block), b = load(block + 16), c = load(block + 32), d = load(block + 48);
    const __m128i low = _mm_min_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, d));
    if (bits(_mm_cmpeq_epi8(low, zero)) != 0) break;
    // ASCII, with nothing claimed from before (no lead among the last three bytes before).
    if (bits(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0 &&
        (bits(_mm_cmpeq_epi8(_mm_subs_epu8(prev, two), zero)) >> 13) == 7) {
      chars += 64;
      prev = d;
      moved = true;
      // A run of ASCII, 128 bytes at a time from a 128-byte boundary (never across a page).
      if ((reinterpret_cast<std::uintptr_t>(block) & 64) != 0) {
        for (const uchar *q = block + 64;; q += 128) {
          __m128i any = zero, least = _mm_set1_epi8(-1);
          for (int k = 0; k < 128; k += 16) {
            const __m128i v = load(q + k);
            any = _mm_or_si128(any, v);
            least = _mm_min_epu8(least, v);
          }
          if (bits(_mm_or_si128(any, _mm_cmpeq_epi8(least, zero))) != 0) break;
          chars += 128;
          block = q + 64;
          prev = load(q + 112);
        }
      }
      continue;
    }
    const __m128i ca = _mm_cmplt_epi8(a, cont_below), cb = _mm_cmplt_epi8(b, cont_below);
    const __m128i cc = _mm_cmplt_epi8(c, cont_below), cd = _mm_cmplt_epi8(d, cont_below);
    const __m128i bad = _mm_or_si128(_mm_or_si128(mismatch(a, prev, ca), mismatch(b, a, cb)),
                                     _mm_or_si128(mismatch(c, b, cc), mismatch(d, c, cd)));
    if (bits(bad) != 0) break;
    const std::uint64_t cont = bits(ca) | bits(cb) << 16 | bits(cc) << 32 | bits(cd) << 48;
    chars += 64 - __builtin_popcountll(cont);
    prev = d;
    moved = true;
  }
  return finish_run(block, moved ? carried_into(block) : carried, chars);
}
#endif

template <class M> qx::utf8::Implementation make(const char *name) {
  return {name, Counters<M>::whole, Counters<M>::budget, Counters<M>::chars};
}

const qx::utf8::Implementation walk_impl = make<NoBlocks>("byte walk");
const qx::utf8::Implementation portable_impl = make<Portable>("portable blocks");
#if defined(__SSE2__)
const qx::utf8::Implementation sse2_impl = make<Sse2>("SSE2 blocks");
#endif

const qx::utf8::Implementation *chosen = nullptr;

const qx::utf8::Implementation &choose() {
#if defined(__SANITIZE_ADDRESS__)
  return walk_impl;
#else
  if (const qx::utf8::Implementation *wide = qx::utf8::avx2()) return *wide;
#if defined(__SSE2__)
  return sse2_impl;
#else
  // Built one byte at a time the masks beat the walk on ASCII but lose on other text: without
  // a vector unit the walk itself is the better choice. The portable variant stays tested.
  return walk_impl;
#endif
#endif
}

} // namespace

namespace qx::utf8 {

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
  list[n++] = &portable_impl;
#if defined(__SSE2__)
  list[n++] = &sse2_impl;
#endif
  if (const Implementation *wide = avx2()) list[n++] = wide;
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
    // The characters before the last n; a negative n so large that the count would overflow
    // asks for more characters than any text holds.
    const std::int64_t total = __qx__ulen(line, file, "BYTELEN", text, -1);
    n = n < total - INT64_MAX ? INT64_MAX : total - n;
  }
  const std::int64_t offset = qx::utf8::active().chars(line, file, function, text, n);
  if (flag != 0) return static_cast<std::int64_t>(__qx__len(text)) - offset;
  return offset;
}

} // extern "C"
