// SPDX-License-Identifier: MIT
// NULL-safe duplication and comparison of texts, and the smaller and larger of two texts.
#include "qxrt.h"
#include "strings/managed.hpp"

#include <cstdlib>
#include <strings.h>

namespace {

const char *or_empty(const char *p) {
  return p == nullptr ? EmptyString : p;
}

} // namespace

extern "C" {

// A plain heap copy of text, or NULL for NULL text or when the allocator fails.
char *__qx__strdup(const char *text) {
  return text == nullptr ? nullptr : strdup(text);
}

// A plain heap block of n + 1 bytes holding at most n bytes of text, NUL-padded. NULL for
// NULL text, when n + 1 does not fit, or when the allocator fails.
char *__qx__strndup(const char *text, std::uint64_t n) {
  // n + 1 bytes must be addressable: n = 2^64 - 1 would wrap, and on 32-bit targets any n
  // from 2^32 - 1 on would be cut short.
  if (text == nullptr || n >= SIZE_MAX) return nullptr;
  const std::size_t size = static_cast<std::size_t>(n);
  char *copy = static_cast<char *>(std::malloc(size + 1));
  if (copy == nullptr) return nullptr;
  copy[size] = '\0';
  std::strncpy(copy, text, size);
  return copy;
}

// strcmp with NULL read as the empty text.
int __qx__strcmp(const char *a, const char *b) {
  if (a == nullptr && b == nullptr) return 0;
  return std::strcmp(or_empty(a), or_empty(b));
}

// strcasecmp where NULL sorts before every text, the empty text included.
int __qx__strcasecmp(const char *a, const char *b) {
  if (a == nullptr && b == nullptr) return 0;
  if (a == nullptr) return -1;
  if (b == nullptr) return 1;
  return strcasecmp(a, b);
}

// The smaller of two texts (b when equal); NULL compares as the empty text. Allocates nothing.
char *__qx__min_str(const char *a, const char *b) {
  return const_cast<char *>(std::strcmp(or_empty(a), or_empty(b)) < 0 ? a : b);
}

// The larger of two texts (b when equal); NULL compares as the empty text. Allocates nothing.
char *__qx__max_str(const char *a, const char *b) {
  return const_cast<char *>(std::strcmp(or_empty(a), or_empty(b)) > 0 ? a : b);
}

} // extern "C"
