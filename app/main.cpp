// Quarnel's entry point: prepare the runtime, answer the version switch, then show the window
// and return 0 at the first event.
#include "qxrt.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

extern "C" {
struct _GList *gui = nullptr;
}

int main(int argc, char **argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc > 0) __qx__me_var__qx__string_var = strdup(argv[0]);
  if (argc == 2 && std::strcmp(argv[1], "-zarvo") == 0) {
    std::fprintf(stderr, "Converted by %s.\n", "Zarvo executable 4.5");
    std::exit(0);
  }
  __qx__argument(&ARGUMENT__qx__string_var, argc, argv);
  srandom(static_cast<unsigned>(std::time(nullptr)));
  __qx__timer(1);
  std::signal(SIGILL, __qx__catch_signal);
  std::signal(SIGABRT, __qx__catch_signal);
  std::signal(SIGFPE, __qx__catch_signal);
  std::signal(SIGSEGV, __qx__catch_signal);
  gui = __qx__guiDefine();
  __qx__guiExecute(gui, 0);
  return 0;
}
