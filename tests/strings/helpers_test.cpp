// SPDX-License-Identifier: MIT
// NULL-safe duplication and comparison, and the smaller and larger text.
#include "qxrt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <string>

namespace {

int sign(int x) {
  return (x > 0) - (x < 0);
}

TEST(StrDup, NullAndCopies) {
  EXPECT_EQ(__qx__strdup(nullptr), nullptr);
  char *e = __qx__strdup("");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e[0], '\0');
  EXPECT_NE(e, EmptyString);
  std::free(e);

  const struct {
    const char *text;
    std::uint64_t n;
    std::string block; // all n + 1 bytes
  } rows[] = {
      {"hello", 3, std::string("hel\0", 4)},
      {"hi", 5, std::string("hi\0\0\0\0", 6)},
      {"hi", 0, std::string("\0", 1)},
      // 24 bytes is a size where malloc's block holds exactly n bytes (glibc on 64-bit
      // targets): a block of n bytes would put the terminator one past its end.
      {"twenty-four bytes of text, and more", 24, std::string("twenty-four bytes of tex\0", 25)},
      {"twelve bytes and more", 12, std::string("twelve bytes\0", 13)}, // the same on i686
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.n);
    char *p = __qx__strndup(r.text, r.n);
    ASSERT_NE(p, nullptr);
    EXPECT_GT(malloc_usable_size(p), r.n) << "the block holds n + 1 bytes";
    EXPECT_EQ(std::string(p, r.n + 1), r.block);
    std::free(p);
  }
  EXPECT_EQ(__qx__strndup(nullptr, 4), nullptr);
  EXPECT_EQ(__qx__strndup("x", UINT64_MAX), nullptr) << "n + 1 wraps";
  // n + 1 bytes that size_t cannot address: NULL, never a copy cut to the low bits of n.
  EXPECT_EQ(__qx__strndup("x", SIZE_MAX), nullptr);
  if (sizeof(std::size_t) < 8) {
    EXPECT_EQ(__qx__strndup("x", std::uint64_t{1} << 32), nullptr);
  }
}

TEST(StrCompare, NullReadings) {
  const struct {
    const char *a, *b;
    int cmp, casecmp; // signs; casecmp exact where a side is NULL (-1 and 1)
  } rows[] = {
      {nullptr, nullptr, 0, 0}, {nullptr, "", 0, -1}, {"", nullptr, 0, 1},
      {nullptr, "a", -1, -1},   {"a", nullptr, 1, 1}, {"abc", "ABC", 1, 0},
      {"abc", "abd", -1, -1},   {"\xff", "a", 1, 1},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(testing::Message() << (r.a ? r.a : "NULL") << " vs " << (r.b ? r.b : "NULL"));
    EXPECT_EQ(sign(__qx__strcmp(r.a, r.b)), r.cmp);
    const int c = __qx__strcasecmp(r.a, r.b);
    EXPECT_EQ(r.a == nullptr || r.b == nullptr ? c : sign(c), r.casecmp);
  }
}

TEST(MinMaxStr, ReturnOneOfTheArguments) {
  const char *abc = "abc", *abd = "abd", *a = "a", *b = "b";
  EXPECT_EQ(__qx__min_str(abc, abd), abc);
  EXPECT_EQ(__qx__min_str(b, a), a);
  EXPECT_EQ(__qx__max_str(b, a), b);
  EXPECT_EQ(__qx__max_str(abc, abd), abd);
  char x[] = "same", y[] = "same";
  EXPECT_EQ(__qx__min_str(x, y), y) << "equal texts give the second";
  EXPECT_EQ(__qx__max_str(x, y), y);
  // NULL compares as the empty text.
  EXPECT_EQ(__qx__min_str(nullptr, a), nullptr);
  EXPECT_EQ(__qx__max_str(nullptr, a), a);
  EXPECT_EQ(__qx__min_str("", nullptr), nullptr);
}

} // namespace
