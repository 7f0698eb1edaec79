// SPDX-License-Identifier: MIT
// Internal entry points of the runtime error report, shared by every reporting function.
#ifndef QX_ERRORS_REPORT_HPP
#define QX_ERRORS_REPORT_HPP

#include <csignal>

namespace qx::errors {

// Before the last words of a process that is about to exit: blocks SIGPIPE, so that writing
// them to a standard error whose reader has gone fails quietly instead of ending the process
// by SIGPIPE before its own exit status. It stays blocked; a pending one ends with the
// process. Async-signal-safe (the fatal-signal handler calls it).
inline void hold_broken_pipe() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigprocmask(SIG_BLOCK, &pipe, nullptr);
}

// The runtime error report for `code`. When `decode_text` is not NULL, the decode warning
// for that text is written after ERROR is set and before the rest of the report. Returns
// only when errors are not fatal; the fatal road allocates nothing, and it changes the signal
// mask by SIGPIPE alone (the non-fatal road leaves the mask alone).
void report(int code, int line, const char *file, const char *function, const char *decode_text);

// The code-6 report for a managed string that cannot be allocated. Always fatal, and it
// allocates nothing: no buffer exists that the caller could safely fill.
[[noreturn]] void out_of_memory();

} // namespace qx::errors

#endif
