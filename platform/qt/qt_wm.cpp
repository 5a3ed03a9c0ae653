// Whether a window manager runs on the X screen: one that says so (EWMH's
// _NET_SUPPORTING_WM_CHECK, or the owner of ICCCM's WM_Sn selection).
#include <QGuiApplication>

#include "qt_backend.h"

#if defined(LUMIVU_HAVE_XCB) && QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(r);
  return a;
}

// The window a window's _NET_SUPPORTING_WM_CHECK names, or none.
xcb_window_t check_window(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop) {
  xcb_get_property_reply_t* r =
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, XCB_ATOM_WINDOW, 0, 1), nullptr);
  xcb_window_t found = XCB_WINDOW_NONE;
  if (r && r->type == XCB_ATOM_WINDOW && r->format == 32 && xcb_get_property_value_length(r) >= 4)
    std::memcpy(&found, xcb_get_property_value(r), sizeof found);
  std::free(r);
  return found;
}

// The screen DISPLAY names (":0.1" is screen 1), 0 by default.
int display_screen() {
  const char* d = std::getenv("DISPLAY");
  const char* colon = d ? std::strrchr(d, ':') : nullptr;
  const char* dot = colon ? std::strchr(colon, '.') : nullptr;
  return dot ? std::atoi(dot + 1) : 0;
}

}  // namespace

bool qt_window_manager_running() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return true;  // not X: assume one, as before
  xcb_connection_t* c = x11->connection();
  const xcb_setup_t* setup = xcb_get_setup(c);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
  const int screen = display_screen();
  int n = 0;
  for (; it.rem && n < screen; xcb_screen_next(&it)) ++n;
  if (!it.rem) return true;
  const xcb_window_t root = it.data->root;
  // EWMH: the root names a window that names itself.
  const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
  if (check != XCB_ATOM_NONE) {
    xcb_window_t w = check_window(c, root, check);
    if (w != XCB_WINDOW_NONE && check_window(c, w, check) == w) return true;
  }
  // ICCCM: the screen's manager selection has an owner.
  const std::string selection = "WM_S" + std::to_string(n);
  const xcb_atom_t wm_s = atom(c, selection.c_str());
  if (wm_s == XCB_ATOM_NONE) return false;
  xcb_get_selection_owner_reply_t* r = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, wm_s), nullptr);
  const bool owned = r && r->owner != XCB_WINDOW_NONE;
  std::free(r);
  return owned;
}

#else

bool qt_window_manager_running() { return true; }

#endif
