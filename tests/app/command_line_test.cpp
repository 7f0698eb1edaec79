// SPDX-License-Identifier: MIT
// The joined command-line string: quoting, escapes, delimiters, no values.
#include "qxrt.h"
#include "support/scoped_global.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The command-line string of args; a delimiter of NULL stands for the empty text.
std::string joined(std::vector<std::string> args, const char *delim = " ", int esc = '\\') {
  std::vector<char *> values;
  for (std::string &a : args) values.push_back(a.data());
  char *text = nullptr;
  {
    const qxtest::ScopedGlobal d(__qx__option_delim, const_cast<char *>(delim));
    const qxtest::ScopedGlobal e(__qx__option_esc, esc);
    __qx__argument(&text, static_cast<int>(values.size()), values.data());
  }
  if (text == nullptr) return "<null>";
  std::string r = text;
  std::free(text);
  return r;
}

TEST(CommandLine, JoinTable) {
  const struct {
    const char *name;
    std::vector<std::string> args;
    const char *delim;
    int esc;
    std::string expected;
  } rows[] = {
      {"program path alone", {"./quarnel"}, " ", '\\', "./quarnel"},
      {"plain words", {"q", "a", "b"}, " ", '\\', "q a b"},
      {"space is quoted", {"q", "a b"}, " ", '\\', "q \"a b\""},
      {"quotes are escaped", {"q", "say \"hi\""}, " ", '\\', "q \"say \\\"hi\\\"\""},
      {"only quotes", {"\"\"\""}, " ", '\\', "\"\\\"\\\"\\\"\""},
      {"empty argument", {"q", "", "b"}, " ", '\\', "q  b"},
      {"backslash kept", {"q", "a\\b"}, " ", '\\', "q a\\b"},
      {"tab not quoted", {"q", "a\tb"}, " ", '\\', "q a\tb"},
      {"path with a space", {"/opt/my apps/q"}, " ", '\\', "\"/opt/my apps/q\""},
      {"version switch among others", {"q", "-zarvo", "x"}, " ", '\\', "q -zarvo x"},
      {"other delimiter and escape", {"q", "a\"b", "c"}, ", ", '^', "q, \"a^\"b\", c"},
      {"escape is a low byte", {"q", "\""}, "", 0x100 + '!', "q\"!\"\""},
      // The longest form every argument can take: all quotes, no delimiter to spare room.
      {"quotes only, empty delimiter", {"\"\"", "\""}, "", '\\', "\"\\\"\\\"\"\"\\\"\""},
      {"no delimiter at all", {"q", "a", "b"}, nullptr, '\\', "qab"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(joined(r.args, r.delim, r.esc), r.expected);
  }
}

// Values that lie in the text already at the target, as when a program rebuilds its
// command-line string from itself: each is read as it was before the call.
TEST(CommandLine, ValuesFromTheTextAtTheTarget) {
  struct Value {
    int offset;                    // into the text at the target; -1: the literal
    const char *literal = nullptr; // a text of its own
  };
  const struct {
    const char *name;
    const char *text;
    std::vector<Value> values;
    std::string expected;
    int delim = -1; // the delimiter's offset into the text at the target; -1: the default
  } rows[] = {
      {"the text itself, quoted", "a b", {{0}, {-1, "x"}}, "\"a b\" x"},
      {"its tail, then itself", "abc def", {{4}, {0}}, "def \"abc def\""},
      {"itself, many times over",
       "say \"hi\"",
       {{0}, {0}, {0}, {0}},
       "\"say \\\"hi\\\"\" \"say \\\"hi\\\"\" \"say \\\"hi\\\"\" \"say \\\"hi\\\"\""},
      {"its terminator: the empty text", "q", {{-1, "p"}, {1}, {0}}, "p  q"},
      {"none of it", "old text", {{-1, "p"}, {-1, "a b"}}, "p \"a b\""},
      {"the delimiter, written over and moved",
       "ab",
       {{-1, "0123456789"}, {-1, "z"}, {-1, "y"}},
       "0123456789abzaby",
       0},
      {"the delimiter and a value", "-+v", {{2}, {-1, "w"}}, "v-+vw", 0},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    char *text = strdup(r.text);
    std::vector<char *> values;
    for (const Value &v : r.values)
      values.push_back(v.offset < 0 ? const_cast<char *>(v.literal) : text + v.offset);
    {
      const qxtest::ScopedGlobal d(__qx__option_delim,
                                   r.delim >= 0 ? text + r.delim : __qx__option_delim);
      __qx__argument(&text, static_cast<int>(values.size()), values.data());
    }
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), r.expected);
    std::free(text);
  }
}

TEST(CommandLine, CountZeroLeavesNull) {
  char *const stale = strdup("stale");
  char *text = stale;
  char *values[] = {nullptr};
  __qx__argument(&text, 0, values);
  EXPECT_EQ(text, nullptr);
  std::free(stale);
}

} // namespace
