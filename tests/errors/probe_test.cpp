// SPDX-License-Identifier: MIT
// The memory probe: readable ranges, faults, and SIGSEGV handed back afterwards.
#include "qxrt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using handler = void (*)(int);

handler segv_handler() {
  // A null new action makes sigaction report the current handler without changing it.
  struct sigaction sa;
  sigaction(SIGSEGV, nullptr, &sa);
  return sa.sa_handler;
}

bool segv_blocked() {
  sigset_t mask;
  // With a null set the mask is only read, and SIG_BLOCK has no effect.
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, SIGSEGV) == 1;
}

// Two pages: the first readable, the second PROT_NONE.
char *page_before_a_hole() {
  const long page = sysconf(_SC_PAGESIZE);
  void *p = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // The hole directly follows the readable page, so a range that crosses the boundary faults at
  // its first byte beyond it. The caller unmaps both pages together.
  mprotect(static_cast<char *>(p) + page, page, PROT_NONE);
  return static_cast<char *>(p);
}

// A handler that differs from __qx__catch_signal, so that the tests can tell which of the two is
// installed after a probe.
void noop(int) {}

TEST(MemoryProbe, ReadableAndFaultingRanges) {
  const long page = sysconf(_SC_PAGESIZE);
  char *area = page_before_a_hole();
  char *heap = static_cast<char *>(std::malloc(16));
  // Result 0 means readable and 1 means a fault. A count of zero or less reads nothing, so even a
  // null start gives 0. The range into the hole has 8 readable bytes and then 8 that fault.
  const struct {
    const char *name;
    const char *start;
    int count;
    int result;
  } rows[] = {
      {"heap block", heap, 16, 0},
      {"null start", nullptr, 1, 1},
      {"count 0 at null", nullptr, 0, 0},
      {"negative count at null", nullptr, -5, 0},
      {"whole readable page", area, static_cast<int>(page), 0},
      {"runs into the hole", area + page - 8, 16, 1},
      {"inside the hole", area + page, 1, 1},
  };
  // Each row with SIGSEGV open and blocked by the caller: the reads see it unblocked, and
  // the caller's mask comes back either way.
  for (const bool blocked : {false, true}) {
    for (const auto &r : rows) {
      SCOPED_TRACE(testing::Message() << r.name << (blocked ? ", SIGSEGV blocked" : ""));
      sigset_t segv;
      sigemptyset(&segv);
      sigaddset(&segv, SIGSEGV);
      sigprocmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &segv, nullptr);
      // Set again for each row, because the probe before it left __qx__catch_signal installed.
      std::signal(SIGSEGV, noop);
      EXPECT_EQ(__qx__memory__check(r.start, r.count), r.result);
      EXPECT_EQ(segv_handler(), __qx__catch_signal) << "handed back with trapping on";
      EXPECT_EQ(segv_blocked(), blocked) << "the caller's mask";
      // Opens SIGSEGV again, so that a blocked row does not pass its mask on to later tests.
      sigprocmask(SIG_UNBLOCK, &segv, nullptr);
    }
  }
  std::free(heap);
  munmap(area, 2 * page);
}

// With trapping off the probe must restore noop, both when it reads nothing (count 0) and when it
// faults (count 1).
TEST(MemoryProbe, TrapOffPutsBackTheHandlerFound) {
  __qx__trap = 0;
  for (int count : {0, 1}) {
    std::signal(SIGSEGV, noop);
    __qx__memory__check(nullptr, count);
    EXPECT_EQ(segv_handler(), noop);
  }
  // The flag is global to the process, and the other probe test expects trapping on.
  __qx__trap = 1;
}

// Every one of the 10000 probes must report its fault, or the child exits with 1. The read through
// the volatile pointer then faults outside a probe, which shows that SIGSEGV is still unblocked
// and still reaches the advice handler.
TEST(MemoryProbeDeathTest, ManyFaultsThenARealFaultStillGivesTheAdvice) {
  EXPECT_EXIT(
      {
        std::signal(SIGSEGV, __qx__catch_signal);
        int faults = 0;
        for (int i = 0; i < 10000; ++i) faults += __qx__memory__check(nullptr, 1);
        if (faults != 10000) std::exit(1);
        const char *hole = page_before_a_hole() + sysconf(_SC_PAGESIZE);
        std::exit(*reinterpret_cast<const volatile char *>(hole)); // a real fault
      },
      testing::ExitedWithCode(SIGSEGV),
      testing::StrEq("ERROR: signal for SEGMENTATION FAULT received - memory invalid or array out "
                     "of bounds? Try to compile the program with TRAP LOCAL to find the cause.\n"));
}

} // namespace
