// SPDX-License-Identifier: MIT
// How a converted program ends through the runtime: the fatal-signal handler, which writes
// the signal's advice text and exits with the signal number (installed on an alternate
// signal stack, so that a stack overflow reaches it too), and the normal stop.
#include "qxrt.h"
#include "errors/report.hpp"
#include "startup/services.hpp"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

struct Advice {
  int signum;
  std::string_view text;
};

constexpr std::array advice = {
    Advice{SIGILL, "ERROR: signal for ILLEGAL INSTRUCTION received - executing the program on "
                   "other hardware? Try to recompile the program from scratch.\n"},
    Advice{SIGABRT, "ERROR: signal ABORT received - internal error. Try to compile the program "
                    "with TRAP LOCAL to find the cause.\n"},
    Advice{SIGFPE, "ERROR: signal for FPE received - division by zero? Examine the calculations "
                   "in the program.\n"},
    Advice{SIGSEGV, "ERROR: signal for SEGMENTATION FAULT received - memory invalid or array out "
                    "of bounds? Try to compile the program with TRAP LOCAL to find the cause.\n"},
};

// The advice text for a fatal signal, empty for a signal without one.
std::string_view advice_for(int signum) {
  for (const Advice &a : advice)
    if (a.signum == signum) return a.text;
  return {};
}

} // namespace

namespace qx::services {

void *alternate_stack = nullptr;

void install_fatal_handler(int signum) {
  struct sigaction action {};
  action.sa_handler = __qx__catch_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_ONSTACK | SA_RESTART; // SA_RESTART: the semantics signal() gives
  sigaction(signum, &action, nullptr);
}

bool use_alternate_signal_stack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return true;
  // The handler writes one line and calls exit, which flushes the streams: 64 KiB is ample.
  const std::size_t size = std::max<std::size_t>(static_cast<std::size_t>(SIGSTKSZ), 64 * 1024);
  stack_t stack{};
  stack.ss_sp = std::malloc(size);
  if (stack.ss_sp == nullptr) return false;
  stack.ss_size = size;
  if (sigaltstack(&stack, nullptr) != 0) {
    std::free(stack.ss_sp);
    return false;
  }
  alternate_stack = stack.ss_sp;
  return true;
}

} // namespace qx::services

extern "C" {

// Writes the signal's advice text, if it has one, and exits with the signal number, also
// when standard error is a pipe whose reader has gone.
void __qx__catch_signal(int signum) {
  qx::errors::hold_broken_pipe();
  const std::string_view text = advice_for(signum);
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stderr);
  std::exit(signum);
}

void __qx__stop_program(void) {
  std::exit(0);
}

} // extern "C"
