// SPDX-License-Identifier: MIT
// The memory probe: reads a byte range under a temporary SIGSEGV handler that jumps back.
//
// The jump point is a plain jmp_buf (the type converted programs see, whatever their compile
// mode), and the jump out of the handler does not restore the signal mask. The probe
// therefore sets the mask itself: SIGSEGV alone is unblocked for the reads (a fault while the
// caller blocks it would end the process instead of reaching the handler), every other signal
// keeps the caller's mask (one blocked and pending stays pending, undelivered), and the
// caller's mask is put back exactly on both paths. A SIGSEGV the caller holds blocked and
// pending is pending again after the probe, and the probe's handler never sees it. After every
// probe SIGSEGV goes to __qx__catch_signal (trapping on, on the alternate signal stack where the
// program set one) or back to the handler found, with the flags it had.
#include "qxrt.h"
#include "startup/services.hpp"

#include <csetjmp>
#include <csignal>
#include <cstdint>

extern "C" {

int __qx__trap = 1;
jmp_buf __qx__jump;

// The probe's SIGSEGV handler: back to the probe's jump point.
void __qx__segv(int) {
  std::longjmp(__qx__jump, 1);
}

// 0 when all count bytes from start on can be read, 1 when a read faults. Reads every byte
// once, in rising order, and nothing after a faulting byte. The reads are meant to fault, so
// the sanitizers must not check them.
__attribute__((no_sanitize("address", "undefined"))) int __qx__memory__check(const char *start,
                                                                             int count) {
  volatile int result = 0;
  sigset_t segv, caller;
  sigemptyset(&segv);
  sigaddset(&segv, SIGSEGV);
  // SIGSEGV blocked while the handlers change, so that none arrives between them. A SIGSEGV
  // the caller holds blocked and pending is taken out of the way (it is pending, so sigwait
  // returns at once) and raised again after the caller's mask is back: it must not reach the
  // probe's handler, which would take it for a fault of the reads.
  sigprocmask(SIG_BLOCK, &segv, &caller);
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  const bool held = sigismember(&caller, SIGSEGV) == 1 && sigismember(&pending, SIGSEGV) == 1;
  if (held) {
    int taken = 0;
    sigwait(&segv, &taken);
  }
  struct sigaction probe {
  }, previous{};
  probe.sa_handler = __qx__segv;
  sigemptyset(&probe.sa_mask);
  probe.sa_flags = SA_RESTART; // as signal() installs it
  sigaction(SIGSEGV, &probe, &previous);
  if (setjmp(__qx__jump) == 0) {
    sigprocmask(SIG_UNBLOCK, &segv, nullptr);
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(start);
    for (int i = 0; i < count; ++i)
      (void)*reinterpret_cast<const volatile char *>(first + static_cast<unsigned>(i));
  } else {
    result = 1;
  }
  sigprocmask(SIG_BLOCK, &segv, nullptr); // the handler's block of SIGSEGV, on both paths
  if (__qx__trap != 0) {
    qx::services::install_fatal_handler(SIGSEGV);
  } else {
    sigaction(SIGSEGV, &previous, nullptr);
  }
  if (held) raise(SIGSEGV); // blocked: pending again, for the handler now in place
  sigprocmask(SIG_SETMASK, &caller, nullptr);
  return result;
}

} // extern "C"
