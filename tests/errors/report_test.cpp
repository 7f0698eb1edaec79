// SPDX-License-Identifier: MIT
// The error catalogue and the runtime error report.
#include "qxrt.h"
#include "support/error_recorder.hpp"
#include "support/process.hpp"
#include "support/scoped_global.hpp"
#include "support/signal_mask.hpp"
#include "support/strings.hpp"
#include "errors/report.hpp"
#include "strings/managed.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// Compares the text of each error code with a table, then checks how a report ends: fatally, with
// a message on standard error and the code as exit status, or by setting ERROR, calling a callback
// if there is one, and returning. The tests share process state: errno, ERROR, the error settings,
// the signal mask and the single buffer that holds catalogue texts. Tests that change the settings
// or the mask therefore save them first, and calls that end the process run in a death test's
// child, judged by its status and standard error.
struct Row {
  int code;
  const char *message;
  // When true, the expected text is the message followed directly by strerror(errno). These
  // messages end in ": ", so no separator is added.
  bool with_errno;
};

// Codes run from 0 to 43 without a gap, which makes 44 the first one out of range in the test
// below.
const Row catalogue[] = {
    {0, "Success", false},
    {1, "Trying to access illegal memory: ", true},
    {2, "Error opening file: ", true},
    {3, "Could not open library.", false},
    {4, "Symbol not found in library.", false},
    {5, "Wrong value: ", true},
    {6, "Unable to claim memory.", false},
    {7, "Unable to delete file: ", true},
    {8, "Could not open directory: ", true},
    {9, "Unable to rename file: ", true},
    {10, "NETWORK argument should contain colon with port number", false},
    {11, "Could not resolve hostname!", false},
    {12, "Socket error: ", true},
    {13, "Unable to open address: ", true},
    {14, "Error reading from socket: ", true},
    {15, "Error sending to socket: ", true},
    {16, "Error checking socket: ", true},
    {17, "Unable to bind the specified socket address: ", true},
    {18, "Unable to listen to socket address: ", true},
    {19, "Cannot accept incoming connection: ", true},
    {20, "Unable to remove directory: ", true},
    {21, "Unable to create directory: ", true},
    {22, "Unable to change to directory: ", true},
    {23, "GETENVIRON argument does not exist as environment variable", false},
    {24, "Unable to stat file: ", true},
    {25, "Search contains illegal string", false},
    {26, "Cannot return name: ", true},
    {27, "Illegal regex expression", false},
    {28, "Unable to create bidirectional pipes: ", true},
    {29, "Unable to fork process: ", true},
    {30, "Cannot read from pipe: ", true},
    {31, "Gosub nesting too deep!", false},
    {32, "Could not open device: ", true},
    {33, "Error configuring serial port: ", true},
    {34, "Error accessing device: ", true},
    {35, "Error in INPUT: ", true},
    {36, "Illegal value in SORT dimension!", false},
    {37, "Illegal option for SEARCH!", false},
    {38, "Invalid UTF8 string!", false},
    {39, "Illegal EVAL expression!", false},
    {40, "SSL file descriptor error!", false},
    {41, "Error loading certificate!", false},
    {42, "Widget not found!", false},
    {43, "Unsupported array type!", false},
};

TEST(ErrorCatalogue, EveryCodeWithItsTextAndErrnoDetail) {
  // Zero is tried too: the detail is then strerror(0), not an empty string.
  for (int e : {ENOENT, EACCES, 0}) {
    for (const Row &r : catalogue) {
      SCOPED_TRACE(testing::Message() << "code " << r.code << " errno " << e);
      errno = e;
      const std::string expected = std::string(r.message) + (r.with_errno ? std::strerror(e) : "");
      // Set again because building the expected string calls strerror and may allocate, and either
      // may change errno before the catalogue reads it.
      errno = e;
      EXPECT_EQ(qxtest::field_text(ERR__qx__string_var(r.code)), expected);
    }
  }
}

TEST(ErrorCatalogue, OutOfRangeCodesAndCodeFortyTwo) {
  // 7 is none of the codes passed below, so a stray write to ERROR shows up as a changed value.
  const qxtest::ScopedGlobal error(ERROR, 7);
  // The last value is the smallest int. It is written as a subtraction because 2147483648 does not
  // fit an int, and a wider element would stop the braced list from having one type.
  for (int code : {44, 1000, -1, -2147483647 - 1}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(qxtest::field_text(ERR__qx__string_var(code)), "");
    EXPECT_EQ(ERROR, 7);
  }
  ERR__qx__string_var(38);
  EXPECT_EQ(ERROR, 7) << "only code 42 sets ERROR";
  EXPECT_EQ(qxtest::field_text(ERR__qx__string_var(42)), "Widget not found!");
  EXPECT_EQ(ERROR, 42);
}

TEST(ErrorCatalogue, OneBufferForEveryCall) {
  // The longer text first, so the second call has room and cannot move the buffer.
  const char *first = ERR__qx__string_var(43);
  EXPECT_EQ(qxtest::field_text(first), "Unsupported array type!");
  const char *second = ERR__qx__string_var(0);
  EXPECT_EQ(second, first) << "one buffer, reused";
  EXPECT_EQ(qxtest::field_text(first), "Success") << "the second call overwrites the first result";
  // Compares addresses, not characters: both calls must return the same pointer.
  EXPECT_EQ(ERR__qx__string_var(0), ERR__qx__string_var(0));
}

// The buffer's capacity after each call of a fresh process: 2 * (m + e + 1) + 1 when it grows.
[[noreturn]] void catalogue_capacities() {
  // In a fresh process this call has to allocate: 7 bytes and no errno detail give 2 * (7 + 0 + 1)
  // + 1 = 17.
  const unsigned first = qx::managed::capacity_of(ERR__qx__string_var(0));   // "Success"
  // 54 bytes do not fit in 17, so the buffer grows to 2 * (54 + 1) + 1 = 111.
  const unsigned longer = qx::managed::capacity_of(ERR__qx__string_var(10)); // 54 bytes
  // The short text fits, so the capacity must stay 111: the buffer does not shrink.
  const unsigned again = qx::managed::capacity_of(ERR__qx__string_var(0));
  // The exit status carries the verdict to the parent process, 0 meaning that all three capacities
  // matched.
  std::exit(first == 2 * (7 + 1) + 1 && longer == 2 * (54 + 1) + 1 && again == longer ? 0 : 1);
}

TEST(ErrorCatalogueDeathTest, ResultBufferCapacities) {
  QX_SKIP_WHEN_EMULATED();
  // This style runs the test binary anew for the child. A plain fork would inherit a buffer
  // already grown by earlier tests, and the first capacity would no longer be 17.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(catalogue_capacities(), testing::ExitedWithCode(0), "");
}

TEST(ErrorReportDeathTest, FatalReportWritesOneLineAndExitsWithTheCode) {
  EXPECT_EXIT(qx::errors::report(38, 12, "prog.bas", "ULEN", nullptr), testing::ExitedWithCode(38),
              testing::StrEq("Runtime error: function 'ULEN' at line 12 in 'prog.bas': Invalid "
                             "UTF8 string!\n"));
  // A decode text adds a warning before the report, with its invalid byte written unchanged, and a
  // negative line number is printed as given. StrEq compares the whole output, so an extra line
  // fails too.
  EXPECT_EXIT(qx::errors::report(38, -3, "p.bas", "BYTELEN", "a\x80z"), testing::ExitedWithCode(38),
              testing::StrEq("Cannot decode UTF-8 string: 'a\x80z'\nRuntime error: function "
                             "'BYTELEN' at line -3 in 'p.bas': Invalid UTF8 string!\n"));
  // The status is the code also when standard error is a pipe whose reader has gone.
  const struct {
    const char *name;
    void (*op)();
    int status;
  } broken[] = {
      {"report", [] { qx::errors::report(38, 12, "prog.bas", "ULEN", nullptr); }, 38},
      {"report with the decode warning",
       [] { qx::errors::report(38, 12, "prog.bas", "BYTELEN", "a\x80z"); }, 38},
      {"out of memory", [] { __qx_str_realloc(nullptr, std::uint64_t{1} << 31); }, 6},
  };
  for (const auto &b : broken) {
    SCOPED_TRACE(b.name);
    // Standard error is broken inside the child, leaving the parent's intact. ExitedWithCode
    // rejects death by a signal, so a SIGPIPE that killed the child would fail here.
    EXPECT_EXIT(
        {
          qxtest::break_stderr();
          b.op();
        },
        testing::ExitedWithCode(b.status), testing::StrEq(""));
  }
}

TEST(ErrorReport, NonFatalCallsTheCallbackAndReturns) {
  {
    qxtest::ErrorRecorder errors;
    qx::errors::report(38, 12, "prog.bas", "ULEN", nullptr);
    EXPECT_EQ(ERROR, 38);
    // The recorded fields are in the order function, file, line, code, unlike the arguments of
    // report.
    EXPECT_EQ(errors.reports, (std::vector<qxtest::Recorded>{{"ULEN", "prog.bas", 12, 38}}));
  }
  // Declared before the assignments below, so that it holds the settings from before them.
  qxtest::ErrorSettingsGuard settings;
  __qx__option_error = 0; // non-fatal, with no callback: ERROR set, nothing written
  __qx__error_callback = nullptr;
  ERROR = 0;
  testing::internal::CaptureStderr();
  qx::errors::report(5, 1, "f", "F", nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(ERROR, 5);
}

// The caller's masks that the report tests start from: SIGPIPE open or already blocked, with
// another signal blocked beside it.
const std::set<int> caller_masks[] = {{SIGUSR1}, {SIGUSR1, SIGPIPE}, {}};

TEST(ErrorReport, NonFatalLeavesTheSignalMaskAlone) {
  // The mask outlives the test, so it is kept here and put back after the loop.
  const std::set<int> before = qxtest::blocked_now();
  qxtest::ErrorRecorder errors;
  testing::internal::CaptureStderr(); // the decode warnings
  for (const std::set<int> &mask : caller_masks) {
    SCOPED_TRACE(testing::PrintToString(mask));
    qxtest::set_mask(mask);
    qx::errors::report(38, 12, "prog.bas", "BYTELEN", "a\x80z");
    // The starting masks cover both mistakes: {SIGUSR1} and {} would show SIGPIPE left blocked,
    // and {SIGUSR1, SIGPIPE} would show it wrongly opened.
    EXPECT_EQ(qxtest::blocked_now(), mask);
  }
  qxtest::set_mask(before);
  testing::internal::GetCapturedStderr();
  // One report per mask proves that each call took the callback path.
  EXPECT_EQ(errors.reports.size(), std::size(caller_masks));
}

// The mask the fatal report's caller had; an exit handler compares the mask at exit with it
// and writes the difference to standard error, where the death test sees it.
std::set<int> mask_of_the_caller;
// An exit handler takes no arguments, so the caller's mask reaches it through the global.
void compare_mask_at_exit() {
  std::set<int> expected = mask_of_the_caller;
  // Inserting into a set changes nothing if SIGPIPE is already there: {} becomes {SIGPIPE}, while
  // {SIGUSR1, SIGPIPE} stays as it is.
  expected.insert(SIGPIPE);
  const std::set<int> now = qxtest::blocked_now();
  // Silent when the masks agree, since any extra text would break the exact comparison of standard
  // error.
  if (now != expected)
    std::fprintf(stderr, "mask at exit %s, expected %s\n", testing::PrintToString(now).c_str(),
                 testing::PrintToString(expected).c_str());
}

TEST(ErrorReportDeathTest, FatalReportAddsSigpipeAloneToTheMask) {
  const char ulen_line[] =
      "Runtime error: function 'ULEN' at line 12 in 'prog.bas': Invalid UTF8 string!\n";
  for (const std::set<int> &mask : caller_masks) {
    SCOPED_TRACE(testing::PrintToString(mask));
    // Called inside the death test statement, so the changed mask and the exit handler belong to
    // the child alone.
    const auto from = [&mask] {
      qxtest::set_mask(mask);
      mask_of_the_caller = mask;
      std::atexit(compare_mask_at_exit);
    };
    EXPECT_EXIT(
        {
          from();
          qx::errors::report(38, 12, "prog.bas", "ULEN", nullptr);
        },
        testing::ExitedWithCode(38), testing::StrEq(ulen_line));
    EXPECT_EXIT(
        {
          from();
          __qx_str_realloc(nullptr, std::uint64_t{1} << 31);
        },
        testing::ExitedWithCode(6),
        testing::StrEq("Runtime error: function '__qx_str_realloc' at line 0 in 'qxrt': Unable to "
                       "claim memory.\n"));
  }
}

} // namespace
