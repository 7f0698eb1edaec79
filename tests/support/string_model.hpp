// SPDX-License-Identifier: MIT
// String variables of every value kind beside a plain model of their texts: the property test
// and the fuzz target drive the same steps, from random numbers or from fuzz input.
#ifndef QX_TESTS_STRING_MODEL_HPP
#define QX_TESTS_STRING_MODEL_HPP

#include "support/strings.hpp"

#include <optional>
#include <string>
#include <utility>

namespace qxtest {

struct StringModel {
  static constexpr int vars = 6;
  static constexpr int kinds_of_step = 7;
  char *v[vars] = {};
  std::optional<std::string> model[vars];

  static const std::string &text(int i) {
    static const std::string texts[] = {"", "a", "hello world", std::string(70, 'x')};
    return texts[i % 4];
  }
  static const std::string &with_inner_nul() {
    static const std::string t("mid\0nul", 7);
    return t;
  }

  // One step of kind `step` on variables a and b (both below vars) with text number t.
  void apply(int step, int a, int b, int t) {
    switch (step % kinds_of_step) {
    case 0: // assign a literal or EmptyString
      v[a] = __qx_Copy_String(v[a], text(t).empty() ? EmptyString : text(t).c_str());
      model[a] = text(t);
      break;
    case 1: // assign another variable, or the variable itself
      v[a] = __qx_Copy_String(v[a], v[b]);
      model[a] = model[b];
      break;
    case 2: // release
      v[a] = __qx_Copy_String(v[a], nullptr);
      model[a].reset();
      break;
    case 3: // hand over plain heap text, as start-up holds the program path
      v[a] = __qx_Copy_String(v[a], nullptr);
      v[a] = strdup(text(t).c_str());
      model[a] = text(t);
      break;
    case 4: { // swap: exchanged inside the bounds, copied otherwise
      const bool exchanged = qx::managed::in_bounds(v[a]) && qx::managed::in_bounds(v[b]);
      __qx_Swap_String(&v[a], &v[b]);
      if (exchanged)
        std::swap(model[a], model[b]);
      else
        model[a] = model[b];
      break;
    }
    case 5: // a managed text with an inner NUL
      v[a] = __qx_Copy_String(v[a], nullptr);
      v[a] = managed(with_inner_nul());
      model[a] = with_inner_nul();
      break;
    case 6: { // release members a .. b of the variables as a string array
      char **array = v;
      __qx__free_str_array_members(&array, a, b - a + 1);
      for (int k = a; k <= b; ++k) model[k].reset();
      break;
    }
    }
  }

  // The first variable whose value differs from its model, or -1.
  int mismatch() const {
    for (int k = 0; k < vars; ++k)
      if ((v[k] == nullptr) != !model[k].has_value() ||
          (v[k] != nullptr && bytes_of(v[k]) != *model[k]))
        return k;
    return -1;
  }

  ~StringModel() {
    char **array = v;
    __qx__free_str_array_members(&array, 0, vars);
  }
};

} // namespace qxtest

#endif
