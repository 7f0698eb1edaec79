// SPDX-License-Identifier: MIT
// The UTF-8 counters as plain loops over the bytes, written from their contracts alone: the
// answers the runtime's counters must give, with every report they must make. It includes
// nothing of the runtime and shares no helper with it, so that a fault in the runtime's walk is
// not in the answers too.
//
// The rules, one byte at a time from the first:
// - where a character starts, its first byte gives its length: 0x01..0x7F one byte,
//   0xC0..0xDF two, 0xE0..0xEF three, 0xF0..0xFF four; the bytes after it are taken whatever
//   they are. 0x80..0xBF there is an invalid lead byte. The NUL ends the text;
// - an invalid lead byte is runtime error 38: ERROR becomes 38, then (errors not fatal) the
//   error callback runs with the caller's function, file and line. The budget and the n-th
//   character forms write the decode warning of the whole text just before;
// - a character that the NUL cuts short counts and ends at the NUL; nothing after the NUL is
//   read;
// - after a report that returns, the whole count passes over the invalid byte and adds nothing
//   for it; the budget passes over it, counts it and keeps its bytes; the walk to the n-th
//   character stays on it and uses up one character.
#ifndef QX_TESTS_UTF8_REFERENCE_HPP
#define QX_TESTS_UTF8_REFERENCE_HPP

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace qxref {

// Who calls a counter, as its first three parameters say.
struct Caller {
  int line;
  const char *file;
  const char *function;
};

// One report that reached the error callback.
struct Report {
  const char *function;
  const char *file;
  std::int64_t line;
  int error;   // ERROR as the callback saw it
  bool warned; // the decode warning came on stderr just before
  bool operator==(const Report &o) const {
    return std::strcmp(function, o.function) == 0 && std::strcmp(file, o.file) == 0 &&
           line == o.line && error == o.error && warned == o.warned;
  }
};

// What one call gives: its result and its reports, in order.
struct Outcome {
  std::int64_t value = 0;
  std::vector<Report> reports;
  bool operator==(const Outcome &o) const { return value == o.value && reports == o.reports; }
};

inline std::ostream &operator<<(std::ostream &os, const Outcome &o) {
  os << "value " << o.value << ", " << o.reports.size() << " reports";
  for (std::size_t i = 0; i < o.reports.size() && i < 4; ++i) {
    const Report &r = o.reports[i];
    os << (i == 0 ? ": " : "; ") << r.function << " " << r.file << ":" << r.line << " ERROR "
       << r.error << (r.warned ? " after the warning" : " without warning");
  }
  return os << (o.reports.size() > 4 ? "; ..." : "");
}

// The length of the character whose first byte is b; 0 for an invalid lead byte. Not for NUL.
inline int character_bytes(unsigned char b) {
  if (b <= 0x7F) return 1;
  if (b <= 0xBF) return 0;
  if (b <= 0xDF) return 2;
  if (b <= 0xEF) return 3;
  return 4;
}

// The line the budget and n-th character forms write before each report.
inline std::string decode_warning(const char *text) {
  return std::string("Cannot decode UTF-8 string: '") + text + "'\n";
}

namespace detail {

inline unsigned char byte(const char *text, std::size_t i) {
  return static_cast<unsigned char>(text[i]);
}

// The position after the character of `length` bytes at i: at most `length` bytes on, and
// never past the NUL.
inline std::size_t past(const char *text, std::size_t i, int length) {
  std::size_t end = i + 1;
  while (end < i + static_cast<std::size_t>(length) && byte(text, end) != 0) ++end;
  return end;
}

inline void report(Outcome &out, const Caller &c, bool warned) {
  out.reports.push_back({c.function, c.file, c.line, 38, warned});
}

} // namespace detail

// The characters of the whole text (LEN with n below 0): no decode warning.
inline Outcome count_all(const Caller &c, const char *text) {
  Outcome out;
  std::size_t i = 0;
  while (detail::byte(text, i) != 0) {
    const int length = character_bytes(detail::byte(text, i));
    if (length == 0) {
      detail::report(out, c, false);
      i += 1;
    } else {
      out.value += 1;
      i = detail::past(text, i, length);
    }
  }
  return out;
}

// The characters that start within the first n bytes, counted in 32 bits and widened.
inline Outcome count_within(const Caller &c, const char *text, int n) {
  Outcome out;
  std::uint32_t count = 0;
  int budget = n;
  std::size_t i = 0;
  while (detail::byte(text, i) != 0 && budget > 0) {
    const int length = character_bytes(detail::byte(text, i));
    if (length == 0) {
      detail::report(out, c, true);
      i += 1;
    } else {
      i = detail::past(text, i, length);
      budget -= length;
    }
    count += 1;
  }
  out.value = static_cast<std::int32_t>(count);
  return out;
}

// The offset reached by walking n characters from the first byte.
inline Outcome offset_after(const Caller &c, const char *text, std::int64_t n) {
  Outcome out;
  std::size_t i = 0;
  while (detail::byte(text, i) != 0 && n > 0) {
    const int length = character_bytes(detail::byte(text, i));
    if (length == 0)
      detail::report(out, c, true); // the position stays on the invalid byte
    else
      i = detail::past(text, i, length);
    n -= 1;
  }
  out.value = static_cast<std::int64_t>(i);
  return out;
}

// The public forms, on plain texts (the length is where the NUL is; a managed string's length
// field, which may count bytes after a NUL, is not modelled here).

inline Outcome ucs2_clen(const Caller &c, const char *text, int n) {
  if (text == nullptr) return {};
  return count_within(c, text, n);
}

inline Outcome ulen(const Caller &c, const char *text, int n) {
  if (text == nullptr) return {};
  if (n >= 0) return count_within({c.line, c.file, "ULEN"}, text, n);
  return count_all(c, text);
}

inline Outcome blen(const Caller &c, const char *text, std::int64_t n, int flag) {
  if (text == nullptr) return {};
  if (flag == 0) return offset_after(c, text, n);
  // The characters before the last n; an n whose difference leaves the 64-bit range counts
  // as 0.
  Outcome all = count_all({c.line, c.file, "BYTELEN"}, text);
  std::int64_t before;
  if (__builtin_sub_overflow(all.value, n, &before)) before = all.value;
  Outcome walk = offset_after(c, text, before);
  walk.value = static_cast<std::int64_t>(std::strlen(text)) - walk.value;
  all.reports.insert(all.reports.end(), walk.reports.begin(), walk.reports.end());
  walk.reports = all.reports;
  return walk;
}

} // namespace qxref

#endif
