// SPDX-License-Identifier: MIT
// The millisecond timer of a converted program: started by the program's start-up, read by
// the program, by the wall clock (gettimeofday) as whole milliseconds since the start.
#include "qxrt.h"
#include "startup/services.hpp"

#include <cstdint>
#include <ctime>
#include <sys/time.h>

namespace {

// The timer start, as gettimeofday gave it.
std::int64_t elapsed_secs = 0;
std::int32_t elapsed_usecs = 0;

} // namespace

namespace qx::services {

std::uint64_t elapsed_ms(std::int64_t start_secs, std::int32_t start_usecs, std::int64_t now_secs,
                         std::int64_t now_usecs) {
  const double d =
      std::difftime(static_cast<std::time_t>(now_secs), static_cast<std::time_t>(start_secs));
  if (d < 1.0) return static_cast<std::uint64_t>(now_usecs - start_usecs) / 1000;
  const std::int32_t rest_of_start_second = 1000000 - start_usecs;
  return static_cast<std::uint64_t>(d - 1.0) * 1000 +
         static_cast<std::uint64_t>((now_usecs + rest_of_start_second) / 1000);
}

} // namespace qx::services

extern "C" {

// flag non-zero: (re)starts the timer and gives 0. flag 0: milliseconds since the start,
// by the wall clock.
std::uint64_t __qx__timer(int flag) {
  struct timeval now;
  gettimeofday(&now, nullptr);
  if (flag != 0) {
    elapsed_secs = now.tv_sec;
    elapsed_usecs = static_cast<std::int32_t>(now.tv_usec);
    return 0;
  }
  return qx::services::elapsed_ms(elapsed_secs, elapsed_usecs, now.tv_sec, now.tv_usec);
}

} // extern "C"
