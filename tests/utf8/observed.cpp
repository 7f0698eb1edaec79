// SPDX-License-Identifier: MIT
// The tally of the observed build of the UTF-8 variants (tests only).
#include "utf8/count.hpp"
#include "utf8/count_observed.hpp"

namespace qx::utf8::observed {
Tally tally{0};
} // namespace qx::utf8::observed
