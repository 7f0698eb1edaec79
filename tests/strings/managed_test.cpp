// SPDX-License-Identifier: MIT
// Managed strings: the header, the bounds, growth, measuring, and the fatal paths.
#include "qxrt.h"
#include "support/process.hpp"
#include "support/scoped_global.hpp"
#include "support/strings.hpp"
#include "strings/managed.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using qx::managed::capacity_of;

using qxtest::address;
using qxtest::release;

// Runs `body` in a fresh process (the string bounds are as at load) and passes when it
// records no failure.
template <class F> void in_fresh_process(F body) {
  QX_SKIP_WHEN_EMULATED();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        body();
        std::exit(testing::Test::HasFailure() ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(ManagedString, BoundsBeforeAndAtTheFirstAllocation) {
  in_fresh_process([] {
    EXPECT_EQ(__qx__ptrlow, ~std::uintptr_t{0});
    EXPECT_EQ(__qx__ptrhgh, 0u);
    static char odd_text[] = "xabc";
    EXPECT_EQ(__qx__len(odd_text + 1), 3u); // odd, but no bounds yet: scanned
    char *p = __qx_str_realloc(nullptr, 0);
    EXPECT_EQ(address(p) % 2, 1u);
    EXPECT_EQ(capacity_of(p), 1u);
    EXPECT_EQ(__qx__ptrlow, address(p) - 9 - 1);
    EXPECT_EQ(__qx__ptrhgh, address(p) - 9 + 10);
    release(p);
  });
}

TEST(ManagedString, GrowthIsTwiceTheRequestPlusOne) {
  char *p = __qx_str_realloc(nullptr, 5);
  EXPECT_EQ(capacity_of(p), 11u);
  std::memcpy(p, "hello", 5);
  qx::managed::finish(p, 5);

  EXPECT_EQ(__qx_str_realloc(p, 10), p) << "below the capacity: untouched";
  EXPECT_EQ(capacity_of(p), 11u);

  char *q = __qx_str_realloc(p, 11);
  EXPECT_EQ(capacity_of(q), 23u);
  EXPECT_EQ(qxtest::field_text(q), "hello") << "length field and text carried along";
  EXPECT_LT(__qx__ptrlow, address(q));
  EXPECT_GT(__qx__ptrhgh, address(q));
  release(q);
}

TEST(ManagedString, PlainHeapTextIsAlwaysResized) {
  char *plain = strdup("abcdefgh");
  ASSERT_EQ(address(plain) % 2, 0u);
  char *p = __qx_str_realloc(plain, 0);
  EXPECT_NE(p, plain);
  EXPECT_EQ(address(p) % 2, 1u);
  EXPECT_EQ(capacity_of(p), 1u);
  release(p);
}

TEST(ManagedString, LengthOfEveryValueKind) {
  char *m = qxtest::managed(std::string_view("a\0b", 3));
  char *plain = strdup("plain");
  const struct {
    const char *name;
    const char *text;
    std::uint64_t length;
  } rows[] = {
      {"NULL", nullptr, 0},     {"EmptyString", EmptyString, 0},  {"literal", "literal", 7},
      {"plain heap", plain, 5}, {"managed with inner NUL", m, 3},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(__qx__len(r.text), r.length);
  }
  std::free(plain);
  release(m);
}

TEST(ManagedString, TestIsStrictOnBothBounds) {
  alignas(16) static char area[32];
  const qxtest::ScopedGlobal low(__qx__ptrlow, address(area + 1));
  const qxtest::ScopedGlobal high(__qx__ptrhgh, address(area + 21));
  const struct {
    int offset;
    bool managed;
  } rows[] = {{1, false}, {3, true}, {4, false}, {19, true}, {21, false}, {23, false}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.offset);
    EXPECT_EQ(qx::managed::is_managed(area + r.offset), r.managed);
  }
}

const char out_of_memory_line[] =
    "Runtime error: function '__qx_str_realloc' at line 0 in 'qxrt': Unable to claim memory.\n";

TEST(ManagedString, TheLongestRequestThatFits) {
  // 2,147,483,647 bytes: capacity 0xFFFFFFFF, a block of 4 GiB + 9 (reserved, not touched).
  constexpr std::uint64_t longest = 0x7FFFFFFFu;
  if (sizeof(std::size_t) < 8) {
    EXPECT_EXIT(__qx_str_realloc(nullptr, longest), testing::ExitedWithCode(6),
                testing::StrEq(out_of_memory_line))
        << "a block of 2 * length + 10 bytes does not fit size_t here";
    return;
  }
  char *p = __qx_str_realloc(nullptr, longest);
  EXPECT_EQ(capacity_of(p), 0xFFFFFFFFu);
  std::free(p - 9);
}

// A small managed string whose header claims the largest capacity (0xFFFFFFFF, what a request
// for 2,147,483,647 bytes gives), so that no test needs a 4 GiB block.
char *forged_full_capacity() {
  char *p = __qx_str_realloc(nullptr, 16);
  const std::uint32_t capacity = 0xFFFFFFFFu;
  std::memcpy(p - 5, &capacity, sizeof capacity);
  return qx::managed::finish(p, 0);
}

// A managed source whose length field claims `length` bytes (only 16 are there).
char *forged_length(std::uint32_t length) {
  char *p = qxtest::managed("sixteen bytes...");
  std::memcpy(p - 9, &length, sizeof length);
  return p;
}

// `n` bytes of 'x' and a NUL at the end, in a few MiB of memory: one block of 'x' mapped
// again and again, the NUL on a page of its own. Empty when the address space has no room.
struct LongText {
  char *text = nullptr;
  std::size_t bytes = 0;
};
LongText long_text(std::size_t n) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t chunk = std::size_t{1} << 20, chunks = n / chunk, tail = n % chunk;
  const std::size_t bytes = (chunks + 1) * chunk + page;
  void *area = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (area == MAP_FAILED) return {};
  char *base = static_cast<char *>(area);
  const int fd = memfd_create("x", 0);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(chunk)) != 0) return {};
  char *first =
      static_cast<char *>(mmap(base, chunk, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0));
  std::memset(first, 'x', chunk);
  for (std::size_t i = 1; i <= chunks; ++i)
    mmap(base + i * chunk, chunk, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0);
  close(fd);
  // The NUL: a private page after the last 'x'.
  char *end = base + chunks * chunk + tail;
  char *nul_page = reinterpret_cast<char *>(reinterpret_cast<std::uintptr_t>(end) & ~(page - 1));
  mmap(nul_page, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  std::memset(nul_page, 'x', static_cast<std::size_t>(end - nul_page));
  *end = '\0';
  return {base, bytes};
}

TEST(ManagedStringDeathTest, TooLongForTheHeaderEndsWithCodeSix) {
  for (std::uint64_t n : {std::uint64_t{1} << 31, ~std::uint64_t{0}}) {
    SCOPED_TRACE(n);
    EXPECT_EXIT(__qx_str_realloc(nullptr, n), testing::ExitedWithCode(6),
                testing::StrEq(out_of_memory_line));
  }
  // The limit holds before the room test: a string grown for the longest text has capacity
  // 0xFFFFFFFF, which is above every length the header cannot hold.
  const struct {
    const char *name;
    void (*op)();
  } beyond[] = {
      {"room for 2^32 - 2", [] { __qx_str_realloc(forged_full_capacity(), 0xFFFFFFFEu); }},
      {"room for 2^31", [] { __qx_str_realloc(forged_full_capacity(), std::uint64_t{1} << 31); }},
      {"managed source of 2^31 + 5",
       [] { __qx_Copy_String(forged_full_capacity(), forged_length(0x80000005u)); }},
  };
  for (const auto &row : beyond) {
    SCOPED_TRACE(row.name);
    EXPECT_EXIT(row.op(), testing::ExitedWithCode(6), testing::StrEq(out_of_memory_line));
  }
  // At the limit itself: the largest length a managed string may hold, 2^31 - 1 (on a 32-bit
  // target 2^31 - 6, the last whose block of 2 * length + 10 bytes fits size_t), comes back in
  // place from a string with the room; one byte more ends with code 6.
  constexpr std::uint64_t largest = sizeof(std::size_t) < 8 ? 0x7FFFFFFAu : 0x7FFFFFFFu;
  char *full = forged_full_capacity();
  EXPECT_EQ(__qx_str_realloc(full, largest), full);
  EXPECT_EXIT(__qx_str_realloc(full, largest + 1), testing::ExitedWithCode(6),
              testing::StrEq(out_of_memory_line));
  std::free(full - 9);
  // Still fatal when the program has made errors non-fatal.
  EXPECT_EXIT(
      {
        __qx__option_error = 0;
        __qx_str_realloc(nullptr, std::uint64_t{1} << 32);
      },
      testing::ExitedWithCode(6), testing::StrEq(out_of_memory_line));
}

TEST(ManagedStringDeathTest, ScannedSourceBeyondTheLimitEndsWithCodeSix) {
  // A text of 2^31 + 5 bytes assigned to a string with room for it by its capacity field.
  const LongText src = long_text((std::size_t{1} << 31) + 5);
  if (src.text == nullptr) GTEST_SKIP() << "no 2 GiB of address space to map the text into";
  EXPECT_EXIT(__qx_Copy_String(forged_full_capacity(), src.text), testing::ExitedWithCode(6),
              testing::StrEq(out_of_memory_line));
  munmap(src.text, src.bytes);
}

TEST(ManagedStringDeathTest, AllocatorFailureEndsWithCodeSix) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator reports failures itself";
#endif
  if (!qxtest::emulator().empty()) GTEST_SKIP() << "the emulator ignores RLIMIT_AS";
  const auto grow_past_the_limit = [] {
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = std::size_t{1} << 30;
    setrlimit(RLIMIT_AS, &limit);
    char *p = __qx_str_realloc(nullptr, 10);
    __qx_str_realloc(p, std::size_t{1} << 30);
  };
  EXPECT_EXIT(grow_past_the_limit(), testing::ExitedWithCode(6),
              testing::StrEq(out_of_memory_line));
}

} // namespace
