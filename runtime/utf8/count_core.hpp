// SPDX-License-Identifier: MIT
// The three UTF-8 counters: the byte walk, and one block design over a small vector type.
//
// The byte walk applies the lead-byte rule at each character start. The block design looks at
// aligned 64-byte blocks through masks (bit i for byte i: NUL, continuation, leads of two,
// three and four bytes). A block is clean when its continuation bytes are exactly the ones
// that its lead bytes claim: the walk would then visit exactly its other bytes, so the
// characters are counted, budgets met and the n-th character found with bit operations. Any
// other block is walked byte by byte, so counts, stop offsets, reports and decode warnings
// are always the walk's. Whole counts go on in a steady loop over vectors, which checks each
// byte against the continuation its three predecessors expect. A short ASCII text is answered
// from its first vector.
//
// Memory: every vector load holds at least one byte of the text (from its first byte to its
// NUL). Aligned loads may hold bytes before the text or after the NUL; those bytes are never
// used: every mask is cut to the text by masks built from the address and the NUL's position
// alone. Unaligned loads (the three predecessors) lie wholly inside the text. No vector after
// the one that holds the NUL is loaded.
//
// A vector type V supplies: `reg`, `width` (16, 32 or 64), aligned `load` and unaligned `loadu`;
// `nul`, `high` and `leads` (the masks of one vector); and for the steady loop `plain` (no byte at
// or above 0x80), `plain_text` (nor a NUL), `has_nul`, `mismatch` (a byte whose being a
// continuation differs from its predecessors' claim), `stop` (that, or a NUL in the next vector),
// and the continuation counters `count`/`total`. Each instruction set instantiates this header in
// a translation unit of its own; everything here has internal linkage.
#ifndef QX_UTF8_COUNT_CORE_HPP
#define QX_UTF8_COUNT_CORE_HPP

#include "errors/report.hpp"
#include "utf8/count.hpp"

#include <climits>
#include <cstdint>

// The aligned loads read bytes around the text that are never used: they are exempt from the
// address sanitizer's checks (gcc and clang alike), and nothing else is.
#define QX_VECTOR_LOADS __attribute__((no_sanitize("address")))

namespace {

using uchar = unsigned char;

constexpr int invalid_code = 38;
constexpr std::uintptr_t block_bytes = 64;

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

// Bit operations without library helpers (the x86-64 baseline has no popcnt instruction).
inline unsigned popcount64(std::uint64_t x) {
#if defined(__POPCNT__) || defined(__aarch64__)
  return static_cast<unsigned>(__builtin_popcountll(x));
#else
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<unsigned>((x * 0x0101010101010101u) >> 56);
#endif
}

// Bytes passed with vectors (and of those, in the steady loop), for the tests.
inline void took(std::int64_t vectors, std::int64_t steady = 0) {
  if (qx::utf8::tally != nullptr) {
    qx::utf8::tally->vectors += static_cast<std::uint64_t>(vectors);
    qx::utf8::tally->steady += static_cast<std::uint64_t>(steady);
  }
}

// Bits 0 .. n-1 (n from 0 to 64).
inline std::uint64_t low_bits(unsigned n) {
  return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

// The position of the lowest set bit of x, which is not 0. The bits above it may be undefined
// (bytes past the text): the result depends on the defined ones alone.
inline unsigned lowest_bit(std::uint64_t x) {
  return static_cast<unsigned>(__builtin_ctzll(x));
}

// The bytes of the block at `block` from byte `from` (the text's first byte in it) up to the
// NUL, as masks. `end` is the NUL's position, or 64 when the block holds none.
struct Masks {
  std::uint64_t high, cont, l2, l3, l4; // cut to the text: [from, end)
  unsigned end;
};

// Loads only the vectors that hold a text byte: none wholly before `from`, none after the one
// that holds the NUL.
template <class V> inline Masks block_masks(const uchar *block, unsigned from) {
  std::uint64_t high = 0, l2 = 0, l3 = 0, l4 = 0;
  unsigned end = 64;
  for (unsigned i = from / V::width * V::width; i < 64; i += V::width) {
    const typename V::reg v = V::load(block + i);
    std::uint64_t a, b, c;
    V::leads(v, a, b, c);
    high |= V::high(v) << i;
    l2 |= a << i;
    l3 |= b << i;
    l4 |= c << i;
    // The first NUL of the text in this vector (bits below `from` are bytes before the text),
    // found with a stop bit past the vector: its position depends on no byte after the NUL.
    const unsigned skip = from > i ? from - i : 0;
    const std::uint64_t nul = V::nul(v) & ~low_bits(skip);
    unsigned at;
    if constexpr (V::width < 64)
      at = lowest_bit(nul | std::uint64_t{1} << V::width);
    else // a vector is the whole block: no stop bit fits
      at = nul != 0 ? lowest_bit(nul) : 64;
    if (at < V::width) {
      end = i + at;
      break;
    }
  }
  const std::uint64_t text = ~low_bits(from) & low_bits(end);
  return {high & text, high & ~l2 & text, l2 & text, l3 & text, l4 & text, end};
}

// A block's part from `walk` on (the bytes before it belong to an earlier character), when
// the walk would visit exactly its bytes that are no continuation.
struct Clean {
  std::uint64_t starts; // the character starts the walk visits
  unsigned next;        // bytes of the next block that the last character takes
};

inline bool clean(const Masks &m, unsigned walk, Clean &c) {
  const std::uint64_t part = ~low_bits(walk);
  const std::uint64_t l2 = m.l2 & part, l3 = m.l3 & part, l4 = m.l4 & part;
  const std::uint64_t inside = low_bits(m.end) & part;
  if ((m.high & part) == 0) { // ASCII: every byte starts a character
    c = {inside, 0};
    return true;
  }
  const std::uint64_t claimed = ((l2 << 1) | (l3 << 2) | (l4 << 3)) & inside;
  if ((m.cont & part) != claimed) return false;
  c.starts = inside & ~claimed;
  // A character that the NUL cuts short ends at the NUL; one at the end of a full block runs on.
  c.next = m.end < 64 ? 0 : popcount64((l2 >> 63) | (l3 >> 62) | (l4 >> 61));
  return true;
}

// The bytes of q's block that the character ending a clean run before q still takes: its lead
// is the last of q[-3..-1] that is no continuation byte.
inline unsigned carried_into(const uchar *q) {
  for (int j = 1; j <= 3; ++j) {
    const uchar b = q[-j];
    if (b >= 0x80 && b < 0xC0) continue;
    const int reach = lead_length(b) - j;
    return reach > 0 ? static_cast<unsigned>(reach) : 0;
  }
  return 0;
}

// Where the walk stands: a block, the first byte of the text in it, the first byte of the
// walk in it (after the bytes a character from the block before takes).
struct Place {
  const uchar *block;
  unsigned from, walk;
};

inline Place place_of(const uchar *p) {
  const uchar *block = block_start(p);
  const unsigned at = static_cast<unsigned>(p - block);
  return {block, at, at};
}

// The next block, entered `carried` bytes in.
inline Place next_block(const Place &at, unsigned carried) {
  return {at.block + block_bytes, 0, carried};
}

// The steady loop of a whole count, from the aligned `block` (whose first `carried` bytes the
// character before takes, and whose three bytes before are text): vector after vector while
// each is clean. Adds the characters it passes to `count` and returns where the block design
// goes on. Characters are the bytes passed less their continuation bytes.
//
// Runs of ASCII go through a loop of their own, one test a vector for a byte at or above 0x80
// or a NUL. Other vectors go through one test each, `V::stop`, for a byte of this vector whose
// being a continuation differs from what its three predecessors claim, or a NUL in the next
// vector (loaded ahead: this one holds no NUL). A block's worth of vectors is one round, so the
// branches are few and predictable. Each load follows a vector without a NUL, so it holds a
// text byte.
template <class V> Place steady(const uchar *block, unsigned carried, std::int64_t &count) {
  constexpr unsigned per_round = static_cast<unsigned>(block_bytes) / V::width;
  const uchar *q = block;
  std::int64_t conts = 0;
  // ASCII after ASCII needs no look at the bytes before: nothing there claims a byte.
  bool ascii = carried == 0 && q[-1] < 0xC0 && q[-2] < 0xE0 && q[-3] < 0xF0;
  typename V::reg prev = V::load(q - V::width); // its last three bytes are text
  for (;;) {
    typename V::reg v;
    if (ascii) {
      for (;;) {
        unsigned i = 0;
#pragma GCC unroll 4
        for (; i < per_round; ++i) {
          v = V::load(q);
          if (!V::plain_text(v)) break;
          q += V::width;
        }
        if (i < per_round) break;
      }
      prev = V::load(q - V::width);
    } else {
      v = V::load(q);
    }
    if (V::has_nul(v)) {
      if (q == block) return {block, 0, carried}; // a short text: nothing passed
      break;
    }
    // At most 255 vectors into the byte counters before they are summed.
    typename V::counter k{};
    for (unsigned rounds = 1;; ++rounds) {
      unsigned i = 0;
      typename V::reg last = v;
#pragma GCC unroll 4
      for (; i < per_round; ++i) {
        const typename V::reg next = V::load(q + V::width);
        if (V::stop(q, prev, v, next)) break;
        k = V::count(k, v);
        prev = last = v;
        v = next;
        q += V::width;
      }
      if (i < per_round) {
        // The next vector's NUL alone: this one is clean and counts.
        if (!V::mismatch(q, prev, v)) {
          k = V::count(k, v);
          q += V::width;
        }
        conts += V::total(k);
        count += (q - block) - conts;
        took(q - block, q - block);
        const Place at = place_of(q);
        return {at.block, 0, at.walk + carried_into(q)};
      }
      if (V::plain(last)) { // the bytes before v claim none of it
        ascii = true;
        break;
      }
      if (rounds == 255 / per_round) {
        conts += V::total(k);
        k = {};
        rounds = 0;
      }
    }
    conts += V::total(k);
  }
  count += (q - block) - conts;
  took(q - block, q - block);
  const Place at = place_of(q);
  return {at.block, 0, at.walk + carried_into(q)};
}

// The text's bytes in the aligned vector that holds its first byte: how many there are before
// the NUL (or before the vector's end), whether the NUL is among them, and whether all of them
// are ASCII. Short ASCII texts and budgets are answered from this alone.
struct Head {
  unsigned bytes;
  bool ends, ascii;
};

template <class V> inline Head head_of(const uchar *p) {
  const uchar *vector = reinterpret_cast<const uchar *>(reinterpret_cast<std::uintptr_t>(p) &
                                                        ~std::uintptr_t{V::width - 1});
  const unsigned from = static_cast<unsigned>(p - vector);
  const typename V::reg v = V::load(vector);
  const std::uint64_t nul = V::nul(v) >> from;
  const unsigned bytes = nul != 0 ? lowest_bit(nul) : V::width - from;
  return {bytes, nul != 0, ((V::high(v) >> from) & low_bits(bytes)) == 0};
}

// Characters of the whole text (reports name `function`, without the decode warning).
template <class V>
std::int64_t count_whole(int line, const char *file, const char *function, const char *text) {
  const uchar *start = reinterpret_cast<const uchar *>(text);
  Place at = place_of(start);
  std::int64_t count = 0;
  for (;;) {
    const Masks m = block_masks<V>(at.block, at.from);
    if (m.end < at.walk) return count; // the NUL cuts the character before short
    Clean c;
    if (clean(m, at.walk, c)) {
      count += popcount64(c.starts);
      took((m.end < 64 ? m.end : 64) - at.walk);
      if (m.end < 64) return count;
      at = next_block(at, c.next);
      // From the text's third block on (a short text is done sooner by blocks alone).
      if constexpr (V::has_steady) {
        if (at.block >= block_start(start) + 2 * block_bytes)
          at = steady<V>(at.block, at.walk, count);
      }
      continue;
    }
    const uchar *p = at.block + at.walk, *end = at.block + block_bytes;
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
    at = next_block(at, static_cast<unsigned>(p - end));
  }
}

// Characters that start within the first `budget` bytes.
template <class V>
std::int64_t count_budget(int line, const char *file, const char *function, const char *text,
                          int budget) {
  const uchar *p = reinterpret_cast<const uchar *>(text);
  std::uint32_t count = 0; // counted in 32 bits
  // A few bytes are walked at once; a block would only be thrown away.
  const bool blocks = V::enabled && budget > 16;
  Place at = place_of(p);
  while (budget > 0) {
    if (blocks) {
      const Masks m = block_masks<V>(at.block, at.from);
      if (m.end < at.walk) break; // the NUL cuts the character before short
      Clean c;
      if (clean(m, at.walk, c)) {
        took((m.end < 64 ? m.end : 64) - at.walk);
        // Each character counts while it starts within the budget.
        const std::int64_t limit = std::int64_t{at.walk} + budget;
        if (limit < 64) {
          count += popcount64(c.starts & low_bits(static_cast<unsigned>(limit)));
          break;
        }
        count += popcount64(c.starts);
        if (m.end < 64) break;
        budget -= static_cast<int>(64 + c.next - at.walk);
        at = next_block(at, c.next);
        continue;
      }
    }
    p = at.block + at.walk;
    const uchar *end = at.block + block_bytes;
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
    if (p >= end) at = next_block(at, static_cast<unsigned>(p - end));
  }
  return static_cast<std::int32_t>(count);
}

// Offset reached after walking n characters (an invalid byte uses one up where it stands).
template <class V>
std::int64_t walk_chars(int line, const char *file, const char *function, const char *text,
                        std::int64_t n) {
  const uchar *start = reinterpret_cast<const uchar *>(text);
  const bool blocks = V::enabled && n > 12; // a few characters are walked at once
  Place at = place_of(start);
  while (n > 0) {
    if (blocks) {
      const Masks m = block_masks<V>(at.block, at.from);
      if (m.end < at.walk) return at.block + m.end - start; // inside the character before
      Clean c;
      if (clean(m, at.walk, c)) {
        took((m.end < 64 ? m.end : 64) - at.walk);
        const std::int64_t k = popcount64(c.starts);
        if (k > n) { // the walk stops at the start of character n + 1
          std::uint64_t s = c.starts;
          for (std::int64_t i = 0; i < n; ++i) s &= s - 1;
          return at.block + lowest_bit(s) - start;
        }
        n -= k;
        if (m.end < 64) return at.block + m.end - start;
        at = next_block(at, c.next);
        continue;
      }
    }
    const uchar *p = at.block + at.walk, *end = at.block + block_bytes;
    do {
      const uchar b = *p;
      if (b == 0) return p - start;
      const int length = lead_length(b);
      if (length == 0)
        qx::errors::report(invalid_code, line, file, function, text);
      else
        p = skip_char(p, length);
      --n;
    } while (p < end && n > 0);
    if (p < end) return p - start;
    at = next_block(at, static_cast<unsigned>(p - end));
  }
  // Where the last character ended: past the bytes it takes of this block, or at a NUL there.
  for (unsigned i = at.from; i < at.walk; ++i)
    if (at.block[i] == 0) return at.block + i - start;
  return at.block + at.walk - start;
}

// The walk alone: no vector type.
struct NoVectors {
  static constexpr const char *name = "byte walk";
  static constexpr bool enabled = false;
  static constexpr bool has_steady = false;
  static constexpr unsigned width = 16; // never used: enabled is false
  struct reg {};
  static reg load(const uchar *) { return {}; }
  static std::uint64_t nul(reg) { return 0; }
  static std::uint64_t high(reg) { return 0; }
  static void leads(reg, std::uint64_t &a, std::uint64_t &b, std::uint64_t &c) { a = b = c = 0; }
};

// The walk of whole counts (the block design needs a vector type for them).
inline std::int64_t walk_whole(int line, const char *file, const char *function, const char *text) {
  const uchar *p = reinterpret_cast<const uchar *>(text);
  std::int64_t count = 0;
  for (uchar b; (b = *p) != 0;) {
    const int length = lead_length(b);
    if (length == 0) {
      qx::errors::report(invalid_code, line, file, function, nullptr);
      ++p;
      continue;
    }
    ++count;
    p = skip_char(p, length);
  }
  return count;
}

// The counters of one vector type.
template <class V> struct Counters {
  // The counters as the dispatch and the tests see them, named after the vector type. A
  // constant, so that no start-up code fills it: a file built for AVX2 or AVX-512 must run none
  // of its instructions before the dispatch has asked the processor.
  static constexpr qx::utf8::Implementation implementation() {
    return {V::name, whole, budget, chars};
  }
  // An ASCII text or budget that ends in the first vector is answered from that vector.
  static std::int64_t whole(int line, const char *file, const char *function, const char *text) {
    if constexpr (V::enabled) {
      const Head h = head_of<V>(reinterpret_cast<const uchar *>(text));
      if (h.ends && h.ascii) {
        took(h.bytes);
        return h.bytes;
      }
      return count_whole<V>(line, file, function, text);
    } else {
      return walk_whole(line, file, function, text);
    }
  }
  static std::int64_t budget(int line, const char *file, const char *function, const char *text,
                             int n) {
    if constexpr (V::enabled) {
      const Head h = head_of<V>(reinterpret_cast<const uchar *>(text));
      if (n > 0 && h.ascii && (h.ends || static_cast<unsigned>(n) <= h.bytes)) {
        const std::int64_t count = static_cast<unsigned>(n) < h.bytes ? n : std::int64_t{h.bytes};
        took(count);
        return count;
      }
    }
    return count_budget<V>(line, file, function, text, n);
  }
  static std::int64_t chars(int line, const char *file, const char *function, const char *text,
                            std::int64_t n) {
    if constexpr (V::enabled) {
      const Head h = head_of<V>(reinterpret_cast<const uchar *>(text));
      if (n > 0 && h.ascii && (h.ends || n <= std::int64_t{h.bytes})) {
        const std::int64_t offset = n < std::int64_t{h.bytes} ? n : std::int64_t{h.bytes};
        took(offset);
        return offset;
      }
    }
    return walk_chars<V>(line, file, function, text, n);
  }
};

} // namespace

#endif
