/* SPDX-License-Identifier: MIT */
/* A plugin that calls the runtime, built as a shared object (cc -fPIC -shared plugin.c -lqxrt)
 * and loaded with dlopen by a program that does not link the runtime itself. */
#include "qxrt.h"

#include <string.h>

/* Builds "<text> has <n> characters, STR$ <x>" as a managed string in *out; returns its
 * length in characters. */
int64_t plugin_describe(char **out, const char *text, double x);

int64_t plugin_describe(char **out, const char *text, double x) {
  static const char has[] = " has ";
  const int64_t n = __qx__ulen(1, "plugin.c", "LEN", text, -1);
  char *count = __qx__strdup(__qx__str((double)n));
  char *result = __qx_Copy_String(*out, text);
  char *join = NULL;
  uint32_t length;

  /* text + " has " + count + " characters, STR$ " + STR$(x), through managed strings */
  join = __qx_str_realloc(join, __qx__len(result) + strlen(has) + strlen(count) + 40);
  strcpy(join, result);
  strcat(join, has);
  strcat(join, count);
  strcat(join, " characters, STR$ ");
  strcat(join, __qx__str(x));
  length = (uint32_t)strlen(join);
  memcpy(join - 9, &length, sizeof length);
  *out = __qx_Copy_String(result, join);
  join = __qx_Copy_String(join, NULL);
  __qx_Copy_String(count, NULL);
  return __qx__ulen(1, "plugin.c", "LEN", *out, -1);
}
