// SPDX-License-Identifier: MIT
// The wrapped allocator of failing_alloc.hpp.
#include "support/failing_alloc.hpp"

namespace {
int fail_at = -1; // the armed call that fails; -1: none
int calls = 0;    // calls since arming
bool armed = false;

bool fails() {
  return armed && calls++ == fail_at;
}

bool watching = false;
std::vector<void *> freed;
} // namespace

extern "C" {
// The fatal paths end the process while the failed operation still holds blocks: that is no
// leak to report.
const char *__asan_default_options() {
  return "detect_leaks=0";
}

void *__wrap_malloc(std::size_t n) {
  return fails() ? nullptr : __real_malloc(n);
}
void *__wrap_realloc(void *p, std::size_t n) {
  return fails() ? nullptr : __real_realloc(p, n);
}
char *__wrap_strdup(const char *s) {
  return fails() ? nullptr : __real_strdup(s);
}
void __wrap_free(void *p) {
  if (watching && p != nullptr) freed.push_back(p);
  __real_free(p);
}
}

namespace qxtest {

int run_failing(int n, const std::function<void()> &op) {
  fail_at = n;
  calls = 0;
  armed = true;
  op();
  armed = false;
  return calls;
}

std::vector<void *> frees_of(const std::function<void()> &op) {
  freed.clear();
  watching = true;
  op();
  watching = false;
  return freed;
}

} // namespace qxtest
