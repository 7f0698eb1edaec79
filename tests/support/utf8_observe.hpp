// SPDX-License-Identifier: MIT
// Runs the runtime's UTF-8 counters and takes down what they do in the reference's terms
// (support/utf8_reference.hpp): the result, every report as the error callback sees it with
// ERROR, and whether the text's decode warning came on stderr just before it. While an
// Observation lives, errors are not fatal (support/error_recorder.hpp) and stderr (the stream)
// writes into memory.
#ifndef QX_TESTS_UTF8_OBSERVE_HPP
#define QX_TESTS_UTF8_OBSERVE_HPP

#include "qxrt.h"
#include "support/error_recorder.hpp"
#include "support/utf8_reference.hpp"

#include <cstdio>
#include <string>
#include <sys/types.h>

namespace qxtest {

namespace observe_detail {

inline std::string written;           // what stderr took since the last report
inline std::string warning;           // the decode warning of the text, once needed
inline const char *text = nullptr;    // the text of the call being observed
inline qxref::Outcome *out = nullptr; // where its reports go

inline ssize_t take(void *, const char *data, std::size_t size) {
  written.append(data, size);
  return static_cast<ssize_t>(size);
}

// Anything on stderr other than one decode warning before a report.
inline void stray_output(qxref::Outcome &o) {
  o.reports.push_back(
      {"(other output on stderr)", "", static_cast<std::int64_t>(written.size()), 0, false});
}

// Whether stderr took exactly the decode warning of the text (made once a call).
inline bool is_warning() {
  if (warning.empty()) warning = qxref::decode_warning(text);
  return written == warning;
}

inline void record(const char *function, const char *file, std::int64_t line) {
  if (out == nullptr) return;
  qxref::Report r{function != nullptr ? function : "(null)", file != nullptr ? file : "(null)",
                  line, ERROR, !written.empty()};
  if (r.warned && !is_warning()) stray_output(*out);
  out->reports.push_back(r);
  written.clear();
}

} // namespace observe_detail

struct Observation {
  ErrorRecorder errors{observe_detail::record};
  std::FILE *saved_stderr = stderr;

  Observation() {
    static std::FILE *memory = [] {
      std::FILE *f = fopencookie(nullptr, "w", {nullptr, observe_detail::take, nullptr, nullptr});
      std::setvbuf(f, nullptr, _IONBF, 0);
      return f;
    }();
    stderr = memory;
  }
  ~Observation() { stderr = saved_stderr; }
  Observation(const Observation &) = delete;
  Observation &operator=(const Observation &) = delete;

  // What f() (a call of a counter on `text`) gives and reports.
  template <class F> qxref::Outcome run(const char *on, F f) {
    qxref::Outcome o;
    observe_detail::text = on;
    observe_detail::out = &o;
    observe_detail::written.clear();
    observe_detail::warning.clear();
    o.value = f();
    if (!observe_detail::written.empty()) observe_detail::stray_output(o);
    observe_detail::out = nullptr;
    errors.reports.clear();
    return o;
  }
};

} // namespace qxtest

#endif
