// SPDX-License-Identifier: MIT
// The fatal report when the allocator fails: it allocates nothing, so a report made while
// memory is exhausted still writes its own line and ends with its own code (support/
// failing_alloc.hpp fails the N-th allocation of the armed run).
#include "qxrt.h"
#include "errors/report.hpp"
#include "support/failing_alloc.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

TEST(ReportAllocationFailureDeathTest, TheFatalReportKeepsItsCode) {
  const std::string enoent = std::strerror(ENOENT);
  const struct {
    int code;
    const char *decode_text;
    std::string line;
  } rows[] = {
      {38, nullptr,
       "Runtime error: function 'ULEN' at line 12 in 'prog.bas': Invalid UTF8 string!\n"},
      {38, "a\x80z",
       "Cannot decode UTF-8 string: 'a\x80z'\nRuntime error: function 'ULEN' at line 12 in "
       "'prog.bas': Invalid UTF8 string!\n"},
      {2, nullptr,
       "Runtime error: function 'ULEN' at line 12 in 'prog.bas': Error opening file: " + enoent +
           "\n"},
  };
  // The first allocations fail, each in turn; the error catalogue's result buffer has never
  // been allocated in this process (a forked death test runs only its statement).
  for (const auto &r : rows) {
    for (int n = 0; n < 3; ++n) {
      SCOPED_TRACE(testing::Message() << "code " << r.code << ", allocation " << n << " fails");
      EXPECT_EXIT(qxtest::run_failing(n,
                                      [&r] {
                                        errno = ENOENT;
                                        qx::errors::report(r.code, 12, "prog.bas", "ULEN",
                                                           r.decode_text);
                                      }),
                  testing::ExitedWithCode(r.code), testing::StrEq(r.line));
    }
  }
}

} // namespace
