// SPDX-License-Identifier: MIT
// needscan's scanner on arbitrary bytes: it always ends, and writes only names of the group
// vocabulary, each followed by one blank, and newlines. Replayed as a test, each input's scan
// must also write exactly what the needscan program writes after its prelude for the same
// bytes. The corpus is replayed in name order, and case28 (ends inside a string), case31
// (inside a line comment) and case37 (inside a block comment) each come right before a file
// with keywords: a scan that starts where the previous input left off fails there.
#include "support/vocabulary.hpp"
#ifdef QX_NEEDSCAN
#include "support/process.hpp"
#endif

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
#ifdef QX_NEEDSCAN
  static const std::string prelude = "argument error malloc memcheck minmax str timer utf8 ";
  const qxtest::Outcome o =
      qxtest::run({QX_NEEDSCAN}, std::string(reinterpret_cast<const char *>(data), size));
  const std::string scanned(text, length);
  if (!o.exited || o.status != 0 || o.out != prelude + scanned) {
    std::fprintf(stderr, "the scan of %zu bytes wrote \"%s\", the program \"%s\" (status %d)\n",
                 size, scanned.c_str(), o.out.c_str(), o.status);
    std::abort();
  }
#endif
  std::free(text);
  return 0;
}
