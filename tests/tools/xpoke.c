/* SPDX-License-Identifier: MIT */
/* xpoke: acts on a window of an X server the way a user and a window manager would, for
 * tests and for running Quarnel on a virtual display.
 *
 *   xpoke wait TITLE [SECONDS]   waits until a viewable window titled TITLE exists; prints its id
 *   xpoke close WIN              sends WM_PROTOCOLS/WM_DELETE_WINDOW, as a window manager does
 *   xpoke motion WIN             moves the pointer across the window
 *   xpoke key WIN                presses and releases a key over the window (XTest)
 *   xpoke resize WIN W H         resizes the window
 *   xpoke ink WIN                prints how many of the window's pixels are dark (drawn text)
 *   xpoke shot WIN FILE.png      saves a screenshot of the window
 *   xpoke gone WIN [SECONDS]     waits until the window no longer exists
 *
 * Exit status 0 on success, 1 on a failure or timeout, 2 on a usage error. */
#define _POSIX_C_SOURCE 200809L

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static int gone_window = 0;

static int on_error(Display *display, XErrorEvent *error) {
  (void)display;
  if (error->error_code == BadWindow) gone_window = 1;
  return 0;
}

static void pause_ms(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}

static int has_title(Display *d, Window w, const char *title) {
  char *name = NULL;
  int match = 0;
  if (XFetchName(d, w, &name) && name) {
    match = strcmp(name, title) == 0;
    XFree(name);
  }
  return match;
}

/* A viewable window titled `title` among the root's children and grandchildren (a window
 * manager, if any, puts the client inside a frame). */
static Window find_window(Display *d, const char *title) {
  Window root = DefaultRootWindow(d), parent, *kids = NULL;
  unsigned n = 0;
  Window found = 0;
  if (!XQueryTree(d, root, &root, &parent, &kids, &n)) return 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, kids[i], &a) || a.map_state != IsViewable) continue;
    if (has_title(d, kids[i], title)) {
      found = kids[i];
      break;
    }
    Window r2, p2, *inner = NULL;
    unsigned m = 0;
    if (XQueryTree(d, kids[i], &r2, &p2, &inner, &m)) {
      for (unsigned j = 0; j < m && !found; ++j)
        if (has_title(d, inner[j], title)) found = inner[j];
      if (inner) XFree(inner);
    }
  }
  if (kids) XFree(kids);
  return found;
}

static XImage *grab(Display *d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return NULL;
  return XGetImage(d, w, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
}

static void rgb_at(XImage *img, int x, int y, unsigned char rgb[3]) {
  unsigned long p = XGetPixel(img, x, y);
  rgb[0] = (unsigned char)((p & img->red_mask) >> __builtin_ctzl(img->red_mask));
  rgb[1] = (unsigned char)((p & img->green_mask) >> __builtin_ctzl(img->green_mask));
  rgb[2] = (unsigned char)((p & img->blue_mask) >> __builtin_ctzl(img->blue_mask));
}

static int cmd_wait(Display *d, const char *title, double seconds) {
  for (double waited = 0; waited < seconds; waited += 0.05) {
    Window w = find_window(d, title);
    if (w) {
      printf("0x%lx\n", (unsigned long)w);
      return 0;
    }
    pause_ms(50);
  }
  fprintf(stderr, "xpoke: no window titled '%s'\n", title);
  return 1;
}

static int cmd_close(Display *d, Window w) {
  XEvent ev;
  memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &ev);
  XSync(d, False);
  return gone_window;
}

static int cmd_motion(Display *d, Window w) {
  for (int i = 0; i < 20; ++i) {
    XWarpPointer(d, None, w, 0, 0, 0, 0, 2 + 3 * i, 2 + i);
    XSync(d, False);
    pause_ms(5);
  }
  return gone_window;
}

static int cmd_key(Display *d, Window w) {
  int ev, err, major, minor;
  if (!XTestQueryExtension(d, &ev, &err, &major, &minor)) return 1;
  XWarpPointer(d, None, w, 0, 0, 0, 0, 5, 5);
  XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
  KeyCode code = XKeysymToKeycode(d, XStringToKeysym("a"));
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  XSync(d, False);
  return gone_window;
}

static int cmd_resize(Display *d, Window w, unsigned width, unsigned height) {
  XResizeWindow(d, w, width, height);
  XSync(d, False);
  return gone_window;
}

static int cmd_ink(Display *d, Window w) {
  XImage *img = grab(d, w);
  if (!img) return 1;
  long dark = 0;
  for (int y = 0; y < img->height; ++y)
    for (int x = 0; x < img->width; ++x) {
      unsigned char c[3];
      rgb_at(img, x, y, c);
      if (c[0] + c[1] + c[2] < 3 * 0x80) ++dark;
    }
  printf("%ld %d %d\n", dark, img->width, img->height);
  XDestroyImage(img);
  return 0;
}

static int cmd_shot(Display *d, Window w, const char *file) {
  XImage *img = grab(d, w);
  if (!img) return 1;
  GdkPixbuf *pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, img->width, img->height);
  guchar *pixels = gdk_pixbuf_get_pixels(pb);
  int stride = gdk_pixbuf_get_rowstride(pb);
  for (int y = 0; y < img->height; ++y)
    for (int x = 0; x < img->width; ++x) rgb_at(img, x, y, pixels + y * stride + 3 * x);
  GError *error = NULL;
  int ok = gdk_pixbuf_save(pb, file, "png", &error, NULL);
  if (!ok) fprintf(stderr, "xpoke: %s\n", error->message);
  g_object_unref(pb);
  XDestroyImage(img);
  return ok ? 0 : 1;
}

static int cmd_gone(Display *d, Window w, double seconds) {
  for (double waited = 0; waited < seconds; waited += 0.05) {
    XWindowAttributes a;
    gone_window = 0;
    XGetWindowAttributes(d, w, &a);
    XSync(d, False);
    if (gone_window) return 0;
    pause_ms(50);
  }
  return 1;
}

static int dispatch(Display *d, int argc, char **argv);

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: xpoke wait|close|motion|key|resize|ink|shot|gone ARG...\n");
    return 2;
  }
  Display *d = XOpenDisplay(NULL);
  for (int tries = 0; !d && tries < 40; ++tries) { /* a server busy starting up */
    pause_ms(50);
    d = XOpenDisplay(NULL);
  }
  if (!d) {
    fprintf(stderr, "xpoke: cannot open display\n");
    return 1;
  }
  XSetErrorHandler(on_error);
  int status = dispatch(d, argc, argv);
  XCloseDisplay(d);
  return status;
}

static int dispatch(Display *d, int argc, char **argv) {
  const char *cmd = argv[1];
  if (strcmp(cmd, "wait") == 0) return cmd_wait(d, argv[2], argc > 3 ? atof(argv[3]) : 10);
  Window w = (Window)strtoul(argv[2], NULL, 0);
  if (strcmp(cmd, "close") == 0) return cmd_close(d, w);
  if (strcmp(cmd, "motion") == 0) return cmd_motion(d, w);
  if (strcmp(cmd, "key") == 0) return cmd_key(d, w);
  if (strcmp(cmd, "resize") == 0 && argc == 5)
    return cmd_resize(d, w, (unsigned)atoi(argv[3]), (unsigned)atoi(argv[4]));
  if (strcmp(cmd, "ink") == 0) return cmd_ink(d, w);
  if (strcmp(cmd, "shot") == 0 && argc == 4) return cmd_shot(d, w, argv[3]);
  if (strcmp(cmd, "gone") == 0) return cmd_gone(d, w, argc > 3 ? atof(argv[3]) : 10);
  fprintf(stderr, "xpoke: unknown command or arguments\n");
  return 2;
}
