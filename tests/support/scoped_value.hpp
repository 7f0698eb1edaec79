// SPDX-License-Identifier: MIT
// A global set for the length of a scope: the guard keeps the value it found and puts it back
// when it goes out of scope, also when a failed assertion leaves the test early.
//   qxtest::ScopedValue trap(__qx__trap, 0);
#ifndef QX_TESTS_SCOPED_VALUE_HPP
#define QX_TESTS_SCOPED_VALUE_HPP

namespace qxtest {

template <class T> class ScopedValue {
public:
  ScopedValue(T &variable, T value) : variable_(variable), saved_(variable) { variable = value; }
  ScopedValue(const ScopedValue &) = delete;
  ScopedValue &operator=(const ScopedValue &) = delete;
  ~ScopedValue() { variable_ = saved_; }

private:
  T &variable_;
  T saved_;
};

} // namespace qxtest

#endif
