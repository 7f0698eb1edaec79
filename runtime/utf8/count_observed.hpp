// SPDX-License-Identifier: MIT
// Internal, for the tests alone: the UTF-8 variants once more (tests/CMakeLists.txt compiles the
// variant files with QX_UTF8_OBSERVED), the same code with an observer that adds up the bytes
// the vector loops settle. The runtime includes this header nowhere else, and holds none of it.
#ifndef QX_UTF8_COUNT_OBSERVED_HPP
#define QX_UTF8_COUNT_OBSERVED_HPP

#include "utf8/count.hpp"

#include <cstdint>

namespace qx::utf8::observed {

struct Tally {
  std::uint64_t settled; // bytes settled by vectors, never by the walk
};
extern Tally tally;

// Each observed variant, or NULL where this build has none.
const Implementation *sse2();
const Implementation *avx2();
const Implementation *avx512();
const Implementation *neon();

} // namespace qx::utf8::observed

#endif
