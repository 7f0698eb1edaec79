// SPDX-License-Identifier: MIT
// The UTF-8 counters: the worked tables, the reports, and every block-stepping variant held
// against the byte walk on generated texts.
#include "qxrt.h"
#include "utf8/count.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

const char hello[] = "h\xC3\xA9llo"; // h, é, l, l, o: six bytes
const std::string hello_text = hello;

TEST(Utf8Count, HelloTables) {
  const int ns[] = {-1, 0, 1, 2, 3, 4, 5, 6, 100};
  const std::int64_t ulen[] = {5, 0, 1, 2, 2, 3, 4, 5, 5};
  for (std::size_t i = 0; i < std::size(ns); ++i) {
    SCOPED_TRACE(ns[i]);
    EXPECT_EQ(__qx__ulen(1, "t.bas", "LEN", hello, ns[i]), ulen[i]);
  }
  const std::int64_t first[] = {0, 0, 1, 3, 4, 5, 6, 6};
  const std::int64_t last[] = {0, 0, 1, 2, 3, 5, 6, 6};
  for (int n = -1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(__qx__blen(1, "t.bas", "LEN", hello, n, 0), first[n + 1]);
    EXPECT_EQ(__qx__blen(1, "t.bas", "LEN", hello, n, 1), last[n + 1]);
  }
  EXPECT_EQ(__qx__ucs2_clen(1, "t.bas", "LEN", hello, 2), 2);
  EXPECT_EQ(__qx__ucs2_clen(1, "t.bas", "LEN", hello, 3), 2);
}

TEST(Utf8Count, EuroSignEmptyAndNull) {
  const char euro[] = "\xE2\x82\xAC";
  EXPECT_EQ(__qx__ulen(1, "f", "F", euro, -1), 1);
  EXPECT_EQ(__qx__ucs2_clen(1, "f", "F", euro, 1), 1);
  EXPECT_EQ(__qx__blen(1, "f", "F", euro, 1, 0), 3);
  // The extremes of n: every character, or none, without an overflow on the way.
  EXPECT_EQ(__qx__blen(1, "f", "F", euro, INT64_MAX, 0), 3);
  EXPECT_EQ(__qx__blen(1, "f", "F", euro, INT64_MAX, 1), 3);
  EXPECT_EQ(__qx__blen(1, "f", "F", euro, INT64_MIN, 0), 0);
  EXPECT_EQ(__qx__blen(1, "f", "F", euro, INT64_MIN, 1), 0);
  for (const char *text :
       {static_cast<const char *>(EmptyString), static_cast<const char *>(nullptr)}) {
    EXPECT_EQ(__qx__ulen(1, "f", "F", text, -1), 0);
    EXPECT_EQ(__qx__ulen(1, "f", "F", text, 5), 0);
    EXPECT_EQ(__qx__ucs2_clen(1, "f", "F", text, 5), 0);
    EXPECT_EQ(__qx__blen(1, "f", "F", text, 5, 0), 0);
    EXPECT_EQ(__qx__blen(1, "f", "F", text, 5, 1), 0);
  }
}

TEST(Utf8Count, CharacterCutShortByTheNul) {
  // A three-byte lead with one byte behind it: it counts, and the walk ends at the NUL.
  const char cut[] = "a\xE2\x82";
  EXPECT_EQ(__qx__ulen(1, "f", "F", cut, -1), 2);
  EXPECT_EQ(__qx__ucs2_clen(1, "f", "F", cut, 100), 2);
  EXPECT_EQ(__qx__blen(1, "f", "F", cut, 5, 0), 3);
  EXPECT_EQ(__qx__blen(1, "f", "F", cut, 1, 1), 2);
}

const std::string bad = "a\x80"
                        "b";
const std::string report_line =
    "Runtime error: function 'F' at line 12 in 's.bas': Invalid UTF8 string!\n";
const std::string warning = "Cannot decode UTF-8 string: '" + bad + "'\n";

TEST(Utf8CountDeathTest, InvalidLeadByteIsFatalByDefault) {
  EXPECT_EXIT(__qx__ulen(12, "s.bas", "F", bad.c_str(), -1), testing::ExitedWithCode(38),
              testing::StrEq(report_line));
  EXPECT_EXIT(__qx__ucs2_clen(12, "s.bas", "F", bad.c_str(), 3), testing::ExitedWithCode(38),
              testing::StrEq(warning + report_line));
  EXPECT_EXIT(__qx__blen(12, "s.bas", "F", bad.c_str(), 3, 0), testing::ExitedWithCode(38),
              testing::StrEq(warning + report_line));
  // The fixed names: the budgeted path of ULEN and the full count of BYTELEN.
  EXPECT_EXIT(__qx__ulen(12, "s.bas", "F", bad.c_str(), 3), testing::ExitedWithCode(38),
              testing::HasSubstr("function 'ULEN'"));
  EXPECT_EXIT(
      __qx__blen(12, "s.bas", "F", bad.c_str(), 1, 1), testing::ExitedWithCode(38),
      testing::StrEq("Runtime error: function 'BYTELEN' at line 12 in 's.bas': Invalid UTF8 "
                     "string!\n"));
}

struct Report {
  std::string function, file;
  std::int64_t line;
  bool operator==(const Report &) const = default;
};
std::vector<Report> reports;
void record(const char *function, const char *file, std::int64_t line) {
  reports.push_back({function, file, line});
}

// Errors made non-fatal with a recording callback, for the life of one test.
struct NonFatal {
  NonFatal() {
    __qx__option_error = 0;
    __qx__error_callback = record;
    reports.clear();
  }
  ~NonFatal() {
    __qx__option_error = 1;
    __qx__error_callback = nullptr;
    ERROR = 0;
  }
};

TEST(Utf8Count, NonFatalReportsAndHowTheWalkGoesOn) {
  NonFatal guard;
  testing::internal::CaptureStderr();
  EXPECT_EQ(__qx__blen(12, "s.bas", "F", bad.c_str(), 3, 0), 1) << "stays on the invalid byte";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), warning + warning);
  EXPECT_EQ(reports, (std::vector<Report>{{"F", "s.bas", 12}, {"F", "s.bas", 12}}));
  EXPECT_EQ(ERROR, 38);

  reports.clear();
  testing::internal::CaptureStderr();
  EXPECT_EQ(__qx__ulen(12, "s.bas", "F", bad.c_str(), -1), 2) << "passes over the invalid byte";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "ULEN writes no decode warning";
  EXPECT_EQ(reports.size(), 1u);

  testing::internal::CaptureStderr();
  EXPECT_EQ(__qx__ucs2_clen(12, "s.bas", "F", bad.c_str(), 2), 3) << "counts it, budget kept";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), warning);
}

// The flag form takes the characters before the last n from the whole count and the bytes
// from the length: with errors not fatal an invalid byte uses up the characters still to
// walk (n 0 or below included), and a managed string's bytes after a NUL count too.
TEST(Utf8Count, FlagFormReadings) {
  NonFatal guard;
  const std::string invalid = "ab\x80"
                              "cd";
  const std::string inner_nul("ab\0cd", 5);
  const struct {
    const char *name;
    const std::string &text;
    bool managed;
    std::int64_t n;
    int flag;
    std::int64_t bytes;
    std::size_t reports; // a report for each character walked on the invalid byte, and ULEN's
  } rows[] = {
      {"invalid, n 0", invalid, false, 0, 1, 3, 3},
      {"invalid, n -1", invalid, false, -1, 1, 3, 4},
      {"invalid, n 2", invalid, false, 2, 1, 3, 1},
      {"invalid, n 4", invalid, false, 4, 1, 5, 1},
      {"invalid, INT64_MIN counts as 0", invalid, false, INT64_MIN, 1, 3, 3},
      {"invalid, first 0", invalid, false, 0, 0, 0, 0},
      {"valid, INT64_MIN", hello_text, false, INT64_MIN, 1, 0, 0},
      {"managed with a NUL, n 0", inner_nul, true, 0, 1, 3, 0},
      {"managed with a NUL, n 1", inner_nul, true, 1, 1, 4, 0},
      {"managed with a NUL, first 5", inner_nul, true, 5, 0, 2, 0},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    reports.clear();
    char *managed = nullptr;
    if (r.managed) {
      managed = __qx_str_realloc(nullptr, r.text.size());
      std::memcpy(managed, r.text.data(), r.text.size());
      const std::uint32_t length = static_cast<std::uint32_t>(r.text.size());
      std::memcpy(managed - 9, &length, sizeof length);
      managed[r.text.size()] = '\0';
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(__qx__blen(12, "s.bas", "F", r.managed ? managed : r.text.c_str(), r.n, r.flag),
              r.bytes);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(reports.size(), r.reports);
    if (managed != nullptr) std::free(managed - 9);
  }
}

// ---- every variant equals the byte walk -----------------------------------------------------

// Texts copied so that their NUL is the last readable byte before a PROT_NONE page.
struct Fence {
  long page = sysconf(_SC_PAGESIZE);
  std::size_t size = 4 * static_cast<std::size_t>(page);
  char *area = static_cast<char *>(
      mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  Fence() { mprotect(area + size, page, PROT_NONE); }
  ~Fence() { munmap(area, size + page); }
  const char *place(const std::string &text) {
    char *p = area + size - text.size() - 1;
    std::memcpy(p, text.c_str(), text.size() + 1);
    return p;
  }
};

struct Outcome {
  std::int64_t value;
  std::vector<Report> reports;
  bool operator==(const Outcome &) const = default;
};

template <class F> Outcome observe(F f) {
  reports.clear();
  const std::int64_t v = f();
  return {v, reports};
}

std::string generate(std::mt19937 &rng, int shape) {
  static const unsigned char critical[] = {0x01, 0x41, 0x7F, 0x80, 0x9F, 0xBF, 0xC0, 0xC1,
                                           0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF8, 0xFF};
  static const char *units[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x80"};
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  std::string s;
  const std::size_t length = pick(3) == 0 ? pick(16) : pick(600);
  switch (shape) {
  case 0: { // a long run of one class, ending in a random byte
    const char *unit = units[pick(std::size(units))];
    while (s.size() < length) s += unit;
    s += static_cast<char>(1 + pick(255));
    break;
  }
  case 1: // dense mix of the bytes the lead-byte rule tells apart
    while (s.size() < length) s += static_cast<char>(critical[pick(std::size(critical))]);
    break;
  default: { // valid text with one to three byte edits
    while (s.size() < length) s += units[pick(4)];
    for (std::size_t e = 1 + pick(3); e > 0 && !s.empty(); --e)
      s[pick(s.size())] = static_cast<char>(1 + pick(255));
    break;
  }
  }
  return s;
}

// Every variant against the walk on one text: whole counts, budgets and character walks.
void expect_like_the_walk(const char *t, std::mt19937 &rng) {
  std::size_t count = 0;
  const qx::utf8::Implementation *const *impls = qx::utf8::implementations(&count);
  const qx::utf8::Implementation &walk = qx::utf8::byte_walk();
  const int len = static_cast<int>(std::strlen(t));
  const int budgets[] = {
      0, 1, 2, 5, 9, 63, 64, 65, 128, len, len + 3, static_cast<int>(rng() % (len + 8)), INT_MAX};
  for (std::size_t i = 1; i < count; ++i) {
    const qx::utf8::Implementation &impl = *impls[i];
    SCOPED_TRACE(impl.name);
    ASSERT_EQ(observe([&] { return impl.whole(3, "g", "W", t); }),
              observe([&] { return walk.whole(3, "g", "W", t); }));
    for (int n : budgets) {
      ASSERT_EQ(observe([&] { return impl.budget(3, "g", "B", t, n); }),
                observe([&] { return walk.budget(3, "g", "B", t, n); }))
          << "budget " << n;
      if (n > len + 8) continue; // an invalid byte would be reported n times
      ASSERT_EQ(observe([&] { return impl.chars(3, "g", "C", t, n); }),
                observe([&] { return walk.chars(3, "g", "C", t, n); }))
          << "chars " << n;
    }
  }
}

// Decode warnings of thousands of reports go nowhere while it lives.
struct QuietStderr {
  int saved;
  QuietStderr() {
    std::fflush(stderr);
    saved = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(null);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
  }
};

std::string repeat(const char *unit, std::size_t bytes) {
  std::string s;
  while (s.size() < bytes) s += unit;
  return s.substr(0, bytes);
}

TEST(Utf8CountProperty, BlockBoundariesAndBytesAfterTheNul) {
  NonFatal guard;
  QuietStderr quiet;
  // Structures the block steps must get right, laid out from an aligned block's first byte.
  const std::string ascii = repeat("a", 64), latin = repeat("\xC3\xA9", 64);
  const std::string latin_odd = "b" + repeat("\xC3\xA9", 63); // its last character runs on
  const std::string structures[] = {
      repeat("a", 63) + "\xC3" + ascii,                 // a lead running into ASCII
      repeat("a", 62) + "\xE2\x82" + ascii,             // ... of three bytes
      repeat("a", 61) + "\xF0\x9F\x98" + ascii,         // ... of four bytes
      ascii + latin + "\x80" + repeat("a", 63),         // a lone continuation opens a block
      ascii + latin + "\xDF\x80\x80" + repeat("a", 61), // a lead of the wrong length
      latin_odd + "\xA9" + repeat("\xE2\x82\xAC", 63) + ascii + "\x80" + ascii, // carry, clean,
                                                                                // ASCII, rejected
      repeat("\xF0\x9F\x98\x80", 64) + ascii + latin,
  };
  auto *buffer = static_cast<unsigned char *>(std::aligned_alloc(64, 1024));
  for (unsigned seed : {1u, 7u, 42u, 2024u}) {
    std::mt19937 rng(seed);
    for (const std::string &structure : structures) {
      for (unsigned start : {0u, 1u, 9u, 25u, 41u, 57u, 63u}) {
        // The NUL at every offset of its block, arbitrary bytes after it.
        for (std::size_t cut = structure.size() > 191 ? structure.size() - 64 : 0;
             cut <= structure.size(); ++cut) {
          if (start + cut >= 1000) continue;
          for (int i = 0; i < 1024; ++i) buffer[i] = static_cast<unsigned char>(rng());
          std::memcpy(buffer + start, structure.data(), cut);
          buffer[start + cut] = 0;
          SCOPED_TRACE(testing::Message()
                       << "seed " << seed << " start " << start << " cut " << cut);
          expect_like_the_walk(reinterpret_cast<const char *>(buffer + start), rng);
          if (testing::Test::HasFatalFailure()) {
            std::free(buffer);
            return;
          }
        }
      }
    }
  }
  std::free(buffer);
}

TEST(Utf8CountProperty, EveryVariantMatchesTheByteWalk) {
  NonFatal guard;
  QuietStderr quiet;
  Fence fence;
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    const std::string body = generate(rng, round % 3);
    const std::string text = std::string(rng() % 64, 'p') + body; // every start offset
    const char *placed = fence.place(text);
    const char *starts[] = {placed, placed + (text.size() - body.size())};
    for (const char *t : starts) {
      SCOPED_TRACE(testing::Message() << "round " << round);
      expect_like_the_walk(t, rng);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

} // namespace
