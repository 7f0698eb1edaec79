/* SPDX-License-Identifier: MIT */
/* A plugin that carries the shared runtime (cc -fPIC -shared beside_plugin.c -lqxrt), loaded by
 * a program that links the archive itself (beside_program.c) and by one that loads and closes
 * it again and again (dlclose_host.c). */
#include "qxrt.h"

#include <string.h>

int64_t beside_count(const char *text);
char *beside_copy(const char *text);
int beside_cycle(void);

/* LEN of text, counted by the plugin's runtime (line 3 of "beside_plugin.c"). */
int64_t beside_count(const char *text) {
  return __qx__ulen(3, "beside_plugin.c", "LEN", text, -1);
}

/* text as a managed string, made by the plugin's runtime. */
char *beside_copy(const char *text) {
  return __qx_Copy_String(NULL, text);
}

/* One load's work: fills the result buffers, runs a probe (which puts __qx__catch_signal back
 * for SIGSEGV), and counts the runtime's ERROR up. Returns ERROR as it found it, or -1 when a
 * call gives a wrong answer. */
int beside_cycle(void) {
  static const char readable[] = "abc";
  const int found = ERROR;
  if (__qx__memory__check(readable, (int)sizeof readable) != 0) return -1;
  if (strcmp(ERR__qx__string_var(38), "Invalid UTF8 string!") != 0) return -1;
  if (__qx__len(__qx__str(2.5)) == 0) return -1;
  ERROR = found + 1;
  return found;
}
