// SPDX-License-Identifier: MIT
// Assignment, swap and release of string variables, and the loop-abandoning helpers.
//
// A variable holds NULL, plain heap text or a managed string. Release decides by oddness
// alone (free P-9 for an odd pointer, P otherwise); swap decides by the bounds alone.
#include "qxrt.h"
#include "strings/managed.hpp"

#include <cstdlib>
#include <cstring>

using namespace qx::managed;

namespace {

// True when `src` lies in the block of `dest`, which is about to be resized (so the resize would
// overwrite or move the text about to be copied).
bool source_in_block(char *dest, const char *src) {
  if (dest == nullptr) return false;
  const std::uintptr_t s = reinterpret_cast<std::uintptr_t>(src);
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(block_of(dest));
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(dest) +
                             (is_managed(dest) ? capacity_of(dest) : std::strlen(dest) + 1);
  return first <= s && s < end;
}

// Moves n bytes, sizeof(W) <= n <= 2 * sizeof(W), as two words that may overlap.
template <class W> void move_ends(char *d, const char *s, std::size_t n) {
  W head, tail;
  std::memcpy(&head, s, sizeof head);
  std::memcpy(&tail, s + n - sizeof tail, sizeof tail);
  std::memcpy(d, &head, sizeof head);
  std::memcpy(d + n - sizeof tail, &tail, sizeof tail);
}

// Moves a short text (n <= 16) inline: every byte is loaded before any is stored, so the two
// ranges may overlap.
inline void move_short(char *d, const char *s, std::size_t n) {
  if (n >= 8) {
    move_ends<std::uint64_t>(d, s, n);
  } else if (n >= 4) {
    move_ends<std::uint32_t>(d, s, n);
  } else if (n > 0) {
    const char first = s[0], middle = s[n / 2], last = s[n - 1];
    d[0] = first;
    d[n / 2] = middle;
    d[n - 1] = last;
  }
}

// Releases a variable's value; gives NULL, its new value.
[[gnu::noinline]] char *release(char *dest) {
  if (dest != nullptr) std::free(block_of(dest));
  return nullptr;
}

// Copies the n bytes of src into dest's block after giving it room (kept out of line so that
// the in-place case stays short).
[[gnu::noinline]] char *copy_resizing(char *dest, const char *src, std::size_t n) {
  char *d;
  if (source_in_block(dest, src)) {
    d = __qx_str_realloc(nullptr, n);
    std::memcpy(d, src, n);
    std::free(block_of(dest));
  } else {
    d = __qx_str_realloc(dest, n);
    std::memmove(d, src, n);
  }
  return finish(d, n);
}

// A long text into a block that has room: the library's memmove (a call, so out of line).
[[gnu::noinline]] char *copy_long(char *dest, const char *src, std::size_t n) {
  std::memmove(dest, src, n);
  return finish(dest, n);
}

// The n bytes of src into dest, whose block has room for them or is resized first. A text
// beyond the length limit goes to the resize, which refuses it (a capacity of 0xFFFFFFFF
// would otherwise take lengths the header cannot hold).
inline char *store(char *dest, const char *src, std::size_t n, bool room) {
  if (!room || n > max_length) return copy_resizing(dest, src, n);
  if (n > 16) return copy_long(dest, src, n);
  move_short(dest, src, n); // reuse in place
  return finish(dest, n);
}

// Assignment from a source that is no managed string and too long for the short scan: measured
// by strlen.
[[gnu::noinline]] char *copy_text(char *dest, const char *src) {
  const std::size_t n = std::strlen(src);
  return store(dest, src, n, is_managed(dest) && capacity_of(dest) > n);
}

} // namespace

extern "C" {

char *__qx__loop_result__qx__string_var = nullptr;
double __qx__loop_result = 0;

// Assigns src to the variable holding dest and returns the variable's new value: NULL for a
// NULL src (dest is released), otherwise a managed string holding a copy of src's text. A
// managed src is copied as far as its length field says. src may be dest itself.
//
// The common cases, a managed source or a short text that is not managed (short_text) into a
// managed target with room, take no call and no stack frame: the bounds are read once, every
// other case goes on out of line.
char *__qx_Copy_String(char *dest, const char *src) {
  if (src == nullptr) return release(dest);
  const Bounds bounds = current_bounds();
  std::size_t n;
  if (is_managed(src, bounds)) {
    n = length_of(src);
  } else if (!short_text(src, n)) {
    return copy_text(dest, src);
  }
  return store(dest, src, n, is_managed(dest, bounds) && capacity_of(dest) > n);
}

// Hands b's text to a. Two values inside the string bounds are exchanged; otherwise a gets
// a copy of b's text and b keeps its value.
void __qx_Swap_String(char **a, char **b) {
  const Bounds bounds = current_bounds();
  if (in_bounds(*a, bounds) && in_bounds(*b, bounds)) {
    char *t = *a;
    *a = *b;
    *b = t;
    return;
  }
  *a = __qx_Copy_String(*a, *b);
}

// Releases members start .. start+count-1 of the array held at `array` and sets them to
// NULL. Nothing happens for a NULL array or a count of 0 or below. The index wraps as 32-bit
// signed arithmetic does.
void __qx__free_str_array_members(char ***array, int start, int count) {
  if (array == nullptr || *array == nullptr) return;
  char **members = *array;
  for (int i = 0; i < count; ++i) {
    const int k =
        static_cast<int>(static_cast<std::uint32_t>(start) + static_cast<std::uint32_t>(i));
    if (members[k] != nullptr) std::free(block_of(members[k]));
    members[k] = nullptr;
  }
}

// Empties the string loop result (keeping its buffer) and jumps back to env with 1.
void __qx__loop_helper(jmp_buf env) {
  if (__qx__loop_result__qx__string_var != nullptr)
    __qx__loop_result__qx__string_var =
        __qx_Copy_String(__qx__loop_result__qx__string_var, EmptyString);
  longjmp(env, 1);
}

// Resets the numeric loop result and jumps back to env with 1.
void __qx__loop_helper2(jmp_buf env) {
  __qx__loop_result = 0;
  longjmp(env, 1);
}

} // extern "C"
