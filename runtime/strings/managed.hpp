// SPDX-License-Identifier: MIT
// Internal view of the managed string: the header layout and the result-buffer steps.
//
//     block B: | length u32 | capacity u32 | reserved u8 | text ... | NUL |
//              B            B+4            B+8           B+9 = P (odd)
//
// Only these helpers do the ±9 arithmetic; everything else goes through them.
#ifndef QX_STRINGS_MANAGED_HPP
#define QX_STRINGS_MANAGED_HPP

#include "qxrt.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qx::managed {

inline constexpr std::size_t header_size = 9;
// The most text bytes a managed string can hold: 2 * max + 1 must fit the 32-bit capacity
// field, and the block of 2 * max + 10 bytes must fit size_t (on 32-bit targets it does not
// for the last few lengths below 2^31, which are refused like 2^31 itself).
inline constexpr std::uint64_t max_length =
    std::min<std::uint64_t>(0x7FFFFFFFu, (SIZE_MAX - header_size - 1) / 2);

inline bool is_odd(const char *p) {
  return (reinterpret_cast<std::uintptr_t>(p) & 1u) != 0;
}

// The string bounds as read at one moment. A road that tests several pointers reads them once
// (a snapshot), so that the compiler need not reload them after each store through a char
// pointer.
struct Bounds {
  std::uintptr_t low, high;
};

inline Bounds current_bounds() {
  return {__qx__ptrlow, __qx__ptrhgh};
}

// Strictly inside the bounds b; oddness not tested. The one bounds test of the runtime.
inline bool in_bounds(const char *p, Bounds b) {
  const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
  return __builtin_expect(b.low < a, 1) && __builtin_expect(a < b.high, 1);
}

inline bool in_bounds(const char *p) {
  return in_bounds(p, current_bounds());
}

// The managed-string test against the bounds b: odd (which NULL is not) and strictly inside.
inline bool is_managed(const char *p, Bounds b) {
  return is_odd(p) && in_bounds(p, b);
}

// The same against the bounds as they are now, read only when p is odd: a predicted branch
// then spares the loads for the texts that are not managed, and the fall-through is the
// managed string's (the header reads of __qx__len and __qx_str_realloc).
inline bool is_managed(const char *p) {
  return is_odd(p) && in_bounds(p);
}

// The text of a managed block: its first byte after the header.
inline char *text_of_block(char *block) {
  return block + header_size;
}

// Widens the string bounds so that they hold the text of a new or moved managed block strictly
// inside: the low bound goes to the byte before the block, the high one to the byte after the
// text's first byte.
inline void widen_bounds(const char *block) {
  const std::uintptr_t b = reinterpret_cast<std::uintptr_t>(block);
  if (b < __qx__ptrlow) __qx__ptrlow = b - 1;
  if (b > __qx__ptrhgh) __qx__ptrhgh = b + header_size + 1;
}

inline std::uint32_t length_of(const char *p) {
  std::uint32_t n;
  std::memcpy(&n, p - header_size, sizeof n);
  return n;
}

inline std::uint32_t capacity_of(const char *p) {
  std::uint32_t n;
  std::memcpy(&n, p - header_size + 4, sizeof n);
  return n;
}

inline void set_capacity(char *p, std::uint32_t capacity) {
  std::memcpy(p - header_size + 4, &capacity, sizeof capacity);
}

#if defined(__SSE2__)
// The NUL bytes of the aligned 16 bytes at `aligned` as bits (bit i for byte i). The load is
// exempt from the address sanitizer's checks: it holds bytes around the text (see short_text).
__attribute__((no_sanitize("address"))) inline std::uint32_t nul_bits(const char *aligned) {
  const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i *>(aligned));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
}
#endif

// Whether the text at p (not NULL) ends within the aligned 16-byte vector that holds p or the
// one after it, as every text of up to 16 bytes does (and up to 31, by where it starts); its
// length is then stored at n. A short text is so measured without a call of strlen, which
// costs more than the scan for the constants of converted programs ("item "): the assignment
// and LEN rows of bench_strings. Each aligned load holds at least one byte of the text (the
// second is loaded only when the first held no NUL), and an aligned load never crosses a page:
// nothing is read from a page the text does not lie in. The bytes before the text are shifted
// out and those after its NUL are never used. Without SSE2 the answer is always no.
inline bool short_text(const char *p, std::size_t &n) {
#if defined(__SSE2__)
  const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
  const char *first = reinterpret_cast<const char *>(a & ~std::uintptr_t{15});
  const unsigned skip = static_cast<unsigned>(a & 15);
  if (const std::uint32_t nul = nul_bits(first) >> skip; nul != 0) {
    n = static_cast<unsigned>(__builtin_ctz(nul));
    return true;
  }
  if (const std::uint32_t nul = nul_bits(first + 16); nul != 0) {
    n = 16 - skip + static_cast<unsigned>(__builtin_ctz(nul));
    return true;
  }
#else
  (void)p, (void)n;
#endif
  return false;
}

// The length of a text that is not managed (not NULL): scanned.
inline std::uint64_t scan(const char *p) {
  std::size_t n;
  return short_text(p, n) ? n : std::strlen(p);
}

// The length of any text: the header's for a managed string, scanned otherwise; 0 for NULL
// (even, so never taken for a managed string).
inline std::uint64_t measure(const char *p) {
  if (is_managed(p)) return length_of(p);
  return p == nullptr ? 0 : scan(p);
}

// The allocator block a string variable owns: P - 9 for an odd pointer, P itself otherwise.
inline void *block_of(char *p) {
  return is_odd(p) ? p - header_size : p;
}

// Stores the text length in the header and the terminator after the text; returns p.
inline char *finish(char *p, std::uint64_t length) {
  const std::uint32_t n = static_cast<std::uint32_t>(length);
  std::memcpy(p - header_size, &n, sizeof n);
  p[length] = '\0';
  return p;
}

// Whether text is a managed string with room for `length` bytes and a terminator, which
// __qx_str_realloc returns unchanged. A length beyond the limit never has room: a string grown
// for the longest text has a capacity above lengths its header cannot hold.
inline bool has_room(const char *text, std::uint64_t length) {
  return length <= max_length && is_managed(text) && capacity_of(text) > length;
}

// A result buffer, held by the start of its block (NULL before the first call): the block,
// which the runtime owns until the process ends, stays reachable from its first byte, while a
// leak checker that saw only the text pointer (9 bytes in) would call it "possibly lost".
struct ResultBuffer {
  char *block;
};

// Step 1 of a result-buffer function: advance the index, wrapping at the number of
// buffers, and return the slot this call fills.
template <std::size_t N> ResultBuffer *next_slot(int &index, ResultBuffer (&buffers)[N]) {
  if (++index == static_cast<int>(N)) index = 0;
  return &buffers[index];
}

// The slot's text (NULL before the first call).
inline char *text_of(const ResultBuffer *slot) {
  return slot->block == nullptr ? nullptr : text_of_block(slot->block);
}

// The slot's buffer when it has room for `bound` bytes already, else NULL.
inline char *with_room(const ResultBuffer *slot, std::uint64_t bound) {
  char *text = text_of(slot);
  return has_room(text, bound) ? text : nullptr;
}

// The slot's buffer once it is made (NULL before the first call), for a function whose bound
// never changes: the buffer then has the room for good, since a capacity never shrinks, the
// bounds only widen, and no one but its function resizes it. Equal to with_room(slot, bound)
// for that bound, without reading the header or the bounds.
inline char *made_for_good(const ResultBuffer *slot) {
  return text_of(slot);
}

// Step 2: make the slot's buffer hold room for `bound` bytes; returns the buffer. A buffer
// with the room already comes back without a call.
inline char *claim(ResultBuffer *slot, std::uint64_t bound) {
  if (char *text = with_room(slot, bound)) return text;
  char *text = __qx_str_realloc(text_of(slot), bound);
  slot->block = static_cast<char *>(block_of(text));
  return text;
}

} // namespace qx::managed

#endif
