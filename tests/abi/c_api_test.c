/* SPDX-License-Identifier: MIT */
/* The runtime called from C11, as converted programs call it. Exits 0 when every check holds. */
#include "qxrt.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "check.h"

/* Ignores its arguments, as the checks read ERROR instead. Returning from here lets the counter
   that reported go on to its result. */
static void on_error(const char *function, const char *file, int64_t line) {
  (void)function;
  (void)file;
  (void)line;
}

/* The load-time checks must stay first: later calls fill the argument string, move the pointer
   bounds and set ERROR. */
int main(int argc, char **argv) {
  jmp_buf env;
  char buf[5];

  /* Every global as the program finds it at load, before any call. */
  CHECK(__qx__option_esc == 92 && strcmp(__qx__option_delim, " ") == 0);
  CHECK(__qx__me_var__qx__string_var == NULL && ARGUMENT__qx__string_var == NULL);
  /* With the low bound at its maximum and the high bound at 0, no address lies between them yet. */
  CHECK(__qx__ptrlow == UINTPTR_MAX && __qx__ptrhgh == 0 && EmptyString[0] == '\0');
  CHECK(((uintptr_t)EmptyString & 1) == 0); /* never taken for a managed string */
  CHECK(__qx__loop_result__qx__string_var == NULL && __qx__loop_result == 0.0);
  CHECK(ERROR == 0 && __qx__option_error == 1 && __qx__error_callback == NULL);
  CHECK(__qx__trap == 1);
  CHECK(__qx__timer(0) > 1000000000000u); /* no start yet: milliseconds since the epoch */

  __qx__argument(&ARGUMENT__qx__string_var, argc, argv);
  CHECK(ARGUMENT__qx__string_var != NULL && __qx__me_var__qx__string_var == NULL);
  CHECK(__qx__option_esc == '\\' && strcmp(__qx__option_delim, " ") == 0);
  CHECK(__qx__timer(1) == 0 && __qx__timer(0) < 1000);

  char *s = __qx_str_realloc(NULL, 3);
  /* Four bytes: the three characters asked for and their NUL. */
  memcpy(s, "abc", 4);
  CHECK((((uintptr_t)s) & 1) == 1 && __qx__ptrlow < (uintptr_t)s && (uintptr_t)s < __qx__ptrhgh);
  s = __qx_Copy_String(s, "hello");
  CHECK(__qx__len(s) == 5 && EmptyString[0] == '\0');
  char *t = NULL;
  __qx_Swap_String(&t, &s);
  CHECK(strcmp(t, "hello") == 0);
  /* Makes t an array of one string. The array itself is a local variable, so only its member may
     be released. */
  char **array = &t;
  __qx__free_str_array_members(&array, 0, 1);
  CHECK(t == NULL);
  s = __qx_Copy_String(s, NULL);

  __qx__loop_result__qx__string_var = NULL;
  __qx__loop_result = 3;
  /* setjmp first gives 0, so the helper runs; a longjmp back gives nonzero and skips it. No local
     changes in between, so all keep their values. */
  if (setjmp(env) == 0) __qx__loop_helper2(env);
  CHECK(__qx__loop_result == 0);
  if (setjmp(env) == 0) __qx__loop_helper(env);

  char *d = __qx__strdup("x"), *nd = __qx__strndup("xyz", 2);
  CHECK(strcmp(d, "x") == 0 && strcmp(nd, "xy") == 0);
  free(d);
  free(nd);
  CHECK(__qx__strcmp(NULL, "") == 0 && __qx__strcasecmp("A", "a") == 0);
  CHECK(strcmp(__qx__min_str("a", "b"), "a") == 0 && strcmp(__qx__max_str("a", "b"), "b") == 0);
  CHECK(strcmp(__qx__str(2.5), "2.5") == 0);

  CHECK(strcmp(ERR__qx__string_var(38), "Invalid UTF8 string!") == 0 && ERROR == 0);
  __qx__option_error = 0;
  __qx__error_callback = on_error;
  /* "a" counts 1; 0x80 cannot start a character, so it is reported as 38 and not counted. The
     report returns because __qx__option_error is 0. */
  CHECK(__qx__ulen(1, "c.bas", "LEN", "a\x80", -1) == 1 && ERROR == 38);
  __qx__option_error = 1;

  CHECK(__qx__trap == 1 && __qx__memory__check(NULL, 1) == 1);
  CHECK(__qx__memory__check(buf, 5) == 0);
  (void)__qx__jump;
  (void)__qx__segv;
  /* The filler shows that the encoder writes three bytes and a NUL, leaving the fifth byte alone. */
  memset(buf, '#', sizeof buf);
  CHECK(__qx_utf8_conv(0x20AC, buf) == 3 && memcmp(buf, "\xE2\x82\xAC\0#", 5) == 0);
  /* "h" takes 1 of the 2 budget bytes; the two-byte character still starts within the last one, so
     it counts too. */
  CHECK(__qx__ucs2_clen(1, "c.bas", "LEN", "h\xC3\xA9", 2) == 2);
  CHECK(__qx__blen(1, "c.bas", "LEN", "h\xC3\xA9", 1, 1) == 2);

  if (failures == 0) __qx__stop_program();
  (void)__qx__catch_signal;
  /* Reached when a check failed, as a passing run ends in __qx__stop_program. */
  return 1;
}
