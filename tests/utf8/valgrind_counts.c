/* SPDX-License-Identifier: MIT */
/* The UTF-8 counters on heap texts of every length 0..300 at every offset 0..15 of their
 * block, ASCII and multi-byte, and on managed strings: run under valgrind, which must report
 * nothing (no invalid read, no decision on an undefined byte). Prints a checksum so that no
 * count can be optimised away. */
#include "qxrt.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char *const units[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};

static long long count_all(const char *t, size_t len) {
  long long sum = __qx__ulen(1, "v.c", "LEN", t, -1);
  sum += __qx__ucs2_clen(1, "v.c", "LEN", t, (int)len);
  sum += __qx__ucs2_clen(1, "v.c", "LEN", t, (int)(len / 2 + 1));
  sum += __qx__blen(1, "v.c", "LEFT$", t, (long long)(len / 3 + 1), 0);
  sum += __qx__blen(1, "v.c", "RIGHT$", t, (long long)(len / 3 + 1), 1);
  sum += __qx__blen(1, "v.c", "LEFT$", t, 10, 0);
  return sum;
}

int main(void) {
  long long sum = 0;
  char *managed = NULL;
  for (size_t kind = 0; kind < 4; ++kind) {
    for (size_t len = 0; len <= 300; ++len) {
      for (size_t offset = 0; offset < 16; ++offset) {
        /* A block of exactly offset + len + 1 bytes: the NUL is its last byte. */
        char *block = malloc(offset + len + 1);
        char *t = block + offset;
        size_t at = 0;
        while (at < len) {
          const char *u = units[(kind + at) % 4 == 0 || kind == 0 ? 0 : kind];
          size_t n = strlen(u);
          if (at + n > len) u = "z", n = 1;
          memcpy(t + at, u, n);
          at += n;
        }
        t[len] = '\0';
        sum += count_all(t, len);
        free(block);
      }
      /* The same texts as managed strings (their text starts 9 bytes into a block). */
      char text[301];
      memset(text, kind == 0 ? 'm' : 'n', len);
      text[len] = '\0';
      managed = __qx_Copy_String(managed, text);
      sum += count_all(managed, len);
    }
  }
  printf("%lld\n", sum);
  return 0;
}
