// SPDX-License-Identifier: MIT
// Internal: the three public UTF-8 counters (__qx__ulen, __qx__ucs2_clen, __qx__blen) over one
// implementation's whole, budget and chars, written once and instantiated by each variant and by
// the byte walk, so that the public names can be the chosen variant's own functions (count.cpp
// says how a call finds them). Everything here has internal linkage.
#ifndef QX_UTF8_COUNT_ENTRY_HPP
#define QX_UTF8_COUNT_ENTRY_HPP

#include "qxrt.h"
#include "utf8/count.hpp"

#include <climits>
#include <cstdint>

// The counters' heads are inlined into these and into the last-n form (flatten; the loops and
// the walk's report stay calls): a short text then costs the NULL test more than the counter
// called directly, not another jump (rows short/b16/.../api against the variants' rows).
#define QX_ENTRY __attribute__((flatten))

namespace {

// __qx__ulen's budget form, apart: the whole count's head alone is inlined into __qx__ulen, which
// then saves no registers before it.
template <qx::utf8::BudgetFn *budget_fn>
__attribute__((noinline)) std::int64_t ulen_budget(int line, const char *file, const char *text,
                                                   int n) {
  return budget_fn(line, file, "ULEN", text, n);
}

template <qx::utf8::WholeFn *whole_fn, qx::utf8::BudgetFn *budget_fn>
QX_ENTRY std::int64_t public_ulen(int line, const char *file, const char *function,
                                  const char *text, int n) {
  if (text == nullptr) return 0;
  if (n >= 0) return ulen_budget<budget_fn>(line, file, text, n);
  return whole_fn(line, file, function, text);
}

template <qx::utf8::BudgetFn *budget_fn>
QX_ENTRY std::int64_t public_ucs2_clen(int line, const char *file, const char *function,
                                       const char *text, int n) {
  if (text == nullptr) return 0;
  return budget_fn(line, file, function, text, n);
}

// The bytes of the last n characters of text (not NULL), for __qx__blen with a flag: apart,
// so that the first n characters' call passes straight on.
template <qx::utf8::WholeFn *whole_fn, qx::utf8::CharsFn *chars_fn>
__attribute__((noinline)) QX_ENTRY std::int64_t
last_bytes(int line, const char *file, const char *function, const char *text, std::int64_t n) {
  // The characters before the last n. A negative n so large that this count overflows
  // (INT64_MIN) counts as 0: past an invalid byte that a report leaves the walk on, each
  // character still to walk is one more report, and INT64_MAX of them would never end.
  const std::int64_t total = whole_fn(line, file, "BYTELEN", text);
  n = n < total - INT64_MAX ? total : total - n;
  return static_cast<std::int64_t>(__qx__len(text)) - chars_fn(line, file, function, text, n);
}

template <qx::utf8::WholeFn *whole_fn, qx::utf8::CharsFn *chars_fn>
QX_ENTRY std::int64_t public_blen(int line, const char *file, const char *function,
                                  const char *text, std::int64_t n, int flag) {
  if (text == nullptr) return 0;
  if (flag == 0) return chars_fn(line, file, function, text, n);
  return last_bytes<whole_fn, chars_fn>(line, file, function, text, n);
}

} // namespace

#endif
