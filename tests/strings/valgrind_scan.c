/* SPDX-License-Identifier: MIT */
/* The scan of texts that are no managed strings, as LEN and assignment measure them, on heap
 * texts of every length 0..80 at every offset 0..15 of their block (the NUL the block's last
 * byte), into a managed target and into a fresh one: run under valgrind, which must report
 * nothing (no invalid read, no decision on an undefined byte). The lengths and the copies are
 * checked as well. */
#include "qxrt.h"
#include "../abi/check.h"

#include <stdlib.h>
#include <string.h>

int main(void) {
  char *managed =
      __qx_Copy_String(NULL, "a managed target with room for every text here, and more");
  for (size_t len = 0; len <= 80; ++len) {
    for (size_t offset = 0; offset < 16; ++offset) {
      char *block = malloc(offset + len + 1);
      char *t = block + offset;
      for (size_t i = 0; i < len; ++i) t[i] = (char)('a' + (i + offset) % 26);
      t[len] = '\0';
      CHECK(__qx__len(t) == len);
      managed = __qx_Copy_String(managed, t);
      CHECK(__qx__len(managed) == len && memcmp(managed, t, len + 1) == 0);
      char *fresh = __qx_Copy_String(NULL, t);
      CHECK(__qx__len(fresh) == len && memcmp(fresh, t, len + 1) == 0);
      __qx_Copy_String(fresh, NULL);
      free(block);
    }
  }
  __qx_Copy_String(managed, NULL);
  return failures;
}
