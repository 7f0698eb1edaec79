// SPDX-License-Identifier: MIT
// The error catalogue and the runtime error report.
//
// Every reporting function goes through report(): ERROR takes the code, then either one
// "Runtime error" line and exit(code), or (errors made non-fatal) the program's callback.
// ERR__qx__string_var serves the catalogue's texts in its result buffer; the fatal line takes
// the same text from a static buffer instead, so that the fatal road allocates nothing.
#include "qxrt.h"
#include "errors/report.hpp"
#include "strings/managed.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

struct Entry {
  int code;
  std::string_view message;
  bool with_errno;
};

constexpr std::array catalogue = {
#define E(code, message, with_errno) Entry{code, message, with_errno != 0},
#include "errors/catalogue.def"
#undef E
};

constexpr bool codes_run_in_order() {
  for (std::size_t i = 0; i < catalogue.size(); ++i)
    if (catalogue[i].code != static_cast<int>(i)) return false;
  return true;
}

// A message takes the errno text exactly when it ends in ": "; no other ends in a blank.
constexpr bool trailing_blanks_match_flags() {
  for (const Entry &e : catalogue) {
    const bool colon_blank = e.message.ends_with(": ");
    if (e.with_errno != colon_blank) return false;
    if (!e.with_errno && e.message.ends_with(' ')) return false;
  }
  return true;
}

static_assert(catalogue.size() == 44, "the catalogue holds codes 0 to 43");
static_assert(codes_run_in_order());
static_assert(trailing_blanks_match_flags());

constexpr int out_of_memory_code = 6;
const char report_format[] = "Runtime error: function '%s' at line %d in '%s': %s\n";
const char decode_format[] = "Cannot decode UTF-8 string: '%s'\n";

int result_index = 0;
qx::managed::ResultBuffer result_buffers[1] = {};

// The text of a fatal report, composed here rather than in the result buffer: the fatal road
// allocates nothing, so that a report made while memory is exhausted (or made by the
// allocation failure itself) still ends with its own code and its own line. The longest
// catalogue message is 58 bytes; 256 bytes more hold every errno text the C library has.
constexpr std::size_t longest_message = [] {
  std::size_t longest = 0;
  for (const Entry &e : catalogue)
    longest = e.message.size() > longest ? e.message.size() : longest;
  return longest;
}();
char fatal_text[longest_message + 256 + 1];

// The catalogue text for `code` with its errno text, as ERR__qx__string_var gives it, in
// fatal_text (an errno text too long for it is cut short).
const char *fatal_text_for(int code) {
  const unsigned index = static_cast<unsigned>(code);
  if (index >= catalogue.size()) return "";
  const std::string_view message = catalogue[index].message;
  std::memcpy(fatal_text, message.data(), message.size());
  std::size_t end = message.size();
  if (catalogue[index].with_errno) {
    const char *detail = std::strerror(errno);
    while (*detail != '\0' && end < sizeof fatal_text - 1) fatal_text[end++] = *detail++;
  }
  fatal_text[end] = '\0';
  return fatal_text;
}

// The fatal end of every report: one line, then exit with the code in ERROR, whatever
// standard error is. Allocates nothing (stderr is unbuffered: fprintf formats on its stack).
[[noreturn]] void write_and_exit(const char *function, int line, const char *file) {
  qx::errors::hold_broken_pipe();
  std::fprintf(stderr, report_format, function, line, file, fatal_text_for(ERROR));
  std::exit(ERROR);
}

} // namespace

extern "C" {

int ERROR = 0;
int __qx__option_error = 1;
void (*__qx__error_callback)(const char *, const char *, std::int64_t) = nullptr;

// The catalogue text for `code`, followed by strerror(errno) where the entry says so; the
// empty text for a code outside 0..43. Code 42 sets ERROR. The text lives in this function's
// result buffer until the next call.
char *ERR__qx__string_var(int code) {
  std::string_view message = "";
  std::string_view detail = "";
  const unsigned index = static_cast<unsigned>(code);
  if (index < catalogue.size()) {
    message = catalogue[index].message;
    if (catalogue[index].with_errno) detail = std::strerror(errno);
  }
  if (code == 42) ERROR = 42;

  qx::managed::ResultBuffer *slot = qx::managed::next_slot(result_index, result_buffers);
  char *text = qx::managed::claim(slot, message.size() + detail.size() + 1);
  std::memcpy(text, message.data(), message.size());
  std::memcpy(text + message.size(), detail.data(), detail.size());
  return qx::managed::finish(text, message.size() + detail.size());
}

} // extern "C"

namespace qx::errors {

void report(int code, int line, const char *file, const char *function, const char *decode_text) {
  ERROR = code;
  if (__qx__option_error != 0) hold_broken_pipe(); // the warning is already part of the end
  if (decode_text != nullptr) std::fprintf(stderr, decode_format, decode_text);
  if (__qx__option_error != 0) write_and_exit(function, line, file);
  if (__qx__error_callback != nullptr) __qx__error_callback(function, file, line);
}

void out_of_memory() {
  ERROR = out_of_memory_code;
  write_and_exit("__qx_str_realloc", 0, "qxrt");
}

} // namespace qx::errors
