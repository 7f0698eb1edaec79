// SPDX-License-Identifier: MIT
// Start-up services: the command-line string, the timer arithmetic, the fatal signals.
#include "qxrt.h"
#include "startup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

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
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(joined(r.args, r.delim, r.esc), r.expected);
  }
  EXPECT_EQ(std::string("\"\\\"\\\"\\\"\"").size(), 2u * 3 + 2) << "k quotes give 2k + 2 bytes";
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

TEST(Timer, StartAndLiveReading) {
  EXPECT_EQ(__qx__timer(1), 0u);
  const std::uint64_t ms = __qx__timer(0);
  EXPECT_LT(ms, 60000u);
}

TEST(FatalSignalDeathTest, AdviceTextAndStatus) {
  const struct {
    int signum;
    std::size_t length;
    const char *start;
  } rows[] = {
      {SIGILL, 133,
       "ERROR: signal for ILLEGAL INSTRUCTION received - executing the program on other hardware? "
       "Try to recompile the program from scratch.\n"},
      {SIGABRT, 109,
       "ERROR: signal ABORT received - internal error. Try to compile the program with TRAP LOCAL "
       "to find the cause.\n"},
      {SIGFPE, 92,
       "ERROR: signal for FPE received - division by zero? Examine the calculations in the "
       "program.\n"},
      {SIGSEGV, 149,
       "ERROR: signal for SEGMENTATION FAULT received - memory invalid or array out of bounds? Try "
       "to compile the program with TRAP LOCAL to find the cause.\n"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.signum);
    EXPECT_EQ(std::strlen(r.start), r.length);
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
