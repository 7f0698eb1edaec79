// SPDX-License-Identifier: MIT
// The UTF-8 counters: every block-stepping variant gives exactly the byte walk's results and
// reports on exact-size heap copies of each input, and reads nothing past the terminator.
#include "qxrt.h"
#include "utf8/count.hpp"

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Report {
  const char *function;
  std::int64_t line;
};
std::vector<Report> reports;
void record(const char *function, const char *, std::int64_t line) {
  reports.push_back({function, line});
}

template <class F> std::vector<std::int64_t> observe(F f) {
  reports.clear();
  std::vector<std::int64_t> seen{f()};
  for (const Report &r : reports) {
    seen.push_back(r.line);
    seen.push_back(static_cast<std::int64_t>(std::strlen(r.function)));
  }
  return seen;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2) return 0;
  // The decode warnings go nowhere while the counters run; a failure report still shows.
  static const int null_fd = open("/dev/null", O_WRONLY);
  std::fflush(stderr);
  const int saved_fd = dup(2);
  dup2(null_fd, 2);
  __qx__option_error = 0;
  __qx__error_callback = record;
  // The first two bytes choose the budgets; the rest, at any offset, is the text.
  const int budget = data[0] * 3;
  const std::int64_t chars = data[1] % 80;
  char *text = static_cast<char *>(std::malloc(size - 1));
  std::memcpy(text, data + 2, size - 2);
  text[size - 2] = '\0';

  std::size_t count = 0;
  const qx::utf8::Implementation *const *impls = qx::utf8::implementations(&count);
  const qx::utf8::Implementation &walk = qx::utf8::byte_walk();
  for (std::size_t i = 1; i < count; ++i) {
    const qx::utf8::Implementation &impl = *impls[i];
    if (observe([&] { return impl.whole(1, "f", "W", text); }) !=
            observe([&] { return walk.whole(1, "f", "W", text); }) ||
        observe([&] { return impl.budget(2, "f", "B", text, budget); }) !=
            observe([&] { return walk.budget(2, "f", "B", text, budget); }) ||
        observe([&] { return impl.chars(3, "f", "C", text, chars); }) !=
            observe([&] { return walk.chars(3, "f", "C", text, chars); })) {
      dup2(saved_fd, 2);
      std::fprintf(stderr, "%s differs from the byte walk\n", impl.name);
      std::abort();
    }
  }
  dup2(saved_fd, 2);
  close(saved_fd);
  std::free(text);
  return 0;
}
