// SPDX-License-Identifier: MIT
// Internal to the number formatting: the side of an exact half (format_half.cpp).
#ifndef QX_STRINGS_FORMAT_HALF_HPP
#define QX_STRINGS_FORMAT_HALF_HPP

#include <cstdint>

namespace qx::format {

// Where a normal x > 0 lies against a six-digit rounding boundary n * 10^k; undecided only
// inside format_half.cpp, where an estimate leaves it open.
enum class Side { below, on, above, undecided };

// The side of x against n * 10^k (n < 2^32, x within a factor of two of it), exactly, for every
// k that a normal x within a factor of two can have.
Side half_side(double x, std::uint64_t n, int k);

} // namespace qx::format

#endif
