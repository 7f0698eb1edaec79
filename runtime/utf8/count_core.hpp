// The three UTF-8 counters as one byte walk with an optional block step.
//
// The byte walk applies the lead-byte rule at each character start. The block step takes a
// whole aligned 64-byte block (or the part before the NUL) at once when the walk would visit
// exactly its non-continuation bytes: no NUL before its end, and the continuation bytes are
// precisely the positions that the lead bytes claim. Any other block is walked byte by byte,
// so counts, stop offsets and reports are the walk's own.
//
// Included by each translation unit that instantiates the counters for one instruction set;
// everything here has internal linkage, so no copy built for one set is used by another.
#ifndef QX_UTF8_COUNT_CORE_HPP
#define QX_UTF8_COUNT_CORE_HPP

#include "errors/report.hpp"

#include <cstdint>

namespace {

using uchar = unsigned char;

constexpr int invalid_code = 38;
constexpr std::uintptr_t block_bytes = 64;

// Bit i describes byte i of an aligned 64-byte block.
struct Masks {
  std::uint64_t nul;  // 0x00
  std::uint64_t cont; // 0x80 to 0xBF
  std::uint64_t l2;   // 0xC0 and above: leads of two or more bytes
  std::uint64_t l3;   // 0xE0 and above
  std::uint64_t l4;   // 0xF0 and above
};

// The walk with no block step.
struct NoBlocks {
  static constexpr bool enabled = false;
  static bool plain(const uchar *) { return false; }
  static Masks masks(const uchar *) { return {}; }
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

inline const uchar *block_start(const uchar *p) {
  return reinterpret_cast<const uchar *>(reinterpret_cast<std::uintptr_t>(p) & ~(block_bytes - 1));
}

struct Step {
  std::int64_t chars; // characters that start in the step
  std::int64_t bytes; // bytes they take, the last one's whole length included
  const uchar *next;  // where the walk goes on
  bool at_end;        // the step ended at the NUL
};

// The step over the rest of p's block, when the walk would cross it without an invalid byte
// and without a character cut short by the NUL.
template <class M> inline bool block_step(const uchar *p, Step &s) {
  const uchar *block = block_start(p);
  const unsigned off = static_cast<unsigned>(p - block);
  if (off == 0 && M::plain(block)) {
    s = {64, 64, block + 64, false};
    return true;
  }
  const Masks m = M::masks(block);
  std::uint64_t valid = ~std::uint64_t{0} << off;
  const std::uint64_t nul = m.nul & valid;
  const unsigned end = nul != 0 ? static_cast<unsigned>(__builtin_ctzll(nul)) : 64;
  if (nul != 0) valid &= (std::uint64_t{1} << end) - 1;

  const std::uint64_t l2 = m.l2 & valid, l3 = m.l3 & valid, l4 = m.l4 & valid;
  const std::uint64_t claimed = (l2 << 1) | (l3 << 2) | (l4 << 3);
  const std::uint64_t carry = (l2 >> 63) | (l3 >> 62) | (l4 >> 61);
  if ((m.cont & valid) != claimed) return false;
  if (nul != 0 && carry != 0) return false;

  const unsigned carried = static_cast<unsigned>(__builtin_popcountll(carry));
  s.chars = __builtin_popcountll(valid & ~m.cont);
  s.bytes = end + carried - off;
  s.next = block + end + carried;
  s.at_end = nul != 0;
  // The last character runs into the next block: stop where a NUL cuts it short.
  for (unsigned j = 0; j < carried; ++j) {
    if (block[64 + j] == 0) {
      s.next = block + 64 + j;
      s.at_end = true;
      break;
    }
  }
  return true;
}

// Characters of the whole text (reports name `function`, without the decode warning).
template <class M>
std::int64_t count_whole(int line, const char *file, const char *function, const char *text) {
  const uchar *p = reinterpret_cast<const uchar *>(text);
  std::int64_t count = 0;
  for (;;) {
    Step s;
    if (M::enabled && block_step<M>(p, s)) {
      count += s.chars;
      p = s.next;
      if (s.at_end) return count;
      continue;
    }
    const uchar *end = block_start(p) + block_bytes;
    do {
      const uchar b = *p;
      if (b == 0) return count;
      const int length = lead_length(b);
      if (length == 0) {
        qx::errors::report(invalid_code, line, file, function, nullptr);
        ++p; // go on past the invalid byte
        continue;
      }
      ++count;
      p = skip_char(p, length);
    } while (p < end);
  }
}

// Characters that start within the first `budget` bytes.
template <class M>
std::int64_t count_budget(int line, const char *file, const char *function, const char *text,
                          int budget) {
  const uchar *p = reinterpret_cast<const uchar *>(text);
  std::uint32_t count = 0; // counted in 32 bits
  while (budget > 0) {
    Step s;
    if (M::enabled && block_step<M>(p, s) && s.bytes <= budget) {
      count += static_cast<std::uint32_t>(s.chars);
      budget -= static_cast<int>(s.bytes);
      p = s.next;
      if (s.at_end) break;
      continue;
    }
    const uchar *end = block_start(p) + block_bytes;
    do {
      const uchar b = *p;
      if (b == 0) return static_cast<std::int32_t>(count);
      const int length = lead_length(b);
      if (length == 0) {
        qx::errors::report(invalid_code, line, file, function, text);
        ++p; // go on past the invalid byte; the budget stays
      } else {
        p = skip_char(p, length);
        budget -= length;
      }
      ++count;
    } while (p < end && budget > 0);
  }
  return static_cast<std::int32_t>(count);
}

// Offset reached after walking n characters (an invalid byte uses one up where it stands).
template <class M>
std::int64_t walk_chars(int line, const char *file, const char *function, const char *text,
                        std::int64_t n) {
  const uchar *p = reinterpret_cast<const uchar *>(text);
  while (n > 0) {
    Step s;
    if (M::enabled && block_step<M>(p, s) && s.chars <= n) {
      n -= s.chars;
      p = s.next;
      if (s.at_end) break;
      continue;
    }
    const uchar *end = block_start(p) + block_bytes;
    do {
      const uchar b = *p;
      if (b == 0) return p - reinterpret_cast<const uchar *>(text);
      const int length = lead_length(b);
      if (length == 0)
        qx::errors::report(invalid_code, line, file, function, text);
      else
        p = skip_char(p, length);
      --n;
    } while (p < end && n > 0);
  }
  return p - reinterpret_cast<const uchar *>(text);
}

// The counters of one instruction set.
template <class M> struct Counters {
  static std::int64_t whole(int line, const char *file, const char *function, const char *text) {
    return count_whole<M>(line, file, function, text);
  }
  static std::int64_t budget(int line, const char *file, const char *function, const char *text,
                             int n) {
    return count_budget<M>(line, file, function, text, n);
  }
  static std::int64_t chars(int line, const char *file, const char *function, const char *text,
                            std::int64_t n) {
    return walk_chars<M>(line, file, function, text, n);
  }
};

} // namespace

#endif
