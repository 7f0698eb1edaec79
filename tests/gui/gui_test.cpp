// SPDX-License-Identifier: MIT
// The GUI layer in process, on a virtual X server: the widgets, the wait for an event, and
// widget lookup. GTK starts threads, so nothing here forks.
#include "qxrt.h"
#include "strings/managed.hpp"
#include "support/strings.hpp"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

GList *widgets() {
  static GList *list = __qx__guiDefine();
  return list;
}
GtkWidget *window() {
  return GTK_WIDGET(widgets()->data);
}

// Asks the window to close after `ms` milliseconds, as its close button would.
void close_later(unsigned ms, bool *fired = nullptr) {
  struct Job {
    bool *fired;
  };
  g_timeout_add(
      ms,
      [](gpointer data) -> gboolean {
        Job *job = static_cast<Job *>(data);
        if (job->fired) *job->fired = true;
        gtk_window_close(GTK_WINDOW(window()));
        delete job;
        return G_SOURCE_REMOVE;
      },
      new Job{fired});
}

TEST(GuiDefine, WindowAndLabel) {
  GList *list = widgets();
  ASSERT_EQ(g_list_length(list), 2u);
  GtkWidget *win = GTK_WIDGET(list->data);
  GtkWidget *label = GTK_WIDGET(list->next->data);
  ASSERT_TRUE(GTK_IS_WINDOW(win));
  ASSERT_TRUE(GTK_IS_LABEL(label));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(win)), "Quarnel");
  EXPECT_STREQ(gtk_window_get_icon_name(GTK_WINDOW(win)), "zarvo");
  EXPECT_EQ(gtk_window_get_window_type(GTK_WINDOW(win)), GTK_WINDOW_TOPLEVEL);
  EXPECT_STREQ(gtk_widget_get_name(win), "window");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "Goodbye, World!");
  EXPECT_STREQ(gtk_widget_get_name(label), "label");
  EXPECT_EQ(gtk_widget_get_parent(label), win);
  for (int m : {gtk_widget_get_margin_start(label), gtk_widget_get_margin_end(label),
                gtk_widget_get_margin_top(label), gtk_widget_get_margin_bottom(label)})
    EXPECT_EQ(m, 5);
}

TEST(GuiLookup, ByNameInListOrder) {
  GList *list = widgets();
  GtkWidget *label = GTK_WIDGET(list->next->data);
  EXPECT_EQ(__qx_get_by_name(list, "label"), label);
  EXPECT_EQ(__qx_get_by_name(list, "window"), window());
  EXPECT_EQ(__qx_get_by_name(list, "Window"), nullptr);
  EXPECT_EQ(__qx_get_by_name(list->next, "window"), nullptr) << "searches from the given node";
  EXPECT_EQ(__qx_get_by_name(nullptr, "label"), nullptr);
  EXPECT_EQ(__qx_get_by_name(list, nullptr), nullptr) << "NULL names no widget";
  EXPECT_EQ(__qx_get_by_name(nullptr, nullptr), nullptr);

  // A longer list of our own: the first match wins; an unnamed widget goes by its type name.
  GtkWidget *twin = gtk_label_new("twin");
  gtk_widget_set_name(twin, "label");
  GtkWidget *button = gtk_button_new();
  GList *longer = g_list_append(g_list_append(g_list_copy(list), twin), button);
  EXPECT_EQ(__qx_get_by_name(longer, "label"), label);
  EXPECT_EQ(__qx_get_by_name(longer->next->next, "label"), twin);
  EXPECT_EQ(__qx_get_by_name(longer, "GtkButton"), button);
  g_list_free(longer);
}

TEST(GuiExecute, CloseRequestGivesTheWindowsName) {
  EXPECT_FALSE(gtk_widget_get_visible(window())) << "nothing shown before the first wait";
  close_later(50);
  const char *name = __qx__guiExecute(widgets(), 0);
  EXPECT_EQ(qxtest::field_text(name), "window");
  EXPECT_EQ(qx::managed::capacity_of(name), 2u * (6 + 1) + 1) << "the first call asks for n + 1";
  EXPECT_STREQ(__qx__cld, "window");
  EXPECT_TRUE(GTK_IS_WINDOW(window())) << "the window survives its close request";
  EXPECT_TRUE(gtk_widget_get_visible(window()));
  std::uint32_t type;
  std::memcpy(&type, __qx__cad, 4);
  EXPECT_EQ(type, static_cast<std::uint32_t>(GDK_DELETE));
}

TEST(GuiExecute, FlagOneAppendsTheEventDataAddress) {
  close_later(20);
  const char *text = __qx__guiExecute(widgets(), 1);
  char expected[64];
  std::snprintf(expected, sizeof expected, "window %p", __qx__cad);
  EXPECT_EQ(qxtest::field_text(text), expected);
  EXPECT_EQ(qx::managed::capacity_of(text), 2u * (6 + 34) + 1) << "grown for n + 34";

  // The next call waits for a new event although the old name is still recorded, and
  // overwrites the text it returned before.
  bool fired = false;
  close_later(100, &fired);
  const char *again = __qx__guiExecute(widgets(), 0);
  EXPECT_TRUE(fired);
  EXPECT_EQ(again, text);
  EXPECT_EQ(qxtest::bytes_of(text), "window") << "the length field too";
}

TEST(GuiExecute, OtherFlagsGiveTheNameAlone) {
  for (int flag : {2, -1}) {
    close_later(10);
    EXPECT_EQ(qxtest::bytes_of(__qx__guiExecute(widgets(), flag)), "window");
  }
}

} // namespace
