/* SPDX-License-Identifier: MIT */
/* Two runtimes in one process: a program that links the archive libqxrt.a as qxrt(3) prints it
 * (exporting the runtime's variables with --dynamic-list=qxrt.dynlist) loads a plugin that
 * carries libqxrt.so.1. The plugin's runtime must read and write the program's variables: its
 * errors reach the program's callback and its managed strings lie within the program's
 * string bounds.
 *   beside_program PLUGIN */
#include "qxrt.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "check.h"

typedef int64_t (*count_fn)(const char *text);
typedef char *(*copy_fn)(const char *text);

static int calls = 0;
static char seen[64];

static void on_error(const char *function, const char *file, int64_t line) {
  ++calls;
  snprintf(seen, sizeof seen, "%s %s %d", function, file, (int)line);
}

int main(int argc, char **argv) {
  void *plugin;
  count_fn count;
  copy_fn copy;
  char *s;

  if (argc != 2) return 2;
  __qx__option_error = 0;
  __qx__error_callback = on_error;
  plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (plugin == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  *(void **)(&count) = dlsym(plugin, "beside_count");
  *(void **)(&copy) = dlsym(plugin, "beside_copy");
  if (count == NULL || copy == NULL) return 1;

  /* The plugin's report: not fatal, the program's callback, the program's ERROR. */
  CHECK(count("a\x80z") == 2);
  CHECK(calls == 1 && strcmp(seen, "LEN beside_plugin.c 3") == 0);
  CHECK(ERROR == 38);

  /* The plugin's managed string within the program's bounds: the program's own runtime takes
   * it for one and releases it. */
  s = copy("plugin");
  CHECK(s != NULL && __qx__ptrlow < (uintptr_t)s && (uintptr_t)s < __qx__ptrhgh);
  CHECK(__qx__len(s) == 6);
  s = __qx_Copy_String(s, NULL);
  CHECK(s == NULL);

  if (failures == 0) puts("two runtimes: the plugin's runtime uses the program's variables");
  return failures == 0 ? 0 : 1;
}
