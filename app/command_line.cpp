// SPDX-License-Identifier: MIT
// The joined command-line string of a converted program, with the globals that shape it and
// the program path beside it. The string is plain heap text (no header), grown through
// realloc.
#include "qxrt.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool needs_quotes(const char *arg) {
  return std::strpbrk(arg, " \"") != nullptr;
}

// True when p points into the `size` bytes from `first`.
bool lies_in(const char *p, std::uintptr_t first, std::size_t size) {
  const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
  return first <= a && a - first < size;
}

} // namespace

extern "C" {

int __qx__option_esc = '\\';
// At an even address, like EmptyString: never taken for a managed string.
alignas(2) static char default_delim[] = " ";
char *__qx__option_delim = default_delim;
char *__qx__me_var__qx__string_var = nullptr;
char *ARGUMENT__qx__string_var = nullptr;

// Joins the count values into the plain heap text at *target: values with a blank or a
// double quote are enclosed in double quotes, each inner double quote preceded by the escape
// character; the delimiter goes between values. A count of 0 or below leaves *target NULL.
// When the allocator fails, the text built so far is released and *target is NULL. A value
// or the delimiter may lie in the text at *target (a program rebuilding the string from
// itself): it is read as it was, from a copy, since the buffer is written from its start and
// may move.
void __qx__argument(char **target, int count, char **values) {
  if (count <= 0) {
    *target = nullptr;
    return;
  }
  const std::uintptr_t old = reinterpret_cast<std::uintptr_t>(*target);
  const std::size_t old_size = *target == nullptr ? 0 : std::strlen(*target) + 1;
  const std::size_t dlen = static_cast<std::size_t>(__qx__len(__qx__option_delim)); // a length
  const char *delim = __qx__option_delim;
  bool aliased = lies_in(delim, old, old_size);
  for (int i = 0; i < count && !aliased; ++i) aliased = lies_in(values[i], old, old_size);
  char *copy = nullptr;
  if (aliased) {
    copy = static_cast<char *>(std::malloc(old_size));
    if (copy == nullptr) {
      std::free(*target);
      *target = nullptr;
      return;
    }
    std::memcpy(copy, *target, old_size);
    if (lies_in(delim, old, old_size))
      delim = copy + (reinterpret_cast<std::uintptr_t>(delim) - old);
  }
  const char esc = static_cast<char>(__qx__option_esc & 0xFF);
  std::size_t pos = 0;
  for (int i = 0; i < count; ++i) {
    const char *arg = values[i];
    if (copy != nullptr && lies_in(arg, old, old_size))
      arg = copy + (reinterpret_cast<std::uintptr_t>(arg) - old);
    const std::size_t n = std::strlen(arg);
    // Room for the longest form: quotes, an escape before every byte, a delimiter, the NUL
    // (a size that size_t cannot hold counts as an allocation failure).
    const bool fits = n <= (SIZE_MAX - pos - dlen - 3) / 2;
    char *buf =
        fits ? static_cast<char *>(std::realloc(*target, pos + 2 * n + 2 + dlen + 1)) : nullptr;
    if (buf == nullptr) {
      std::free(*target);
      std::free(copy);
      *target = nullptr;
      return;
    }
    *target = buf;
    if (needs_quotes(arg)) {
      buf[pos++] = '"';
      for (std::size_t j = 0; j < n; ++j) {
        if (arg[j] == '"') buf[pos++] = esc;
        buf[pos++] = arg[j];
      }
      buf[pos++] = '"';
    } else {
      std::memcpy(buf + pos, arg, n);
      pos += n;
    }
    if (i < count - 1 && dlen != 0) {
      std::memcpy(buf + pos, delim, dlen);
      pos += dlen;
    }
  }
  (*target)[pos] = '\0';
  std::free(copy);
}

} // extern "C"
