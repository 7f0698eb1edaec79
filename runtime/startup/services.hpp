// SPDX-License-Identifier: MIT
// Internal entry points of the start-up services (command-line string, timer, fatal signals,
// in app/): what a program's start-up sequence and the memory probe call besides the fixed
// names, and the timer's arithmetic, exposed so that it can be checked with chosen readings.
#ifndef QX_STARTUP_SERVICES_HPP
#define QX_STARTUP_SERVICES_HPP

#include <cstdint>

namespace qx::services {

// Milliseconds from (start_secs, start_usecs) to (now_secs, now_usecs), by the timer's rule.
std::uint64_t elapsed_ms(std::int64_t start_secs, std::int32_t start_usecs, std::int64_t now_secs,
                         std::int64_t now_usecs);

// Installs __qx__catch_signal for signum with sigaction, on the alternate signal stack where
// one is set (SA_ONSTACK), so that a stack overflow still reaches it.
void install_fatal_handler(int signum);

// Gives the thread an alternate signal stack of its own, unless it has one. Returns false
// when the stack cannot be allocated or set.
bool use_alternate_signal_stack();

// The alternate signal stack that use_alternate_signal_stack allocated (NULL before), kept for
// the life of the process: only the kernel would know it otherwise, and a leak checker, which
// reads memory alone, would call it lost.
extern void *alternate_stack;

} // namespace qx::services

#endif
