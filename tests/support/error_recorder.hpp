// SPDX-License-Identifier: MIT
// Runtime errors made non-fatal for the life of a scope, every report that reaches the error
// callback taken down with the ERROR it set; the scope's end puts back the error option, the
// callback and ERROR as they were, whichever way the test leaves it.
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

class ErrorRecorder {
public:
  // Called at each report after it is taken down (NULL: none), with the callback's arguments.
  using Hook = void (*)(const char *function, const char *file, std::int64_t line);

  explicit ErrorRecorder(Hook hook = nullptr) : hook_(hook), outer_(current()) {
    current() = this;
    __qx__option_error = 0;
    __qx__error_callback = record;
  }
  ~ErrorRecorder() {
    current() = outer_;
    __qx__option_error = option_error_;
    __qx__error_callback = callback_;
    ERROR = error_;
  }
  ErrorRecorder(const ErrorRecorder &) = delete;
  ErrorRecorder &operator=(const ErrorRecorder &) = delete;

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
  int option_error_ = __qx__option_error;
  void (*callback_)(const char *, const char *, std::int64_t) = __qx__error_callback;
  int error_ = ERROR;
};

} // namespace qxtest

#endif
