// SPDX-License-Identifier: MIT
// The UTF-8 counters: every implementation (the byte walk and each vector variant) and the public
// counters give exactly the reference's results, reports and decode warnings
// (support/utf8_reference.hpp) on exact-size heap copies of each input, and read nothing past the
// terminator.
#include "qxrt.h"
#include "support/utf8_observe.hpp"
#include "support/utf8_reference.hpp"
#include "utf8/count.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Ends the run at the input's first difference, on the stderr that the observation keeps.
void check(const qxtest::Observation &obs, const char *what, const qxref::Outcome &got,
           const qxref::Outcome &want) {
  if (got == want) return;
  std::fprintf(obs.saved_stderr,
               "%s differs from the reference: value %lld with %zu reports, not %lld with %zu\n",
               what, static_cast<long long>(got.value), got.reports.size(),
               static_cast<long long>(want.value), want.reports.size());
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the budget and the characters to walk; the rest is the text.
  const int budget = data[0] * 3;
  const std::int64_t chars = data[1] % 80;
  char *text = static_cast<char *>(std::malloc(size - 1));
  std::memcpy(text, data + 2, size - 2);
  text[size - 2] = '\0';

  const qxref::Caller c{7, "f.bas", "F"};
  qxtest::Observation obs;
  std::size_t count = 0;
  const qx::utf8::Implementation *const *impls = qx::utf8::implementations(&count);
  for (std::size_t i = 0; i < count; ++i) {
    const qx::utf8::Implementation &impl = *impls[i];
    check(obs, impl.name,
          obs.run(text, [&] { return impl.whole(c.line, c.file, c.function, text); }),
          qxref::count_all(c, text));
    check(obs, impl.name,
          obs.run(text, [&] { return impl.budget(c.line, c.file, c.function, text, budget); }),
          qxref::count_within(c, text, budget));
    check(obs, impl.name,
          obs.run(text, [&] { return impl.chars(c.line, c.file, c.function, text, chars); }),
          qxref::offset_after(c, text, chars));
  }
  // The public forms: the budgeted LEN with its fixed name, the last characters.
  const int n = static_cast<int>(chars);
  check(obs, "__qx__ulen",
        obs.run(text, [&] { return __qx__ulen(c.line, c.file, c.function, text, n); }),
        qxref::ulen(c, text, n));
  check(obs, "__qx__blen",
        obs.run(text, [&] { return __qx__blen(c.line, c.file, c.function, text, chars, 1); }),
        qxref::blen(c, text, chars, 1));
  std::free(text);
  return 0;
}
