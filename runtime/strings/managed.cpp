// SPDX-License-Identifier: MIT
// Managed strings: the string bounds, EmptyString, making room and measuring.
//
// A managed string's pointer P is odd and lies strictly between the bounds; its header
// (strings/managed.hpp) lies before it. The capacity is set to 2*length+1 on every resize and
// a buffer never shrinks. The bounds only widen.
#include "qxrt.h"
#include "strings/managed.hpp"
#include "errors/report.hpp"

#include <cstdlib>

using namespace qx::managed;

namespace {

// The block of `text` (NULL, plain heap text or a managed string without room) resized to
// capacity 2 * length + 1, the bounds widened to hold it; returns the block.
[[gnu::noinline]] char *resize(char *text, std::uint64_t length) {
  if (length > max_length) qx::errors::out_of_memory();
  void *old = text == nullptr ? nullptr : block_of(text);
  const std::size_t bytes = static_cast<std::size_t>(2 * length + header_size + 1);
  char *block = static_cast<char *>(std::realloc(old, bytes));
  if (block == nullptr) qx::errors::out_of_memory();
  set_capacity(text_of_block(block), static_cast<std::uint32_t>(2 * length + 1));
  widen_bounds(block);
  return block;
}

} // namespace

extern "C" {

std::uintptr_t __qx__ptrlow = ~static_cast<std::uintptr_t>(0);
std::uintptr_t __qx__ptrhgh = 0;
// At an even address, so that it is never taken for a managed string, wherever the library
// that holds it is loaded.
alignas(2) char EmptyString[1] = "";

// Returns a managed string with room for `length` text bytes and a terminator. A managed
// string whose capacity already exceeds `length` comes back unchanged; anything else is
// resized (plain heap text, or NULL for a fresh block) to capacity 2*length+1. The length
// field and the text are the caller's to write. When the allocator fails, or `length` is
// beyond what the 32-bit header can describe, the process ends with the code-6 report.
char *__qx_str_realloc(char *text, std::uint64_t length) {
  // A managed string with room comes back as it is: no call, no stack frame. Nothing but the
  // text's place in the block is computed after the resize: in the shared library the bounds
  // are reached through the GOT, and addresses kept across the call would give this road a
  // frame of saved registers (the everyday-loop row of libqxrt.so.1 against libqxrt.a). That
  // step keeps the resize from being a tail call, so __qx_str_realloc stays on the stack of
  // every managed block's allocation, the frame that the installed valgrind suppressions
  // (qxrt.supp) name.
  if (has_room(text, length)) return text;
  return text_of_block(resize(text, length));
}

// 0 for NULL, the length field for a managed string, the scanned length otherwise.
std::uint64_t __qx__len(const char *text) {
  return measure(text);
}

} // extern "C"
