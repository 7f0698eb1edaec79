// SPDX-License-Identifier: MIT
// The memory probe: reads a byte range under a temporary SIGSEGV handler that jumps back.
//
// The jump point is a plain jmp_buf (the type converted programs see, whatever their compile
// mode), and the jump out of the handler does not restore the signal mask: SIGSEGV, blocked
// while its handler runs, is unblocked explicitly on the fault path, so it is never left
// blocked after a probe. After every probe SIGSEGV goes to __qx__catch_signal (trapping on)
// or back to the handler found.
#include "qxrt.h"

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
  void (*previous)(int) = std::signal(SIGSEGV, __qx__segv);
  if (setjmp(__qx__jump) == 0) {
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(start);
    for (int i = 0; i < count; ++i)
      (void)*reinterpret_cast<const volatile char *>(first + static_cast<unsigned>(i));
  } else {
    sigset_t segv;
    sigemptyset(&segv);
    sigaddset(&segv, SIGSEGV);
    sigprocmask(SIG_UNBLOCK, &segv, nullptr);
    result = 1;
  }
  std::signal(SIGSEGV, __qx__trap != 0 ? __qx__catch_signal : previous);
  return result;
}

} // extern "C"
