// SPDX-License-Identifier: MIT
// The UTF-8 counters: the worked tables, the reports, and every implementation (the byte walk
// and each vector variant) held against the reference (support/utf8_reference.hpp) on hand-worked
// cases and on generated texts.
#include "qxrt.h"
#include "support/error_recorder.hpp"
#include "support/strings.hpp"
#include "support/utf8_observe.hpp"
#include "support/utf8_reference.hpp"
#include "support/utf8_texts.hpp"
#include "utf8/count.hpp"
#include "utf8/count_walk.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

using qxtest::kind_names;
using qxtest::kinds;
using qxtest::repeat;
using qxtest::text_of;

const char hello[] = "h\xC3\xA9llo"; // h, é, l, l, o: six bytes
const std::string hello_text = hello;

TEST(Utf8Count, HelloTables) {
  const struct {
    int n;
    std::int64_t ulen;
  } by_budget[] = {{-1, 5}, {0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {100, 5}};
  for (const auto &r : by_budget) {
    SCOPED_TRACE(r.n);
    EXPECT_EQ(__qx__ulen(1, "t.bas", "LEN", hello, r.n), r.ulen);
  }
  const struct {
    int n;
    std::int64_t first, last; // flag 0, flag 1
  } by_chars[] = {{-1, 0, 0}, {0, 0, 0}, {1, 1, 1}, {2, 3, 2},
                  {3, 4, 3},  {4, 5, 5}, {5, 6, 6}, {6, 6, 6}};
  for (const auto &r : by_chars) {
    SCOPED_TRACE(r.n);
    EXPECT_EQ(__qx__blen(1, "t.bas", "LEN", hello, r.n, 0), r.first);
    EXPECT_EQ(__qx__blen(1, "t.bas", "LEN", hello, r.n, 1), r.last);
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

// A budget's count is made in 32 bits and widened without sign: past 2^31 characters it stays
// positive. One invalid byte (errors not fatal: it counts and keeps the budget), then
// 2^31 - 1 bytes 'a' and the NUL, mapped from one small file again and again (the pages of 'a'
// are shared, so the text costs 1 MiB of memory, not 2 GiB).
TEST(Utf8Count, BudgetCountPastTwoToThe31IsWidenedWithoutSign) {
  EXPECT_EQ(qx::utf8::widen(0x80000000u), std::int64_t{2147483648});
  EXPECT_EQ(qx::utf8::widen(0xFFFFFFFFu), std::int64_t{4294967295});
  if constexpr (sizeof(void *) < 8) return; // no room for a text of 2 GiB
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's printf check takes the decode warning's 2 GiB text for a negative length.
  return;
#endif
  constexpr std::size_t chunk = std::size_t{1} << 20, text = std::size_t{1} << 31;
  const long page = sysconf(_SC_PAGESIZE);
  const int fd = memfd_create("a", 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(chunk)), 0);
  char *a = static_cast<char *>(mmap(nullptr, chunk, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  ASSERT_NE(a, MAP_FAILED);
  std::memset(a, 'a', chunk);
  munmap(a, chunk);
  // The whole area (with a page of zeros for the NUL), then each chunk mapped over it.
  char *area = static_cast<char *>(mmap(nullptr, text + page, PROT_READ | PROT_WRITE,
                                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
  ASSERT_NE(area, MAP_FAILED);
  for (std::size_t at = 0; at < text; at += chunk)
    ASSERT_NE(mmap(area + at, chunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0),
              MAP_FAILED);
  close(fd);
  area[0] = '\x80'; // a private copy of the first page alone
  {
    qxtest::ErrorRecorder errors;
    std::FILE *saved = stderr;
    stderr = std::fopen("/dev/null", "w"); // the decode warning would write the whole text
    const std::int64_t budget = __qx__ucs2_clen(1, "big.bas", "F", area, INT_MAX);
    const std::int64_t ulen = __qx__ulen(1, "big.bas", "F", area, INT_MAX);
    std::fclose(stderr);
    stderr = saved;
    EXPECT_EQ(budget, std::int64_t{2147483648});
    EXPECT_EQ(ulen, std::int64_t{2147483648});
    EXPECT_EQ(errors.reports.size(), 2u);
  }
  munmap(area, text + page);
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
  // The fixed names: the budgeted path of ULEN (with the decode warning the budget writes) and
  // the full count of BYTELEN.
  EXPECT_EXIT(__qx__ulen(12, "s.bas", "F", bad.c_str(), 3), testing::ExitedWithCode(38),
              testing::StrEq(warning + "Runtime error: function 'ULEN' at line 12 in 's.bas': "
                                       "Invalid UTF8 string!\n"));
  EXPECT_EXIT(
      __qx__blen(12, "s.bas", "F", bad.c_str(), 1, 1), testing::ExitedWithCode(38),
      testing::StrEq("Runtime error: function 'BYTELEN' at line 12 in 's.bas': Invalid UTF8 "
                     "string!\n"));
}

TEST(Utf8Count, NonFatalReportsAndHowTheWalkGoesOn) {
  qxtest::ErrorRecorder errors;
  auto &reports = errors.reports;
  testing::internal::CaptureStderr();
  EXPECT_EQ(__qx__blen(12, "s.bas", "F", bad.c_str(), 3, 0), 1) << "stays on the invalid byte";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), warning + warning);
  EXPECT_EQ(reports,
            (std::vector<qxtest::Recorded>{{"F", "s.bas", 12, 38}, {"F", "s.bas", 12, 38}}));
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
  qxtest::ErrorRecorder errors;
  auto &reports = errors.reports;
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
    char *managed = r.managed ? qxtest::managed(r.text) : nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(__qx__blen(12, "s.bas", "F", r.managed ? managed : r.text.c_str(), r.n, r.flag),
              r.bytes);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(reports.size(), r.reports);
    if (managed != nullptr) qxtest::release(managed);
  }
}

// ---- the reference and every implementation -------------------------------------------------

using qx::utf8::Implementation;
using qxref::Outcome;

// The implementations this machine runs, the byte walk first.
std::vector<const Implementation *> every_implementation() {
  std::size_t count = 0;
  const Implementation *const *impls = qx::utf8::implementations(&count);
  return {impls, impls + count};
}

// Those with a vector type: all but the byte walk.
std::vector<const Implementation *> vector_implementations() {
  std::vector<const Implementation *> v;
  for (const Implementation *impl : every_implementation())
    if (impl != &qx::utf8::byte_walk()) v.push_back(impl);
  return v;
}

// One question to a counter: the whole count, the characters starting within n bytes, or the
// offset after n characters.
enum class Form { whole, budget, chars };
struct Query {
  Form form;
  std::int64_t n;
};

std::string describe(const Query &q) {
  switch (q.form) {
  case Form::whole:
    return "whole count";
  case Form::budget:
    return "budget " + std::to_string(q.n);
  default:
    return "characters " + std::to_string(q.n);
  }
}

// The first bytes of a text in hex, and its length.
std::string hex(const char *t) {
  const std::size_t len = std::strlen(t);
  std::string s;
  char two[4];
  for (std::size_t i = 0; i < len && i < 48; ++i) {
    std::snprintf(two, sizeof two, "%02X ", static_cast<unsigned char>(t[i]));
    s += two;
  }
  return s + (len > 48 ? "... " : "") + "(" + std::to_string(len) + " bytes)";
}

const qxref::Caller caller{3, "g.bas", "F"};

Outcome reference(const Query &q, const char *t) {
  switch (q.form) {
  case Form::whole:
    return qxref::count_all(caller, t);
  case Form::budget:
    return qxref::count_within(caller, t, static_cast<int>(q.n));
  default:
    return qxref::offset_after(caller, t, q.n);
  }
}

Outcome run(qxtest::Observation &obs, const Implementation &impl, const Query &q, const char *t) {
  return obs.run(t, [&]() -> std::int64_t {
    switch (q.form) {
    case Form::whole:
      return impl.whole(caller.line, caller.file, caller.function, t);
    case Form::budget:
      return impl.budget(caller.line, caller.file, caller.function, t, static_cast<int>(q.n));
    default:
      return impl.chars(caller.line, caller.file, caller.function, t, q.n);
    }
  });
}

// Pairs (implementation, reference) compared by the running test.
std::size_t pairs = 0;

// Each implementation against the reference on t for every query: empty when all agree, else
// the first difference.
std::string hold(const std::vector<const Implementation *> &impls, const char *t,
                 const std::vector<Query> &queries, qxtest::Observation &obs) {
  for (const Query &q : queries) {
    const Outcome want = reference(q, t);
    for (const Implementation *impl : impls) {
      ++pairs;
      const Outcome got = run(obs, *impl, q, t);
      if (got == want) continue;
      return testing::PrintToString(testing::Message()
                                    << impl->name << ", " << describe(q) << " on " << hex(t)
                                    << "\n  gives     " << got << "\n  reference " << want);
    }
  }
  return {};
}

// Reports of the caller, each after the decode warning or without one.
std::vector<qxref::Report> reports_of(std::size_t n, bool warned) {
  return std::vector<qxref::Report>(n, {caller.function, caller.file, caller.line, 38, warned});
}

// The reference against bytes and results worked out by hand; every implementation agrees.
TEST(Utf8Reference, HandWorkedCases) {
  struct Expect {
    Form form;
    std::int64_t n, value;
    std::size_t reports;
  };
  auto W = [](std::int64_t v, std::size_t r = 0) { return Expect{Form::whole, 0, v, r}; };
  auto B = [](std::int64_t n, std::int64_t v, std::size_t r = 0) {
    return Expect{Form::budget, n, v, r};
  };
  auto C = [](std::int64_t n, std::int64_t v, std::size_t r = 0) {
    return Expect{Form::chars, n, v, r};
  };
  const struct {
    const char *bytes;
    std::vector<Expect> expect;
  } rows[] = {
      {"", {W(0), B(5, 0), C(5, 0)}},
      {"abc", {W(3), B(0, 0), B(-1, 0), B(2, 2), C(2, 2), C(9, 3), C(-4, 0)}},
      {"h\xC3\xA9llo", {W(5), B(2, 2), B(3, 2), B(4, 3), C(2, 3), C(3, 4)}},
      {"\x7F\x01", {W(2), C(1, 1)}},
      {"\xC0\x80", {W(1), B(1, 1), C(1, 2)}}, // C0 and C1 are leads of two bytes
      {"\xC1\xBF"
       "a",
       {W(2), C(1, 2)}},
      {"\xC2\x80\xDF\xBF", {W(2), C(1, 2)}},
      {"\xEF\xBF\xBF\xE0", {W(2), C(1, 3), C(2, 4)}}, // the E0 is cut short by the NUL
      {"\xF8\x80\x80\x80"
       "a",
       {W(2), C(1, 4)}}, // F8 to FF are leads of four
      {"\xFF"
       "abcd",
       {W(2), B(4, 1), B(5, 2), C(1, 4)}}, // the bytes after a lead are not examined
      {"\xC3"
       "ab",
       {W(2), C(1, 2)}},
      {"\xE0\xEF"
       "a\xF0\xF4\xF8\xFF"
       "b",
       {W(3), C(1, 3), C(2, 7)}},
      {"\xE2\x82", {W(1), B(9, 1), C(1, 2), C(2, 2)}}, // cut short: counts, ends at the NUL
      {"a\xF0\x9F", {W(2), C(2, 3)}},
      {"\xF0\x9F\x98\x80x", {W(2), B(1, 1), B(4, 1), B(5, 2), C(1, 4), C(2, 5)}},
      {"\xBF", {W(0, 1), B(3, 1, 1), C(1, 0, 1)}},
      {"a\x80"
       "b",
       {W(2, 1), B(3, 3, 1), B(2, 3, 1), B(1, 1), C(1, 1), C(2, 1, 1), C(3, 1, 2)}},
      {"\x80\xBF", {W(0, 2), B(5, 2, 2), C(1, 0, 1)}},
      {"\xDF\x80\x80", {W(1, 1), B(9, 2, 1), C(1, 2), C(2, 2, 1)}}, // one continuation too many
  };
  qxtest::Observation obs;
  for (const auto &row : rows) {
    for (const Expect &e : row.expect) {
      const Query q{e.form, e.n};
      SCOPED_TRACE(testing::Message() << hex(row.bytes) << ", " << describe(q));
      const Outcome want{e.value, reports_of(e.reports, e.form != Form::whole)};
      EXPECT_EQ(reference(q, row.bytes), want);
      for (const Implementation *impl : every_implementation())
        EXPECT_EQ(run(obs, *impl, q, row.bytes), want) << impl->name;
    }
  }
}

// The public counters: the fixed names, and each implementation's own (count_entry.hpp; the
// names are the chosen one's).
struct PublicCounters {
  const char *name;
  qx::utf8::UlenFn *ulen;
  qx::utf8::Ucs2ClenFn *ucs2_clen;
  qx::utf8::BlenFn *blen;
};
std::vector<PublicCounters> every_public_counter() {
  std::vector<PublicCounters> v{{"the public names", __qx__ulen, __qx__ucs2_clen, __qx__blen}};
  for (const Implementation *impl : every_implementation())
    v.push_back({impl->name, impl->ulen, impl->ucs2_clen, impl->blen});
  return v;
}

// The public forms by hand, with the fixed function names: the reference and every set of
// public counters agree.
TEST(Utf8Reference, PublicFormsByHand) {
  enum Fn { ulen, clen, blen };
  const char *const bad3 = "a\x80"
                           "b";
  const char *const bad5 = "ab\x80"
                           "cd";
  const struct {
    const char *text;
    Fn fn;
    std::int64_t n;
    int flag;
    std::int64_t value;
    std::vector<std::pair<const char *, bool>> reports; // function, after the warning
  } rows[] = {
      {nullptr, ulen, -1, 0, 0, {}},
      {nullptr, clen, 5, 0, 0, {}},
      {nullptr, blen, 5, 1, 0, {}},
      {hello, ulen, 3, 0, 2, {}},
      {hello, blen, 2, 1, 2, {}},
      {hello, blen, -1, 1, 0, {}},
      {bad3, ulen, -1, 0, 2, {{"F", false}}},
      {bad3, ulen, 3, 0, 3, {{"ULEN", true}}},
      {bad3, clen, 3, 0, 3, {{"F", true}}},
      {bad3, blen, 3, 0, 1, {{"F", true}, {"F", true}}},
      {bad3, blen, 1, 1, 2, {{"BYTELEN", false}}},
      // Two characters counted, so the walk is for four: it stays on the invalid byte.
      {bad5, blen, 0, 1, 3, {{"BYTELEN", false}, {"F", true}, {"F", true}}},
      {bad5, blen, INT64_MIN, 1, 3, {{"BYTELEN", false}, {"F", true}, {"F", true}}}, // as n 0
      {"\xE2\x82\xAC", blen, INT64_MIN, 1, 0, {}},
      {"\xE2\x82\xAC", blen, INT64_MAX, 1, 3, {}},
  };
  qxtest::Observation obs;
  for (const auto &row : rows) {
    SCOPED_TRACE(testing::Message() << (row.text ? hex(row.text) : "NULL") << ", function "
                                    << row.fn << ", n " << row.n << ", flag " << row.flag);
    Outcome want{row.value, {}};
    for (const auto &[function, warned] : row.reports)
      want.reports.push_back({function, caller.file, caller.line, 38, warned});
    const int n32 = static_cast<int>(row.n);
    Outcome ref;
    if (row.fn == ulen) ref = qxref::ulen(caller, row.text, n32);
    if (row.fn == clen) ref = qxref::ucs2_clen(caller, row.text, n32);
    if (row.fn == blen) ref = qxref::blen(caller, row.text, row.n, row.flag);
    EXPECT_EQ(ref, want);
    for (const PublicCounters &c : every_public_counter()) {
      const Outcome got = obs.run(row.text, [&]() -> std::int64_t {
        const int l = caller.line;
        const char *f = caller.file, *fn = caller.function;
        if (row.fn == ulen) return c.ulen(l, f, fn, row.text, n32);
        if (row.fn == clen) return c.ucs2_clen(l, f, fn, row.text, n32);
        return c.blen(l, f, fn, row.text, row.n, row.flag);
      });
      EXPECT_EQ(got, want) << c.name;
    }
  }
}

// Where the whole count's steady loop meets odd bytes, each text from a block's first byte:
// the results by hand, through every implementation.
TEST(Utf8Count, SteadyLoopEdges) {
  const struct {
    const char *what;
    std::string bytes;
    std::int64_t count;
    std::size_t reports;
  } rows[] = {
      {"C0 as the lead in a vector's last two bytes",
       repeat("a", 62) + "\xC3\xC0" + repeat("a", 70), 133, 0},
      {"a lone continuation after it", repeat("a", 62) + "\xC3\xC0\x80" + repeat("a", 70), 133, 1},
      {"one continuation too many after a three-byte character",
       repeat("a", 148) + "\xEF\xBF\xBF\x80" + repeat("a", 104), 253, 1},
      {"a lead at a vector's end, then ASCII", repeat("a", 159) + "\xC3" + repeat("a", 96), 255, 0},
      {"5000 two-byte characters: byte counters summed before they overflow",
       repeat("\xC3\xA9", 10000), 5000, 0},
      {"4000 three-byte characters", repeat("\xE2\x82\xAC", 12000), 4000, 0},
      {"3000 four-byte characters", repeat("\xF0\x9F\x98\x80", 12000), 3000, 0},
      {"300 vectors of two-byte characters, then a lone continuation",
       repeat("\xC3\xA9", 4800) + "\x80" + repeat("a", 40), 2440, 1},
  };
  qxtest::Observation obs;
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    auto *block = static_cast<char *>(std::aligned_alloc(64, (row.bytes.size() + 64) & ~63u));
    std::memcpy(block, row.bytes.c_str(), row.bytes.size() + 1);
    const Outcome want{row.count, reports_of(row.reports, false)};
    EXPECT_EQ(reference({Form::whole, 0}, block), want);
    for (const Implementation *impl : every_implementation())
      EXPECT_EQ(run(obs, *impl, {Form::whole, 0}, block), want) << impl->name;
    EXPECT_EQ(obs.run(block, [&] { return __qx__ulen(3, "g.bas", "F", block, -1); }), want);
    // The other forms on the same texts, against the reference.
    const std::int64_t len = static_cast<std::int64_t>(row.bytes.size());
    EXPECT_EQ(hold(every_implementation(), block,
                   {{Form::budget, len}, {Form::budget, INT_MAX}, {Form::chars, row.count}}, obs),
              "");
    std::free(block);
  }
}

// ---- every implementation held against the reference on generated texts ----------------------

// Texts copied so that their NUL is the last readable byte before a PROT_NONE page.
struct Fence {
  long page = sysconf(_SC_PAGESIZE);
  std::size_t size;
  char *area;
  explicit Fence(std::size_t pages = 4)
      : size(pages * static_cast<std::size_t>(page)),
        area(static_cast<char *>(mmap(nullptr, size + page, PROT_READ | PROT_WRITE,
                                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))) {
    mprotect(area + size, page, PROT_NONE);
  }
  ~Fence() { munmap(area, size + page); }
  Fence(const Fence &) = delete;
  Fence &operator=(const Fence &) = delete;
  const char *place(const std::string &text) {
    char *p = area + size - text.size() - 1;
    std::memcpy(p, text.c_str(), text.size() + 1);
    return p;
  }
};

// Every implementation against the reference on one text: whole counts, budgets and
// character walks.
void expect_like_the_reference(const char *t, std::mt19937 &rng, qxtest::Observation &obs) {
  const int len = static_cast<int>(std::strlen(t));
  const int budgets[] = {
      0, 1, 2, 5, 9, 63, 64, 65, 128, len, len + 3, static_cast<int>(rng() % (len + 8)), INT_MAX};
  std::vector<Query> queries{{Form::whole, 0}};
  for (int n : budgets) {
    queries.push_back({Form::budget, n});
    // An invalid byte would be reported n times.
    if (n <= len + 8) queries.push_back({Form::chars, n});
  }
  const std::string diff = hold(every_implementation(), t, queries, obs);
  if (!diff.empty()) FAIL() << diff;
}

TEST(Utf8CountProperty, BlockBoundariesAndBytesAfterTheNul) {
  qxtest::Observation obs;
  pairs = 0;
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
  // A clean vector, then a round of vectors whose last ends on a lead (of two, three or four
  // bytes, one to three bytes before the round's end: every width's last vector of a 64-byte
  // round ends there), then ASCII that the lead takes, or its continuations.
  std::vector<std::string> rounds;
  const struct {
    const char *bytes;
    std::size_t missing; // continuations it still takes
  } leads[] = {{"\xC3", 1}, {"\xE2", 2},     {"\xE2\x82", 1},
               {"\xF0", 3}, {"\xF0\x9F", 2}, {"\xF0\x9F\x98", 1}};
  for (const std::string &clean : {ascii, latin, repeat("a", 16) + repeat("\xE2\x82\xAC", 48)})
    for (const auto &lead : leads)
      for (bool taken_ascii : {true, false}) {
        const std::size_t n = 64 - std::strlen(lead.bytes);
        const std::string round = (n % 2 != 0 ? "b" : "") + repeat("\xC3\xA9", n - n % 2);
        rounds.push_back(clean + round + lead.bytes +
                         (taken_ascii ? "" : repeat("\xA9", lead.missing)) + repeat("a", 64));
      }
  std::vector<std::string> all(std::begin(structures), std::end(structures));
  all.insert(all.end(), rounds.begin(), rounds.end());
  // A run of ASCII that a two-byte character ends in each vector of a round of several (the
  // ASCII run's rounds: eight vectors of 32 bytes, or four of 64), twice over, far from the NUL.
  for (std::size_t k = 0; k <= 16; ++k)
    all.push_back(repeat("a", 32 * k + 5) + "\xC3\xA9" + repeat("a", 300));
  auto *buffer = static_cast<unsigned char *>(std::aligned_alloc(64, 1024));
  for (unsigned seed : {1u, 7u, 42u, 2024u}) {
    std::mt19937 rng(seed);
    for (const std::string &structure : all) {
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
          expect_like_the_reference(reinterpret_cast<const char *>(buffer + start), rng, obs);
          if (testing::Test::HasFatalFailure()) {
            std::free(buffer);
            return;
          }
        }
      }
    }
  }
  std::free(buffer);
  EXPECT_GT(pairs, 0u);
}

TEST(Utf8CountProperty, EveryVariantMatchesTheReference) {
  qxtest::Observation obs;
  pairs = 0;
  Fence fence;
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    const std::string body = qxtest::random_text(rng, round % 3);
    const std::string text = std::string(rng() % 64, 'p') + body; // every start offset
    const char *placed = fence.place(text);
    const char *starts[] = {placed, placed + (text.size() - body.size())};
    for (const char *t : starts) {
      SCOPED_TRACE(testing::Message() << "round " << round);
      expect_like_the_reference(t, rng, obs);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
  EXPECT_GT(pairs, 0u);
}

// The questions for one text whose first byte lies `offset` bytes into its block: budgets
// below and above the few bytes that are walked at once, at the block's end and beyond the
// text's; walks of a few characters, of some and of all (`long_text`: fewer, the walks through
// the text among them). The walk to the n-th character stays on an invalid byte and repeats its
// report: with one, the walks end a step or two after it.
std::vector<Query> queries_for(const char *t, unsigned offset, std::mt19937 &rng,
                               bool long_text = false) {
  const std::int64_t len = static_cast<std::int64_t>(std::strlen(t));
  auto pick = [&](std::int64_t lo, std::int64_t hi) {
    return lo >= hi ? lo : lo + static_cast<std::int64_t>(rng() % (hi - lo + 1));
  };
  // The steps of a walk to the NUL (characters and invalid bytes), and those before the walk
  // stands on an invalid byte.
  const std::int64_t steps = qxref::count_within(caller, t, INT_MAX).value;
  const qxref::Outcome walk = qxref::offset_after(caller, t, steps);
  const std::int64_t before = steps - static_cast<std::int64_t>(walk.reports.size());
  const Query all_chars{Form::chars, walk.reports.empty() ? INT64_MAX : before + 2};
  if (long_text)
    return {{Form::whole, 0},
            {Form::budget, pick(17, len + 1)},
            {Form::budget, INT_MAX},
            {Form::chars, pick(13, before + 2)},
            all_chars};
  return {
      {Form::whole, 0},
      {Form::budget, pick(0, 16)},
      {Form::budget, pick(17, len + 1)},
      {Form::budget, 64 - offset + pick(-1, 1)},
      {Form::budget, INT_MAX},
      {Form::chars, pick(0, 12)},
      {Form::chars, pick(13, before + 2)},
      {Form::chars, before + 1},
      all_chars,
  };
}

// Texts of each kind at every offset of a block, every length up to two blocks (so the NUL
// cuts every character at every place), the rest of the text after the NUL.
std::string every_offset_and_length(const std::vector<const Implementation *> &impls,
                                    qxtest::Observation &obs, std::mt19937 &rng) {
  auto *buffer = static_cast<char *>(std::aligned_alloc(64, 320));
  std::string diff;
  for (int k = 0; k < kinds && diff.empty(); ++k) {
    const std::string base = text_of(static_cast<qxtest::Kind>(k), 192, rng);
    for (unsigned offset = 0; offset < 64 && diff.empty(); ++offset) {
      for (unsigned i = 0; i < 320; ++i) buffer[i] = static_cast<char>(rng());
      std::memcpy(buffer + offset, base.data(), base.size());
      for (unsigned len = 0; len <= 128 && diff.empty(); ++len) {
        char &end = buffer[offset + len];
        const char kept = end;
        end = 0;
        diff = hold(impls, buffer + offset, queries_for(buffer + offset, offset, rng), obs);
        if (!diff.empty())
          diff = std::string(kind_names[k]) + " text at offset " + std::to_string(offset) + ": " +
                 diff;
        end = kept;
      }
    }
  }
  std::free(buffer);
  return diff;
}

// Odd bytes at every place of two blocks at every offset, among ASCII or two-byte characters:
// an invalid lead byte alone or as one continuation too many after a character of two, three or
// four bytes with the lowest or the highest lead of its length; a lead that takes leads; a lead
// cut short by the filler. (They take turns; the offsets bring each to every place of a block.)
std::string odd_bytes_at_every_place(const std::vector<const Implementation *> &impls,
                                     qxtest::Observation &obs, std::mt19937 &rng) {
  auto *buffer = static_cast<char *>(std::aligned_alloc(64, 256));
  const struct {
    const char *bytes;
    bool then_invalid;
  } odd[] = {
      {"", true},
      {"\xC0\x80", true},
      {"\xDF\xBF", true},
      {"\xE0\xA0\x80", true},
      {"\xEF\xBF\xBF", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xFF\xBF\xBF\xBF", true},
      {"\xC3\xC0", false},
      {"\xDF\xC1", false},
      {"\xE0\xEF\xF0", false},
      {"\xF0\xC0\xE0\xFF", false},
      {"\xC3", false},
      {"\xE2\x82", false},
      {"\xF0\x9F\x98", false},
  };
  std::string diff;
  for (unsigned offset = 0; offset < 64 && diff.empty(); ++offset) {
    const char *filler = offset % 2 == 0 ? "a" : "\xC3\xA9";
    for (unsigned at = 0; at < 128 && diff.empty(); ++at) {
      // Filler (ASCII where a two-byte one does not fit), the odd bytes ending at `at` (the
      // invalid byte there), then filler on to 160 bytes.
      const auto &o = odd[at % std::size(odd)];
      const std::size_t bytes = std::strlen(o.bytes) + (o.then_invalid ? 1 : 0);
      if (bytes > at + 1) continue;
      const std::size_t before = at + 1 - bytes;
      std::string s = repeat(filler, before - before % std::strlen(filler));
      s += repeat("a", before - s.size()) + o.bytes;
      if (o.then_invalid) s += static_cast<char>(0x80 + rng() % 64);
      s += repeat(filler, 160 - s.size());
      std::memcpy(buffer + offset, s.c_str(), s.size() + 1);
      diff = hold(impls, buffer + offset, queries_for(buffer + offset, offset, rng), obs);
      if (!diff.empty())
        diff = "odd bytes ending at " + std::to_string(at) + ", offset " + std::to_string(offset) +
               ": " + diff;
    }
  }
  std::free(buffer);
  return diff;
}

// Long texts of each kind, up to 64 KiB (thousands of vectors in one steady run), and valid ones
// with an invalid byte near the end, each ending before a PROT_NONE page. (Odd bytes only up to
// a few KiB: each of their many reports writes the whole text.)
std::string long_texts(const std::vector<const Implementation *> &impls, qxtest::Observation &obs,
                       std::mt19937 &rng) {
  Fence fence(17);
  const std::size_t lengths[] = {129, 200, 383, 829, 1721, 4099, 8255, 16448, 65536};
  for (std::size_t len : lengths) {
    for (int k = 0; k <= kinds; ++k) {
      if ((k == qxtest::odd_bytes || k == qxtest::continuations) && len > 4096) continue;
      std::string s;
      if (k < kinds) {
        s = text_of(static_cast<qxtest::Kind>(k), len, rng);
      } else {
        s = text_of(qxtest::mixed, len - 8, rng) + '\x80' + text_of(qxtest::ascii, 7, rng);
      }
      for (std::size_t trim : {0u, 37u}) {
        if (trim != 0 && len == 65536) continue;
        const std::string text = s.substr(0, len - trim);
        const char *t = fence.place(text);
        const unsigned offset = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(t) % 64);
        const std::string diff = hold(impls, t, queries_for(t, offset, rng, true), obs);
        if (!diff.empty())
          return (k < kinds ? kind_names[k] : "invalid near the end") + std::string(" text of ") +
                 std::to_string(text.size()) + " bytes: " + diff;
      }
    }
  }
  return {};
}

void sweep(const std::vector<const Implementation *> &impls) {
  qxtest::Observation obs;
  std::mt19937 rng(2024);
  pairs = 0;
  for (auto part : {every_offset_and_length, odd_bytes_at_every_place, long_texts}) {
    const std::string diff = part(impls, obs, rng);
    if (!diff.empty()) FAIL() << diff;
  }
  EXPECT_GT(pairs, 0u);
}

TEST(Utf8CountProperty, ByteWalkMatchesTheReference) {
  sweep({&qx::utf8::byte_walk()});
}

TEST(Utf8CountProperty, VectorVariantsMatchTheReference) {
  const std::vector<const Implementation *> vectors = vector_implementations();
  if (vectors.empty())
    GTEST_SKIP() << "no vector type on this target (neither SSE2 nor NEON): the byte walk is "
                    "the only counter, held against the reference by ByteWalkMatchesTheReference";
  sweep(vectors);
}

// The public counters (the fixed names, and those of every implementation: NULL, the "ULEN"
// form, the flag form) against the reference's public forms.
TEST(Utf8CountProperty, PublicCountersMatchTheReference) {
  qxtest::Observation obs;
  Fence fence;
  std::mt19937 rng(11);
  pairs = 0;
  const std::vector<PublicCounters> counters = every_public_counter();
  for (int round = 0; round < 600; ++round) {
    const char *t = fence.place(qxtest::random_text(rng, round % 3));
    const std::int64_t len = static_cast<std::int64_t>(std::strlen(t));
    const std::int64_t all = qxref::count_within(caller, t, INT_MAX).value;
    const int l = caller.line;
    const char *f = caller.file, *fn = caller.function;
    const std::int64_t ns[] = {-1,  0,       1,  static_cast<std::int64_t>(rng() % (all + 2)),
                               all, all + 1, len};
    for (std::int64_t n : ns) {
      SCOPED_TRACE(testing::Message() << "round " << round << " n " << n << " on " << hex(t));
      const int n32 = static_cast<int>(n);
      for (const PublicCounters &c : counters) {
        EXPECT_EQ(obs.run(t, [&] { return c.ulen(l, f, fn, t, n32); }), qxref::ulen(caller, t, n32))
            << c.name;
        EXPECT_EQ(obs.run(t, [&] { return c.ucs2_clen(l, f, fn, t, n32); }),
                  qxref::ucs2_clen(caller, t, n32))
            << c.name;
        for (int flag : {0, 1})
          EXPECT_EQ(obs.run(t, [&] { return c.blen(l, f, fn, t, n, flag); }),
                    qxref::blen(caller, t, n, flag))
              << c.name << ", flag " << flag;
        pairs += 4;
      }
      if (testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(pairs, 0u);
}

} // namespace
