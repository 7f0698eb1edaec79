// SPDX-License-Identifier: MIT
// Quarnel's window definition: the window "Quarnel" with its label, closed through the
// runtime's event callback.
#include "qxrt.h"

#include <gtk/gtk.h>

extern "C" {

// Initialises GTK and builds the hidden window "Quarnel" with its label; returns the widget
// list (window first, then label). Without a display GTK itself ends the process.
GList *__qx__guiDefine(void) {
  gtk_init(nullptr, nullptr);

  GtkWidget *window = GTK_WIDGET(g_object_new(gtk_window_get_type(), "title", "Quarnel", NULL));
  gtk_window_set_icon_name(GTK_WINDOW(window), "zarvo");
  gtk_widget_set_name(window, "window");
  GList *list = g_list_append(nullptr, window);
  g_signal_connect_data(G_OBJECT(window), "delete-event", G_CALLBACK(__qx_gtk_callback),
                        const_cast<char *>("window"), nullptr, G_CONNECT_SWAPPED);

  GtkWidget *label = GTK_WIDGET(
      g_object_new(gtk_label_get_type(), "margin", gint{5}, "label", "Goodbye, World!", NULL));
  gtk_widget_set_name(label, "label");
  list = g_list_append(list, label);
  gtk_container_add(GTK_CONTAINER(window), label);
  return list;
}

} // extern "C"
