/* SPDX-License-Identifier: MIT */
/* What a leak checker sees of a program that uses the runtime and exits normally. The first
 * argument chooses what the program leaves behind:
 *   buffers   every result buffer used (each grown), the command-line string and the program
 *             path built; no string held at exit. The runtime's blocks must all be reachable.
 *   held      that, and managed strings still held by variables at exit: "possibly lost"
 *             (their pointers point 9 bytes into the blocks), which qxrt.supp suppresses.
 *   definite  held, and a block whose last pointer is dropped: a definite leak.
 *   interior  held, and a plain heap block reachable only through a pointer into it: a
 *             possible leak of a block that is no managed string. */
#include "qxrt.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char *name__qx__string_var = NULL;
static char *long__qx__string_var = NULL;
static char *interior = NULL;
/* volatile: the allocation and the drop happen as written (an optimiser may elide an
 * allocation that nothing reads). */
static char *volatile dropped = NULL;

int main(int argc, char **argv) {
  const char *mode = argc > 1 ? argv[1] : "buffers";
  int code;

  if (argc > 0) __qx__me_var__qx__string_var = __qx__strdup(argv[0]);
  __qx__argument(&ARGUMENT__qx__string_var, argc, argv);
  /* Each result buffer, from a short text to a longer one, so that each is resized once. */
  printf("%s %s\n", __qx__str(1), __qx__str(1.0 / 3));
  errno = ENOENT;
  for (code = 0; code <= 43; ++code) {
    if (__qx__len(ERR__qx__string_var(code)) > 200) return 1;
  }
  if (strcmp(mode, "buffers") == 0) return 0;

  name__qx__string_var = __qx_Copy_String(name__qx__string_var, "w\xC3\xB6rld");
  long__qx__string_var = __qx_Copy_String(long__qx__string_var, ERR__qx__string_var(9));
  __qx__loop_result__qx__string_var = __qx_Copy_String(NULL, "loop");
  if (strcmp(mode, "held") == 0) return 0;

  if (strcmp(mode, "definite") == 0) {
    dropped = malloc(64);
    if (dropped == NULL) return 1;
    dropped = NULL;
    return 0;
  }
  if (strcmp(mode, "interior") == 0) {
    interior = malloc(64);
    if (interior == NULL) return 1;
    interior += 16;
    return 0;
  }
  return 2;
}
