// SPDX-License-Identifier: MIT
// Quarnel's start-up sequence, run by main before the window is defined.
#include "qxrt.h"
#include "startup.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace qx::startup {

void prepare(int argc, char **argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc > 0) __qx__me_var__qx__string_var = strdup(argv[0]);
  if (argc == 2 && std::strcmp(argv[1], "-zarvo") == 0) {
    std::fprintf(stderr, "Converted by %s.\n", "Zarvo executable 4.5");
    std::exit(0);
  }
  __qx__argument(&ARGUMENT__qx__string_var, argc, argv);
  srandom(static_cast<unsigned>(std::time(nullptr)));
  __qx__timer(1);
  for (int signum : {SIGILL, SIGABRT, SIGFPE, SIGSEGV}) std::signal(signum, __qx__catch_signal);
}

} // namespace qx::startup
