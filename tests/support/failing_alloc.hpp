// SPDX-License-Identifier: MIT
// A failing allocator for the tests: malloc, realloc and strdup are wrapped at link time
// (-Wl,--wrap=...) so that the N-th call of an armed run fails; free is wrapped too, so that
// the blocks an operation releases can be seen. Link failing_alloc.cpp with those options.
#ifndef QX_TESTS_FAILING_ALLOC_HPP
#define QX_TESTS_FAILING_ALLOC_HPP

#include <cstddef>
#include <functional>
#include <vector>

extern "C" {
void *__real_malloc(std::size_t);
void *__real_realloc(void *, std::size_t);
char *__real_strdup(const char *);
void __real_free(void *);
}

namespace qxtest {

// Runs op with its N-th allocation failing (-1: none fails); returns how many allocations it
// made.
int run_failing(int n, const std::function<void()> &op);

// The blocks that op frees, in order.
std::vector<void *> frees_of(const std::function<void()> &op);

// The report of a managed string that cannot be allocated.
inline constexpr char out_of_memory[] =
    "Runtime error: function '__qx_str_realloc' at line 0 in 'qxrt': Unable to claim memory.\n";

} // namespace qxtest

#endif
