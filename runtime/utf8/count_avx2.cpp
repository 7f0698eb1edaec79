// The UTF-8 counters' block step with AVX2, used only where the processor has it. This file
// alone is compiled for AVX2.
#include "utf8/count.hpp"
#include "utf8/count_core.hpp"

#if defined(QX_HAVE_AVX2)
#include <immintrin.h>

namespace {

struct Avx2 {
  static constexpr bool enabled = true;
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
};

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
