// SPDX-License-Identifier: MIT
// Allocation failure, walked over every allocation of each runtime operation: malloc, realloc
// and strdup are wrapped at link time so that the N-th call of an armed run fails. free is
// wrapped too, so that the blocks an operation releases can be seen.
#include "qxrt.h"
#include "errors/report.hpp"
#include "startup.hpp"
#include "strings/managed.hpp"

#include <gdk/gdk.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

extern "C" {
void *__real_malloc(std::size_t);
void *__real_realloc(void *, std::size_t);
char *__real_strdup(const char *);
void __real_free(void *);
}

namespace {
int fail_at = -1; // the armed call that fails; -1: none
int calls = 0;    // calls since arming
bool armed = false;

bool fails() {
  return armed && calls++ == fail_at;
}

// The blocks freed while watching, in order.
bool watching = false;
std::vector<void *> freed;
} // namespace

extern "C" {
// The fatal paths end the process while the failed operation still holds blocks: that is no
// leak to report.
const char *__asan_default_options() {
  return "detect_leaks=0";
}

void *__wrap_malloc(std::size_t n) {
  return fails() ? nullptr : __real_malloc(n);
}
void *__wrap_realloc(void *p, std::size_t n) {
  return fails() ? nullptr : __real_realloc(p, n);
}
char *__wrap_strdup(const char *s) {
  return fails() ? nullptr : __real_strdup(s);
}
void __wrap_free(void *p) {
  if (watching && p != nullptr) freed.push_back(p);
  __real_free(p);
}
}

namespace {

// Runs op with the N-th allocation failing; returns how many allocations it made.
int run_failing(int n, const std::function<void()> &op) {
  fail_at = n;
  calls = 0;
  armed = true;
  op();
  armed = false;
  return calls;
}

// The blocks that op frees.
std::vector<void *> frees_of(const std::function<void()> &op) {
  freed.clear();
  watching = true;
  op();
  watching = false;
  return freed;
}

const char out_of_memory[] =
    "Runtime error: function '__qx_str_realloc' at line 0 in 'qxrt': Unable to claim memory.\n";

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
  // Each result buffer is allocated once, by the first call: every death test here runs in a
  // freshly started process, where that first call is the statement itself.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_failing(0, [] { ERR__qx__string_var(2); }), testing::ExitedWithCode(6),
              testing::StrEq(out_of_memory));
  EXPECT_EXIT(run_failing(0, [] { __qx__str(2.5); }), testing::ExitedWithCode(6),
              testing::StrEq(out_of_memory));
}

TEST(AllocationFailure, DuplicatorsGiveNull) {
  for (int n = 0; n < 1; ++n) {
    char *a = nullptr, *b = nullptr;
    run_failing(n, [&] {
      a = __qx__strdup("text");
      b = __qx__strndup("text", 2);
    });
    EXPECT_EQ(a, nullptr);
    EXPECT_NE(b, nullptr) << "only the first call fails";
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

TEST(Releases, EveryOwnedBlockGoesBackToTheAllocator) {
  // Self-assignment of plain heap text copies to a fresh block, then frees the old one.
  char *plain = strdup("abc");
  char *copy = nullptr;
  EXPECT_THAT(frees_of([&] { copy = __qx_Copy_String(plain, plain); }),
              testing::ElementsAre(plain));
  EXPECT_STREQ(copy, "abc");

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

TEST(AllocationFailure, StartUpGoesOnWithoutTheTexts) {
  char a0[] = "/usr/bin/quarnel", a1[] = "one two";
  char *argv[] = {a0, a1};
  // The alternate signal stack is allocated once per thread (unless one is set already, as
  // the sanitizers do); without memory for it start-up goes on.
  stack_t current{};
  sigaltstack(nullptr, &current);
  if ((current.ss_flags & SS_DISABLE) != 0) {
    run_failing(0, [&] { EXPECT_FALSE(qx::errors::use_alternate_signal_stack()); });
  }
  ASSERT_TRUE(qx::errors::use_alternate_signal_stack());
  const int total = run_failing(-1, [&] { qx::startup::prepare(2, argv); });
  ASSERT_EQ(total, 3) << "the program path and two steps of the command-line string";
  for (int n = 0; n < total; ++n) {
    SCOPED_TRACE(n);
    std::free(__qx__me_var__qx__string_var);
    std::free(ARGUMENT__qx__string_var);
    __qx__me_var__qx__string_var = ARGUMENT__qx__string_var = nullptr;
    run_failing(n, [&] { qx::startup::prepare(2, argv); });
    if (n == 0) {
      EXPECT_EQ(__qx__me_var__qx__string_var, nullptr);
      EXPECT_STREQ(ARGUMENT__qx__string_var, "/usr/bin/quarnel \"one two\"");
    } else {
      EXPECT_STREQ(__qx__me_var__qx__string_var, "/usr/bin/quarnel");
      EXPECT_EQ(ARGUMENT__qx__string_var, nullptr);
    }
  }
  struct sigaction sa;
  sigaction(SIGSEGV, nullptr, &sa);
  EXPECT_EQ(sa.sa_handler, __qx__catch_signal) << "start-up went on to the signal handlers";
}

TEST(AllocationFailure, EventDataKeepTheirLastContent) {
  unsigned char event[96] = {};
  const std::uint32_t type = GDK_SCROLL;
  std::memcpy(event, &type, 4);
  __qx_gtk_callback(const_cast<char *>("first"), reinterpret_cast<void *>(0xFFFFFFFEu), nullptr);
  run_failing(0, [&] { __qx_gtk_callback(const_cast<char *>("second"), event, nullptr); });
  EXPECT_STREQ(__qx__cld, "second") << "the event is still recorded";
  std::int32_t kept;
  std::memcpy(&kept, __qx__cad, 4);
  EXPECT_EQ(kept, -2);
}

} // namespace
