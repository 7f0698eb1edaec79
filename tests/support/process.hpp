// SPDX-License-Identifier: MIT
// Runs real programs for the tests: argv, bytes on stdin, captured stdout and stderr, status.
#ifndef QX_TESTS_PROCESS_HPP
#define QX_TESTS_PROCESS_HPP

#include <string>
#include <sys/types.h>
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

struct Child {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;
};

// Starts argv[0] (a path) with pipes on all three streams.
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
