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

} // namespace

extern "C" {

int __qx__option_esc = '\\';
static char default_delim[] = " ";
char *__qx__option_delim = default_delim;
char *__qx__me_var__qx__string_var = nullptr;
char *ARGUMENT__qx__string_var = nullptr;

// Joins the count values into the plain heap text at *target: values with a blank or a
// double quote are enclosed in double quotes, each inner double quote preceded by the escape
// character; the delimiter goes between values. A count of 0 or below leaves *target NULL.
// When the allocator fails, the text built so far is released and *target is NULL.
void __qx__argument(char **target, int count, char **values) {
  if (count <= 0) {
    *target = nullptr;
    return;
  }
  const std::size_t dlen = static_cast<std::size_t>(__qx__len(__qx__option_delim)); // a length
  const char esc = static_cast<char>(__qx__option_esc & 0xFF);
  std::size_t pos = 0;
  for (int i = 0; i < count; ++i) {
    const char *arg = values[i];
    const std::size_t n = std::strlen(arg);
    // Room for the longest form: quotes, an escape before every byte, a delimiter, the NUL
    // (a size that size_t cannot hold counts as an allocation failure).
    const bool fits = n <= (SIZE_MAX - pos - dlen - 3) / 2;
    char *buf =
        fits ? static_cast<char *>(std::realloc(*target, pos + 2 * n + 2 + dlen + 1)) : nullptr;
    if (buf == nullptr) {
      std::free(*target);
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
      std::memcpy(buf + pos, __qx__option_delim, dlen);
      pos += dlen;
    }
  }
  (*target)[pos] = '\0';
}

} // extern "C"
