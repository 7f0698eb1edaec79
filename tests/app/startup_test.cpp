// SPDX-License-Identifier: MIT
// Start-up services: the command-line string, the timer arithmetic, the fatal signals.
#include "qxrt.h"
#include "support/process.hpp"
#include "startup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/time.h>
#include <unistd.h>

namespace {

// The command-line string of args; a delimiter of NULL stands for the empty text.
std::string joined(std::vector<std::string> args, const char *delim = " ", int esc = '\\') {
  std::vector<char *> values;
  for (std::string &a : args) values.push_back(a.data());
  char *saved_delim = __qx__option_delim;
  const int saved_esc = __qx__option_esc;
  __qx__option_delim = const_cast<char *>(delim);
  __qx__option_esc = esc;
  char *text = nullptr;
  __qx__argument(&text, static_cast<int>(values.size()), values.data());
  __qx__option_delim = saved_delim;
  __qx__option_esc = saved_esc;
  if (text == nullptr) return "<null>";
  std::string r = text;
  std::free(text);
  return r;
}

TEST(CommandLine, JoinTable) {
  const struct {
    const char *name;
    std::vector<std::string> args;
    const char *delim;
    int esc;
    std::string expected;
  } rows[] = {
      {"program path alone", {"./quarnel"}, " ", '\\', "./quarnel"},
      {"plain words", {"q", "a", "b"}, " ", '\\', "q a b"},
      {"space is quoted", {"q", "a b"}, " ", '\\', "q \"a b\""},
      {"quotes are escaped", {"q", "say \"hi\""}, " ", '\\', "q \"say \\\"hi\\\"\""},
      {"only quotes", {"\"\"\""}, " ", '\\', "\"\\\"\\\"\\\"\""},
      {"empty argument", {"q", "", "b"}, " ", '\\', "q  b"},
      {"backslash kept", {"q", "a\\b"}, " ", '\\', "q a\\b"},
      {"tab not quoted", {"q", "a\tb"}, " ", '\\', "q a\tb"},
      {"path with a space", {"/opt/my apps/q"}, " ", '\\', "\"/opt/my apps/q\""},
      {"version switch among others", {"q", "-zarvo", "x"}, " ", '\\', "q -zarvo x"},
      {"other delimiter and escape", {"q", "a\"b", "c"}, ", ", '^', "q, \"a^\"b\", c"},
      {"escape is a low byte", {"q", "\""}, "", 0x100 + '!', "q\"!\"\""},
      // The longest form every argument can take: all quotes, no delimiter to spare room.
      {"quotes only, empty delimiter", {"\"\"", "\""}, "", '\\', "\"\\\"\\\"\"\"\\\"\""},
      {"no delimiter at all", {"q", "a", "b"}, nullptr, '\\', "qab"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(joined(r.args, r.delim, r.esc), r.expected);
  }
}

TEST(CommandLine, CountZeroLeavesNull) {
  char *const stale = strdup("stale");
  char *text = stale;
  char *values[] = {nullptr};
  __qx__argument(&text, 0, values);
  EXPECT_EQ(text, nullptr);
  std::free(stale);
}

TEST(Timer, WorkedExamples) {
  const struct {
    std::int64_t s0;
    std::int32_t us0;
    std::int64_t s1, us1;
    std::uint64_t ms;
  } rows[] = {
      {10, 900000, 12, 100000, 1200}, // 10.9 s to 12.1 s
      {10, 100000, 10, 500000, 400},  // 10.1 s to 10.5 s
      {10, 250000, 11, 250000, 1000}, // exactly one second
      {0, 0, 1700000000, 123456, 1700000000123ull},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.ms);
    EXPECT_EQ(qx::startup::elapsed_ms(r.s0, r.us0, r.s1, r.us1), r.ms);
  }
}

std::uint64_t wall_ms() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_usec) / 1000;
}

TEST(Timer, StartAndLiveReadings) {
  EXPECT_EQ(__qx__timer(1), 0u);
  usleep(30000);
  const std::uint64_t first = __qx__timer(0);
  usleep(30000);
  const std::uint64_t second = __qx__timer(0);
  EXPECT_GE(first, 25u);
  EXPECT_LT(first, 10000u);
  EXPECT_GE(second, first + 25) << "a reading must not restart the timer";
  EXPECT_EQ(__qx__timer(7), 0u) << "any non-zero flag restarts it";
  EXPECT_LT(__qx__timer(0), 25u);
}

// Child bodies of the death tests below: each ends its process with 0 when its check holds.
[[noreturn]] void read_before_any_start() {
  const std::uint64_t ms = __qx__timer(0);
  const std::uint64_t now = wall_ms();
  std::exit(ms + 2000 > now && ms < now + 2000 ? 0 : 1);
}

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
TEST(TimerDeathTest, ReadingBeforeAnyStartCountsFromTheEpoch) {
  QX_SKIP_WHEN_EMULATED();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(read_before_any_start(), testing::ExitedWithCode(0), "");
}

TEST(StartupDeathTest, StartsTheTimerAndTakesNoArguments) {
  QX_SKIP_WHEN_EMULATED();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(start_up(1), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(start_up(0), testing::ExitedWithCode(0), "");
}

TEST(FatalSignalDeathTest, AStackOverflowGetsTheAdviceText) {
  EXPECT_EXIT(overflow_the_stack(), testing::ExitedWithCode(SIGSEGV),
              testing::StartsWith("ERROR: signal for SEGMENTATION FAULT received"));
}

TEST(FatalSignalDeathTest, AdviceTextAndStatus) {
  const struct {
    int signum;
    const char *start;
  } rows[] = {
      {SIGILL,
       "ERROR: signal for ILLEGAL INSTRUCTION received - executing the program on other hardware? "
       "Try to recompile the program from scratch.\n"},
      {SIGABRT,
       "ERROR: signal ABORT received - internal error. Try to compile the program with TRAP LOCAL "
       "to find the cause.\n"},
      {SIGFPE, "ERROR: signal for FPE received - division by zero? Examine the calculations in the "
               "program.\n"},
      {SIGSEGV,
       "ERROR: signal for SEGMENTATION FAULT received - memory invalid or array out of bounds? Try "
       "to compile the program with TRAP LOCAL to find the cause.\n"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.signum);
    EXPECT_EXIT(
        {
          std::signal(r.signum, __qx__catch_signal);
          std::raise(r.signum);
        },
        testing::ExitedWithCode(r.signum), testing::StrEq(r.start));
  }
  EXPECT_EXIT(__qx__catch_signal(SIGUSR1), testing::ExitedWithCode(SIGUSR1), testing::StrEq(""));
  EXPECT_EXIT(__qx__stop_program(), testing::ExitedWithCode(0), testing::StrEq(""));
}

TEST(FatalSignalDeathTest, ARealDivisionByZero) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the undefined-behaviour sanitizer stops the division first";
#endif
#if !defined(__x86_64__) && !defined(__i386__)
  GTEST_SKIP() << "integer division by zero raises no signal on this processor (it gives 0)";
#endif
  EXPECT_EXIT(
      {
        std::signal(SIGFPE, __qx__catch_signal);
        volatile int seven = 7;
        volatile int zero = 0;
        std::exit(seven / zero);
      },
      testing::ExitedWithCode(SIGFPE), testing::StartsWith("ERROR: signal for FPE"));
}

} // namespace
