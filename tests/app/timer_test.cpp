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

// Every residue 0-999 of the microseconds between start and reading, from starts spread over
// the second (its first and last microsecond among them), with readings within the start's
// second and across one or more second boundaries, held against the elapsed time computed
// in whole microseconds.
TEST(Timer, EveryResidueAgainstTheElapsedMicroseconds) {
  const std::int64_t start_seconds[] = {10, 1700000000};
  const std::int32_t start_micros[] = {0, 1, 999, 1000, 123456, 500500, 998999, 999000, 999999};
  const std::int64_t whole_ms[] = {0, 1, 998, 999, 1000, 1001, 61234};
  int within = 0, across = 0, wrong = 0;
  for (const std::int64_t s0 : start_seconds)
    for (const std::int32_t us0 : start_micros)
      for (const std::int64_t ms : whole_ms)
        for (std::int64_t residue = 0; residue < 1000; ++residue) {
          const std::int64_t elapsed_us = ms * 1000 + residue;
          const std::int64_t at = s0 * 1000000 + us0 + elapsed_us; // the reading, in µs
          const std::int64_t s1 = at / 1000000, us1 = at % 1000000;
          (s1 == s0 ? within : across) += 1;
          const std::uint64_t expected = static_cast<std::uint64_t>(elapsed_us / 1000);
          const std::uint64_t got = qx::services::elapsed_ms(s0, us0, s1, us1);
          if (got != expected && ++wrong <= 5)
            ADD_FAILURE() << "start " << s0 << " s " << us0 << " us, reading " << s1 << " s " << us1
                          << " us: " << got << " ms, expected " << expected;
        }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(within, 1000) << "readings within the start's second";
  EXPECT_GT(across, 1000) << "readings across a second boundary";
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
