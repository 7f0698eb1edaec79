// SPDX-License-Identifier: MIT
// The runtime's error settings in tests: a scoped guard that puts __qx__option_error,
// __qx__error_callback and ERROR back as it found them (also when a failed assertion leaves
// the test early), and a recorder that makes errors non-fatal and keeps every callback call.
//
//   qxtest::ErrorRecorder errors;          // errors non-fatal, calls recorded
//   __qx__ulen(12, "prog.bas", "ULEN", "a\x80z", -1);
//   ASSERT_EQ(errors.calls().size(), 1u);  // {"ULEN", "prog.bas", 12, 38}
#ifndef QX_TESTS_ERROR_RECORDER_HPP
#define QX_TESTS_ERROR_RECORDER_HPP

#include "qxrt.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qxtest {

// One call of the error callback: its three arguments and the code in ERROR at the call.
struct ErrorCall {
  std::string function;
  std::string file;
  std::int64_t line;
  int code;
  bool operator==(const ErrorCall &) const = default;
};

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

// The calls the recorder's callback has seen (one process-wide list: the callback is a plain
// function).
inline std::vector<ErrorCall> recorded_errors;

inline void record_error(const char *function, const char *file, std::int64_t line) {
  recorded_errors.push_back({function, file, line, ERROR});
}

// For its scope: errors non-fatal, record_error as the callback, the list emptied first.
class ErrorRecorder : public ErrorSettingsGuard {
public:
  ErrorRecorder() {
    recorded_errors.clear();
    __qx__option_error = 0;
    __qx__error_callback = record_error;
  }
  const std::vector<ErrorCall> &calls() const { return recorded_errors; }
  void clear() { recorded_errors.clear(); }
};

} // namespace qxtest

#endif
