// SPDX-License-Identifier: MIT
// Number formatting: the text of a double in __qx__str's result buffer, byte for byte what the
// C library writes: for integral values in the signed 64-bit range the decimal text of the
// 64-bit integer (what "%ld" writes where long has 64 bits), "%g" for the rest.
//
// A value is integral when floor(x) == x; in a floating-point state that reads subnormal
// inputs as zero (x86 MXCSR DAZ, aarch64 FPCR.FZ) a subnormal compares equal to 0 there and is
// written "0".
//
// The "%g" text of a normal number comes from its shortest round-trip digits (dragonbox),
// rounded to six significant digits and laid out as "%g" lays them out, with the current
// locale's decimal point. Rounding the shortest digits gives the same six digits as rounding
// the exact binary value, except when the dropped digits are exactly a half: the shortest
// digits S and x lie in the same rounding interval, which is far narrower than a unit of the
// seventh digit, so no six-digit rounding boundary lies between them unless S is that boundary
// itself. Then the exact value decides, by a comparison of whole numbers (format_half.cpp). What
// this road cannot be sure of goes to snprintf: NaN, the infinities, zero and subnormal numbers
// (whose shortest digits can be fewer than six true ones), rounding modes other than to
// nearest and decimal points longer than one byte. Without the dragonbox header
// (QX_HAVE_DRAGONBOX unset) every non-integral value goes to snprintf.
#include "qxrt.h"
#include "strings/format_half.hpp"
#include "strings/managed.hpp"

#include <bit>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#if QX_HAVE_DRAGONBOX
#include <dragonbox/dragonbox.h>
#endif

namespace {

constexpr std::uint64_t bound = 32;

int result_index = 0;
qx::managed::ResultBuffer result_buffers[1] = {};

// Stores the eight bytes of w at p, its lowest byte first, on any byte order.
inline void store_word(char *p, std::uint64_t w) {
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  std::memcpy(p, &w, sizeof w);
}

constexpr std::uint64_t ascii_zeros = 0x3030303030303030u;

// The two decimal digits of 0 .. 99 as the bytes of a 16-bit value, the tens first.
constexpr auto digit_pairs = [] {
  struct {
    std::uint16_t of[100];
  } t{};
  for (unsigned d = 0; d < 100; ++d) t.of[d] = static_cast<std::uint16_t>(d / 10 | d % 10 << 8);
  return t;
}();

// The eight decimal digits of v < 10^8 as the bytes of a word, the most significant digit in
// the lowest byte (digit values 0-9; adding ascii_zeros makes them characters): four pairs
// from a table, whose quotients are computed side by side.
inline std::uint64_t digit_bytes(std::uint32_t v) {
  const std::uint32_t high = v / 10000, low = v % 10000;
  return std::uint64_t{digit_pairs.of[high / 100]} |
         std::uint64_t{digit_pairs.of[high % 100]} << 16 |
         std::uint64_t{digit_pairs.of[low / 100]} << 32 |
         std::uint64_t{digit_pairs.of[low % 100]} << 48;
}

// Writes the digits of 0 < v < 10^8 at p without leading zeros, as one word (the bytes after
// the digits are scratch); returns their number.
inline unsigned write_leading_group(std::uint32_t v, char *p) {
  const std::uint64_t digits = digit_bytes(v);
  // v > 0: some digit is not 0, so the word is not 0 (the count needs no test for it).
  const unsigned zeros = static_cast<unsigned>(__builtin_ctzll(digits)) / 8;
  store_word(p, (digits + ascii_zeros) >> (8 * zeros));
  return 8 - zeros;
}

// The text of v >= 10^8 at text, after the `sign` bytes already there: the leading group, then
// groups of eight, the length field and the terminator. Out of line, so that the shorter values
// take no stack frame for the registers this needs, and called last (a jump).
[[gnu::noinline]] char *long_integer_text(std::uint64_t v, char *text, unsigned sign) {
  constexpr std::uint64_t e8 = 100000000;
  char *p = text + sign;
  unsigned n;
  if (v < e8 * e8) {
    n = write_leading_group(static_cast<std::uint32_t>(v / e8), p);
  } else {
    n = write_leading_group(static_cast<std::uint32_t>(v / (e8 * e8)), p);
    store_word(p + n, digit_bytes(static_cast<std::uint32_t>(v / e8 % e8)) + ascii_zeros);
    n += 8;
  }
  store_word(p + n, digit_bytes(static_cast<std::uint32_t>(v % e8)) + ascii_zeros);
  return qx::managed::finish(text, sign + n + 8);
}

// The decimal text of the 64-bit integer i at text (room for 24 bytes), with its length field
// and terminator. The digits go out as whole 8-byte words (the bytes after the digits are
// scratch): a converted program copies the text at once ("item " + STR$(i)), and a load that
// spans several narrow stores waits until they have drained, where one word store forwards
// (the everyday-loop rows of bench_strings).
inline char *integer_text(std::int64_t i, char *text) {
  const bool negative = i < 0;
  const std::uint64_t v =
      negative ? 0 - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i);
  text[0] = '-';
  const unsigned sign = negative ? 1 : 0;
  char *p = text + sign;
  // 1 .. 10^8 - 1 (v - 1 wraps for 0) in one test: the common values first.
  if (v - 1 < 100000000 - 1)
    return qx::managed::finish(text, sign + write_leading_group(static_cast<std::uint32_t>(v), p));
  if (v == 0) {
    store_word(p, '0');
    return qx::managed::finish(text, 1);
  }
  return long_integer_text(v, text, sign);
}

// The C library's own text of x.
char *library_text(double x, char *text) {
  const int n = std::snprintf(text, bound, "%g", x);
  return qx::managed::finish(text, n < 0 ? 0 : static_cast<std::uint64_t>(n));
}

#if QX_HAVE_DRAGONBOX

// Whether arithmetic rounds to nearest, as the C library's printf then does: 1 + 3/4 ulp and
// -1 - 3/4 ulp both round away from 1 and -1 only in that mode (upward keeps -1, downward and
// toward zero keep 1). The operands are volatile, so the sums are computed at run time in the
// current mode; with hardware floating point fegetround gives the same answer at five times
// the cost.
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
constexpr auto exponent_texts = [] {
  struct {
    std::uint32_t of[310];
  } t{};
  for (std::uint32_t e = 0; e < 310; ++e)
    t.of[e] = e < 100 ? (0x30 + e / 10) | (0x30 + e % 10) << 8
                      : (0x30 + e / 100) | (0x30 + e / 10 % 10) << 8 | (0x30 + e % 10) << 16;
  return t;
}();

// "%g"'s layout at p of six digits, given as the characters of a word (the first in the lowest
// byte; `significant` >= 1 of them count, trailing zeros dropped), with the decimal exponent of
// the first; returns the number of bytes. Each piece is stored as a whole word and the next
// piece overwrites what lies past the last one (the buffer has room for it): a byte loop whose
// length follows the value mispredicts its exit for every value of a mixed set, a third of the
// time of the "%g" rows of bench_format.
unsigned lay_out_general(char *p, std::uint64_t digits, unsigned significant, int exponent,
                         char point) {
  if (exponent < -4 || exponent >= 6) { // d.ddde+XX
    store_word(p, digits);
    store_word(p + 2, digits >> 8);
    p[1] = point;
    const unsigned length = significant > 1 ? significant + 1 : 1;
    const unsigned e = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
    const std::uint64_t sign = exponent < 0 ? '-' : '+';
    store_word(p + length, 'e' | sign << 8 | std::uint64_t{exponent_texts.of[e]} << 16);
    return length + (e < 100 ? 4 : 5);
  }
  if (exponent < 0) { // 0.000ddd
    const unsigned zeros = static_cast<unsigned>(-exponent) - 1;
    store_word(p, 0x3030300030u | std::uint64_t{static_cast<unsigned char>(point)} << 8);
    store_word(p + 2 + zeros, digits);
    return 2 + zeros + significant;
  }
  // ddd.ddd: the integer digits with their zeros, then the point and the others if any.
  const unsigned whole = static_cast<unsigned>(exponent) + 1;
  store_word(p, digits);
  if (significant <= whole) return whole;
  store_word(p + whole + 1, digits >> (8 * whole));
  p[whole] = point;
  return significant + 1;
}

// 10^0 .. 10^17.
constexpr auto tens = [] {
  struct {
    std::uint64_t of[18];
  } t{};
  for (std::uint64_t k = 0, p = 1; k < 18; ++k, p *= 10) t.of[k] = p;
  return t;
}();

// Whether x > 0 is the double nearest to a short decimal n / 10^4 (n < 2^53 whole): the value of
// most money amounts and typed-in values. That decimal lies in x's rounding interval, so its
// digits serve the six-digit rounding as the shortest digits do (see the top), at a fraction of
// their cost. The test is exact: n and 10^4 are doubles exactly, and the quotient is rounded
// once, to nearest; where double arithmetic is wider than double (x87) it is not tried.
constexpr int short_places = 4;
inline bool short_decimal(double x, std::uint64_t &n) {
#if FLT_EVAL_METHOD == 0
  const double scaled = x * 1e4;
  if (!(scaled < 0x1p53)) return false;
  n = static_cast<std::uint64_t>(scaled + 0.5);
  return static_cast<double>(n) / 1e4 == x;
#else
  (void)x, (void)n;
  return false;
#endif
}

// Six significant digits, 100000 .. 999999, and the decimal exponent of the first.
struct SixDigits {
  std::uint32_t digits;
  int exponent;
};

// x > 0, normal, rounded to six significant digits as the C library rounds it to nearest: the
// digits of a decimal of x's rounding interval (a short decimal's, else the shortest ones),
// rounded; a half decided by the exact value, a tie to the even digit.
SixDigits round_to_six(double x) {
  std::uint64_t s;
  int s_exponent = -short_places;
  if (!short_decimal(x, s)) {
    namespace policy = jkj::dragonbox::policy;
    const auto shortest =
        jkj::dragonbox::to_decimal(x, policy::sign::ignore, policy::trailing_zero::ignore);
    s = shortest.significand;
    s_exponent = shortest.exponent;
  }
  // The (at most 17) digits as a 17-digit number: six kept, eleven dropped.
  const int bit_estimate = (static_cast<int>(std::bit_width(s)) * 1233) >> 12; // log10(2^bits)
  const int digits = bit_estimate + (s >= tens.of[bit_estimate] ? 1 : 0);
  const std::uint64_t all = s * tens.of[17 - digits];
  int exponent = s_exponent + digits - 1;
  constexpr std::uint64_t unit = 100000000000, half = unit / 2;
  std::uint64_t six = all / unit;
  const std::uint64_t dropped = all % unit;
  bool up = dropped > half;
  if (dropped == half) [[unlikely]] {
    const qx::format::Side side = qx::format::half_side(x, 10 * six + 5, exponent - 6);
    up = side == qx::format::Side::above || (side == qx::format::Side::on && six % 2 != 0);
  }
  six += up ? 1 : 0;
  if (six == 1000000) { // 999999.5 and the like: one digit more, 100000 at the next exponent
    six = 100000;
    ++exponent;
  }
  return {static_cast<std::uint32_t>(six), exponent};
}

// The "%g" text of x at text; the C library's for what is not decided here (see the top). Out of
// line, so that the integral road keeps no registers for it.
[[gnu::noinline]] char *general_text(double x, char *text) {
  const double magnitude = std::fabs(x);
  if (!(magnitude >= DBL_MIN && magnitude <= DBL_MAX) || !rounds_to_nearest())
    return library_text(x, text);
  const char *point = nl_langinfo(RADIXCHAR);
  if (point[0] == '\0' || point[1] != '\0') return library_text(x, text);
  const SixDigits six = round_to_six(magnitude);
  // The six digits as characters, the first in the lowest byte; the significant ones end at
  // the last that is not '0'.
  const std::uint64_t raw = digit_bytes(six.digits) >> 16;
  const unsigned significant = static_cast<unsigned>(std::bit_width(raw) + 7) / 8;
  text[0] = '-';
  char *p = text + (x < 0 ? 1 : 0);
  const unsigned length =
      lay_out_general(p, raw + (ascii_zeros >> 16), significant, six.exponent, point[0]);
  return qx::managed::finish(text, static_cast<std::uint64_t>(p - text) + length);
}

#else

char *general_text(double x, char *text) {
  return library_text(x, text);
}

#endif

// Writes the text of x into text, a result buffer with room for it.
inline char *write_text(double x, char *text) {
  // In range, the conversion is defined, and converting back gives floor(x) for x >= 0 and
  // ceil(x) below: equal to x exactly when floor(x) is. (-0 converts to 0 and prints "0"; NaN
  // fails the range test.)
#if defined(__x86_64__)
  // The processor's conversion takes the range test on itself: out of range and NaN it gives
  // -2^63, which converts back unequal to x, and -2^63 itself is in range.
  const std::int64_t i = _mm_cvttsd_si64(_mm_set_sd(x));
  if (static_cast<double>(i) == x) return integer_text(i, text);
#else
  constexpr double two_to_63 = 9223372036854775808.0;
  if (x >= -two_to_63 && x < two_to_63) {
    const std::int64_t i = static_cast<std::int64_t>(x);
    if (static_cast<double>(i) == x) return integer_text(i, text);
  }
#endif
  return general_text(x, text);
}

// The first call: the buffer is made, then written.
[[gnu::noinline]] char *claim_then_write(double x, qx::managed::ResultBuffer *slot) {
  return write_text(x, qx::managed::claim(slot, bound));
}

} // namespace

extern "C" {

// The text of x, valid until the next call. Once the result buffer is made, the integral road
// takes no call and no stack frame.
char *__qx__str(double x) {
  qx::managed::ResultBuffer *slot = qx::managed::next_slot(result_index, result_buffers);
  char *text = qx::managed::made_for_good(slot);
  if (text == nullptr) [[unlikely]]
    return claim_then_write(x, slot);
  return write_text(x, text);
}

} // extern "C"
