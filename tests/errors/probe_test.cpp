// SPDX-License-Identifier: MIT
// The memory probe: readable ranges, faults, and SIGSEGV handed back afterwards.
#include "qxrt.h"
#include "support/process.hpp"
#include "support/scoped_global.hpp"
#include "support/signal_mask.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>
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
  const qxtest::ScopedSignalState segv_state(SIGSEGV);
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
      std::signal(SIGSEGV, noop);
      EXPECT_EQ(__qx__memory__check(r.start, r.count), r.result);
      EXPECT_EQ(segv_handler(), __qx__catch_signal) << "handed back with trapping on";
      EXPECT_EQ(segv_blocked(), blocked) << "the caller's mask";
    }
  }
  std::free(heap);
  munmap(area, 2 * page);
}

TEST(MemoryProbe, TrapOffPutsBackTheHandlerFound) {
  const qxtest::ScopedGlobal trap_off(__qx__trap, 0);
  const qxtest::ScopedSignalState segv_state(SIGSEGV);
  for (int count : {0, 1}) {
    std::signal(SIGSEGV, noop);
    __qx__memory__check(nullptr, count);
    EXPECT_EQ(segv_handler(), noop);
  }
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

// A signal the caller holds blocked and pending while it probes: handled by `counter`.
volatile sig_atomic_t deliveries = 0;
void counter(int) {
  deliveries = deliveries + 1;
}

// In the death tests' children: ends the process with a message when a check fails.
void require(bool holds, const char *what) {
  if (holds) return;
  std::fprintf(stderr, "%s\n", what);
  std::exit(1);
}

// Probes a readable and a faulting range with `signum` blocked and pending: neither probe may
// deliver it, and it is still pending, under the caller's mask, after each.
void probe_with_pending(int signum) {
  const std::set<int> mask = {signum, SIGUSR2};
  qxtest::set_mask(mask);
  raise(signum);
  require(qxtest::pending_now() == std::set<int>{signum}, "not pending before the probe");
  char readable[16] = {};
  for (const bool faults : {false, true}) {
    const int result = __qx__memory__check(faults ? nullptr : readable, faults ? 1 : 16);
    require(result == (faults ? 1 : 0), faults ? "a fault not seen" : "a readable range refused");
    require(deliveries == 0, "delivered during the probe");
    require(qxtest::pending_now() == std::set<int>{signum}, "not pending after the probe");
    require(qxtest::blocked_now() == mask, "the caller's mask not back");
  }
}

TEST(MemoryProbeDeathTest, APendingSignalStaysPending) {
  EXPECT_EXIT(
      {
        std::signal(SIGUSR1, counter);
        probe_with_pending(SIGUSR1);
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        sigprocmask(SIG_UNBLOCK, &usr1, nullptr);
        require(deliveries == 1, "not delivered once unblocked");
        std::exit(0);
      },
      testing::ExitedWithCode(0), testing::StrEq(""));
}

// A SIGSEGV sent while the caller blocks it is no fault of the probe's reads: it stays pending
// and goes, once unblocked, to the handler in place after the probe.
TEST(MemoryProbeDeathTest, APendingSegvStaysPending) {
  if (!qxtest::emulator().empty())
    GTEST_SKIP() << "qemu-user keeps no blocked SIGSEGV pending: it delivers it at once";
  EXPECT_EXIT(
      {
        __qx__trap = 0;
        std::signal(SIGSEGV, counter);
        probe_with_pending(SIGSEGV);
        require(segv_handler() == counter, "the handler found not back");
        qxtest::set_mask({});
        require(deliveries == 1, "not delivered once unblocked");
        std::exit(0);
      },
      testing::ExitedWithCode(0), testing::StrEq(""));
  EXPECT_EXIT(
      {
        probe_with_pending(SIGSEGV);
        qxtest::set_mask({}); // trapping on: the advice and status 11
        std::exit(0);
      },
      testing::ExitedWithCode(SIGSEGV),
      testing::StrEq("ERROR: signal for SEGMENTATION FAULT received - memory invalid or array out "
                     "of bounds? Try to compile the program with TRAP LOCAL to find the cause.\n"));
}

} // namespace
