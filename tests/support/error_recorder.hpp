// SPDX-License-Identifier: MIT
// The runtime's error settings in tests. ErrorSettingsGuard puts __qx__option_error,
// __qx__error_callback and ERROR back as it found them when its scope ends, whichever way the
// test leaves it; ErrorRecorder is such a guard that also makes errors non-fatal and takes down
// every report that reaches the error callback, with the ERROR it set.
//
//   qxtest::ErrorRecorder errors;
//   __qx__ulen(12, "prog.bas", "ULEN", "a\x80z", -1);
//   EXPECT_EQ(errors.reports, (std::vector<qxtest::Recorded>{{"ULEN", "prog.bas", 12, 38}}));
#ifndef QX_TESTS_ERROR_RECORDER_HPP
#define QX_TESTS_ERROR_RECORDER_HPP

#include "qxrt.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace qxtest {

// One report as the error callback saw it.
struct Recorded {
  std::string function, file;
  std::int64_t line;
  int error; // ERROR when the callback ran
  bool operator==(const Recorded &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const Recorded &r) {
  return os << r.function << " " << r.file << ":" << r.line << " ERROR " << r.error;
}

// Saves the error settings and restores them when it goes out of scope.
class ErrorSettingsGuard {
public:
  ErrorSettingsGuard() = default;
  ErrorSettingsGuard(const ErrorSettingsGuard &) = delete;
  ErrorSettingsGuard &operator=(const ErrorSettingsGuard &) = delete;
  ~ErrorSettingsGuard() {
    __qx__option_error = option_error_;
    __qx__error_callback = callback_;
    ERROR = error_;
  }

private:
  int option_error_ = __qx__option_error;
  void (*callback_)(const char *, const char *, std::int64_t) = __qx__error_callback;
  int error_ = ERROR;
};

class ErrorRecorder : public ErrorSettingsGuard {
public:
  // Called at each report after it is taken down (NULL: none), with the callback's arguments.
  using Hook = void (*)(const char *function, const char *file, std::int64_t line);

  explicit ErrorRecorder(Hook hook = nullptr) : hook_(hook), outer_(current()) {
    current() = this;
    __qx__option_error = 0;
    __qx__error_callback = record;
  }
  ~ErrorRecorder() { current() = outer_; }

  std::vector<Recorded> reports;

private:
  static ErrorRecorder *&current() {
    static ErrorRecorder *r = nullptr;
    return r;
  }
  static void record(const char *function, const char *file, std::int64_t line) {
    ErrorRecorder &r = *current();
    r.reports.push_back({function != nullptr ? function : "(null)",
                         file != nullptr ? file : "(null)", line, ERROR});
    if (r.hook_ != nullptr) r.hook_(function, file, line);
  }

  Hook hook_;
  ErrorRecorder *outer_;
};

} // namespace qxtest

#endif
