/* SPDX-License-Identifier: MIT */
/* Loads a plugin that carries libqxrt.so.1 and closes it again, three times (the program does
 * not link the runtime itself), then takes a SIGSEGV. The runtime stays loaded: its state
 * (ERROR, counted up by each load) and the SIGSEGV handler its probe put back outlive every
 * dlclose, so the fault ends with the advice text and status 11.
 *   dlclose_host PLUGIN fault|raise   (raise: the signal from raise(), for valgrind, which
 *                                      reports a real fault as an invalid access) */
#include <dlfcn.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef int (*cycle_fn)(void);

int main(int argc, char **argv) {
  int i;

  if (argc != 3) return 2;
  for (i = 0; i < 3; ++i) {
    void *plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    cycle_fn cycle;
    int found;
    if (plugin == NULL) {
      fprintf(stderr, "dlopen: %s\n", dlerror());
      return 1;
    }
    *(void **)(&cycle) = dlsym(plugin, "beside_cycle");
    if (cycle == NULL) return 1;
    found = cycle();
    if (found != i) {
      fprintf(stderr, "load %d: the runtime's ERROR was %d, not %d\n", i + 1, found, i);
      return 1;
    }
    if (dlclose(plugin) != 0) {
      fprintf(stderr, "dlclose: %s\n", dlerror());
      return 1;
    }
  }
  if (strcmp(argv[2], "raise") == 0) {
    raise(SIGSEGV);
  } else {
    /* an address in the unmapped first page, which the compiler cannot see (a null pointer
     * it would take for no store, the sanitizer for its own fault) */
    volatile int *nowhere = (volatile int *)(uintptr_t)(16 + strlen(argv[2]) - strlen("fault"));
    *nowhere = 1;
  }
  return 1;
}
