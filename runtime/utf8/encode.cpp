// SPDX-License-Identifier: MIT
// UTF-8 encoding of one code point into a caller's buffer of at least 5 bytes.
//
// A ladder of ranges with explicit masks; no value is refused (surrogates and values above
// 0x10FFFF get the form of their range), and the output always ends in a NUL.
#include "qxrt.h"

#include <cstdio>

namespace {

unsigned char byte_of(int bits) {
  return static_cast<unsigned char>(bits & 0xFF);
}

} // namespace

extern "C" {

// Writes the UTF-8 form of code_point and a NUL; returns the bytes written without the NUL.
int __qx_utf8_conv(int c, char *buffer) {
  if (c > 0xFFFF)
    return std::snprintf(buffer, 5, "%c%c%c%c", byte_of(0xF0 | ((c >> 18) & 0x3F)),
                         byte_of(0x80 | ((c >> 12) & 0x3F)), byte_of(0x80 | ((c >> 6) & 0x3F)),
                         byte_of(0x80 | (c & 0x3F)));
  if (c > 0x7FF)
    return std::snprintf(buffer, 4, "%c%c%c", byte_of(0xE0 | (c >> 12)),
                         byte_of(0x80 | ((c >> 6) & 0x3F)), byte_of(0x80 | (c & 0x3F)));
  if (c > 0x7F)
    return std::snprintf(buffer, 3, "%c%c", byte_of(0xC0 | (c >> 6)), byte_of(0x80 | (c & 0x3F)));
  return std::snprintf(buffer, 2, "%c", byte_of(c & 0x7F));
}

} // extern "C"
