/* SPDX-License-Identifier: MIT */
/* mapbench: times programs from exec to their window mapped on the current X display, and
 * their peak RSS, interleaving the programs run by run.
 *
 *   mapbench RUNS PROGRAM...    prints, per program: median map time (ms), median peak RSS (KiB)
 *   mapbench -v RUNS PROGRAM... the same for "PROGRAM -zarvo" to its exit (no window) */
#define _GNU_SOURCE
#include <X11/Xlib.h>

#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

extern char **environ;

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int cmp(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

static double median(double *v, int n) {
  qsort(v, (size_t)n, sizeof *v, cmp);
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

static void close_window(Display *d, Window w) {
  XEvent ev;
  memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
  XSendEvent(d, w, False, NoEventMask, &ev);
  XFlush(d);
}

/* One run: spawn, wait for the MapNotify of a new top-level window, close it, reap. */
static int run_once(Display *d, char *program, int version, double *ms, double *rss_kib) {
  char *argv[] = {program, version ? "-zarvo" : NULL, NULL};
  pid_t pid;
  double start = now_ms();
  if (posix_spawn(&pid, program, NULL, NULL, argv, environ) != 0) return -1;
  if (!version) {
    for (;;) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == MapNotify) {
        *ms = now_ms() - start;
        close_window(d, ev.xmap.window);
        break;
      }
    }
  }
  int status;
  struct rusage ru;
  wait4(pid, &status, 0, &ru);
  if (version) *ms = now_ms() - start;
  *rss_kib = (double)ru.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

int main(int argc, char **argv) {
  int version = argc > 1 && strcmp(argv[1], "-v") == 0;
  if (argc < 3 + version) {
    fprintf(stderr, "usage: mapbench [-v] RUNS PROGRAM...\n");
    return 2;
  }
  int runs = atoi(argv[1 + version]);
  int programs = argc - 2 - version;
  char **prog = argv + 2 + version;
  Display *d = version ? NULL : XOpenDisplay(NULL);
  if (!version && !d) {
    fprintf(stderr, "mapbench: cannot open display\n");
    return 1;
  }
  if (d) XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  double *ms = calloc((size_t)(runs * programs), sizeof *ms);
  double *rss = calloc((size_t)(runs * programs), sizeof *rss);
  for (int r = 0; r < runs; ++r)
    for (int p = 0; p < programs; ++p)
      if (run_once(d, prog[p], version, &ms[p * runs + r], &rss[p * runs + r]) != 0) {
        fprintf(stderr, "mapbench: %s failed\n", prog[p]);
        return 1;
      }
  for (int p = 0; p < programs; ++p)
    printf("%s\t%.2f ms\t%.0f KiB\n", prog[p], median(ms + p * runs, runs),
           median(rss + p * runs, runs));
  return 0;
}
