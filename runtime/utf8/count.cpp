// SPDX-License-Identifier: MIT
// UTF-8 character and byte counting: __qx__ulen, __qx__ucs2_clen and __qx__blen, the byte walk,
// and the dispatch that picks the vector variant this processor runs (count_sse2.cpp,
// count_avx2.cpp, count_avx512.cpp, count_neon.cpp: each gives exactly the walk's results).
#include "qxrt.h"
#include "utf8/count.hpp"
#include "utf8/count_walk.hpp"

#include <climits>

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

constinit const qx::utf8::Implementation walk_counters = {"byte walk", walk_whole, walk_budget,
                                                          walk_chars};

const qx::utf8::Implementation &choose() {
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

// The counters in use: until the first call, ones that choose them and hand the call on (so
// that the entry points read one pointer, and nothing runs at start-up).
std::int64_t first_whole(int line, const char *file, const char *function, const char *text);
std::int64_t first_budget(int line, const char *file, const char *function, const char *text,
                          int n);
std::int64_t first_chars(int line, const char *file, const char *function, const char *text,
                         std::int64_t n);
constinit const qx::utf8::Implementation first_call = {"(not chosen yet)", first_whole,
                                                       first_budget, first_chars};
const qx::utf8::Implementation *chosen = &first_call;

std::int64_t first_whole(int line, const char *file, const char *function, const char *text) {
  return qx::utf8::active().whole(line, file, function, text);
}
std::int64_t first_budget(int line, const char *file, const char *function, const char *text,
                          int n) {
  return qx::utf8::active().budget(line, file, function, text, n);
}
std::int64_t first_chars(int line, const char *file, const char *function, const char *text,
                         std::int64_t n) {
  return qx::utf8::active().chars(line, file, function, text, n);
}

// The bytes of the last n characters of text (not NULL), for __qx__blen with a flag: apart,
// so that the first n characters' call passes straight on.
__attribute__((noinline)) std::int64_t last_bytes(int line, const char *file, const char *function,
                                                  const char *text, std::int64_t n) {
  // The characters before the last n. A negative n so large that this count overflows
  // (INT64_MIN) counts as 0: past an invalid byte that a report leaves the walk on, each
  // character still to walk is one more report, and INT64_MAX of them would never end.
  const std::int64_t total = chosen->whole(line, file, "BYTELEN", text);
  n = n < total - INT64_MAX ? total : total - n;
  return static_cast<std::int64_t>(__qx__len(text)) - chosen->chars(line, file, function, text, n);
}

} // namespace

namespace qx::utf8 {

Variant variant_for(const Features &f) {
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

Features this_processor() {
  Features f{};
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return f;
  f.sse2 = (d & bit_SSE2) != 0;
  f.popcnt = (c & bit_POPCNT) != 0;
  if ((c & bit_OSXSAVE) != 0 && (c & bit_AVX) != 0) {
    // The register state the system saves (XCR0): SSE and AVX (bits 1, 2), and the AVX-512
    // masks and upper registers (bits 5 to 7).
    unsigned low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    f.os_avx = (low & 0x6) == 0x6;
    f.os_avx512 = (low & 0xE6) == 0xE6;
  }
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) != 0) {
    f.avx2 = (b & bit_AVX2) != 0;
    f.avx512f = (b & bit_AVX512F) != 0;
    f.avx512bw = (b & bit_AVX512BW) != 0;
  }
#endif
  return f;
}

const Implementation &byte_walk() {
  return walk_counters;
}

const Implementation &active() {
  if (chosen == &first_call) chosen = &choose();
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

extern "C" {

// Characters of text: all of them for n < 0, those starting within the first n bytes
// otherwise (reported as "ULEN"). 0 for NULL.
std::int64_t __qx__ulen(int line, const char *file, const char *function, const char *text, int n) {
  if (text == nullptr) return 0;
  if (n >= 0) return chosen->budget(line, file, "ULEN", text, n);
  return chosen->whole(line, file, function, text);
}

// Characters that start within the first n bytes of text; 0 for NULL.
std::int64_t __qx__ucs2_clen(int line, const char *file, const char *function, const char *text,
                             int n) {
  if (text == nullptr) return 0;
  return chosen->budget(line, file, function, text, n);
}

// Bytes taken by the first n characters (flag 0) or the last n characters (flag non-zero).
std::int64_t __qx__blen(int line, const char *file, const char *function, const char *text,
                        std::int64_t n, int flag) {
  if (text == nullptr) return 0;
  if (flag == 0) return chosen->chars(line, file, function, text, n);
  return last_bytes(line, file, function, text, n);
}

} // extern "C"
