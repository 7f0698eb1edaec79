// SPDX-License-Identifier: MIT
// The UTF-8 counters over a vector type: one loop for each question (the whole count, the
// budget, the n-th character), vector by vector over the aligned vectors that hold the text.
//
// A vector is settled when each of its bytes is a continuation byte exactly when the three bytes
// before it claim one (a lead of two bytes or more claims the byte after it, one of three or
// more the byte two after, one of four the byte three after): the walk then visits exactly its
// bytes that are no continuation, so the characters are counted, budgets met and the n-th
// character found with bit operations. A vector that is not settled (an invalid byte, a lead cut
// short, one continuation too many) goes to the plain walk (count_walk.hpp) from its first
// character start up to its end, so that counts, stop offsets, reports and decode warnings are
// always the walk's; the loop goes on at the vector after it, where the walk stopped.
//
// The claims of the bytes before a vector come from the vector before it in a register. The
// first vector, and one the walk left, hold bytes that must claim nothing and count as nothing
// (bytes before the text, bytes the walked character took): `V::from` makes them 0x01 and the
// loop takes them off (`s`, the vector's first byte of the walk).
//
// Memory: every aligned load holds at least one byte of the text (from its first byte to its
// NUL); the bytes before the text or after the NUL that it also holds are never used, and no
// vector after the one that holds the NUL is loaded. The whole count's steady run also reads the
// three bytes before a vector with unaligned loads, only once that vector is known to hold no
// NUL and those bytes are settled text: such loads lie wholly inside the text.
//
// A vector type V supplies: `name`, `width` (16, 32 or 64) and `reg`; the aligned `load`, `zero`
// and `from`; the bit masks (bit i for byte i) `nul`, `high` (0x80 and above), `cont` (0x80 to
// 0xBF) and `unclaimed` (a byte whose being a continuation differs from the claims of the vector
// before); the tests `settled` (neither a NUL nor an unclaimed byte) and `plain_text` (every
// byte 0x01 to 0x7F); for the steady run, where the three bytes before the vector at q are
// settled text, `clean_at` (no unclaimed byte) and `stop_at` (that, or a NUL in the next
// vector), which may read those bytes there or take them from the vector before; a counter of
// continuation bytes `conts` with `add` and `total`; and `tail`, the last four bytes as a number
// (the last one highest). It may supply two rounds of several vectors that keep those rules:
// `round` and `plain_round` for the ASCII run and `settled_pairs` for the steady run (see there).
// Each instruction set instantiates this header in a file of its own; everything here has internal
// linkage.
#ifndef QX_UTF8_COUNT_KERNEL_HPP
#define QX_UTF8_COUNT_KERNEL_HPP

#include "utf8/count.hpp"
#include "utf8/count_entry.hpp"
#include "utf8/count_walk.hpp"
#if defined(QX_UTF8_OBSERVED)
#include "utf8/count_observed.hpp"
#endif

#include <cstdint>

// The aligned loads read bytes around the text that are never used: they are exempt from the
// address sanitizer's checks (gcc and clang alike), and nothing else is.
#define QX_VECTOR_LOADS __attribute__((no_sanitize("address")))

// The head's parts, always inside the counter that asks (so that a short text costs no call).
#define QX_HEAD_INLINE inline __attribute__((always_inline))

namespace {

using qx::utf8::uchar;

// Bits 0 .. n-1 (n from 0 to 64).
inline std::uint64_t low_bits(unsigned n) {
  return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

inline unsigned lowest_bit(std::uint64_t x) {
  return static_cast<unsigned>(__builtin_ctzll(x));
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

inline unsigned popcount32(std::uint32_t x) {
#if defined(__POPCNT__) || defined(__aarch64__)
  return static_cast<unsigned>(__builtin_popcount(x));
#else
  x -= (x >> 1) & 0x55555555u;
  x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0Fu;
  return (x * 0x01010101u) >> 24;
#endif
}

// The position of set bit number k (from 0) of x, which has more than k set bits.
inline unsigned nth_bit(std::uint64_t x, std::int64_t k) {
  for (; k > 0; --k) x &= x - 1;
  return lowest_bit(x);
}

// The bytes at the start of a vector that the character ending the vector before still takes:
// its lead is the last of that vector's three last bytes that is no continuation. `tail` holds
// its last four bytes, the last one highest.
inline unsigned carried(std::uint32_t tail) {
  for (int j = 1; j <= 3; ++j) {
    const uchar b = static_cast<uchar>(tail >> (32 - 8 * j));
    if (b >= 0x80 && b < 0xC0) continue;
    const int reach = qx::utf8::lead_length(b) - j;
    return reach > 0 ? static_cast<unsigned>(reach) : 0;
  }
  return 0;
}

template <class V> inline const uchar *vector_of(const char *text) {
  return reinterpret_cast<const uchar *>(reinterpret_cast<std::uintptr_t>(text) &
                                         ~std::uintptr_t{V::width - 1});
}

// What the loops tell their observer: the bytes of the text they settle with vectors (the
// walk's are not told). The runtime's counters tell nobody; the tests' build of the variant
// files (QX_UTF8_OBSERVED) adds them up, in a namespace of its own.
#if defined(QX_UTF8_OBSERVED)
#define QX_UTF8_NAMESPACE qx::utf8::observed
struct Watch {
  static void settled(std::int64_t bytes) {
    qx::utf8::observed::tally.settled += static_cast<std::uint64_t>(bytes);
  }
};
#else
#define QX_UTF8_NAMESPACE qx::utf8
struct Watch { // nobody
  static void settled(std::int64_t) {}
};
#endif

// A vector's bytes as bit masks (bit i for byte i): continuation bytes (0x80 to 0xBF), and leads
// of two bytes or more (0xC0 and above), three or more (0xE0), four (0xF0).
struct ByteMasks {
  std::uint64_t cont, lead2, lead3, lead4;
};

// The head: the text's bytes in the aligned vector that holds its first byte (from there to the
// NUL or the vector's end), whether the NUL is among them, and whether all are ASCII. Short
// texts are answered from this vector alone when it settles their question (the rows
// "short/b16/..."; on a few bytes the loop's set-up would cost more than the walk): ASCII at
// once, other text once its bytes there are settled (`starts_of`). Its masks keep the vector's
// own bit positions (bit i for byte i from the vector's start): the bytes before the text are
// cut by one mask instead of each mask being shifted down to the text's first byte.
template <class V> struct Head {
  const uchar *q, *after; // the head's aligned vector, the vector after the head
  std::uint64_t keep;     // the text's bytes in the head: bits s to end - 1
  unsigned s, end;        // the text's first byte; the NUL, or the head's end
  bool ends, ascii, two;
  unsigned bytes() const { return end - s; }
};

// The most bytes a head holds: two vectors of 16 bytes, or one.
template <class V> constexpr unsigned most_of = V::width == 16 ? 2 * V::width : V::width;

// Bits 0 .. n-1 for n up to `most`: one shift where `most` is below 64.
template <unsigned most> inline std::uint64_t bits_below(unsigned n) {
  if constexpr (most < 64)
    return (std::uint64_t{1} << n) - 1;
  else
    return low_bits(n);
}

// The set bits of a head's mask: in 32 bits where the head has at most 32 bytes (SSE2 counts
// them with shifts and masks, half the width half the constants).
template <class V> inline unsigned head_count(std::uint64_t x) {
  if constexpr (V::width == 16)
    return popcount32(static_cast<std::uint32_t>(x));
  else
    return popcount64(x);
}

// `enough`: the bytes of the text that settle the question if the head holds them.
template <class V> QX_HEAD_INLINE Head<V> head_of(const char *text, unsigned enough = 64) {
  const uchar *q = vector_of<V>(text);
  const unsigned s = static_cast<unsigned>(reinterpret_cast<const uchar *>(text) - q);
  Head<V> h;
  const typename V::reg v = V::load(q);
  h.q = q;
  h.s = s;
  h.two = false;
  const std::uint64_t from = ~std::uint64_t{0} << s; // the bytes from the text's first byte on
  std::uint64_t nul = V::nul(v) & from, high = V::high(v);
  unsigned size = V::width;
  // Vectors of 16 bytes: the next one too, where this one holds no NUL and fewer than `enough`
  // bytes of the text (the rows "short/b16/.../SSE2": a text of a few bytes often crosses into
  // it; a budget that ends in this one needs no more, ".../ucs2/SSE2"; with AVX2 it costs more
  // than it wins, also where the head holds fewer than 16 bytes of the text).
  if constexpr (V::width == 16)
    if (nul == 0 && enough > V::width - s) {
      const typename V::reg next = V::load(q + V::width);
      h.two = true;
      nul = V::nul(next) << V::width;
      high |= V::high(next) << V::width;
      size += V::width;
    }
  h.after = q + (h.two ? 2 : 1) * V::width;
  // A short text mostly ends in the head: that road falls through (with SSE2 the other layout
  // cost a quarter more on "short/b16/.../cjk/ulen").
  h.ends = __builtin_expect(nul != 0, 1);
  h.end = nul != 0 ? lowest_bit(nul) : size;
  h.keep = bits_below<most_of<V>>(h.end) & from;
  h.ascii = (high & h.keep) == 0;
  return h;
}

// The character starts among the head's bytes (in the vector's bit positions), and whether
// those bytes are settled: each a continuation exactly when the bytes before it (from the text's
// first byte) claim one. A lead that the NUL or the head's end cuts short claims nothing here:
// the NUL ends it as it ends the walk's, and the head's end is answered only for budgets and
// walks that stop inside it.
struct Starts {
  std::uint64_t starts;
  bool settled;
};

template <class V> QX_HEAD_INLINE Starts starts_of(const Head<V> &h) {
  // (the head's vectors loaded again: the compiler keeps them from head_of, so that the head
  // holds no wide register, which made the counters keep it in memory)
  ByteMasks m = V::masks_of(V::load(h.q));
  if constexpr (V::width == 16)
    if (h.two) {
      const ByteMasks n = V::masks_of(V::load(h.q + V::width));
      m.cont |= n.cont << V::width;
      m.lead2 |= n.lead2 << V::width;
      m.lead3 |= n.lead3 << V::width;
      m.lead4 |= n.lead4 << V::width;
    }
  const std::uint64_t from = ~std::uint64_t{0} << h.s; // leads before the text claim nothing
  const std::uint64_t claimed =
      (m.lead2 & from) << 1 | (m.lead3 & from) << 2 | (m.lead4 & from) << 3;
  return {h.keep & ~m.cont, ((claimed ^ m.cont) & h.keep) == 0};
}

// The text's first bytes over the head and the vector after it (bit 0 the text's first byte, up
// to 64 bytes), for a head of one vector that holds no NUL and whose question it did not settle:
// where the text goes on past the head by a few bytes, this costs one vector more where the loop
// would start again from the text (the rows "short/b16/.../AVX2" and ".../AVX-512" whose text
// begins near the end of its vector, "short/b64/..."). Settled as the head is; the window's
// end is answered only for budgets and walks that stop inside it.
struct Window {
  std::uint64_t starts;
  unsigned bytes; // to the NUL or the window's end
  bool ends, settled;
};

template <class V> QX_HEAD_INLINE Window window_of(const Head<V> &h) {
  const ByteMasks m0 = V::masks_of(V::load(h.q));
  const typename V::reg b = V::load(h.after); // text: the head holds no NUL
  const ByteMasks m1 = V::masks_of(b);
  const unsigned up = V::width - h.s; // the head's bytes of the text, 1 to 64
  const auto join = [&](std::uint64_t x0, std::uint64_t x1) {
    return x0 >> h.s | (up < 64 ? x1 << up : 0);
  };
  const std::uint64_t cont = join(m0.cont, m1.cont);
  const std::uint64_t claimed =
      join(m0.lead2, m1.lead2) << 1 | join(m0.lead3, m1.lead3) << 2 | join(m0.lead4, m1.lead4) << 3;
  const std::uint64_t nul = V::nul(b);
  unsigned bytes = up + (nul != 0 ? lowest_bit(nul) : V::width);
  const bool ends = nul != 0 && bytes <= 64;
  if (bytes > 64) bytes = 64;
  const std::uint64_t keep = low_bits(bytes);
  return {keep & ~cont, bytes, ends, ((claimed ^ cont) & keep) == 0};
}

// Where the loop stands: the aligned vector at q, its register v (from its byte s on: the bytes
// before are 0x01) and the one before it, which makes the claims into v.
template <class V> struct Cursor {
  const uchar *q;
  unsigned s;
  typename V::reg prev, v;
  bool fresh = true; // v is the first vector or one after a walk: the bytes before it claim none

  explicit Cursor(const char *text)
      : q(vector_of<V>(text)), s(static_cast<unsigned>(reinterpret_cast<const uchar *>(text) - q)),
        prev(V::zero()), v(V::from(V::load(q), s)) {}
  // On to the next vector after a settled one.
  void next() {
    prev = v;
    q += V::width;
    s = 0;
    v = V::load(q);
    fresh = false;
  }
  // On to the vector that holds p, which the walk stopped at (a character start, no NUL).
  void resume(const uchar *p) {
    q += V::width;
    s = static_cast<unsigned>(p - q);
    prev = V::zero();
    v = V::from(V::load(q), s);
    fresh = true;
  }
  // Where the walk of a vector that is not settled starts: past the bytes the character before
  // takes, or at a NUL among them. `end` is the NUL's position or the width.
  const uchar *walk_start(unsigned end) const {
    const unsigned first = s + carried(V::tail(prev));
    return q + (first < end ? first : end);
  }
  unsigned end() const {
    const std::uint64_t nul = V::nul(v);
    return nul != 0 ? lowest_bit(nul) : V::width;
  }
};

// The first vector after q that holds a byte outside 0x01 to 0x7F (q's own is plain text). A
// V may supply `plain_round`, whether the `round` vectors after q are plain text, read as the
// loop's are (none after one that holds a NUL): the run takes them a round at a time while they
// are, then finds the vector one by one.
template <class V> inline const uchar *ascii_run(const uchar *q) {
  if constexpr (requires { V::plain_round(q); })
    while (V::plain_round(q)) q += V::round * V::width;
  do q += V::width;
  while (V::plain_text(V::load(q)));
  return q;
}

// The vectors from the one at q on while each is settled, the three bytes before q being settled
// text and v holding no NUL: one test a vector, for a byte that the claims before it do not
// explain or a NUL in the next vector (loaded ahead: this one holds none). Adds
// their continuations and returns the first vector it did not settle, in v, the one before in
// prev. (The rows "long/.../ulen" of the multi-byte kinds.) A V may supply `settled_pairs`, the
// same run two vectors a round, which returns where it stopped (v there, holding no NUL; the
// vectors before it settled and counted): the run goes on from there one vector at a time.
template <class V>
inline const uchar *steady_run(const uchar *q, typename V::reg &prev, typename V::reg &v,
                               typename V::conts &conts) {
  if constexpr (requires { V::settled_pairs(q, v, conts); }) {
    const uchar *run = q;
    q = V::settled_pairs(q, v, conts);
    if (q != run) prev = V::load(q - V::width);
  }
  typename V::reg next = V::load(q + V::width);
  while (!V::stop_at(q, prev, v, next)) {
    conts = V::add(conts, v);
    prev = v;
    v = next;
    q += V::width;
    next = V::load(q + V::width);
  }
  if (V::clean_at(q, prev, v)) { // the next vector's NUL stopped it: this one is settled
    conts = V::add(conts, v);
    prev = v;
    v = next;
    q += V::width;
  }
  return q;
}

// Characters of the whole text (reports name `function`, without the decode warning).
template <class V, class O>
__attribute__((noinline)) std::int64_t whole_loop(int line, const char *file, const char *function,
                                                  const char *text) {
  const qx::utf8::Caller c{line, file, function, nullptr};
  Cursor<V> at(text);
  // The bytes of settled vectors less their first s, and the characters walked.
  std::int64_t count = -std::int64_t{at.s};
  typename V::conts conts{};
  // From here on the three bytes before a vector are text: the steady run reads them, after a
  // settled vector (the bytes of a walked character may be leads that claim nothing).
  const uchar *steady = reinterpret_cast<const uchar *>(text) + 3;
  for (;;) {
    // A first vector that holds the NUL goes straight to the end (the rows "short/b16/...").
    if (!at.fresh || V::nul(at.v) == 0) {
      // Runs of ASCII, one test a vector (the rows "long/.../ascii/ulen", against strlen).
      if (V::plain_text(at.v) && carried(V::tail(at.prev)) == 0) {
        const uchar *run = at.q;
        at.q = ascii_run<V>(at.q);
        count += at.q - run;
        O::settled(at.q - run - at.s);
        at.s = 0;
        at.prev = V::zero();
        at.v = V::load(at.q);
        at.fresh = false;
      }
      if (!at.fresh && at.q >= steady && V::nul(at.v) == 0) {
        const uchar *run = at.q;
        at.q = steady_run<V>(at.q, at.prev, at.v, conts);
        count += at.q - run;
        O::settled(at.q - run);
        if (at.q != run) continue;
      } else if (V::settled(at.prev, at.v)) {
        conts = V::add(conts, at.v);
        count += V::width;
        O::settled(V::width - at.s);
        at.next();
        continue;
      }
    }
    const unsigned end = at.end();
    const uchar *p;
    if ((V::unclaimed(at.prev, at.v) & low_bits(end)) == 0) { // the NUL ends a settled vector
      count += end - popcount64(V::cont(at.v) & low_bits(end));
      O::settled(end - at.s);
      p = at.q + end;
    } else {
      count += at.s; // the walk counts the characters it passes
      p = qx::utf8::walk_whole(c, at.walk_start(end), at.q + V::width, count);
    }
    if (*p == 0) break; // the one way out: the NUL
    at.resume(p);
    count -= at.s;
  }
  return count - V::total(conts);
}

// The whole count of a text that goes on past a one-vector head: the window, then the loop.
template <class V, class O>
QX_HEAD_INLINE std::int64_t past_head(int line, const char *file, const char *function,
                                      const char *text) {
  const Window w = window_of(head_of<V>(text));
  if (w.settled && w.ends) {
    O::settled(w.bytes);
    return popcount64(w.starts);
  }
  return whole_loop<V, O>(line, file, function, text);
}

// The same apart, so that the head keeps a light frame: with it inside, the AVX2 head lost a
// third on "short/b16/.../ascii/ulen/AVX2"; AVX-512 keeps it inside ("short/b64/.../ulen").
template <class V, class O>
__attribute__((noinline)) std::int64_t past_head_apart(int line, const char *file,
                                                       const char *function, const char *text) {
  return past_head<V, O>(line, file, function, text);
}

template <class V, class O>
std::int64_t whole(int line, const char *file, const char *function, const char *text) {
  const Head<V> h = head_of<V>(text);
  if (h.ends) {
    if (h.ascii) {
      O::settled(h.bytes());
      return h.bytes();
    }
    const Starts st = starts_of(h);
    if (st.settled) {
      O::settled(h.bytes());
      return head_count<V>(st.starts);
    }
  } else if (V::width > 16 || h.ascii) {
    const typename V::reg v = V::load(h.after);
    const std::uint64_t nul = V::nul(v);
    // ASCII that ends in the vector after the head (the rows "short/b64/.../ascii/ulen", against
    // strlen: the loop's set-up costs more than a vector).
    if (h.ascii && nul != 0 && (V::high(v) & low_bits(lowest_bit(nul))) == 0) {
      O::settled(h.bytes() + lowest_bit(nul));
      return h.bytes() + lowest_bit(nul);
    }
    // The window only where it can end the text ("short/b256/.../ascii/ulen" lost a quarter to
    // windows that could not).
    if constexpr (V::width == 32)
      if (nul != 0) return past_head_apart<V, O>(line, file, function, text);
    if constexpr (V::width > 32)
      if (nul != 0) return past_head<V, O>(line, file, function, text);
  }
  return whole_loop<V, O>(line, file, function, text);
}

// Characters that start within the first `budget` bytes, counted in 32 bits.
template <class V, class O>
__attribute__((noinline)) std::int64_t budget_loop(int line, const char *file, const char *function,
                                                   const char *text, int budget) {
  const qx::utf8::Caller c{line, file, function, text};
  Cursor<V> at(text);
  std::uint32_t count = 0;
  std::int64_t left = std::int64_t{budget} + at.s; // characters starting below q + left count
  for (bool done = false; !done;) {
    const unsigned end = at.end();
    if ((V::unclaimed(at.prev, at.v) & low_bits(end)) == 0) {
      const std::uint64_t starts = ~V::cont(at.v) & low_bits(end) & ~low_bits(at.s);
      O::settled(end - at.s);
      if (left <= V::width) {
        count += popcount64(starts & low_bits(static_cast<unsigned>(left)));
        done = true;
      } else {
        count += popcount64(starts);
        left -= V::width;
        done = end < V::width;
        if (!done) at.next();
      }
    } else {
      const uchar *start = at.walk_start(end);
      std::int64_t rest = left - (start - at.q);
      const uchar *p = qx::utf8::walk_budget(c, start, at.q + V::width, rest, count);
      done = rest <= 0 || *p == 0;
      if (!done) {
        left = rest + (p - at.q - V::width);
        at.resume(p);
      }
    }
  }
  return qx::utf8::widen(count);
}

template <class V, class O>
std::int64_t budget(int line, const char *file, const char *function, const char *text,
                    int budget) {
  if (budget <= 0) return 0;
  const Head<V> h = head_of<V>(text, static_cast<unsigned>(budget < 64 ? budget : 64));
  // A budget that ends inside the head needs no NUL there.
  if (h.ends || static_cast<unsigned>(budget) <= h.bytes()) {
    const unsigned last =
        static_cast<unsigned>(budget) < h.bytes() ? static_cast<unsigned>(budget) : h.bytes();
    if (h.ascii) {
      O::settled(last);
      return last;
    }
    const Starts st = starts_of(h);
    if (st.settled) {
      O::settled(last);
      return head_count<V>(st.starts & bits_below<most_of<V>>(h.s + last));
    }
  } else if constexpr (V::width > 16) {
    const Window w = window_of(h);
    if (w.settled && (w.ends || static_cast<unsigned>(budget) <= w.bytes)) {
      const unsigned last =
          static_cast<unsigned>(budget) < w.bytes ? static_cast<unsigned>(budget) : w.bytes;
      O::settled(last);
      return popcount64(w.starts & low_bits(last));
    }
  }
  return budget_loop<V, O>(line, file, function, text, budget);
}

// Offset reached after walking n characters (an invalid byte uses one up where it stands).
template <class V, class O>
__attribute__((noinline)) std::int64_t chars_loop(int line, const char *file, const char *function,
                                                  const char *text, std::int64_t n) {
  const qx::utf8::Caller c{line, file, function, text};
  const uchar *start = reinterpret_cast<const uchar *>(text);
  Cursor<V> at(text);
  const uchar *stop = nullptr; // where the walk ends
  while (stop == nullptr) {
    const unsigned end = at.end();
    if ((V::unclaimed(at.prev, at.v) & low_bits(end)) == 0) {
      const std::uint64_t starts = ~V::cont(at.v) & low_bits(end) & ~low_bits(at.s);
      const std::int64_t k = popcount64(starts);
      O::settled(end - at.s);
      if (k > n) { // the walk stops at the start of character n + 1
        stop = at.q + nth_bit(starts, n);
      } else {
        n -= k;
        if (end < V::width)
          stop = at.q + end;
        else
          at.next();
      }
    } else {
      const uchar *p = qx::utf8::walk_chars(c, at.walk_start(end), at.q + V::width, n);
      if (n == 0 || *p == 0)
        stop = p;
      else
        at.resume(p);
    }
  }
  return stop - start;
}

// The offset after the first character, by the walk (apart, so that this road sets up no frame
// for the head).
__attribute__((noinline)) inline std::int64_t first_char(int line, const char *file,
                                                         const char *function, const char *text) {
  std::int64_t one = 1;
  return qx::utf8::walk_chars({line, file, function, text}, reinterpret_cast<const uchar *>(text),
                              qx::utf8::no_stop, one) -
         reinterpret_cast<const uchar *>(text);
}

template <class V, class O>
std::int64_t chars(int line, const char *file, const char *function, const char *text,
                   std::int64_t n) {
  if (n <= 0) return 0;
  // One character: the walk's single step costs less than the head (the rows
  // "short/b16/.../mixed/blen0" and ".../latin/blen0", whose texts hold a few characters).
  if (n == 1) return first_char(line, file, function, text);
  const Head<V> h = head_of<V>(text);
  if (h.ascii && (h.ends || n <= std::int64_t{h.bytes()})) {
    const std::int64_t offset = n < std::int64_t{h.bytes()} ? n : std::int64_t{h.bytes()};
    O::settled(offset);
    return offset;
  }
  // The n-th character found inside the head needs no NUL there.
  const Starts st = starts_of(h);
  if constexpr (V::width == 16) {
    // The starts after the n-th character: n cleared one by one (no count, which SSE2 makes
    // with shifts and masks; the rows "short/b16/.../SSE2/blen0").
    std::uint64_t later = 0;
    if (n < std::int64_t{most_of<V>}) {
      later = st.starts;
      for (std::int64_t k = n; k > 0; --k) later &= later - 1;
    }
    if (st.settled && (h.ends || later != 0)) {
      const unsigned stop = (later != 0 ? lowest_bit(later) : h.end) - h.s;
      O::settled(stop);
      return stop;
    }
  } else {
    const std::int64_t k = head_count<V>(st.starts);
    if (st.settled && (h.ends || k > n)) {
      const unsigned stop = (k > n ? nth_bit(st.starts, n) : h.end) - h.s;
      O::settled(stop);
      return stop;
    }
  }
  return chars_loop<V, O>(line, file, function, text, n);
}

// The counters of one vector type, named after it, with the public counters over them. A
// constant, so that no start-up code fills it: a file built for AVX2 or AVX-512 runs none of its
// instructions before the dispatch has asked the processor.
template <class V, class O = Watch>
constexpr qx::utf8::Implementation counters = {V::name,
                                               whole<V, O>,
                                               budget<V, O>,
                                               chars<V, O>,
                                               public_ulen<whole<V, O>, budget<V, O>>,
                                               public_ucs2_clen<budget<V, O>>,
                                               public_blen<whole<V, O>, chars<V, O>>};

} // namespace

#endif
