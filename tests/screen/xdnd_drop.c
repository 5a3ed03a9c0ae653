/* Drops files on a window as a file manager does, with the X drag-and-drop
   protocol (XDND): enter, position, drop, the selection's uri list, finished.
   Usage: xdnd_drop WINDOW ROOT_X ROOT_Y FILE...   Exit 0 when the target took it. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* main sets these before the first send or wait_for. The source window is both the sender named in
   each message and the owner of the selection. */
static Display* dpy;
static Window source;
static Atom a_aware, a_enter, a_position, a_status, a_drop, a_finished, a_selection, a_copy, a_uri_list;

/* Sends one XDND message: the first data word is the source window, the other four depend on the
   type. */
static void send(Window target, Atom type, long l1, long l2, long l3, long l4) {
  XEvent e;
  memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.display = dpy;
  e.xclient.window = target;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = (long)source;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  /* With an empty event mask the server delivers to the client that created the target, whatever
     events it selected. The flush is needed because nothing else pushes the request out before the
     wait. */
  XSendEvent(dpy, target, False, NoEventMask, &e);
  XFlush(dpy);
}

/* Waits up to 5 s for a client message of `type`, answering selection
   requests meanwhile with the uri list; 1 when it came. */
static int wait_for(Atom type, const char* uris, XEvent* out) {
  /* Whole seconds are compared, so the real limit lies between 4 and 5 seconds. */
  time_t end = time(NULL) + 5;
  while (time(NULL) < end) {
    /* XNextEvent would block past the deadline, so the queue is tested first and an empty one
       costs a 5 ms nap. */
    if (!XPending(dpy)) {
      struct timespec ts = {0, 5000000};
      nanosleep(&ts, NULL);
      continue;
    }
    XEvent e;
    XNextEvent(dpy, &e);
    if (e.type == SelectionRequest) {
      XSelectionRequestEvent* r = &e.xselectionrequest;
      XEvent reply;
      memset(&reply, 0, sizeof reply);
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = r->requestor;
      reply.xselection.selection = r->selection;
      reply.xselection.target = r->target;
      reply.xselection.time = r->time;
      /* None tells the requestor that the conversion failed. It stays for any type but the uri
         list and is replaced only once the data is stored, since the requestor reads the property
         as soon as it is notified. */
      reply.xselection.property = None;
      if (r->target == a_uri_list && r->property != None) {
        XChangeProperty(dpy, r->requestor, r->property, a_uri_list, 8, PropModeReplace, (const unsigned char*)uris,
                        (int)strlen(uris));
        reply.xselection.property = r->property;
      }
      XSendEvent(dpy, r->requestor, False, NoEventMask, &reply);
      XFlush(dpy);
    } else if (e.type == ClientMessage && e.xclient.message_type == type) {
      if (out) *out = e;
      return 1;
    }
  }
  return 0;
}

/* Exit 2 means bad usage, no display or no memory; 1 means that the window takes no drops, refused
   this one or did not answer. */
int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: xdnd_drop WINDOW ROOT_X ROOT_Y FILE...\n");
    return 2;
  }
  dpy = XOpenDisplay(NULL);
  if (!dpy) return 2;
  /* Base 0 accepts the window id in decimal or as 0x hexadecimal. */
  Window target = (Window)strtoul(argv[1], NULL, 0);
  long x = strtol(argv[2], NULL, 10), y = strtol(argv[3], NULL, 10);
  a_aware = XInternAtom(dpy, "XdndAware", False);
  a_enter = XInternAtom(dpy, "XdndEnter", False);
  a_position = XInternAtom(dpy, "XdndPosition", False);
  a_status = XInternAtom(dpy, "XdndStatus", False);
  a_drop = XInternAtom(dpy, "XdndDrop", False);
  a_finished = XInternAtom(dpy, "XdndFinished", False);
  a_selection = XInternAtom(dpy, "XdndSelection", False);
  a_copy = XInternAtom(dpy, "XdndActionCopy", False);
  a_uri_list = XInternAtom(dpy, "text/uri-list", False);

  /* The uri list: file:// and the path, bytes outside the plain set as %XX. */
  size_t cap = 64;
  for (int i = 4; i < argc; ++i) cap += 3 * strlen(argv[i]) + 16;
  char* uris = malloc(cap);
  if (!uris) return 2;
  size_t n = 0;
  for (int i = 4; i < argc; ++i) {
    n += (size_t)snprintf(uris + n, cap - n, "file://");
    for (const unsigned char* p = (const unsigned char*)argv[i]; *p; ++p) {
      if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || strchr("/-_.~", *p))
        uris[n++] = (char)*p;
      else n += (size_t)snprintf(uris + n, cap - n, "%%%02X", *p);
    }
    n += (size_t)snprintf(uris + n, cap - n, "\r\n");
  }
  uris[n] = '\0';

  source = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), -10, -10, 1, 1, 0, 0, 0);
  /* Ownership comes before the first message, because the target may ask for the list as soon as
     it knows of the drag. */
  XSetSelectionOwner(dpy, a_selection, source, CurrentTime);
  /* The window that speaks XDND: the target or the first child that says so. */
  Atom type;
  int format;
  unsigned long count, rest;
  unsigned char* data = NULL;
  /* A missing property still returns Success, with a count of 0, so both tests are needed. */
  if (XGetWindowProperty(dpy, target, a_aware, 0, 1, False, XA_ATOM, &type, &format, &count, &rest, &data) !=
          Success ||
      count == 0) {
    fprintf(stderr, "xdnd_drop: window 0x%lx takes no drops\n", (unsigned long)target);
    return 1;
  }
  XFree(data);
  /* The top byte carries protocol version 5. Its low bit is clear, meaning at most three types,
     listed in the words that follow. */
  send(target, a_enter, 5L << 24, (long)a_uri_list, 0, 0);
  /* Both root coordinates share one word: 100,200 gives 0x006400C8. The mask stops a negative y
     from spilling into x. */
  send(target, a_position, 0, (x << 16) | (y & 0xFFFF), CurrentTime, (long)a_copy);
  XEvent status;
  /* Bit 0 of the status says whether the target would accept a drop at this point. */
  if (!wait_for(a_status, uris, &status) || !(status.xclient.data.l[1] & 1)) {
    fprintf(stderr, "xdnd_drop: the window refused the drop\n");
    return 1;
  }
  send(target, a_drop, 0, CurrentTime, 0, 0);
  XEvent finished;
  /* The target can fetch the list between the drop and its finished message, so uris must live
     until this wait is over. */
  if (!wait_for(a_finished, uris, &finished)) {
    fprintf(stderr, "xdnd_drop: no answer to the drop\n");
    return 1;
  }
  XCloseDisplay(dpy);
  free(uris);
  return 0;
}
