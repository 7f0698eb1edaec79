/* SPDX-License-Identifier: MIT */
/* The baseline: Quarnel's job written directly against GTK 3 - the version switch, the same
 * window and label, and the end at the first close request. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>

static gboolean delete_cb(GtkWidget *widget, GdkEvent *event, gpointer data) {
  (void)widget;
  (void)event;
  *(gboolean *)data = TRUE;
  return TRUE; /* keep the window; the loop below ends */
}

int main(int argc, char **argv) {
  if (argc == 2 && strcmp(argv[1], "-zarvo") == 0) {
    fprintf(stderr, "Converted by %s.\n", "Zarvo executable 4.5");
    return 0;
  }
  gtk_init(NULL, NULL);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Quarnel");
  gtk_window_set_icon_name(GTK_WINDOW(window), "zarvo");
  GtkWidget *label = gtk_label_new("Goodbye, World!");
  g_object_set(label, "margin", 5, NULL);
  gtk_container_add(GTK_CONTAINER(window), label);
  gboolean closed = FALSE;
  g_signal_connect(window, "delete-event", G_CALLBACK(delete_cb), &closed);
  gtk_widget_show_all(window);
  while (!closed) gtk_main_iteration();
  return 0;
}
