// SPDX-License-Identifier: MIT
// Managed strings: the input is a program of assignments, self-assignments, swaps, releases and
// array releases over variables of every value kind, held against a plain model of their texts.
#include "support/string_model.hpp"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  qxtest::StringModel m;
  for (std::size_t at = 0; at + 1 < size; at += 2) {
    // Byte 1: the two variables; byte 2: the kind of step and the text.
    int a = data[at] % m.vars, b = (data[at] / m.vars) % m.vars;
    const int kind = data[at + 1] / 8;
    if (kind % m.kinds_of_step == 6 && b < a) std::swap(a, b);
    m.apply(kind, a, b, data[at + 1] % 8);
    if (m.mismatch() != -1) std::abort();
  }
  return 0;
}
