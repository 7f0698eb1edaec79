// SPDX-License-Identifier: MIT
// The advice line the fatal-signal handler writes for each signal it knows, as a user reads
// it (written out here, not taken from the handler's table).
#ifndef QX_TESTS_SIGNAL_ADVICE_HPP
#define QX_TESTS_SIGNAL_ADVICE_HPP

#include <csignal>

namespace qxtest {

struct SignalAdvice {
  int signum;
  const char *text;
};

inline constexpr SignalAdvice signal_advice[] = {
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

// The advice text for signum (one of the table's).
inline const char *advice_for(int signum) {
  for (const SignalAdvice &a : signal_advice)
    if (a.signum == signum) return a.text;
  return "";
}

} // namespace qxtest

#endif
