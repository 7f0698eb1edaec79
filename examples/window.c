/* SPDX-License-Identifier: MIT */
/* A converted-style GUI program: its own window definition, then the runtime's wait for the
 * next event. It prints the event that ended the wait ("window" when the window is closed)
 * and ends with status 0. Build it against qxrt-gtk (see the Makefile). */
#include <qxrt.h>

#include <gtk/gtk.h>
#include <stdio.h>

/* The widget list of the program, which the runtime's GUI services leave to the program. */
GList *gui = NULL;

/* The window "Window example" holding one label; its close request reaches the runtime's
 * callback with the window's name as the event name. */
GList *__qx__guiDefine(void) {
  GtkWidget *window, *label;
  GList *list;

  gtk_init(NULL, NULL);
  window = GTK_WIDGET(g_object_new(GTK_TYPE_WINDOW, "title", "Window example", NULL));
  gtk_widget_set_name(window, "window");
  list = g_list_append(NULL, window);
  g_signal_connect_data(G_OBJECT(window), "delete-event", G_CALLBACK(__qx_gtk_callback),
                        (gpointer) "window", NULL, G_CONNECT_SWAPPED);

  label = GTK_WIDGET(g_object_new(GTK_TYPE_LABEL, "margin", 5, "label", "Close me.", NULL));
  gtk_widget_set_name(label, "label");
  list = g_list_append(list, label);
  gtk_container_add(GTK_CONTAINER(window), label);
  return list;
}

int main(int argc, char **argv) {
  const char *event;

  __qx__argument(&ARGUMENT__qx__string_var, argc, argv);
  gui = __qx__guiDefine();
  event = __qx__guiExecute(gui, 0);
  printf("event: %s\n", event);
  printf("label found: %s\n", __qx_get_by_name(gui, "label") != NULL ? "yes" : "no");
  return 0;
}
