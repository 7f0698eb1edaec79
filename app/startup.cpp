// SPDX-License-Identifier: MIT
// Quarnel's start-up sequence, run by main before the window is defined.
#include "qxrt.h"
#include "startup.hpp"
#include "startup/services.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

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
  // On an alternate stack, so that a stack overflow gets its advice text and status too.
  qx::services::use_alternate_signal_stack();
  for (int signum : {SIGILL, SIGABRT, SIGFPE, SIGSEGV}) qx::services::install_fatal_handler(signum);
}

} // namespace qx::startup
