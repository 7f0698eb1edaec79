// SPDX-License-Identifier: MIT
// Allocation failure in the program's start-up and its GUI services: the N-th allocation of an
// armed run fails (support/failing_alloc.hpp).
#include "qxrt.h"
#include "startup/services.hpp"
#include "startup.hpp"
#include "support/failing_alloc.hpp"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

using qxtest::run_failing;

TEST(AllocationFailure, StartUpGoesOnWithoutTheTexts) {
  char a0[] = "/usr/bin/quarnel", a1[] = "one two";
  char *argv[] = {a0, a1};
  // The alternate signal stack is set before, so that start-up makes only its own
  // allocations (the runtime's test fails that one).
  ASSERT_TRUE(qx::services::use_alternate_signal_stack());
  const int total = run_failing(-1, [&] { qx::startup::prepare(2, argv); });
  ASSERT_EQ(total, 3) << "the program path and two steps of the command-line string";
  for (int n = 0; n < total; ++n) {
    SCOPED_TRACE(n);
    std::free(__qx__me_var__qx__string_var);
    std::free(ARGUMENT__qx__string_var);
    __qx__me_var__qx__string_var = ARGUMENT__qx__string_var = nullptr;
    run_failing(n, [&] { qx::startup::prepare(2, argv); });
    if (n == 0) {
      EXPECT_EQ(__qx__me_var__qx__string_var, nullptr);
      EXPECT_STREQ(ARGUMENT__qx__string_var, "/usr/bin/quarnel \"one two\"");
    } else {
      EXPECT_STREQ(__qx__me_var__qx__string_var, "/usr/bin/quarnel");
      EXPECT_EQ(ARGUMENT__qx__string_var, nullptr);
    }
  }
  struct sigaction sa;
  sigaction(SIGSEGV, nullptr, &sa);
  EXPECT_EQ(sa.sa_handler, __qx__catch_signal) << "start-up went on to the signal handlers";
}

TEST(AllocationFailure, EventDataKeepTheirLastContent) {
  unsigned char event[96] = {};
  const std::uint32_t type = GDK_SCROLL;
  std::memcpy(event, &type, 4);
  __qx_gtk_callback(const_cast<char *>("first"), reinterpret_cast<void *>(0xFFFFFFFEu), nullptr);
  run_failing(0, [&] { __qx_gtk_callback(const_cast<char *>("second"), event, nullptr); });
  EXPECT_STREQ(__qx__cld, "second") << "the event is still recorded";
  std::int32_t kept;
  std::memcpy(&kept, __qx__cad, 4);
  EXPECT_EQ(kept, -2);
}

} // namespace
