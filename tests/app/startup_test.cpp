// SPDX-License-Identifier: MIT
// Quarnel's start-up sequence: the timer started, no arguments, a stack overflow that still
// gets its advice text.
#include "qxrt.h"
#include "startup.hpp"
#include "support/process.hpp"
#include "support/signal_advice.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace {

// Child bodies of the death tests below: each ends its process with 0 when its check holds.
[[noreturn]] void start_up(int argc) {
  char program[] = "q";
  char *argv[] = {argc > 0 ? program : nullptr, nullptr};
  qx::startup::prepare(argc, argv);
  if (argc == 0) {
    // No program path, no command-line string, nothing read through argv.
    std::exit(__qx__me_var__qx__string_var == nullptr && ARGUMENT__qx__string_var == nullptr ? 0
                                                                                             : 1);
  }
  std::exit(__qx__timer(0) < 2000 ? 0 : 1);
}

// Recurses until the stack runs out; the volatile frame keeps every call real.
[[gnu::noinline]] int exhaust_stack(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth < 0) return frame[0];
  return exhaust_stack(depth + 1) + frame[0];
}

[[noreturn]] void overflow_the_stack() {
  char program[] = "q";
  char *argv[] = {program, nullptr};
  qx::startup::prepare(1, argv);
  std::exit(exhaust_stack(0));
}

// In processes of their own (re-executed, so that no earlier test has started the timer).
TEST(StartupDeathTest, StartsTheTimerAndTakesNoArguments) {
  QX_SKIP_WHEN_EMULATED();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(start_up(1), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(start_up(0), testing::ExitedWithCode(0), "");
}

TEST(FatalSignalDeathTest, AStackOverflowGetsTheAdviceText) {
  EXPECT_EXIT(overflow_the_stack(), testing::ExitedWithCode(SIGSEGV),
              testing::StrEq(qxtest::advice_for(SIGSEGV)));
}

} // namespace
