// SPDX-License-Identifier: MIT
// Assignment, swap, release and the loop helpers, over every kind of string value.
#include "qxrt.h"
#include "support/scoped_global.hpp"
#include "support/string_model.hpp"
#include "support/strings.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using qx::managed::capacity_of;
using qx::managed::length_of;
using qxtest::address;
using qxtest::bytes_of;
using qxtest::managed;
using qxtest::release;

enum class Kind { null, empty, literal, plain, managed };

struct Value {
  Kind kind;
  std::string text;
};

// A fresh value of the kind; literal and EmptyString are never released.
char *make(const Value &v) {
  switch (v.kind) {
  case Kind::null:
    return nullptr;
  case Kind::empty:
    return EmptyString;
  case Kind::literal:
    return const_cast<char *>("a literal");
  case Kind::plain:
    return strdup(v.text.c_str());
  case Kind::managed:
    return managed(v.text);
  }
  return nullptr;
}

bool owned(Kind k) {
  return k == Kind::plain || k == Kind::managed;
}

TEST(CopyString, EveryTargetKindTimesEverySourceKind) {
  const Value targets[] = {
      {Kind::null, ""}, {Kind::plain, "old plain text"}, {Kind::managed, "old"}};
  const Value sources[] = {{Kind::null, ""},
                           {Kind::empty, ""},
                           {Kind::literal, "a literal"},
                           {Kind::plain, "plain"},
                           {Kind::managed, std::string("in\0ner", 6)}};
  for (const Value &t : targets) {
    for (const Value &s : sources) {
      SCOPED_TRACE(testing::Message() << "target " << int(t.kind) << " source " << int(s.kind));
      char *dest = make(t);
      char *src = make(s);
      char *r = __qx_Copy_String(dest, src);
      if (s.kind == Kind::null) {
        EXPECT_EQ(r, nullptr);
      } else {
        ASSERT_TRUE(qx::managed::is_managed(r));
        EXPECT_EQ(length_of(r), s.text.size());
        EXPECT_EQ(std::string(r, s.text.size() + 1), s.text + '\0');
        EXPECT_GT(capacity_of(r), s.text.size());
        if (t.kind == Kind::managed && s.text.size() < 7) {
          EXPECT_EQ(r, dest) << "reused in place";
        }
        EXPECT_NE(r, src);
      }
      if (r != nullptr) release(r);
      if (owned(s.kind)) release(src);
    }
  }
}

TEST(CopyString, CapacityDecidesReuse) {
  char *p = __qx_Copy_String(nullptr, "abc");
  EXPECT_EQ(address(p) % 2, 1u);
  EXPECT_EQ(capacity_of(p), 7u);
  char *q = __qx_Copy_String(p, "123456");
  EXPECT_EQ(q, p) << "6 bytes fit capacity 7";
  char *r = __qx_Copy_String(q, "1234567");
  EXPECT_EQ(capacity_of(r), 15u);
  EXPECT_EQ(bytes_of(r), "1234567");
  char *s = __qx_Copy_String(r, "");
  EXPECT_EQ(s, r);
  EXPECT_EQ(length_of(s), 0u);
  EXPECT_EQ(s[0], '\0');
  release(s);

  // The same boundary through a managed source, measured by its length field: reuse is
  // strict (capacity > n), so n equal to the capacity is resized to 2n + 1.
  const struct {
    const char *text;
    std::size_t n;
    bool in_place;
  } rows[] = {{"123456", 6, true}, {"1234567", 7, false}, {"", 0, true}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.n);
    char *t = __qx_Copy_String(nullptr, "abc");
    ASSERT_EQ(capacity_of(t), 7u);
    char *src = managed(row.text);
    char *u = __qx_Copy_String(t, src);
    if (row.in_place) {
      EXPECT_EQ(u, t); // a resize may keep the address too: the capacity tells them apart
    }
    EXPECT_EQ(capacity_of(u), row.in_place ? 7u : 2 * row.n + 1);
    EXPECT_EQ(std::string(u, row.n + 1), std::string(row.text) + '\0');
    release(u);
    release(src);
  }
}

TEST(CopyString, EveryShortLengthInPlaceAndOverlapping) {
  const std::string alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (std::size_t n = 0; n <= 40; ++n) {
    SCOPED_TRACE(n);
    char *dest = managed(std::string(40, '.'));
    char *src = managed(alphabet.substr(0, n));
    EXPECT_EQ(__qx_Copy_String(dest, src), dest);
    EXPECT_EQ(std::string(dest, n + 1), alphabet.substr(0, n) + '\0');
    EXPECT_EQ(length_of(dest), n);
    // A later part of the variable's own text, moved to its start. The offset is odd, so the
    // pointer is even and measured by scanning (an odd one would pass for a managed string).
    const std::size_t k = (40 - n) % 2 == 1 ? 40 - n : 39 - n;
    if (n < 40) {
      std::memcpy(dest, alphabet.c_str(), 40);
      qx::managed::finish(dest, k + n);
      EXPECT_EQ(__qx_Copy_String(dest, dest + k), dest);
      EXPECT_EQ(bytes_of(dest), alphabet.substr(k, n));
    }
    release(src);
    release(dest);
  }
}

// Texts that are no managed strings are measured by a scan of the aligned vectors that hold
// them (strlen beyond): every length across the vectors' ends, at every offset of a vector,
// with NULs right before the text and text bytes after its NUL, for LEN and for assignment
// into a managed target with room and into NULL.
TEST(CopyString, ScannedSourceOfEveryLengthAtEveryOffset) {
  alignas(16) static char area[16 + 16 + 80 + 16];
  char *dest = managed(std::string(100, '.'));
  for (std::size_t offset = 16; offset < 32; ++offset) {
    for (std::size_t n = 0; n <= 80; ++n) {
      SCOPED_TRACE(testing::Message() << "offset " << offset % 16 << ", length " << n);
      std::memset(area, '\0', offset);
      std::memset(area + offset, 'x', sizeof area - offset);
      char *text = area + offset;
      text[n] = '\0';
      EXPECT_EQ(__qx__len(text), n);
      EXPECT_EQ(__qx_Copy_String(dest, text), dest);
      EXPECT_EQ(length_of(dest), n);
      EXPECT_EQ(std::string(dest, n + 1), std::string(n, 'x') + '\0');
      char *fresh = __qx_Copy_String(nullptr, text);
      EXPECT_EQ(bytes_of(fresh), std::string(n, 'x'));
      release(fresh);
    }
  }
  release(dest);
}

TEST(CopyString, SelfAssignmentOfEveryOwnedKind) {
  char *m = managed("managed text");
  EXPECT_EQ(__qx_Copy_String(m, m), m);
  EXPECT_EQ(bytes_of(m), "managed text");
  release(m);

  // The program path or the command-line string assigned to itself: the text must be taken
  // before its block is resized.
  char *plain = strdup("/usr/bin/quarnel --x");
  char *r = __qx_Copy_String(plain, plain);
  ASSERT_TRUE(qx::managed::is_managed(r));
  EXPECT_EQ(bytes_of(r), "/usr/bin/quarnel --x");
  release(r);

  // A text inside the block (at an even offset: an odd one would pass for a managed string).
  char *tail = strdup("head:tail");
  r = __qx_Copy_String(tail, tail + 4);
  EXPECT_EQ(bytes_of(r), ":tail");
  release(r);
}

TEST(SwapString, BoundsDecide) {
  char *a = managed("first"), *b = managed("second");
  char *const old_a = a, *const old_b = b;
  __qx_Swap_String(&a, &b);
  EXPECT_EQ(a, old_b);
  EXPECT_EQ(b, old_a);

  char *n = nullptr;
  __qx_Swap_String(&n, &b);
  EXPECT_EQ(bytes_of(n), "first");
  EXPECT_NE(n, b);
  EXPECT_EQ(bytes_of(b), "first");

  char *none = nullptr;
  __qx_Swap_String(&b, &none);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(none, nullptr);

  const char *literal = "constant";
  __qx_Swap_String(&n, const_cast<char **>(&literal));
  EXPECT_EQ(bytes_of(n), "constant");
  EXPECT_STREQ(literal, "constant");

  char *self = strdup("self");
  __qx_Swap_String(&self, &self);
  EXPECT_EQ(bytes_of(self), "self");
  release(self);
  release(n);
  release(a);
}

TEST(FreeStrArrayMembers, ReleasesTheRangeOnly) {
  char *keep0 = managed("0"), *keep1 = strdup("1"), *keep5 = managed("5");
  char *members[6] = {keep0, keep1, nullptr, strdup("plain"), managed("managed"), keep5};
  char **array = members;
  __qx__free_str_array_members(&array, 2, 3);
  EXPECT_EQ(members[0], keep0);
  EXPECT_EQ(members[1], keep1);
  EXPECT_EQ(members[2], nullptr);
  EXPECT_EQ(members[3], nullptr);
  EXPECT_EQ(members[4], nullptr);
  EXPECT_EQ(members[5], keep5);
  EXPECT_EQ(array, members);

  __qx__free_str_array_members(&array, 0, 0);
  __qx__free_str_array_members(&array, 0, -3);
  EXPECT_EQ(members[0], keep0);
  char **none = nullptr;
  __qx__free_str_array_members(&none, 0, 5);
  release(keep0);
  release(keep1);
  release(keep5);
}

TEST(LoopHelpers, JumpBackWithOneAndResetTheResult) {
  jmp_buf env;
  char *const buffer = __qx_Copy_String(nullptr, "partial");
  {
    const qxtest::ScopedGlobal result(__qx__loop_result__qx__string_var, buffer);
    volatile int passes = 0;
    if (setjmp(env) == 0) {
      passes = passes + 1;
      __qx__loop_helper(env);
    }
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(__qx__loop_result__qx__string_var, buffer);
    EXPECT_EQ(length_of(buffer), 0u);
    EXPECT_EQ(buffer[0], '\0');
  }
  release(buffer);

  {
    const qxtest::ScopedGlobal number(__qx__loop_result, 42.5);
    if (setjmp(env) == 0) __qx__loop_helper2(env);
    EXPECT_EQ(__qx__loop_result, 0.0);
  }

  const qxtest::ScopedGlobal none(__qx__loop_result__qx__string_var, nullptr);
  if (setjmp(env) == 0) __qx__loop_helper(env);
  EXPECT_EQ(__qx__loop_result__qx__string_var, nullptr);
}

// Random sequences of assignments, swaps and releases over variables of every kind, held
// against a plain model of their texts after every step. Run under the sanitizers this also
// shows no leak, overflow or use after free.
TEST(StringVariablesProperty, MatchTheirModel) {
  std::mt19937 rng(20261222);
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 200; ++round) {
    qxtest::StringModel m;
    for (int step = 0; step < 60; ++step) {
      const int a = pick(m.vars), b = pick(m.vars);
      const int kind = pick(m.kinds_of_step);
      m.apply(kind, a, kind == 6 ? a + pick(m.vars - a) : b, pick(4));
      ASSERT_EQ(m.mismatch(), -1) << "round " << round << " step " << step << " kind " << kind;
    }
  }
}

} // namespace
