// SPDX-License-Identifier: MIT
// The fatal-signal handler's advice texts and statuses, and the normal stop.
#include "qxrt.h"
#include "support/process.hpp"
#include "support/signal_advice.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace {

TEST(FatalSignalDeathTest, AdviceTextAndStatus) {
  for (const qxtest::SignalAdvice &r : qxtest::signal_advice) {
    SCOPED_TRACE(r.signum);
    EXPECT_EXIT(
        {
          std::signal(r.signum, __qx__catch_signal);
          std::raise(r.signum);
        },
        testing::ExitedWithCode(r.signum), testing::StrEq(r.text));
    // The status is the signal number also when the advice text cannot be written.
    EXPECT_EXIT(
        {
          qxtest::break_stderr();
          std::signal(r.signum, __qx__catch_signal);
          std::raise(r.signum);
        },
        testing::ExitedWithCode(r.signum), testing::StrEq(""))
        << "standard error on a pipe without a reader";
  }
  EXPECT_EXIT(__qx__catch_signal(SIGUSR1), testing::ExitedWithCode(SIGUSR1), testing::StrEq(""));
  EXPECT_EXIT(__qx__stop_program(), testing::ExitedWithCode(0), testing::StrEq(""));
}

TEST(FatalSignalDeathTest, ARealDivisionByZero) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the undefined-behaviour sanitizer stops the division first";
#endif
  // Integer division by zero traps on x86 and s390x; 32-bit ARM without a divide instruction
  // calls libgcc's division helper, which raises SIGFPE on Linux. Other processors give a
  // number, which the skip names.
#if !defined(__x86_64__) && !defined(__i386__) && !defined(__s390x__) &&                           \
    !(defined(__arm__) && !defined(__ARM_ARCH_EXT_IDIV__))
  {
    volatile int seven = 7;
    volatile int zero = 0;
    const int quotient = seven / zero;
    GTEST_SKIP() << "integer division by zero raises no signal on this processor (7 / 0 gives "
                 << quotient << ")";
  }
#endif
  EXPECT_EXIT(
      {
        std::signal(SIGFPE, __qx__catch_signal);
        volatile int seven = 7;
        volatile int zero = 0;
        std::exit(seven / zero);
      },
      testing::ExitedWithCode(SIGFPE), testing::StrEq(qxtest::advice_for(SIGFPE)));
}

} // namespace
