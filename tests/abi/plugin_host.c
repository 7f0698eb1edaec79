/* SPDX-License-Identifier: MIT */
/* Loads the plugin named by its argument with dlopen (the runtime comes with it, as the
 * plugin's dependency) and checks what the plugin's call of the runtime returns. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef int64_t (*describe_fn)(char **out, const char *text, double x);

int main(int argc, char **argv) {
  static const char expected[] = "w\xC3\xB6rld has 5 characters, STR$ 2.5";
  void *plugin;
  describe_fn describe;
  char *out = NULL;
  int64_t n;

  if (argc != 2) return 2;
  plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (plugin == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  *(void **)(&describe) = dlsym(plugin, "plugin_describe");
  if (describe == NULL) {
    fprintf(stderr, "dlsym: %s\n", dlerror());
    return 1;
  }
  n = describe(&out, "w\xC3\xB6rld", 2.5);
  if (out == NULL || strcmp(out, expected) != 0 || n != 32) {
    fprintf(stderr, "plugin returned %lld: [%s]\n", (long long)n, out != NULL ? out : "(null)");
    return 1;
  }
  puts("plugin: loaded with dlopen, its runtime calls answered");
  return 0;
}
