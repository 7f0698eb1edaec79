// SPDX-License-Identifier: MIT
// The three UTF-8 counters as one byte walk with an optional block step.
//
// The byte walk applies the lead-byte rule at each character start. The block step takes a
// whole aligned 64-byte block (or the part before the NUL) at once when the walk would visit
// exactly its non-continuation bytes: no NUL before its end, and the continuation bytes are
// precisely the positions that the lead bytes claim. After a block step, whole counts go on
// in the instruction set's steady-state loop where it has one (each byte checked against the
// continuation that the three bytes before it expect), the budgeted counters in run_blocks.
// Any other block is walked byte by byte, so counts, stop offsets and reports are the walk's.
//
// Included by each translation unit that instantiates the counters for one instruction set;
// everything here has internal linkage, so no copy built for one set is used by another.
#ifndef QX_UTF8_COUNT_CORE_HPP
#define QX_UTF8_COUNT_CORE_HPP

#include "errors/report.hpp"

#include <cstdint>
#include <climits>

namespace {

using uchar = unsigned char;

constexpr int invalid_code = 38;
constexpr std::uintptr_t block_bytes = 64;

// The block loads read an aligned 64-byte block that holds at least one byte of the text, so
// they never cross into another page; the bytes around the text in that block are read but
// never used. AddressSanitizer is told not to check these loads (it checks the byte walk's).
#define QX_BLOCK_LOADS __attribute__((no_sanitize("address")))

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
  static constexpr bool has_whole_run = false; // a steady-state loop of its own for whole counts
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

// The step over the rest of a block whose masks are m, from byte `off` on (the bytes before
// it are not the walk's: text before the start, or the tail of the previous character), when
// the walk would cross it without an invalid byte and without a character cut short by the NUL.
// The step ends at the NUL if the block has one. A last character that runs into the next
// block is taken whole; the caller checks its bytes there for a NUL.
inline bool clean_step(const Masks &m, const uchar *block, unsigned off, Step &s) {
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
  return true;
}

// The step over the rest of p's block (see clean_step), the NUL check of a last character
// that runs into the next block included.
template <class M> inline bool block_step(const uchar *p, Step &s) {
  const uchar *block = block_start(p);
  const unsigned off = static_cast<unsigned>(p - block);
  if (off == 0 && M::plain(block)) {
    s = {64, 64, block + 64, false};
    return true;
  }
  if (!clean_step(M::masks(block), block, off, s)) return false;
  for (const uchar *q = block + 64; q < s.next; ++q) {
    if (*q == 0) {
      s.next = q;
      s.at_end = true;
      break;
    }
  }
  return true;
}

// The steady state after a block step: whole aligned blocks from p's block on, where p lies
// just past the bytes that the previous block's last character takes (verified not NUL). Goes
// on while each block is clean and within the limits; returns the characters and bytes taken
// and where the walk goes on.
template <class M>
inline Step run_blocks(const uchar *p, std::int64_t max_chars, std::int64_t max_bytes) {
  const uchar *block = block_start(p);
  std::uint64_t carry = (std::uint64_t{1} << (p - block)) - 1; // bytes claimed from before
  std::int64_t chars = 0, bytes = 0;
  bool plain_run = true; // try the ASCII test again only after an ASCII block
  for (;;) {
    if (plain_run && carry == 0 && M::plain(block)) {
      if (chars + 64 > max_chars || bytes + 64 > max_bytes) break;
      chars += 64;
      bytes += 64;
      block += 64;
      continue;
    }
    const Masks m = M::masks(block);
    plain_run = (m.l2 | m.cont) == 0;
    const std::uint64_t claimed = (m.l2 << 1) | (m.l3 << 2) | (m.l4 << 3) | carry;
    if (m.nul != 0 || m.cont != claimed) {
      // A NUL among the claimed bytes cuts the last character short: the walk ends there.
      if ((m.nul & carry) != 0) return {chars, bytes, block + __builtin_ctzll(m.nul & carry), true};
      // The block with the NUL, taken up to it when it is clean.
      Step last;
      if (m.nul != 0 &&
          clean_step(m, block, static_cast<unsigned>(__builtin_popcountll(carry)), last) &&
          chars + last.chars <= max_chars && bytes + last.bytes <= max_bytes)
        return {chars + last.chars, bytes + last.bytes, last.next, true};
      break;
    }
    const std::uint64_t out = (m.l2 >> 63) | (m.l3 >> 62) | (m.l4 >> 61);
    const std::int64_t k = 64 - __builtin_popcountll(m.cont);
    const std::int64_t b = 64 - __builtin_popcountll(carry) + __builtin_popcountll(out);
    if (chars + k > max_chars || bytes + b > max_bytes) break;
    chars += k;
    bytes += b;
    carry = out;
    block += 64;
  }
  return {chars, bytes, block + __builtin_popcountll(carry), false};
}

constexpr std::int64_t no_limit = INT64_MAX;

// The bytes of `block` that the last character of the clean block before it takes: that
// character's lead is the last byte among the block's last three that is no continuation.
inline unsigned carried_into(const uchar *block) {
  for (int j = 63; j >= 61; --j) {
    const uchar lead = block[j - 64];
    if (lead >= 0x80 && lead < 0xC0) continue;
    const int reach = j + lead_length(lead) - 64;
    return reach > 0 ? static_cast<unsigned>(reach) : 0;
  }
  return 0;
}

// A lead byte that claims 0, 1, 2 or 3 bytes of the next block when it is a block's last byte.
constexpr uchar lead_claiming[4] = {0, 0xC0, 0xE0, 0xF0};

// Where a steady-state run stopped: at `block` past the `carried` bytes that the character
// before takes, or at a NUL among those bytes.
QX_BLOCK_LOADS inline Step finish_run(const uchar *block, unsigned carried, std::int64_t chars) {
  for (unsigned j = 0; j < carried; ++j)
    if (block[j] == 0) return {chars, 0, block + j, true};
  return {chars, 0, block + carried, false};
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
      if constexpr (M::has_whole_run)
        s = M::whole_run(block_start(p), static_cast<unsigned>(p - block_start(p)));
      else
        s = run_blocks<M>(p, no_limit, no_limit);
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
      s = run_blocks<M>(p, no_limit, budget);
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
      s = run_blocks<M>(p, n, no_limit);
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
