// SPDX-License-Identifier: MIT
// UTF-8 character and byte counting: __qx__ulen, __qx__ucs2_clen and __qx__blen, the byte walk,
// and the dispatch that picks the vector variant this processor runs (count_sse2.cpp,
// count_avx2.cpp, count_avx512.cpp, count_neon.cpp: each gives exactly the walk's results), with
// the road by which a call of a public name reaches the chosen one's own functions (count.hpp).
#include "qxrt.h"
#include "utf8/count.hpp"
#include "utf8/count_entry.hpp"
#include "utf8/count_walk.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

using qx::utf8::Caller;
using qx::utf8::no_stop;
using qx::utf8::uchar;

const uchar *bytes(const char *text) {
  return reinterpret_cast<const uchar *>(text);
}

// The byte walk: the three walks with no stop.
std::int64_t walk_whole(int line, const char *file, const char *function, const char *text) {
  std::int64_t count = 0;
  qx::utf8::walk_whole({line, file, function, nullptr}, bytes(text), no_stop, count);
  return count;
}

std::int64_t walk_budget(int line, const char *file, const char *function, const char *text,
                         int n) {
  std::int64_t budget = n;
  std::uint32_t count = 0;
  qx::utf8::walk_budget({line, file, function, text}, bytes(text), no_stop, budget, count);
  return qx::utf8::widen(count);
}

std::int64_t walk_chars(int line, const char *file, const char *function, const char *text,
                        std::int64_t n) {
  return qx::utf8::walk_chars({line, file, function, text}, bytes(text), no_stop, n) - bytes(text);
}

constinit const qx::utf8::Implementation walk_counters = {"byte walk",
                                                          walk_whole,
                                                          walk_budget,
                                                          walk_chars,
                                                          public_ulen<walk_whole, walk_budget>,
                                                          public_ucs2_clen<walk_budget>,
                                                          public_blen<walk_whole, walk_chars>};

// The implementation the rule picks for this processor, the walk where this build lacks that
// variant. The resolvers run it (QX_RESOLVER_SAFE, count.hpp).
QX_RESOLVER_SAFE const qx::utf8::Implementation &choose() {
  using qx::utf8::Variant;
  const qx::utf8::Implementation *impl = nullptr;
  switch (qx::utf8::variant_for(qx::utf8::this_processor())) {
  case Variant::avx512:
    impl = qx::utf8::avx512();
    break;
  case Variant::avx2:
    impl = qx::utf8::avx2();
    break;
  case Variant::sse2:
    impl = qx::utf8::sse2();
    break;
  case Variant::neon:
    impl = qx::utf8::neon();
    break;
  case Variant::byte_walk:
    break;
  }
  return impl != nullptr ? *impl : walk_counters;
}

// The implementation the counters use, once active() has asked (NULL before).
const qx::utf8::Implementation *chosen = nullptr;

#if defined(QX_UTF8_BY_POINTER)
// The public counters in use: until the first call, ones that choose, set the pointer and hand
// the call on (so that the entry points read one pointer, and nothing runs at start-up).
std::int64_t first_ulen(int line, const char *file, const char *function, const char *text, int n);
std::int64_t first_ucs2_clen(int line, const char *file, const char *function, const char *text,
                             int n);
std::int64_t first_blen(int line, const char *file, const char *function, const char *text,
                        std::int64_t n, int flag);
// (only the public counters of this one are ever called)
constinit const qx::utf8::Implementation first_call = {
    "(not chosen yet)", nullptr, nullptr, nullptr, first_ulen, first_ucs2_clen, first_blen};
const qx::utf8::Implementation *in_use = &first_call;

std::int64_t first_ulen(int line, const char *file, const char *function, const char *text, int n) {
  in_use = &qx::utf8::active();
  return in_use->ulen(line, file, function, text, n);
}
std::int64_t first_ucs2_clen(int line, const char *file, const char *function, const char *text,
                             int n) {
  in_use = &qx::utf8::active();
  return in_use->ucs2_clen(line, file, function, text, n);
}
std::int64_t first_blen(int line, const char *file, const char *function, const char *text,
                        std::int64_t n, int flag) {
  in_use = &qx::utf8::active();
  return in_use->blen(line, file, function, text, n, flag);
}
#endif

} // namespace

namespace qx::utf8 {

QX_RESOLVER_SAFE Variant variant_for(const Features &f) {
#if defined(__aarch64__)
  (void)f;
  return Variant::neon;
#else
  // AVX-512 needs its byte instructions (BW) besides the foundation, and the system must save
  // the wide registers and masks; AVX2 needs its registers saved too. Both count with popcnt.
  if (f.avx512f && f.avx512bw && f.popcnt && f.os_avx && f.os_avx512) return Variant::avx512;
  if (f.avx2 && f.popcnt && f.os_avx) return Variant::avx2;
  if (f.sse2) return Variant::sse2;
  return Variant::byte_walk;
#endif
}

QX_RESOLVER_SAFE Features this_processor() {
#if defined(__x86_64__) || defined(__i386__)
  // The registers that answer, 0 where the processor does not answer. Every field is built from
  // them: a zeroed Features may be a call of memset, which a static program's start-up has not
  // yet resolved when it runs the resolvers. (Every processor these builds run on has cpuid:
  // i686 and later.)
  unsigned c1 = 0, d1 = 0, b7 = 0, xcr0 = 0;
  unsigned a, b, c, d;
  __cpuid(0, a, b, c, d);
  const unsigned highest = a;
  if (highest >= 1) {
    __cpuid(1, a, b, c, d);
    c1 = c;
    d1 = d;
  }
  if (highest >= 7) {
    __cpuid_count(7, 0, a, b, c, d);
    b7 = b;
  }
  // The register state the system saves (XCR0), where it may be asked.
  if ((c1 & bit_OSXSAVE) != 0 && (c1 & bit_AVX) != 0) {
    unsigned high;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(high) : "c"(0));
  }
  const bool sse2 = (d1 & bit_SSE2) != 0, popcnt = (c1 & bit_POPCNT) != 0;
  const bool avx2 = (b7 & bit_AVX2) != 0, avx512f = (b7 & bit_AVX512F) != 0,
             avx512bw = (b7 & bit_AVX512BW) != 0;
  const bool os_avx = (xcr0 & 0x6) == 0x6;      // SSE and AVX state (bits 1, 2)
  const bool os_avx512 = (xcr0 & 0xE6) == 0xE6; // and the AVX-512 masks and upper registers (5-7)
  return {sse2, popcnt, avx2, avx512f, avx512bw, os_avx, os_avx512};
#else
  return {};
#endif
}

const Implementation &byte_walk() {
  return walk_counters;
}

const Implementation &active() {
  if (chosen == nullptr) chosen = &choose();
  return *chosen;
}

const Implementation *const *implementations(std::size_t *count) {
  static const Implementation *list[4];
  std::size_t n = 0;
  list[n++] = &walk_counters;
  const Features f = this_processor();
  const Variant widest = variant_for(f);
  if (const Implementation *v = neon()) list[n++] = v;
  if (widest != Variant::byte_walk && widest != Variant::neon)
    if (const Implementation *v = sse2()) list[n++] = v;
  if (widest == Variant::avx2 || widest == Variant::avx512)
    if (const Implementation *v = avx2()) list[n++] = v;
  if (widest == Variant::avx512)
    if (const Implementation *v = avx512()) list[n++] = v;
  *count = n;
  return list;
}

} // namespace qx::utf8

// The public counters (qxrt.h: NULL gives 0; __qx__ulen's n >= 0 form reports as "ULEN";
// __qx__blen's flag counts the last n characters): each implementation's own, count_entry.hpp.
#if defined(QX_UTF8_BY_IFUNC)
// Each resolver returns the chosen implementation's function; the dispatch test holds active()
// to the same choice. (Hidden C names, not static ones: the attribute names them as the
// assembler sees them, and some compilers decorate a static function's name.)
#define QX_RESOLVER_NAME __attribute__((visibility("hidden")))
extern "C" {
QX_RESOLVER_SAFE QX_RESOLVER_NAME qx::utf8::UlenFn *qx_utf8_resolve_ulen() {
  return choose().ulen;
}
QX_RESOLVER_SAFE QX_RESOLVER_NAME qx::utf8::Ucs2ClenFn *qx_utf8_resolve_ucs2_clen() {
  return choose().ucs2_clen;
}
QX_RESOLVER_SAFE QX_RESOLVER_NAME qx::utf8::BlenFn *qx_utf8_resolve_blen() {
  return choose().blen;
}
std::int64_t __qx__ulen(int line, const char *file, const char *function, const char *text, int n)
    __attribute__((ifunc("qx_utf8_resolve_ulen")));
std::int64_t __qx__ucs2_clen(int line, const char *file, const char *function, const char *text,
                             int n) __attribute__((ifunc("qx_utf8_resolve_ucs2_clen")));
std::int64_t __qx__blen(int line, const char *file, const char *function, const char *text,
                        std::int64_t n, int flag) __attribute__((ifunc("qx_utf8_resolve_blen")));
} // extern "C"

#elif defined(QX_UTF8_BY_POINTER)
extern "C" {
std::int64_t __qx__ulen(int line, const char *file, const char *function, const char *text, int n) {
  return in_use->ulen(line, file, function, text, n);
}
std::int64_t __qx__ucs2_clen(int line, const char *file, const char *function, const char *text,
                             int n) {
  return in_use->ucs2_clen(line, file, function, text, n);
}
std::int64_t __qx__blen(int line, const char *file, const char *function, const char *text,
                        std::int64_t n, int flag) {
  return in_use->blen(line, file, function, text, n, flag);
}
} // extern "C"

#elif defined(QX_UTF8_WALK_ALONE)
extern "C" {
QX_ENTRY std::int64_t __qx__ulen(int line, const char *file, const char *function, const char *text,
                                 int n) {
  return public_ulen<walk_whole, walk_budget>(line, file, function, text, n);
}
QX_ENTRY std::int64_t __qx__ucs2_clen(int line, const char *file, const char *function,
                                      const char *text, int n) {
  return public_ucs2_clen<walk_budget>(line, file, function, text, n);
}
QX_ENTRY std::int64_t __qx__blen(int line, const char *file, const char *function, const char *text,
                                 std::int64_t n, int flag) {
  return public_blen<walk_whole, walk_chars>(line, file, function, text, n, flag);
}
} // extern "C"
#endif
// (QX_UTF8_NEON_ALONE: count_neon.cpp defines them)
