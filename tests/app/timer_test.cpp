// SPDX-License-Identifier: MIT
// The millisecond timer: its arithmetic on chosen readings, live readings, a read before any
// start.
#include "qxrt.h"
#include "startup/services.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include <sys/time.h>
#include <unistd.h>

namespace {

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
    EXPECT_EQ(qx::services::elapsed_ms(r.s0, r.us0, r.s1, r.us1), r.ms);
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
  // A restart reads from zero again: at most the milliseconds that pass around it (measured
  // here, so that a busy machine cannot fail the check).
  const std::uint64_t before = wall_ms();
  EXPECT_EQ(__qx__timer(7), 0u) << "any non-zero flag restarts it";
  const std::uint64_t reading = __qx__timer(0);
  const std::uint64_t after = wall_ms();
  EXPECT_LE(reading, after - before + 1);
  EXPECT_LT(reading, second);
}

// The child body of the death test below: ends its process with 0 when its check holds.
[[noreturn]] void read_before_any_start() {
  const std::uint64_t ms = __qx__timer(0);
  const std::uint64_t now = wall_ms();
  std::exit(ms + 2000 > now && ms < now + 2000 ? 0 : 1);
}

// In a process of its own (re-executed, so that no earlier test has started the timer).
TEST(TimerDeathTest, ReadingBeforeAnyStartCountsFromTheEpoch) {
  QX_SKIP_WHEN_EMULATED();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(read_before_any_start(), testing::ExitedWithCode(0), "");
}

} // namespace
