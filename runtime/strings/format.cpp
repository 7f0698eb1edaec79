// SPDX-License-Identifier: MIT
// Number formatting: the text of a double in __qx__str's result buffer, byte for byte what the
// C library writes: "%ld" for integral values in the signed 64-bit range, "%g" for the rest.
//
// Integral values are written here, eight digits at a time in a register. The "%g" text of a
// normal number comes from its shortest round-trip digits (dragonbox), rounded to six
// significant digits and laid out as "%g" lays them out, with the current locale's decimal
// point. Rounding the shortest digits gives the same six digits as rounding the exact binary
// value, except when the dropped digits are exactly a half: then the shortest digits are the
// midpoint itself and the exact value decides. What this road cannot be sure of goes to
// snprintf: NaN, the infinities, zero and subnormal numbers, rounding modes other than to
// nearest, decimal points longer than one byte, and halves it cannot decide exactly. Without
// the dragonbox header (QX_HAVE_DRAGONBOX unset) every non-integral value goes to snprintf.
#include "qxrt.h"
#include "strings/managed.hpp"

#include <array>
#include <bit>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <langinfo.h>

#if QX_HAVE_DRAGONBOX
#include <dragonbox/dragonbox.h>
#endif

namespace {

constexpr std::uint64_t bound = 32;
constexpr double two_to_63 = 9223372036854775808.0;

int result_index = 0;
qx::managed::ResultBuffer result_buffers[1] = {};

// Stores the eight bytes of w at p, its lowest byte first, on any byte order.
inline void store_word(char *p, std::uint64_t w) {
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  std::memcpy(p, &w, sizeof w);
}

constexpr std::uint64_t ascii_zeros = 0x3030303030303030u;

// The eight decimal digits of v < 10^8 as the bytes of a word, the most significant digit in
// the lowest byte (digit values 0-9; adding ascii_zeros makes them characters). Each step
// splits every lane of the word in two: 4 + 4 digits, then 2 + 2, then 1 + 1; the quotients
// by 100 and 10 are multiplications that are exact below 10^4 and 10^2.
inline std::uint64_t digit_bytes(std::uint32_t v) {
  std::uint64_t w = v / 10000 | static_cast<std::uint64_t>(v % 10000) << 32;
  const std::uint64_t hundreds = (w * 10486 >> 20) & 0x0000007F0000007Fu;
  w = hundreds | (w - hundreds * 100) << 16;
  const std::uint64_t tens = (w * 103 >> 10) & 0x000F000F000F000Fu;
  return tens | (w - tens * 10) << 8;
}

// Writes the digits of 0 < v < 10^8 at p without leading zeros, as one word (the bytes after
// the digits are NUL); returns their number.
inline unsigned write_up_to_8(std::uint32_t v, char *p) {
  const std::uint64_t digits = digit_bytes(v);
  const unsigned leading_zeros = static_cast<unsigned>(std::countr_zero(digits)) / 8;
  store_word(p, (digits + ascii_zeros) >> (8 * leading_zeros));
  return 8 - leading_zeros;
}

// Writes the decimal text of v at p (room for 24 bytes); returns its length.
inline unsigned write_decimal(std::uint64_t v, char *p) {
  constexpr std::uint64_t e8 = 100000000;
  if (v < e8) {
    if (v == 0) {
      store_word(p, '0');
      return 1;
    }
    return write_up_to_8(static_cast<std::uint32_t>(v), p);
  }
  unsigned n;
  if (v < e8 * e8) {
    n = write_up_to_8(static_cast<std::uint32_t>(v / e8), p);
  } else {
    n = write_up_to_8(static_cast<std::uint32_t>(v / (e8 * e8)), p);
    store_word(p + n, digit_bytes(static_cast<std::uint32_t>(v / e8 % e8)) + ascii_zeros);
    n += 8;
  }
  store_word(p + n, digit_bytes(static_cast<std::uint32_t>(v % e8)) + ascii_zeros);
  return n + 8;
}

// The C library's own text of x.
char *library_text(double x, char *text) {
  const int n = std::snprintf(text, bound, "%g", x);
  return qx::managed::finish(text, n < 0 ? 0 : static_cast<std::uint64_t>(n));
}

#if QX_HAVE_DRAGONBOX

// 10^0 .. 10^19 and 5^0 .. 5^27, the powers that 64 bits hold.
constexpr auto powers = [] {
  struct {
    std::uint64_t ten[20], five[28];
  } t{};
  for (std::uint64_t k = 0, p = 1; k < 20; ++k, p *= 10) t.ten[k] = p;
  for (std::uint64_t k = 0, p = 1; k < 28; ++k, p *= 5) t.five[k] = p;
  return t;
}();

// The number of decimal digits of 0 < v < 10^19: the bit length's estimate, then one
// comparison.
inline int decimal_digits(std::uint64_t v) {
  const int estimate = (static_cast<int>(std::bit_width(v)) * 1233) >> 12; // floor(log10(2^bits))
  return estimate + (v >= powers.ten[estimate] ? 1 : 0);
}

// An unsigned 128-bit number in two halves (32-bit targets have no 128-bit type).
struct Wide {
  std::uint64_t high, low;
};

Wide product(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
  const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
  return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), middle << 32 | (p00 & 0xFFFFFFFFu)};
}

unsigned width(Wide w) {
  return w.high != 0 ? 64 + static_cast<unsigned>(std::bit_width(w.high))
                     : static_cast<unsigned>(std::bit_width(w.low));
}

// w * 2^s, for w's width + s <= 128.
Wide shifted(Wide w, unsigned s) {
  if (s == 0) return w;
  if (s >= 64) return {w.low << (s - 64), 0};
  return {w.high << s | w.low >> (64 - s), w.low << s};
}

int compare(Wide a, Wide b) {
  if (a.high != b.high) return a.high < b.high ? -1 : 1;
  return a.low < b.low ? -1 : a.low > b.low ? 1 : 0;
}

// Where a normal x > 0 lies against n * 10^k (n < 2^32, x within a factor of two of it): -1
// below, 0 on it, 1 above; 2 when it is not decided here (|k| > 27). With x = m * 2^q exactly,
// the two sides compared are whole numbers of at most 128 bits: m * 2^(q-k) against n * 5^k,
// or for k < 0, m * 5^-k * 2^(q-k) against n (the power of two goes to the other side when it
// is negative).
int side_of(double x, std::uint64_t n, int k) {
  if (k > 27 || k < -27) return 2;
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | std::uint64_t{1} << 52;
  const int s = static_cast<int>(bits >> 52) - 1075 - k;
  const std::uint64_t five = powers.five[k < 0 ? -k : k];
  Wide left = k >= 0 ? Wide{0, m} : product(m, five);
  Wide right = k >= 0 ? product(n, five) : Wide{0, n};
  Wide &lower = s >= 0 ? left : right;
  const unsigned shift = static_cast<unsigned>(s >= 0 ? s : -s);
  if (width(lower) + shift > 128) return 2;
  lower = shifted(lower, shift);
  return compare(left, right);
}

// Whether arithmetic rounds to nearest, as the C library's printf then does: 1 + 3/4 ulp and
// -1 - 3/4 ulp both round away from 1 and -1 only in that mode (upward keeps -1, downward and
// toward zero keep 1). The operands are volatile, so the sums are computed at run time in the
// current mode. fegetround gives the same answer at five times the cost.
volatile double probe_one = 1, probe_part = 0x1.8p-53;
inline bool rounds_to_nearest() {
#if defined(__SOFTFP__) || !defined(FE_UPWARD) || !defined(FE_DOWNWARD) || !defined(FE_TOWARDZERO)
  // Soft-float arithmetic rounds to nearest whatever mode the C library holds (and its printf
  // honours), and without these modes the arithmetic has nothing to show: the library says.
#if defined(FE_TONEAREST)
  return std::fegetround() == FE_TONEAREST;
#else
  return true;
#endif
#else
#if FLT_EVAL_METHOD == 0
  const double up = probe_one + probe_part, down = -probe_one - probe_part;
#else
  // x87 arithmetic keeps the sums exact in its wider registers: they round when stored.
  const volatile double up = probe_one + probe_part, down = -probe_one - probe_part;
#endif
  return up != 1 && down != -1;
#endif
}

// The decimal exponents of normal numbers (0 .. 308), each with at least two digits, as the
// characters of a word, the first in the lowest byte.
constexpr std::array<std::uint32_t, 310> exponent_texts = [] {
  std::array<std::uint32_t, 310> t{};
  for (std::uint32_t e = 0; e < t.size(); ++e)
    t[e] = e < 100 ? (0x30 + e / 10) | (0x30 + e % 10) << 8
                   : (0x30 + e / 100) | (0x30 + e / 10 % 10) << 8 | (0x30 + e % 10) << 16;
  return t;
}();

// Keeps the bytes of w below byte n (n <= 7).
inline std::uint64_t low_bytes(std::uint64_t w, unsigned n) {
  return w & ~(~std::uint64_t{0} << (8 * n));
}

// The "%g" text of x at text; the C library's for what is not decided here (see the top). Out of
// line, so that the integral road keeps no registers for it.
[[gnu::noinline]] char *general_text(double x, char *text) {
  const double magnitude = std::fabs(x);
  if (!(magnitude >= DBL_MIN && magnitude <= DBL_MAX) || !rounds_to_nearest())
    return library_text(x, text);
  const char *point = nl_langinfo(RADIXCHAR);
  if (point[0] == '\0' || point[1] != '\0') return library_text(x, text);

  // The shortest digits (at most 17; trailing zeros may stay) as a 17-digit number, and the
  // decimal exponent of their leading digit.
  namespace policy = jkj::dragonbox::policy;
  const auto shortest =
      jkj::dragonbox::to_decimal(magnitude, policy::sign::ignore, policy::trailing_zero::ignore);
  const int digits = decimal_digits(shortest.significand);
  const std::uint64_t all = shortest.significand * powers.ten[17 - digits];
  int exponent = shortest.exponent + digits - 1;
  // Six digits kept, eleven dropped; then 10^5 <= six <= 10^6 (10^6 after a carry).
  constexpr std::uint64_t unit = 100000000000, half = unit / 2;
  std::uint64_t six = all / unit;
  const std::uint64_t dropped = all % unit;
  if (dropped == half) [[unlikely]] {
    // The shortest digits are the midpoint (10 * six + 5) * 10^(exponent - 6): the exact value
    // decides, a tie goes to the even digit.
    const int side = side_of(magnitude, 10 * six + 5, exponent - 6);
    if (side == 2) return library_text(x, text);
    six += side > 0 || (side == 0 && six % 2 != 0) ? 1u : 0u;
  } else {
    six += dropped > half ? 1u : 0u;
  }
  const bool carry = six == 1000000;
  six = carry ? 100000 : six;
  exponent += carry ? 1 : 0;

  // The six digits as characters in a word, the first in the lowest byte, then NULs; the
  // significant ones end at the last byte that is not '0'.
  const std::uint64_t raw = digit_bytes(static_cast<std::uint32_t>(six)) >> 16;
  const std::uint64_t chars = raw + (ascii_zeros >> 16);
  const unsigned significant = static_cast<unsigned>(std::bit_width(raw) + 7) / 8;
  const std::uint64_t dot = static_cast<unsigned char>(point[0]);

  text[0] = '-';
  char *p = text + (x < 0 ? 1 : 0);
  unsigned length;
  const bool exponential = exponent < -4 || exponent >= 6;
  if (exponent < 0 && !exponential) [[unlikely]] {
    // 0.000ddd: after "0." the zeros, then the significant digits.
    const unsigned zeros = static_cast<unsigned>(-exponent) - 1;
    store_word(p, 0x3030300030u | dot << 8); // "0.000"
    store_word(p + 2 + zeros, low_bytes(chars, significant));
    length = 2 + zeros + significant;
  } else {
    // ddd.ddd, or d.ddd before the exponent: the integer digits (zeros included), then the
    // point and the others if any.
    const unsigned whole = exponential ? 1 : static_cast<unsigned>(exponent) + 1;
    const std::uint64_t integer = low_bytes(chars, whole);
    const bool fraction = significant > whole;
    const std::uint64_t if_fraction = 0 - static_cast<std::uint64_t>(fraction); // all ones
    store_word(p, integer | ((dot << (8 * whole) | (chars ^ integer) << 8) & if_fraction));
    length = fraction ? significant + 1 : whole;
    if (exponential) {
      // e+XX: the exponent's sign and at least two digits.
      const unsigned e = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
      const std::uint64_t sign = exponent < 0 ? '-' : '+';
      store_word(p + length, 'e' | sign << 8 | std::uint64_t{exponent_texts[e]} << 16);
      length += e < 100 ? 4 : 5;
    }
  }
  return qx::managed::finish(text, static_cast<std::uint64_t>(p - text) + length);
}

#else

char *general_text(double x, char *text) {
  return library_text(x, text);
}

#endif

// Writes the text of x into text, a result buffer with room for it.
inline char *write_text(double x, char *text) {
  // In range, the conversion is defined; the value is integral when it converts back equal
  // (-0 converts to 0 and prints "0"). NaN fails the range test.
  if (x >= -two_to_63 && x < two_to_63) {
    const std::int64_t i = static_cast<std::int64_t>(x);
    if (static_cast<double>(i) == x) {
      const bool negative = i < 0;
      const std::uint64_t magnitude =
          negative ? 0 - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i);
      text[0] = '-';
      const unsigned n = (negative ? 1u : 0u) + write_decimal(magnitude, text + negative);
      return qx::managed::finish(text, n);
    }
  }
  return general_text(x, text);
}

// The first call: the buffer is made, then written.
[[gnu::noinline]] char *claim_then_write(double x, qx::managed::ResultBuffer *slot) {
  return write_text(x, qx::managed::claim(slot, bound));
}

} // namespace

extern "C" {

// The text of x, valid until the next call. A result buffer that has its room takes no call
// and no stack frame on the integral road.
char *__qx__str(double x) {
  qx::managed::ResultBuffer *slot = qx::managed::next_slot(result_index, result_buffers);
  char *text = qx::managed::with_room(slot, bound);
  if (text == nullptr) [[unlikely]]
    return claim_then_write(x, slot);
  return write_text(x, text);
}

} // extern "C"
