// SPDX-License-Identifier: MIT
// The timer on a pinned wall clock: gettimeofday is wrapped at link time
// (-Wl,--wrap=gettimeofday,--wrap=__gettimeofday64), so every reading of this program sees the
// time set here. A program of its own, so that its first reading comes before any start.
#include "qxrt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sys/time.h>

namespace {

timeval pinned = {1700000000, 123999};

} // namespace

extern "C" int __wrap_gettimeofday(timeval *tv, void *) {
  *tv = pinned;
  return 0;
}

// Where time_t has 64 bits on a 32-bit target (_TIME_BITS=64), the C library's header sends the
// call to __gettimeofday64, which is wrapped too.
extern "C" int __wrap___gettimeofday64(timeval *tv, void *) {
  *tv = pinned;
  return 0;
}

namespace {

// Declared first: it runs before any other test of this program starts the timer.
TEST(TimerOnAPinnedClock, FirstReadingBeforeAnyStartCountsFromTheEpoch) {
  // 1,700,000,000 s and 123,999 µs since the epoch: 123.999 ms are 123 whole ones.
  EXPECT_EQ(__qx__timer(0), 1700000000123ull);
}

TEST(TimerOnAPinnedClock, StartAndReadings) {
  const struct {
    timeval start, reading;
    std::uint64_t ms;
  } rows[] = {
      {{5, 999999}, {6, 0}, 0},   {{5, 999999}, {6, 998999}, 999}, {{5, 999999}, {6, 999999}, 1000},
      {{5, 1}, {5, 999999}, 999}, {{5, 999}, {7, 998}, 1999},      {{5, 0}, {5, 999}, 0},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(testing::Message() << r.start.tv_sec << "." << r.start.tv_usec << " to "
                                    << r.reading.tv_sec << "." << r.reading.tv_usec);
    pinned = r.start;
    EXPECT_EQ(__qx__timer(1), 0u);
    pinned = r.reading;
    EXPECT_EQ(__qx__timer(0), r.ms);
  }
}

} // namespace
