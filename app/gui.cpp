// SPDX-License-Identifier: MIT
// The GUI services of a converted program: the wait for the next event, the one callback
// that records events, and widget lookup. The program defines its own window (Quarnel's is
// in window.cpp).
//
// One callback records every event: its user data (the widget name) goes to __qx__cld and a
// copy of the event (or a small code) to __qx__cad, a block resized for each event. No widget
// is destroyed here, and the event data and the result buffer are held until the process ends.
#include "qxrt.h"
#include "strings/managed.hpp"

#include <gtk/gtk.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int result_index = 0;
qx::managed::ResultBuffer result_buffers[1] = {};

// Bytes of a GDK event kept as event data, by event type (the size of its GDK 3 structure on
// a 64-bit system; GdkEventAny's 24 for every type without a row).
std::size_t event_size(std::uint32_t type) {
  switch (type) {
  case GDK_EXPOSE:
  case GDK_DAMAGE:
  case GDK_KEY_PRESS:
  case GDK_KEY_RELEASE:
    return 56;
  case GDK_BUTTON_PRESS:
  case GDK_2BUTTON_PRESS:
  case GDK_3BUTTON_PRESS:
  case GDK_BUTTON_RELEASE:
    return 80;
  case GDK_ENTER_NOTIFY:
  case GDK_LEAVE_NOTIFY:
    return 88;
  case GDK_CONFIGURE:
  case GDK_PROPERTY_NOTIFY:
    return 40;
  case GDK_SCROLL:
    return 96;
  case GDK_SETTING:
    return 32;
  default:
    return 24;
  }
}

// Replaces the event data by `size` bytes from `from`. When the allocator fails, the event
// data keep their previous content.
void keep_event_data(const void *from, std::size_t size) {
  void *data = std::realloc(__qx__cad, size);
  if (data == nullptr) return;
  std::memcpy(data, from, size);
  __qx__cad = data;
}

} // namespace

extern "C" {

char *__qx__cld = nullptr;
void *__qx__cad = nullptr;

// Shows the list's first widget and runs the main loop until an event is recorded. Returns
// the event name, followed by " %p" of the event data when flag is 1, in this function's
// result buffer (valid until the next call).
char *__qx__guiExecute(GList *list, int flag) {
  __qx__cld = nullptr;
  gtk_widget_show_all(GTK_WIDGET(list->data));
  do {
    gtk_main_iteration();
  } while (__qx__cld == nullptr);

  const std::size_t n = std::strlen(__qx__cld);
  qx::managed::ResultBuffer *slot = qx::managed::next_slot(result_index, result_buffers);
  char *text = qx::managed::claim(slot, n + 1);
  std::memcpy(text, __qx__cld, n);
  std::size_t total = n;
  if (flag == 1) {
    text = qx::managed::claim(slot, n + 34);
    const int k = std::snprintf(text + n, 32, " %p", __qx__cad);
    if (k > 0) total += k < 32 ? static_cast<std::size_t>(k) : 31;
  }
  return qx::managed::finish(text, total);
}

// Records an event: the user data becomes the event name; the argument is a code (-15..-1,
// stored as 4 bytes), a GDK event (copied by the size of its type) or NULL (data unchanged).
// Returns TRUE, so that a close request leaves the window in place for a later wait.
int __qx_gtk_callback(void *user_data, void *arg, void *) {
  __qx__cld = static_cast<char *>(user_data);
  if (arg == nullptr) return TRUE;

  const std::uint64_t value = reinterpret_cast<std::uintptr_t>(arg);
  const std::int32_t low = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  if (value < (std::uint64_t{1} << 32) && low >= -15 && low <= -1) {
    keep_event_data(&low, sizeof low);
  } else {
    std::uint32_t type;
    std::memcpy(&type, arg, sizeof type);
    keep_event_data(arg, event_size(type));
  }
  return TRUE;
}

// The first widget of the list, from the given node on, whose widget name is `name`. NULL
// names no widget.
GtkWidget *__qx_get_by_name(GList *list, const char *name) {
  if (name == nullptr) return nullptr;
  for (GList *node = list; node != nullptr; node = node->next) {
    GtkWidget *widget = GTK_WIDGET(node->data);
    if (std::strcmp(gtk_widget_get_name(widget), name) == 0) return widget;
  }
  return nullptr;
}

} // extern "C"
