// SPDX-License-Identifier: MIT
// The exact half of STR$'s "%g" road: where a double lies against a six-digit rounding boundary,
// decided with whole numbers wide enough for every exponent of a normal double.
#include "strings/format_half.hpp"

#include <cstring>

#if QX_HAVE_DRAGONBOX
#include <dragonbox/dragonbox.h>
#endif

namespace {

// A whole number in limbs, the lowest first, wide enough for both sides of half_side's
// comparison at every exponent of a normal double (at most 785 bits, for x near DBL_MIN: the
// 53 bits of m times 5^314). Limbs are 64 bits where the compiler has a 128-bit product, else 32.
#ifdef __SIZEOF_INT128__
using Limb = std::uint64_t;
__extension__ using Product = unsigned __int128;
#else
using Limb = std::uint32_t;
using Product = std::uint64_t;
#endif
constexpr unsigned limb_bits = 8 * sizeof(Limb);
struct Big {
  Limb limb[832 / limb_bits];
  unsigned size;
};

Big big_of(std::uint64_t v) {
  Big b; // (limbs past the size are never read)
  b.limb[0] = static_cast<Limb>(v);
  b.size = 1;
  if constexpr (limb_bits < 64)
    if (v >> 32 != 0) b.limb[b.size++] = static_cast<Limb>(v >> 32);
  return b;
}

// The powers of five that a limb holds: 5^0 .. 5^27 in 64 bits, 5^0 .. 5^13 in 32.
constexpr unsigned fives_per_limb = limb_bits == 64 ? 27 : 13;
constexpr auto fives = [] {
  struct {
    Limb to[fives_per_limb + 1];
  } t{};
  Limb p = 1;
  for (unsigned k = 0; k <= fives_per_limb; ++k, p *= 5) t.to[k] = p;
  return t;
}();

// b *= 5^e, as many fives a step as a limb holds.
void multiply_by_power_of_five(Big &b, unsigned e) {
  while (e > 0) {
    const unsigned step = e < fives_per_limb ? e : fives_per_limb;
    e -= step;
    Product carry = 0;
    for (unsigned j = 0; j < b.size; ++j) {
      carry += Product{b.limb[j]} * fives.to[step];
      b.limb[j] = static_cast<Limb>(carry);
      carry >>= limb_bits;
    }
    if (carry != 0) b.limb[b.size++] = static_cast<Limb>(carry);
  }
}

// b *= 2^s.
void shift_left(Big &b, unsigned s) {
  const unsigned limbs = s / limb_bits, bits = s % limb_bits;
  b.limb[b.size] = 0;
  for (unsigned j = b.size + 1; j-- > 0;) {
    const Limb high = b.limb[j] << bits;
    const Limb low = bits != 0 && j > 0 ? b.limb[j - 1] >> (limb_bits - bits) : 0;
    b.limb[j + limbs] = high | low;
  }
  for (unsigned j = 0; j < limbs; ++j) b.limb[j] = 0;
  b.size += limbs + 1;
  while (b.size > 1 && b.limb[b.size - 1] == 0) --b.size;
}

#if QX_HAVE_DRAGONBOX

// The side of x = m * 2^q against n * 10^k from the shortest-digits computation's 128-bit powers
// of ten, or undecided where their error leaves it open (x on the half, or within about 2^-120
// of it): x * 10^-k = m * f * 2^(q+e), where f * 2^e is 10^-k with f < 2^128 whole and off by
// less than 1. With U the top 128 bits of the 181-bit m * f, and N = n * 2^(-(q+e)-64), the
// exact product m * f * 2^-64 lies in (U - 2^-11, U + 1 + 2^-11): above N when U > N, below
// when U + 1 < N. Kept for speed: it decides the halves and far-halves rows of bench_format in a
// fraction of the wide integers' time.
qx::format::Side estimated_side(std::uint64_t m, int q, std::uint64_t n, int k) {
  using qx::format::Side;
  namespace detail = jkj::dragonbox::detail;
  using powers = detail::cache_holder<jkj::dragonbox::ieee754_binary64>;
  static_assert(powers::cache[-powers::min_k].high() == std::uint64_t{1} << 63 &&
                powers::cache[-powers::min_k].low() == 0); // 10^0 as 2^127 * 2^-127
  const int j = -k;
  if (j < powers::min_k || j > powers::max_k) return Side::undecided;
  const int e = detail::log::floor_log2_pow10(j) - 127;
  // N = n * 2^shift * 2^64, shift about 30 for x within a factor of two of n * 10^k.
  const int shift = -(q + e) - 128;
  if (shift < 0 || shift > 40) return Side::undecided; // (n < 2^24)
  const auto u = detail::wuint::umul192_upper128(m, powers::cache[j - powers::min_k]);
  const std::uint64_t n_high = n << shift; // the high word of N; its low word is 0
  if (u.high() > n_high || (u.high() == n_high && u.low() > 0)) return Side::above;
  if (u.high() + 1 < n_high || (u.high() + 1 == n_high && u.low() != ~std::uint64_t{0}))
    return Side::below;
  return Side::undecided;
}

#endif

} // namespace

namespace qx::format {

// With x = m * 2^q exactly, both sides times 2^-min(q, k) * 5^-min(k, 0) are whole numbers:
// m * 5^-k * 2^(q-k) against n * 5^k * 2^(k-q), where each power with a negative exponent is
// left out.
Side half_side(double x, std::uint64_t n, int k) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | std::uint64_t{1} << 52;
  const int q = static_cast<int>(bits >> 52) - 1075;
#if QX_HAVE_DRAGONBOX
  if (const Side side = estimated_side(m, q, n, k); side != Side::undecided) return side;
#endif
  Big left = big_of(m), right = big_of(n);
  multiply_by_power_of_five(k < 0 ? left : right, static_cast<unsigned>(k < 0 ? -k : k));
  shift_left(q >= k ? left : right, static_cast<unsigned>(q >= k ? q - k : k - q));
  if (left.size != right.size) return left.size < right.size ? Side::below : Side::above;
  for (unsigned j = left.size; j-- > 0;)
    if (left.limb[j] != right.limb[j])
      return left.limb[j] < right.limb[j] ? Side::below : Side::above;
  return Side::on;
}

} // namespace qx::format
