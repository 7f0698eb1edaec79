// SPDX-License-Identifier: MIT
// The UTF-8 counters with NEON (every aarch64 processor has it), 16 bytes a vector.
#include "utf8/count.hpp"
#include "utf8/count_kernel.hpp"

#if defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>

namespace {

struct Neon {
  static constexpr const char *name = "NEON";
  static constexpr unsigned width = 16;
  using reg = uint8x16_t;
  struct conts {
    std::int64_t n = 0;
  };
  QX_VECTOR_LOADS static reg load(const uchar *p) { return vld1q_u8(p); }
  static reg zero() { return vdupq_n_u8(0); }
  static reg from(reg v, unsigned s) {
    static const uint8x16_t index = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    return vbslq_u8(vcltq_u8(index, vdupq_n_u8(static_cast<uint8_t>(s))), vdupq_n_u8(1), v);
  }
  // Bit i set where byte i of the comparison result m is 0xFF.
  static std::uint64_t bits(reg m) {
    static const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    uint8x16_t t = vandq_u8(m, weights);
    t = vpaddq_u8(t, t);
    t = vpaddq_u8(t, t);
    t = vpaddq_u8(t, t);
    return vgetq_lane_u16(vreinterpretq_u16_u8(t), 0);
  }
  static std::uint64_t nul(reg v) { return bits(vceqzq_u8(v)); }
  static ByteMasks masks_of(reg v) {
    return {cont(v), bits(vcgeq_u8(v, vdupq_n_u8(0xC0))), bits(vcgeq_u8(v, vdupq_n_u8(0xE0))),
            bits(vcgeq_u8(v, vdupq_n_u8(0xF0)))};
  }
  static std::uint64_t high(reg v) { return bits(vcltzq_s8(vreinterpretq_s8_u8(v))); }
  static reg cont_bytes(reg v) { return vcltq_s8(vreinterpretq_s8_u8(v), vdupq_n_s8(-64)); }
  static std::uint64_t cont(reg v) { return bits(cont_bytes(v)); }
  // 0xFF at each byte whose being a continuation differs from the claims of the three bytes
  // before it (the last bytes of prev, then v's own).
  static reg unclaimed_bytes(reg prev, reg v) {
    const reg claimed = vorrq_u8(vorrq_u8(vcgeq_u8(vextq_u8(prev, v, 15), vdupq_n_u8(0xC0)),
                                          vcgeq_u8(vextq_u8(prev, v, 14), vdupq_n_u8(0xE0))),
                                 vcgeq_u8(vextq_u8(prev, v, 13), vdupq_n_u8(0xF0)));
    return veorq_u8(claimed, cont_bytes(v));
  }
  static std::uint64_t unclaimed(reg prev, reg v) { return bits(unclaimed_bytes(prev, v)); }
  static bool settled(reg prev, reg v) {
    return vmaxvq_u8(vorrq_u8(unclaimed_bytes(prev, v), vceqzq_u8(v))) == 0;
  }
  // The same tests with the claims of the vector before (taken from it: one instruction each).
  static bool clean_at(const uchar *, reg prev, reg v) {
    return vmaxvq_u8(unclaimed_bytes(prev, v)) == 0;
  }
  static bool stop_at(const uchar *, reg prev, reg v, reg next) {
    return vmaxvq_u8(vorrq_u8(unclaimed_bytes(prev, v), vceqzq_u8(next))) != 0;
  }
  static bool plain_text(reg v) { return vminvq_s8(vreinterpretq_s8_u8(v)) > 0; }
  static conts add(conts k, reg v) { return {k.n + vaddvq_u8(vshrq_n_u8(cont_bytes(v), 7))}; }
  static std::int64_t total(conts k) { return k.n; }
  static std::uint32_t tail(reg v) { return vgetq_lane_u32(vreinterpretq_u32_u8(v), 3); }
};

} // namespace

namespace QX_UTF8_NAMESPACE {
static constinit const Implementation neon_counters = counters<Neon>;
QX_RESOLVER_SAFE const Implementation *neon() {
  return &neon_counters;
}
} // namespace QX_UTF8_NAMESPACE

// The one variant of aarch64: the public counters are its own (count.hpp, QX_UTF8_NEON_ALONE).
#if defined(QX_UTF8_NEON_ALONE) && !defined(QX_UTF8_OBSERVED)
extern "C" {
QX_ENTRY std::int64_t __qx__ulen(int line, const char *file, const char *function, const char *text,
                                 int n) {
  return public_ulen<whole<Neon, Watch>, budget<Neon, Watch>>(line, file, function, text, n);
}
QX_ENTRY std::int64_t __qx__ucs2_clen(int line, const char *file, const char *function,
                                      const char *text, int n) {
  return public_ucs2_clen<budget<Neon, Watch>>(line, file, function, text, n);
}
QX_ENTRY std::int64_t __qx__blen(int line, const char *file, const char *function, const char *text,
                                 std::int64_t n, int flag) {
  return public_blen<whole<Neon, Watch>, chars<Neon, Watch>>(line, file, function, text, n, flag);
}
} // extern "C"
#endif

#else
namespace QX_UTF8_NAMESPACE {
QX_RESOLVER_SAFE const Implementation *neon() {
  return nullptr;
}
} // namespace QX_UTF8_NAMESPACE
#endif
