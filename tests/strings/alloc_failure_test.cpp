// SPDX-License-Identifier: MIT
// Allocation failure, walked over every allocation of each runtime operation (the runtime
// alone, so that it runs on every target): the N-th allocation of an armed run fails
// (support/failing_alloc.hpp), and the blocks an operation releases are seen through free.
#include "qxrt.h"
#include "startup/services.hpp"
#include "strings/managed.hpp"
#include "support/failing_alloc.hpp"
#include "support/strings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using qxtest::frees_of;
using qxtest::out_of_memory;
using qxtest::run_failing;

struct Fatal {
  const char *name;
  std::function<void()> op;
};

TEST(AllocationFailureDeathTest, ManagedStringsEndWithCodeSix) {
  const Fatal ops[] = {
      {"fresh buffer", [] { __qx_str_realloc(nullptr, 5); }},
      {"growing a managed string",
       [] { __qx_Copy_String(__qx_Copy_String(nullptr, "ab"), "a longer text"); }},
      {"plain text made managed", [] { __qx_Copy_String(__real_strdup("plain"), "x"); }},
      {"self-assignment of plain text",
       [] {
         char *p = __real_strdup("plain");
         __qx_Copy_String(p, p);
       }},
      {"loop helper",
       [] {
         jmp_buf env;
         __qx__loop_result__qx__string_var = __qx_Copy_String(nullptr, "");
         if (setjmp(env) == 0) __qx__loop_helper(env);
       }},
  };
  for (const Fatal &f : ops) {
    SCOPED_TRACE(f.name);
    // Every allocation the operation makes, failed in turn (the set-up allocations included).
    const int total = run_failing(-1, f.op);
    ASSERT_GT(total, 0);
    for (int n = 0; n < total; ++n) {
      SCOPED_TRACE(n);
      EXPECT_EXIT(run_failing(n, f.op), testing::ExitedWithCode(6), testing::StrEq(out_of_memory));
    }
  }
}

TEST(AllocationFailureDeathTest, ResultBuffersEndWithCodeSix) {
  // Each result buffer is allocated once, by the first call. No test of this program calls
  // either function outside a death test, and this program starts no thread, so a forked
  // death test is a process where that first call is the statement itself (and the test
  // runs under an emulator as well, where a re-executed one could not start).
  EXPECT_EXIT(run_failing(0, [] { ERR__qx__string_var(2); }), testing::ExitedWithCode(6),
              testing::StrEq(out_of_memory));
  EXPECT_EXIT(run_failing(0, [] { __qx__str(2.5); }), testing::ExitedWithCode(6),
              testing::StrEq(out_of_memory));
}

TEST(AllocationFailure, DuplicatorsGiveNull) {
  char *a = nullptr, *b = nullptr;
  const auto both = [&] {
    a = __qx__strdup("text");
    b = __qx__strndup("text", 2);
  };
  ASSERT_EQ(run_failing(-1, both), 2) << "one allocation each";
  std::free(a);
  std::free(b);
  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    run_failing(n, both);
    EXPECT_EQ(a == nullptr, n == 0) << "strdup's allocation is the first";
    EXPECT_EQ(b == nullptr, n == 1) << "strndup's the second";
    EXPECT_STREQ(b == nullptr ? "te" : b, "te");
    std::free(a);
    std::free(b);
  }
}

TEST(AllocationFailure, CommandLineStringIsDroppedNotCorrupted) {
  char a0[] = "/bin/q", a1[] = "a b", a2[] = "c";
  char *argv[] = {a0, a1, a2};
  char *text = nullptr;
  const int total = run_failing(-1, [&] { __qx__argument(&text, 3, argv); });
  EXPECT_STREQ(text, "/bin/q \"a b\" c");
  std::free(text);
  for (int n = 0; n < total; ++n) {
    SCOPED_TRACE(n);
    text = nullptr;
    const std::vector<void *> released =
        frees_of([&] { run_failing(n, [&] { __qx__argument(&text, 3, argv); }); });
    EXPECT_EQ(text, nullptr);
    // The text built before the failing step is released, not leaked.
    EXPECT_EQ(released.size(), n == 0 ? 0u : 1u);
  }
}

TEST(AllocationFailure, CommandLineStringFromItselfIsDropped) {
  // A value in the text at the target is read from a copy: one allocation more, failed too.
  const auto rebuild = [](char **text) {
    char *values[] = {*text, const_cast<char *>("c")};
    __qx__argument(text, 2, values);
  };
  char *text = __real_strdup("a b");
  const int total = run_failing(-1, [&] { rebuild(&text); });
  EXPECT_STREQ(text, "\"a b\" c");
  std::free(text);
  ASSERT_EQ(total, 3) << "the copy and two steps";
  for (int n = 0; n < total; ++n) {
    SCOPED_TRACE(n);
    text = __real_strdup("a b");
    const std::vector<void *> released = frees_of([&] { run_failing(n, [&] { rebuild(&text); }); });
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(released.size(), n == 0 ? 1u : 2u) << "the text, and the copy once it is made";
  }
}

TEST(Releases, EveryOwnedBlockGoesBackToTheAllocator) {
  // Self-assignment of plain heap text copies to a fresh block, then frees the old one.
  char *plain = strdup("abc");
  char *copy = nullptr;
  EXPECT_THAT(frees_of([&] { copy = __qx_Copy_String(plain, plain); }),
              testing::ElementsAre(plain));
  EXPECT_EQ(qxtest::bytes_of(copy), "abc");

  // Array members: plain heap text at its address, a managed string at its block, NULL not.
  char *members[] = {strdup("keep"), strdup("p"), __qx_Copy_String(nullptr, "m"), nullptr,
                     strdup("keep too")};
  void *plain_member = members[1];
  void *managed_block = members[2] - 9;
  char **array = members;
  EXPECT_THAT(frees_of([&] { __qx__free_str_array_members(&array, 1, 3); }),
              testing::ElementsAre(plain_member, managed_block));
  EXPECT_STREQ(members[0], "keep");
  EXPECT_STREQ(members[4], "keep too");

  // Assigning NULL releases a managed target at its block.
  void *copy_block = copy - 9;
  EXPECT_THAT(frees_of([&] { copy = __qx_Copy_String(copy, nullptr); }),
              testing::ElementsAre(copy_block));
  std::free(members[0]);
  std::free(members[4]);
}

TEST(AllocationFailure, AlternateSignalStackIsOptional) {
  // The alternate signal stack is allocated once per thread (unless one is set already, as
  // the sanitizers do); without memory for it the handlers go on the normal stack.
  stack_t current{};
  sigaltstack(nullptr, &current);
  if ((current.ss_flags & SS_DISABLE) != 0) {
    run_failing(0, [&] { EXPECT_FALSE(qx::services::use_alternate_signal_stack()); });
  }
  EXPECT_TRUE(qx::services::use_alternate_signal_stack());
}

} // namespace
