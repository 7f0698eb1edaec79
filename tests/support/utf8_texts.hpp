// SPDX-License-Identifier: MIT
// Texts for the UTF-8 counters' tests: repeated units, texts of one kind, and the random texts
// of the property tests, all made from one table of the bytes the lead-byte rule tells apart.
#ifndef QX_TESTS_UTF8_TEXTS_HPP
#define QX_TESTS_UTF8_TEXTS_HPP

#include <cstddef>
#include <iterator>
#include <random>
#include <string>

namespace qxtest {

// `unit` repeated to exactly `bytes` bytes (the last one may be cut).
inline std::string repeat(const char *unit, std::size_t bytes) {
  std::string s;
  while (s.size() < bytes) s += unit;
  return s.substr(0, bytes);
}

// The bytes the lead-byte rule tells apart: ASCII at both ends, continuations, the leads of each
// length at both ends (the overlong 0xC0 and 0xC1, 0xF8 to 0xFF among them).
inline const unsigned char rule_bytes[] = {0x01, 0x41, 0x61, 0x7F, 0x80, 0x82, 0x9F,
                                           0xA9, 0xBF, 0xC0, 0xC1, 0xDF, 0xE0, 0xED,
                                           0xEF, 0xF0, 0xF4, 0xF8, 0xFF};

// Kinds of text: characters of one length, a mix of them, leads cut short, runs of lone
// continuation bytes, and odd bytes (any of rule_bytes).
enum Kind { ascii, latin, cjk, emoji, mixed, cut_short, continuations, odd_bytes, kinds };
inline const char *const kind_names[] = {"ASCII", "Latin",     "CJK",           "emoji",
                                         "mixed", "cut short", "continuations", "odd bytes"};

// A text of one kind, `bytes` long (the last character may be cut), without a NUL.
inline std::string text_of(Kind kind, std::size_t bytes, std::mt19937 &rng) {
  auto any = [&](unsigned lo, unsigned hi) {
    return static_cast<char>(lo + rng() % (hi - lo + 1));
  };
  auto cont = [&] { return any(0x80, 0xBF); };
  std::string s;
  auto one = [&](Kind k) {
    switch (k) {
    case ascii:
      s += any(0x01, 0x7F);
      break;
    case latin: // every lead of two bytes, the overlong C0 and C1 among them
      s += {any(0xC0, 0xDF), cont()};
      break;
    case cjk:
      s += {any(0xE0, 0xEF), cont(), cont()};
      break;
    case emoji: // and now and then the other leads of four bytes, F8 to FF among them
      s += {rng() % 4 != 0 ? '\xF0' : any(0xF1, 0xFF), '\x9F', any(0x80, 0x9F), cont()};
      break;
    case cut_short: { // a lead with fewer continuations than it takes, then a run of ASCII
      static const unsigned lowest[] = {0xC0, 0xE0, 0xF0}, highest[] = {0xDF, 0xEF, 0xFF};
      const unsigned extra = rng() % 3; // the lead takes 1 + extra more bytes
      s += any(lowest[extra], highest[extra]);
      for (unsigned i = rng() % (extra + 1); i > 0; --i) s += cont();
      for (unsigned run = rng() % 160; run > 0; --run) s += any(0x01, 0x7F);
      break;
    }
    case continuations:
      s += cont();
      break;
    default:
      s += static_cast<char>(rule_bytes[rng() % std::size(rule_bytes)]);
    }
  };
  while (s.size() < bytes) {
    if (kind != mixed) {
      one(kind);
      continue;
    }
    // Runs of each kind of character, the ASCII ones long enough to fill vectors.
    const Kind k = static_cast<Kind>(rng() % 4);
    for (std::size_t run = k == ascii ? rng() % 48 : 1 + rng() % 6; run > 0; --run) one(k);
  }
  return s.substr(0, bytes);
}

// A random text of the property tests, short (below 16 bytes) one time in three, else up to 600
// bytes, of one of three shapes: 0, a run of one kind (a lone continuation byte's among them)
// ending in any byte; 1, odd bytes; 2, valid text of mixed characters with one to three bytes
// changed to any byte.
inline std::string random_text(std::mt19937 &rng, int shape) {
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const std::size_t length = pick(3) == 0 ? pick(16) : pick(600);
  std::string s;
  switch (shape) {
  case 0: {
    static const Kind runs[] = {ascii, latin, cjk, emoji, continuations};
    s = text_of(runs[pick(std::size(runs))], length, rng);
    s += static_cast<char>(1 + pick(255));
    break;
  }
  case 1:
    s = text_of(odd_bytes, length, rng);
    break;
  default:
    s = text_of(mixed, length, rng);
    for (std::size_t e = 1 + pick(3); e > 0 && !s.empty(); --e)
      s[pick(s.size())] = static_cast<char>(1 + pick(255));
    break;
  }
  return s;
}

} // namespace qxtest

#endif
