// SPDX-License-Identifier: MIT
// The start-up of a program, and internal pieces of the start-up services exposed so that
// their arithmetic can be checked with chosen clock readings.
#ifndef QX_APP_STARTUP_HPP
#define QX_APP_STARTUP_HPP

#include <cstdint>
#include <string_view>

namespace qx::startup {

// Start-up before the GUI, in order: line-buffered standard output, the program path, the
// version switch (which ends the process), the command-line string, the random seed, the
// timer, the fatal-signal handlers. A text that cannot be allocated stays NULL.
void prepare(int argc, char **argv);

// Milliseconds from (start_secs, start_usecs) to (now_secs, now_usecs), by the timer's rule.
std::uint64_t elapsed_ms(std::int64_t start_secs, std::int32_t start_usecs, std::int64_t now_secs,
                         std::int64_t now_usecs);

// The advice text for a fatal signal, empty for a signal without one.
std::string_view advice_for(int signum);

} // namespace qx::startup

#endif
