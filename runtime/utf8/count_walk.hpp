// SPDX-License-Identifier: MIT
// The three UTF-8 walks by the lead-byte rule: the whole count, the budget and the n-th
// character. Each walks from a character start until the NUL, until its question is answered,
// or until it reaches `stop`; the byte walk is each of them with no stop, and the vector code
// hands them every vector it cannot settle.
//
// Decided here where the walk is open: after a report that returns, the whole count and the
// budget go on one byte past the invalid byte (the budget stays), the walk to the n-th character
// stays on it; a character cut short by the NUL counts and ends at the NUL, and nothing after
// the NUL is read.
#ifndef QX_UTF8_COUNT_WALK_HPP
#define QX_UTF8_COUNT_WALK_HPP

#include "errors/report.hpp"

#include <cstdint>

namespace qx::utf8 {

using uchar = unsigned char;

constexpr int invalid_code = 38;

// Who asked, for the reports; `text` is the whole text for the decode warning, or NULL for
// none (the whole count writes none).
struct Caller {
  int line;
  const char *file, *function, *text;
};

// Bytes of the character starting with b; 0 for a byte that cannot start one.
inline int lead_length(uchar b) {
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  if (b >= 0xC0) return 2;
  if (b >= 0x80) return 0;
  return 1;
}

// Past the character of `length` bytes at p; at the NUL when the NUL cuts it short.
inline const uchar *skip_char(const uchar *p, int length) {
  for (int i = 1; i < length; ++i)
    if (p[i] == 0) return p + i;
  return p + length;
}

inline void report_invalid(const Caller &c) {
  qx::errors::report(invalid_code, c.line, c.file, c.function, c.text);
}

// No stop: the byte walk.
inline const uchar *const no_stop = reinterpret_cast<const uchar *>(~std::uintptr_t{0});

// Adds the characters from p on to `count`; returns the NUL, or the first character start at or
// past `stop`.
inline const uchar *walk_whole(const Caller &c, const uchar *p, const uchar *stop,
                               std::int64_t &count) {
  for (uchar b; p < stop && (b = *p) != 0;) {
    const int length = lead_length(b);
    if (length == 0) {
      report_invalid(c);
      ++p; // go on past the invalid byte
      continue;
    }
    ++count;
    p = skip_char(p, length);
  }
  return p;
}

// Adds to `count` the characters from p on that start while `budget` (bytes) lasts, taking each
// one's length off it; returns the NUL, where the budget ran out, or the first character start
// at or past `stop`. Counted in 32 bits.
inline const uchar *walk_budget(const Caller &c, const uchar *p, const uchar *stop,
                                std::int64_t &budget, std::uint32_t &count) {
  for (uchar b; budget > 0 && p < stop && (b = *p) != 0; ++count) {
    const int length = lead_length(b);
    if (length == 0) {
      report_invalid(c);
      ++p; // go on past the invalid byte; the budget stays
      continue;
    }
    p = skip_char(p, length);
    budget -= length;
  }
  return p;
}

// Walks `n` characters from p on (an invalid byte uses one up where it stands), taking each off
// n; returns the NUL, where n ran out, or the first character start at or past `stop`.
inline const uchar *walk_chars(const Caller &c, const uchar *p, const uchar *stop,
                               std::int64_t &n) {
  for (uchar b; n > 0 && p < stop && (b = *p) != 0; --n) {
    const int length = lead_length(b);
    if (length == 0)
      report_invalid(c); // the position stays
    else
      p = skip_char(p, length);
  }
  return p;
}

// A count made in 32 bits, as the budget's result: widened without sign.
inline std::int64_t widen(std::uint32_t count) {
  return static_cast<std::int64_t>(count);
}

} // namespace qx::utf8

#endif
