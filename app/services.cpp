// SPDX-License-Identifier: MIT
// Start-up services of a converted program: the joined command-line string, the millisecond
// timer, the fatal-signal handler and the normal stop. The program's own start-up sequence
// (Quarnel's is in startup.cpp) calls them.
//
// The command-line string is plain heap text (no header), grown through realloc.
#include "qxrt.h"
#include "errors/report.hpp"
#include "startup.hpp"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/time.h>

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
static_assert(advice[0].text.size() == 133 && advice[1].text.size() == 109 &&
              advice[2].text.size() == 92 && advice[3].text.size() == 149);

// The timer start, as gettimeofday gave it.
std::int64_t elapsed_secs = 0;
std::int32_t elapsed_usecs = 0;

bool needs_quotes(const char *arg) {
  return std::strpbrk(arg, " \"") != nullptr;
}

} // namespace

namespace qx::startup {

std::uint64_t elapsed_ms(std::int64_t start_secs, std::int32_t start_usecs, std::int64_t now_secs,
                         std::int64_t now_usecs) {
  const double d =
      std::difftime(static_cast<std::time_t>(now_secs), static_cast<std::time_t>(start_secs));
  if (d < 1.0) return static_cast<std::uint64_t>(now_usecs - start_usecs) / 1000;
  const std::int32_t rest_of_start_second = 1000000 - start_usecs;
  return static_cast<std::uint64_t>(d - 1.0) * 1000 +
         static_cast<std::uint64_t>((now_usecs + rest_of_start_second) / 1000);
}

std::string_view advice_for(int signum) {
  for (const Advice &a : advice)
    if (a.signum == signum) return a.text;
  return {};
}

} // namespace qx::startup

namespace qx::errors {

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
  return true; // kept for the life of the process, like every start-up allocation
}

} // namespace qx::errors

extern "C" {

int __qx__option_esc = '\\';
static char default_delim[] = " ";
char *__qx__option_delim = default_delim;
char *__qx__me_var__qx__string_var = nullptr;
char *ARGUMENT__qx__string_var = nullptr;

// Joins the count values into the plain heap text at *target: values with a blank or a
// double quote are enclosed in double quotes, each inner double quote preceded by the escape
// character; the delimiter goes between values. A count of 0 or below leaves *target NULL.
// When the allocator fails, the text built so far is released and *target is NULL.
void __qx__argument(char **target, int count, char **values) {
  if (count <= 0) {
    *target = nullptr;
    return;
  }
  const std::size_t dlen = static_cast<std::size_t>(__qx__len(__qx__option_delim)); // a length
  const char esc = static_cast<char>(__qx__option_esc & 0xFF);
  std::size_t pos = 0;
  for (int i = 0; i < count; ++i) {
    const char *arg = values[i];
    const std::size_t n = std::strlen(arg);
    // Room for the longest form: quotes, an escape before every byte, a delimiter, the NUL
    // (a size that size_t cannot hold counts as an allocation failure).
    const bool fits = n <= (SIZE_MAX - pos - dlen - 3) / 2;
    char *buf =
        fits ? static_cast<char *>(std::realloc(*target, pos + 2 * n + 2 + dlen + 1)) : nullptr;
    if (buf == nullptr) {
      std::free(*target);
      *target = nullptr;
      return;
    }
    *target = buf;
    if (needs_quotes(arg)) {
      buf[pos++] = '"';
      for (std::size_t j = 0; j < n; ++j) {
        if (arg[j] == '"') buf[pos++] = esc;
        buf[pos++] = arg[j];
      }
      buf[pos++] = '"';
    } else {
      std::memcpy(buf + pos, arg, n);
      pos += n;
    }
    if (i < count - 1 && dlen != 0) {
      std::memcpy(buf + pos, __qx__option_delim, dlen);
      pos += dlen;
    }
  }
  (*target)[pos] = '\0';
}

// flag non-zero: (re)starts the timer and gives 0. flag 0: milliseconds since the start,
// by the wall clock.
std::uint64_t __qx__timer(int flag) {
  struct timeval now;
  gettimeofday(&now, nullptr);
  if (flag != 0) {
    elapsed_secs = now.tv_sec;
    elapsed_usecs = static_cast<std::int32_t>(now.tv_usec);
    return 0;
  }
  return qx::startup::elapsed_ms(elapsed_secs, elapsed_usecs, now.tv_sec, now.tv_usec);
}

// Writes the signal's advice text, if it has one, and exits with the signal number.
void __qx__catch_signal(int signum) {
  const std::string_view text = qx::startup::advice_for(signum);
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stderr);
  std::exit(signum);
}

void __qx__stop_program(void) {
  std::exit(0);
}

} // extern "C"
