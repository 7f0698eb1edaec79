/* SPDX-License-Identifier: MIT */
/* A program linked against libqxrt.so.1 for the look at the variables' bindings. Built without
 * QX_USE_VARIABLES it references none of the runtime's variables, so the library's own
 * references are bound by the search order; with it (and without PIE) it holds copies of
 * EmptyString and __qx__option_error (copy relocations), which the library then reads. */
#include "qxrt.h"

#include <stddef.h>

int main(void) {
#ifdef QX_USE_VARIABLES
  if (__qx__len(EmptyString) != 0 || __qx__option_error < 0) return 1;
#endif
  return __qx__len(NULL) == 0 ? 0 : 1;
}
