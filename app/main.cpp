// SPDX-License-Identifier: MIT
// Quarnel's entry point: prepare the runtime (answering the version switch), then show the
// window and return 0 at the first event.
#include "qxrt.h"
#include "startup.hpp"

extern "C" {
struct _GList *gui = nullptr;
}

int main(int argc, char **argv) {
  qx::startup::prepare(argc, argv);
  gui = __qx__guiDefine();
  __qx__guiExecute(gui, 0);
  return 0;
}
