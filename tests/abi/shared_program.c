/* SPDX-License-Identifier: MIT */
/* A program linked against the shared runtime (libqxrt.so.1). Its uses of the runtime's
 * variables are copy relocations: the variables live in the program, and the library must read
 * and write the program's copies. Exits 0 when every check holds. */
#include "qxrt.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "check.h"

static int calls = 0;
static char seen[64];

static void on_error(const char *function, const char *file, int64_t line) {
  ++calls;
  snprintf(seen, sizeof seen, "%s %s %d", function, file, (int)line);
}

int main(void) {
  char *values[] = {"a", "b c"};
  char *line = NULL;
  char *s = NULL;
  uintptr_t low_before = __qx__ptrlow;

  /* Errors made non-fatal by the program's own settings: the library reports to the callback
   * and goes on, with ERROR set where the program reads it. */
  __qx__option_error = 0;
  __qx__error_callback = on_error;
  CHECK(__qx__ulen(7, "prog.bas", "LEN", "a\x80z", -1) == 2);
  CHECK(calls == 1 && strcmp(seen, "LEN prog.bas 7") == 0);
  CHECK(ERROR == 38);
  CHECK(strcmp(ERR__qx__string_var(ERROR), "Invalid UTF8 string!") == 0);

  /* The command-line string takes the program's delimiter and escape character. */
  __qx__option_delim = "+";
  __qx__option_esc = '!';
  __qx__argument(&line, 2, values);
  CHECK(line != NULL && strcmp(line, "a+\"b c\"") == 0);

  /* The bounds the library widens are the ones the program sees. */
  s = __qx_Copy_String(s, "managed");
  CHECK(low_before == UINTPTR_MAX && __qx__ptrlow < (uintptr_t)s && (uintptr_t)s < __qx__ptrhgh);
  CHECK(__qx__len(s) == 7 && __qx__len(EmptyString) == 0);

  /* The loop result the library empties is the program's. */
  __qx__loop_result__qx__string_var = __qx_Copy_String(NULL, "partial");
  {
    jmp_buf env;
    if (setjmp(env) == 0) __qx__loop_helper(env);
  }
  CHECK(__qx__len(__qx__loop_result__qx__string_var) == 0);

  free(line);
  s = __qx_Copy_String(s, NULL);
  __qx__loop_result__qx__string_var = __qx_Copy_String(__qx__loop_result__qx__string_var, NULL);
  if (failures == 0) puts("shared runtime: the program's settings hold");
  return failures == 0 ? 0 : 1;
}
