// SPDX-License-Identifier: MIT
// Making and inspecting string values of every kind for the runtime's tests.
#ifndef QX_TESTS_STRINGS_HPP
#define QX_TESTS_STRINGS_HPP

#include "qxrt.h"
#include "strings/managed.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace qxtest {

inline std::uintptr_t address(const void *p) {
  return reinterpret_cast<std::uintptr_t>(p);
}

// A managed string holding exactly `text` (inner NULs included).
inline char *managed(std::string_view text) {
  char *p = __qx_str_realloc(nullptr, text.size());
  std::memcpy(p, text.data(), text.size());
  return qx::managed::finish(p, text.size());
}

// The length field of a managed string, read from the documented layout (32 bits, 9 bytes
// before the text) without the runtime's helpers, so that it checks what they write.
inline std::uint32_t length_field(const char *p) {
  std::uint32_t n;
  std::memcpy(&n, p - 9, sizeof n);
  return n;
}

// The whole value of a managed string read from the documented layout: the bytes its length
// field counts, then "<no NUL>" where the byte after them is not the terminating NUL. One
// comparison with the expected text sees a wrong length, a wrong byte and a missing NUL.
inline std::string field_text(const char *p) {
  const std::uint32_t n = length_field(p);
  return std::string(p, n) + (p[n] == '\0' ? "" : "<no NUL>");
}

// Releases a string variable's value as the runtime does: P-9 when odd, P otherwise.
inline void release(char *p) {
  std::free(qx::managed::block_of(p));
}

// The bytes a value holds: the length field's worth for a managed string, up to the NUL
// otherwise.
inline std::string bytes_of(const char *p) {
  return std::string(p, __qx__len(p));
}

} // namespace qxtest

#endif
