/* One scroll step on an X screen, and its yardstick.
   scroll_step viewer TITLE_PREFIX line|page N
     finds the top-level window whose name starts with TITLE_PREFIX, gives it
     the focus and sends N scroll keys through XTEST (Down for line steps;
     Page Down and Page Up in turns of four for page steps), one at a time;
     each step is timed from the key to the first damage of at least half the
     window (the client repainted on the screen). Prints the median in ms and
     the size of that damage (the client's).
   scroll_step put WIDTH HEIGHT N
     the yardstick: XPutImage of a WIDTH x HEIGHT picture into a window of that
     size, each followed by XSync (the server has drawn it). Prints the median
     in ms. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

static int by_value(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

static double median(double* v, int n) {
  qsort(v, (size_t)n, sizeof *v, by_value);
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

static Window find_window(Display* dpy, Window root, const char* prefix) {
  Window r, p, *kids = NULL, found = 0;
  unsigned n = 0;
  if (!XQueryTree(dpy, root, &r, &p, &kids, &n)) return 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    char* name = NULL;
    if (XFetchName(dpy, kids[i], &name) && name) {
      if (strncmp(name, prefix, strlen(prefix)) == 0) found = kids[i];
      XFree(name);
    }
    if (!found) found = find_window(dpy, kids[i], prefix);
  }
  if (kids) XFree(kids);
  return found;
}

/* Waits up to `ms` for an event; 0 on timeout. */
static int next_event(Display* dpy, XEvent* e, double ms) {
  double end = now_ms() + ms;
  while (!XPending(dpy)) {
    double left = end - now_ms();
    if (left <= 0) return 0;
    struct pollfd fd = {ConnectionNumber(dpy), POLLIN, 0};
    poll(&fd, 1, (int)left + 1);
  }
  XNextEvent(dpy, e);
  return 1;
}

static int viewer(const char* prefix, int page, int n) {
  Display* dpy = XOpenDisplay(NULL);
  int ev, er, xt_ev, xt_er, major, minor;
  if (!dpy || !XDamageQueryExtension(dpy, &ev, &er) || !XTestQueryExtension(dpy, &xt_ev, &xt_er, &major, &minor))
    return 2;
  Window win = find_window(dpy, DefaultRootWindow(dpy), prefix);
  if (!win) {
    fprintf(stderr, "scroll_step: no window named %s...\n", prefix);
    return 1;
  }
  XWindowAttributes a;
  XGetWindowAttributes(dpy, win, &a);
  const double half = a.width * (double)a.height / 2;
  Damage damage = XDamageCreate(dpy, win, XDamageReportRawRectangles);
  XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
  XSync(dpy, False);
  XEvent e;
  while (next_event(dpy, &e, 300)) {
  }
  double* times = calloc((size_t)n, sizeof *times);
  int got = 0, client_w = 0, client_h = 0;
  for (int i = 0; i < n; ++i) {
    KeySym key = !page ? XK_Down : (i / 4) % 2 ? XK_Prior : XK_Next;
    KeyCode code = XKeysymToKeycode(dpy, key);
    XTestFakeKeyEvent(dpy, code, True, 0);
    XTestFakeKeyEvent(dpy, code, False, 0);
    XFlush(dpy);
    double t0 = now_ms();
    int shown = 0;
    while (!shown && next_event(dpy, &e, 2000)) {
      if (e.type != ev + XDamageNotify) continue;
      XDamageNotifyEvent* d = (XDamageNotifyEvent*)&e;
      if ((double)d->area.width * d->area.height >= half) {
        shown = 1;
        if (d->area.width * d->area.height > client_w * client_h)
          client_w = d->area.width, client_h = d->area.height;
      }
    }
    if (shown) times[got++] = now_ms() - t0;
    /* Let the step settle before the next one. */
    while (next_event(dpy, &e, 40)) {
    }
    XDamageSubtract(dpy, damage, None, None);
  }
  if (got == 0) {
    fprintf(stderr, "scroll_step: no step reached the screen\n");
    return 1;
  }
  printf("%.2f %dx%d\n", median(times, got), client_w, client_h);
  return 0;
}

static int put(int w, int h, int n) {
  Display* dpy = XOpenDisplay(NULL);
  if (!dpy) return 2;
  int screen = DefaultScreen(dpy);
  Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, (unsigned)w, (unsigned)h, 0, 0, 0);
  XSelectInput(dpy, win, ExposureMask);
  XMapWindow(dpy, win);
  XEvent e;
  do XNextEvent(dpy, &e);
  while (e.type != Expose);
  XImage* img = XCreateImage(dpy, DefaultVisual(dpy, screen), (unsigned)DefaultDepth(dpy, screen), ZPixmap, 0,
                             NULL, (unsigned)w, (unsigned)h, 32, 0);
  img->data = malloc((size_t)img->bytes_per_line * (size_t)h);
  for (size_t i = 0; i < (size_t)img->bytes_per_line * (size_t)h; ++i) img->data[i] = (char)(i * 7 + i / 4093);
  GC gc = DefaultGC(dpy, screen);
  double* times = calloc((size_t)n, sizeof *times);
  for (int i = 0; i < n; ++i) {
    img->data[i % 4096] ^= 0x55; /* a different picture each time */
    double t0 = now_ms();
    XPutImage(dpy, win, gc, img, 0, 0, 0, 0, (unsigned)w, (unsigned)h);
    XSync(dpy, False);
    times[i] = now_ms() - t0;
  }
  printf("%.2f\n", median(times, n));
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 5 && strcmp(argv[1], "viewer") == 0)
    return viewer(argv[2], strcmp(argv[3], "page") == 0, atoi(argv[4]));
  if (argc == 5 && strcmp(argv[1], "put") == 0) return put(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]));
  fprintf(stderr, "usage: scroll_step viewer TITLE_PREFIX line|page N | scroll_step put WIDTH HEIGHT N\n");
  return 2;
}
