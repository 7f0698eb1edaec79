/* SPDX-License-Identifier: MIT */
/* A console program written the way converted BASIC code calls the runtime: string variables
 * assigned and swapped, numbers turned into text, UTF-8 counted, the error catalogue read, and a
 * runtime error made non-fatal with a callback.
 *
 * The string variables are globals, as a converter makes them: they hold their strings until
 * the process ends, so a leak checker finds them reachable after main has returned (see
 * qxrt(3), LEAK CHECKERS, for the valgrind command that passes on this program). */
#include <qxrt.h>

#include <inttypes.h>
#include <stdio.h>

static void on_error(const char *function, const char *file, int64_t line) {
  printf("handled: %s at line %" PRId64 " in %s, ERROR %d: %s\n", function, line, file, ERROR,
         ERR__qx__string_var(ERROR));
}

static char *greeting__qx__string_var = NULL;
static char *name__qx__string_var = NULL;

int main(int argc, char **argv) {
  char euro[5];

  __qx__argument(&ARGUMENT__qx__string_var, argc, argv);
  __qx__timer(1);

  greeting__qx__string_var = __qx_Copy_String(greeting__qx__string_var, "Goodbye, ");
  name__qx__string_var = __qx_Copy_String(name__qx__string_var, "w\xC3\xB6rld");
  __qx_Swap_String(&greeting__qx__string_var, &name__qx__string_var);
  printf("swapped: [%s] [%s]\n", greeting__qx__string_var, name__qx__string_var);

  printf("numbers: %s", __qx__str(42));
  printf(" %s", __qx__str(2.5));
  printf(" %s\n", __qx__str(1.0 / 3));

  printf("world: %" PRId64 " characters in %" PRIu64 " bytes; the first 2 take %" PRId64 "\n",
         __qx__ulen(__LINE__, "hello.c", "LEN", greeting__qx__string_var, -1),
         __qx__len(greeting__qx__string_var),
         __qx__blen(__LINE__, "hello.c", "LEFT$", greeting__qx__string_var, 2, 0));
  __qx_utf8_conv(0x20AC, euro);
  printf("euro sign: %s\n", euro);

  /* One result buffer: each call overwrites the text of the one before. */
  printf("catalogue: %s", ERR__qx__string_var(6));
  printf(" / %s\n", ERR__qx__string_var(38));

  __qx__option_error = 0;
  __qx__error_callback = on_error;
  printf("counted past an invalid byte: %" PRId64 "\n",
         __qx__ulen(42, "hello.c", "LEN", "a\x80z", -1));
  return __qx__timer(0) < 60000 ? 0 : 1;
}
