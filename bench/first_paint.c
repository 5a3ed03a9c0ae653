/* Launch to first frame on an X screen: starts COMMAND, watches the screen
   with the DAMAGE extension and ends when the screen shows the picture's
   marker (at least 2,000 pels of pure magenta, the benchmark pictures'
   top-left block, within one burst of damage); prints the milliseconds from
   the start and ends COMMAND.
   Usage: first_paint COMMAND [ARG...]   Exit 1 when the marker never shows. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>


static pid_t child = 0;

/* Giving up ends the command too, so a viewer that never draws is not left
   running (and holding the caller's output open). */
static void give_up(int sig) {
  (void)sig;
  if (child > 0) kill(child, SIGKILL);
  _exit(1);
}

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

/* Magenta in the rectangle (x0, y0, w, h) of the screen, read back. */
static int marker_shown(Display* dpy, Window root, int x0, int y0, int w, int h) {
  if (w <= 0 || h <= 0) return 0;
  XImage* img = XGetImage(dpy, root, x0, y0, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
  if (!img) return 0;
  long n = 0;
  for (int y = 0; y < h; y += 2)
    for (int x = 0; x < w; x += 2) {
      unsigned long p = XGetPixel(img, x, y);
      unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      if (r > 220 && g < 40 && b > 220) ++n;
    }
  XDestroyImage(img);
  return n * 4 >= 2000;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  Display* dpy = XOpenDisplay(NULL);
  int ev, er;
  if (!dpy || !XDamageQueryExtension(dpy, &ev, &er)) return 2;
  signal(SIGALRM, give_up);
  alarm(60); /* a command that never draws does not hold the benchmark */
  Window root = DefaultRootWindow(dpy);
  int w = DisplayWidth(dpy, DefaultScreen(dpy)), h = DisplayHeight(dpy, DefaultScreen(dpy));
  Damage damage = XDamageCreate(dpy, root, XDamageReportRawRectangles);
  XSync(dpy, False);
  double t0 = now_ms();
  child = fork();
  if (child == 0) {
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  /* After each burst of damage only its bounding box is read back, so that
     the watching itself keeps the server as free as it can. */
  int shown = 0;
  while (!shown && now_ms() - t0 < 30000) {
    XEvent e;
    XNextEvent(dpy, &e);
    if (e.type != ev + XDamageNotify) continue;
    int x0 = w, y0 = h, x1 = 0, y1 = 0;
    do {
      if (e.type != ev + XDamageNotify) continue;
      XDamageNotifyEvent* d = (XDamageNotifyEvent*)&e;
      if (d->area.x < x0) x0 = d->area.x;
      if (d->area.y < y0) y0 = d->area.y;
      if (d->area.x + d->area.width > x1) x1 = d->area.x + d->area.width;
      if (d->area.y + d->area.height > y1) y1 = d->area.y + d->area.height;
    } while (XPending(dpy) && (XNextEvent(dpy, &e), 1));
    XDamageSubtract(dpy, damage, None, None);
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > w) x1 = w;
    if (y1 > h) y1 = h;
    shown = marker_shown(dpy, root, x0, y0, x1 - x0, y1 - y0);
  }
  double ms = now_ms() - t0;
  kill(child, SIGTERM);
  waitpid(child, NULL, 0);
  if (!shown) return 1;
  printf("%.1f\n", ms);
  return 0;
}
