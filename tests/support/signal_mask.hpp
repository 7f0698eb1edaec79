// SPDX-License-Identifier: MIT
// The calling thread's signal mask and pending signals as sets of numbers, for tests that
// compare them exactly.
#ifndef QX_TESTS_SIGNAL_MASK_HPP
#define QX_TESTS_SIGNAL_MASK_HPP

#include <csignal>
#include <set>

namespace qxtest {

// The numbers of the signals in `set` (1 to 64: every number the system has a signal for).
inline std::set<int> members(const sigset_t &set) {
  std::set<int> numbers;
  for (int s = 1; s <= 64; ++s)
    if (sigismember(&set, s) == 1) numbers.insert(s);
  return numbers;
}

inline std::set<int> blocked_now() {
  sigset_t mask;
  sigemptyset(&mask);
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  return members(mask);
}

inline std::set<int> pending_now() {
  sigset_t set;
  sigemptyset(&set);
  sigpending(&set);
  return members(set);
}

// Sets the mask to exactly `numbers`.
inline void set_mask(const std::set<int> &numbers) {
  sigset_t mask;
  sigemptyset(&mask);
  for (int s : numbers) sigaddset(&mask, s);
  sigprocmask(SIG_SETMASK, &mask, nullptr);
}

// The signal mask and the disposition of one signal for one scope: both come back as they were
// when the scope ends, also when a failed assertion ends the test early, so that no later test
// runs with a handler or a mask that a test set.
class ScopedSignalState {
public:
  explicit ScopedSignalState(int signum) : signum_(signum) {
    sigprocmask(SIG_BLOCK, nullptr, &mask_);
    sigaction(signum_, nullptr, &action_);
  }
  ~ScopedSignalState() {
    sigaction(signum_, &action_, nullptr);
    sigprocmask(SIG_SETMASK, &mask_, nullptr);
  }
  ScopedSignalState(const ScopedSignalState &) = delete;
  ScopedSignalState &operator=(const ScopedSignalState &) = delete;

private:
  int signum_;
  sigset_t mask_;
  struct sigaction action_;
};

} // namespace qxtest

#endif
