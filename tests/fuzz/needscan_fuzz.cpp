// SPDX-License-Identifier: MIT
// needscan's scanner on arbitrary bytes: it always ends, and writes only names of the group
// vocabulary, each followed by one blank, and newlines.
#include "support/vocabulary.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

extern "C" void needscan_scan(FILE *in, FILE *out);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const std::set<std::string> names(std::begin(qxtest::group_names),
                                           std::end(qxtest::group_names));
  char *text = nullptr;
  std::size_t length = 0;
  std::FILE *out = open_memstream(&text, &length);
  // fmemopen cannot open an empty buffer; an empty stream stands in for it.
  std::FILE *in =
      size > 0 ? fmemopen(const_cast<std::uint8_t *>(data), size, "rb") : std::tmpfile();
  needscan_scan(in, out);
  std::fclose(in);
  std::fclose(out);
  std::size_t i = 0;
  while (i < length) {
    if (text[i] == '\n') {
      ++i;
      continue;
    }
    const char *blank = static_cast<const char *>(std::memchr(text + i, ' ', length - i));
    if (blank == nullptr ||
        names.count(std::string(text + i, static_cast<std::size_t>(blank - (text + i)))) == 0)
      std::abort();
    i = static_cast<std::size_t>(blank - text) + 1;
  }
  std::free(text);
  return 0;
}
