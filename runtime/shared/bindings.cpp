// SPDX-License-Identifier: MIT
// libqxrt.so.1's look at where its variables are bound, once, when it is loaded.
//
// The runtime's variables stay preemptible: a program's copy relocation, or the variable a
// program exports that links the archive, is the one the library reads and writes. So an
// earlier object of the search order that defines one of the names (another library's
// unversioned EmptyString, a preloaded `int __qx__option_error = 0;`) takes it over just as
// well, and the runtime would compute wrong results without a word. At load the library
// compares the address each variable was bound to (a relocation against the name, resolved as
// its GOT entry is) with its own definition (qx_own_NAME, a hidden alias the link defines)
// and, when a variable lies in an object that is neither the program nor the library, writes
// one line naming each such variable and its object to standard error:
//
//   libqxrt.so.1: NAME bound to OBJECT[, NAME bound to OBJECT]...: the runtime uses another
//   object's variable of the same name, its results may be wrong
//
// (one line). It runs before anything else of the library, is built without vector
// instructions, allocates nothing, and costs one comparison a variable when every variable
// is the library's own; each other one costs a walk of the program's segments and a dladdr.
#include "qxrt.h"

#include <dlfcn.h>
#include <link.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The runtime's variables (qxrt.dynlist's libqxrt.a part, which abi.shared_libraries holds
// against the symbol lists), each with the library's own definition, named by the linker script
// the build writes from qxrt.dynlist (PROVIDE_HIDDEN(qx_own_NAME = NAME)): bound inside the
// library, never to another object.
#define QX_VARIABLES(X)                                                                            \
  X(ARGUMENT__qx__string_var)                                                                      \
  X(ERROR)                                                                                         \
  X(EmptyString)                                                                                   \
  X(__qx__error_callback)                                                                          \
  X(__qx__jump)                                                                                    \
  X(__qx__loop_result)                                                                             \
  X(__qx__loop_result__qx__string_var)                                                             \
  X(__qx__me_var__qx__string_var)                                                                  \
  X(__qx__option_delim)                                                                            \
  X(__qx__option_error)                                                                            \
  X(__qx__option_esc)                                                                              \
  X(__qx__ptrhgh)                                                                                  \
  X(__qx__ptrlow)                                                                                  \
  X(__qx__trap)

extern "C" {
#define QX_OWN(name) extern const char qx_own_##name __attribute__((visibility("hidden")));
QX_VARIABLES(QX_OWN)
#undef QX_OWN
}

namespace {

struct Binding {
  const char *name;
  const void *bound; // where the name was bound, here as in every other reference of the library
  const void *own;   // the library's own definition
};

// The address as the process has it. The compiler may take two distinct declarations for
// two distinct objects and fold their comparison; the empty asm keeps it from that.
std::uintptr_t address_of(const void *p) {
  std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
  __asm__("" : "+r"(a));
  return a;
}

struct Lookup {
  std::uintptr_t address;
  bool inside;
};

// dl_iterate_phdr visits the program first: is the address in one of its segments?
int in_first_object(dl_phdr_info *info, std::size_t, void *data) {
  Lookup *lookup = static_cast<Lookup *>(data);
  for (unsigned i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) &segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    if (lookup->address - start < segment.p_memsz) lookup->inside = true;
  }
  return 1; // the program alone
}

bool in_program(std::uintptr_t address) {
  Lookup lookup{address, false};
  dl_iterate_phdr(in_first_object, &lookup);
  return lookup.inside;
}

// Appends text to the line of size bytes, of which used are taken; cuts it at the end.
void append(char *line, std::size_t size, std::size_t &used, const char *text) {
  const int n = std::snprintf(line + used, size - used, "%s", text);
  if (n > 0) used += static_cast<std::size_t>(n);
  if (used >= size) used = size - 1;
}

__attribute__((constructor)) void check_bindings() {
#define QX_BINDING(name) {#name, &name, &qx_own_##name},
  const Binding bindings[] = {QX_VARIABLES(QX_BINDING)};
#undef QX_BINDING
  char line[4096];
  std::size_t used = 0;
  for (const Binding &b : bindings) {
    const std::uintptr_t bound = address_of(b.bound);
    if (bound == address_of(b.own) || in_program(bound)) continue;
    Dl_info object{};
    const char *name = "an object without a name";
    if (dladdr(b.bound, &object) != 0 && object.dli_fname != nullptr && object.dli_fname[0] != '\0')
      name = object.dli_fname;
    append(line, sizeof line, used, used == 0 ? "libqxrt.so.1: " : ", ");
    append(line, sizeof line, used, b.name);
    append(line, sizeof line, used, " bound to ");
    append(line, sizeof line, used, name);
  }
  if (used == 0) return;
  std::fprintf(stderr,
               "%s: the runtime uses another object's variable of the same name, its results may "
               "be wrong\n",
               line);
}

} // namespace
