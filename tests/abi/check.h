/* SPDX-License-Identifier: MIT */
/* The check the plain-C test programs count their failures with: a failed condition is
 * written to standard error with its place, and the program ends with the count. */
#ifndef QX_TESTS_ABI_CHECK_H
#define QX_TESTS_ABI_CHECK_H

#include <stdio.h>

static int failures = 0;

#define CHECK(cond)                                                                                \
  do {                                                                                             \
    if (!(cond)) {                                                                                 \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                     \
      ++failures;                                                                                  \
    }                                                                                              \
  } while (0)

#endif
