// SPDX-License-Identifier: MIT
// __qx_utf8_conv: the byte form of code points, every range and the values it takes as given.
#include "qxrt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(Utf8Encode, ByteTable) {
  const struct {
    int code;
    std::string bytes;
  } rows[] = {
      {0x41, "\x41"},
      {0x7F, "\x7F"},     // the last one-byte form
      {0x80, "\xC2\x80"}, // the first two-byte form
      {0xE9, "\xC3\xA9"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0x110000, "\xF4\x90\x80\x80"},
      {0xD800, "\xED\xA0\x80"},
      {0, std::string(1, '\0')},
      {-1, "\x7F"},
      {0x7FFFFFFF, "\xFF\xBF\xBF\xBF"}, // bits 22 and up have no effect on byte 1
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.code);
    // The whole buffer, past the 5 bytes the function may write: the form, its NUL, and the
    // fill untouched behind them.
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    std::string expected = r.bytes + '\0';
    expected.resize(sizeof buffer, '#');
    EXPECT_EQ(__qx_utf8_conv(r.code, buffer), static_cast<int>(r.bytes.size()));
    EXPECT_EQ(std::string(buffer, sizeof buffer), expected);
  }
}

} // namespace
