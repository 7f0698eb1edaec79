// SPDX-License-Identifier: MIT
// Runs real programs for the tests: argv, bytes on stdin, captured stdout and stderr, status.
#ifndef QX_TESTS_PROCESS_HPP
#define QX_TESTS_PROCESS_HPP

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace qxtest {

struct Outcome {
  bool exited = false; // ended through exit (else killed by a signal)
  int status = -1;     // exit status, or the signal number
  std::string out;
  std::string err;
};

// Environment changes: "NAME=value" sets, "NAME" removes.
using Env = std::vector<std::string>;

// The test's environment with the changes made, as "NAME=value" texts.
std::vector<std::string> environment_with(const Env &changes);
// The texts' pointers and a NULL after them, for the exec functions (valid while texts is).
std::vector<char *> exec_pointers(std::vector<std::string> &texts);

struct Child {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;
};

// The emulator that runs this build's programs (QX_EMULATOR, set by the build for a cross
// target), as words, or empty.
inline std::vector<std::string> emulator() {
  std::vector<std::string> words;
  const char *e = std::getenv("QX_EMULATOR");
  std::string word;
  for (const char *p = e != nullptr ? e : "";; ++p) {
    if (*p == ' ' || *p == '\0') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (*p == '\0') break;
    } else {
      word += *p;
    }
  }
  return words;
}

// Skips the current test where it would start a program that only the emulator can run but
// that the test cannot route through it (a death test that re-executes the test binary).
#define QX_SKIP_WHEN_EMULATED()                                                                    \
  do {                                                                                             \
    if (!qxtest::emulator().empty())                                                               \
      GTEST_SKIP() << "re-executes the test binary, which cannot start without binfmt_misc "       \
                      "under the emulator";                                                        \
  } while (0)

// Puts standard error on a pipe whose reader has gone, with SIGPIPE at its default action
// (whatever the test runner set): a write there raises SIGPIPE. For a death test's statement.
inline void break_stderr() {
  int ends[2];
  if (pipe(ends) != 0) std::abort();
  close(ends[0]);
  dup2(ends[1], 2);
  close(ends[1]);
  signal(SIGPIPE, SIG_DFL);
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipe_only, nullptr);
}

// Starts argv[0] (a path) with pipes on all three streams; a program of this build (one
// outside /bin and /usr) goes through the emulator when there is one.
Child start(const std::vector<std::string> &argv, const Env &env = {});

// Writes `input` to the child's stdin (then closes it), collects its output, waits for it.
Outcome finish(Child &child, const std::string &input = {});

inline Outcome run(const std::vector<std::string> &argv, const std::string &input = {},
                   const Env &env = {}) {
  Child c = start(argv, env);
  return finish(c, input);
}

} // namespace qxtest

#endif
