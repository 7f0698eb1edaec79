// SPDX-License-Identifier: MIT
// A runtime global set for one scope: the value it had comes back when the scope ends, also
// when a failed assertion ends the test early, so that no later test runs with it.
#ifndef QX_TESTS_SCOPED_GLOBAL_HPP
#define QX_TESTS_SCOPED_GLOBAL_HPP

#include <type_traits>

namespace qxtest {

template <class T> class ScopedGlobal {
public:
  ScopedGlobal(T &global, std::type_identity_t<T> value) : global_(global), saved_(global) {
    global_ = value;
  }
  ~ScopedGlobal() { global_ = saved_; }
  ScopedGlobal(const ScopedGlobal &) = delete;
  ScopedGlobal &operator=(const ScopedGlobal &) = delete;

private:
  T &global_;
  T saved_;
};

} // namespace qxtest

#endif
