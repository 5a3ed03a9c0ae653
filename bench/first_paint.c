/* Launch to first frame on an X screen: starts COMMAND, watches the screen
   with the DAMAGE extension and ends when the screen shows the picture's
   marker (at least 2,000 pels of pure magenta, the benchmark pictures'
   top-left block); prints the milliseconds from the start and ends COMMAND.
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
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

static int marker_shown(Display* dpy, Window root, int w, int h) {
  XImage* img = XGetImage(dpy, root, 0, 0, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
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
  alarm(60);  /* a command that never draws does not hold the benchmark */
  Window root = DefaultRootWindow(dpy);
  int w = DisplayWidth(dpy, DefaultScreen(dpy)), h = DisplayHeight(dpy, DefaultScreen(dpy));
  Damage damage = XDamageCreate(dpy, root, XDamageReportNonEmpty);
  XSync(dpy, False);
  double t0 = now_ms();
  child = fork();
  if (child == 0) {
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int shown = 0;
  while (!shown && now_ms() - t0 < 30000) {
    XEvent e;
    XNextEvent(dpy, &e);
    if (e.type != ev + XDamageNotify) continue;
    XDamageSubtract(dpy, damage, None, None);
    while (XPending(dpy)) XNextEvent(dpy, &e);  /* one look for a burst */
    shown = marker_shown(dpy, root, w, h);
  }
  double ms = now_ms() - t0;
  kill(child, SIGTERM);
  waitpid(child, NULL, 0);
  if (!shown) return 1;
  printf("%.1f\n", ms);
  return 0;
}
