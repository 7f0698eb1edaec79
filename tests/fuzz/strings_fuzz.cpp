// Managed strings: the input is a program of assignments, self-assignments, swaps, releases and
// array releases over variables of every value kind, held against a plain model of their texts.
#include "qxrt.h"
#include "support/strings.hpp"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  constexpr int vars = 6;
  static const std::string texts[] = {"", "a", "hello world", std::string(70, 'x'),
                                      std::string("in\0ner", 6)};
  char *v[vars] = {};
  std::optional<std::string> model[vars];
  for (std::size_t at = 0; at + 1 < size; at += 2) {
    const int a = data[at] % vars, b = (data[at] / vars) % vars;
    const std::string &t = texts[data[at + 1] % 4];
    switch ((data[at + 1] / 8) % 7) {
    case 0:
      v[a] = __qx_Copy_String(v[a], t.empty() ? EmptyString : t.c_str());
      model[a] = t;
      break;
    case 1:
      v[a] = __qx_Copy_String(v[a], v[b]); // b may be a itself
      model[a] = model[b];
      break;
    case 2:
      v[a] = __qx_Copy_String(v[a], nullptr);
      model[a].reset();
      break;
    case 3: // plain heap text, as the program path and the command line are held
      v[a] = __qx_Copy_String(v[a], nullptr);
      v[a] = strdup(t.c_str());
      model[a] = t;
      break;
    case 4: {
      const bool exchanged = qx::managed::in_bounds(v[a]) && qx::managed::in_bounds(v[b]);
      __qx_Swap_String(&v[a], &v[b]);
      if (exchanged)
        std::swap(model[a], model[b]);
      else
        model[a] = model[b];
      break;
    }
    case 5:
      v[a] = __qx_Copy_String(v[a], nullptr);
      v[a] = qxtest::managed(texts[4]);
      model[a] = texts[4];
      break;
    case 6: {
      char **array = v;
      const int count = b - a + 1;
      __qx__free_str_array_members(&array, a, count);
      for (int k = a; k < a + count; ++k) model[k].reset();
      break;
    }
    }
    for (int k = 0; k < vars; ++k)
      if ((v[k] == nullptr) != !model[k].has_value() ||
          (v[k] != nullptr && qxtest::bytes_of(v[k]) != *model[k]))
        std::abort();
  }
  char **array = v;
  __qx__free_str_array_members(&array, 0, vars);
  return 0;
}
