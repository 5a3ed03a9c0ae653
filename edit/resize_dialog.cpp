// The Resize dialog: four fixed sizes, the largest proportional size on the
// desktop, or a custom size that can follow the picture's proportions.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "edit/edit.h"
#include "edit/edit_internal.h"
#include "picture/picture.h"
#include "resources/resources.h"
#include "shell/main_window.h"
#include "work/worker.h"

namespace {

constexpr const char* MSG_INVALID_SIZE = "Invalid width or height!";

struct FixedSize {
  USHORT id;
  uint32_t width, height;
};
constexpr FixedSize kFixedSizes[] = {
    {ID_RESIZE_640, 640, 480},
    {ID_RESIZE_800, 800, 600},
    {ID_RESIZE_1024, 1024, 768},
    {ID_RESIZE_1280, 1280, 1024},
};
constexpr USHORT kRadioButtons[] = {ID_RESIZE_640,  ID_RESIZE_800,    ID_RESIZE_1024,
                                    ID_RESIZE_1280, ID_RESIZE_CUSTOM, ID_RESIZE_MAXIMUM};

// Which custom field the user changed last; `writing` while the dialog
// writes the fields itself, which is no edit of the user's.
struct ResizeDialog {
  bool width_edited = false;
  bool height_edited = false;
  bool writing = false;
};
ResizeDialog resize_dialog;

void write_number(HWND dlg, USHORT id, long value) {
  char text[24];
  std::snprintf(text, sizeof text, "%ld", value);
  resize_dialog.writing = true;
  WinSetDlgItemText(dlg, id, text);
  resize_dialog.writing = false;
}

// A whole signed decimal number in a field (sizes are 32-bit: a picture may
// be wider than a 16-bit number holds).
bool read_number(HWND dlg, USHORT id, long* value) {
  char text[64];
  WinQueryDlgItemText(dlg, id, sizeof text, text);
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  while (*end == ' ') ++end;
  if (*end != '\0') return false;
  *value = v;
  return true;
}

bool checked(HWND dlg, USHORT id) { return WinQueryButtonCheckstate(dlg, id) != 0; }

// The integer part of extent x ratio, in single precision; never below 1
// (a very thin picture would otherwise give no rows at all).
long scaled(uint32_t extent, float ratio) {
  const float v = static_cast<float>(extent) * ratio;
  if (!(v >= 1.0f)) return 1;
  return v >= static_cast<float>(INT32_MAX) ? INT32_MAX : static_cast<long>(v);
}

float ratio(long part, uint32_t whole) { return static_cast<float>(part) / static_cast<float>(whole); }

// Keep Aspect Ratio: the other field follows the one the user changed.
void follow_aspect(HWND dlg, bool width_field) {
  bool& edited = width_field ? resize_dialog.width_edited : resize_dialog.height_edited;
  if (!edited || !checked(dlg, ID_RESIZE_KEEP_ASPECT)) return;
  long typed;
  if (!read_number(dlg, width_field ? ID_RESIZE_WIDTH : ID_RESIZE_HEIGHT, &typed) || typed < 1) return;
  if (width_field) {
    write_number(dlg, ID_RESIZE_WIDTH, typed);
    write_number(dlg, ID_RESIZE_HEIGHT, scaled(picture.height, ratio(typed, picture.width)));
  } else {
    write_number(dlg, ID_RESIZE_HEIGHT, typed);
    write_number(dlg, ID_RESIZE_WIDTH, scaled(picture.width, ratio(typed, picture.height)));
  }
  edited = false;
}

void choose_radio(HWND dlg, USHORT chosen) {
  for (USHORT id : kRadioButtons) (void)WinCheckButton(dlg, id, id == chosen ? 1 : 0);
  const bool custom = chosen == ID_RESIZE_CUSTOM;
  for (USHORT id : {ID_RESIZE_WIDTH, ID_RESIZE_HEIGHT, ID_RESIZE_KEEP_ASPECT})
    WinEnableWindow(WinWindowFromID(dlg, id), custom ? TRUE : FALSE);
}

// The size OK asks for; false (after saying so) when the custom size is no size.
bool requested_size(HWND dlg, long* w, long* h) {
  const uint32_t W = picture.width, H = picture.height;
  if (checked(dlg, ID_RESIZE_CUSTOM)) {
    if (!read_number(dlg, ID_RESIZE_WIDTH, w) || !read_number(dlg, ID_RESIZE_HEIGHT, h) || *w < 1 || *h < 1) {
      edit_error_box(dlg, MSG_INVALID_SIZE);
      return false;
    }
    if (checked(dlg, ID_RESIZE_KEEP_ASPECT)) {
      if (resize_dialog.width_edited && !resize_dialog.height_edited) *h = scaled(H, ratio(*w, W));
      if (resize_dialog.height_edited && !resize_dialog.width_edited) *w = scaled(W, ratio(*h, H));
    }
    return true;
  }
  for (const FixedSize& f : kFixedSizes)
    if (checked(dlg, f.id)) {
      *w = f.width;
      *h = f.height;
      return true;
    }
  // Maximum Fit on Desktop, also when no button is checked.
  const long max_w =
      WinQuerySysValue(HWND_DESKTOP, SV_CXFULLSCREEN) - 2 * WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
  const long max_h = WinQuerySysValue(HWND_DESKTOP, SV_CYFULLSCREEN) - WinQuerySysValue(HWND_DESKTOP, SV_CYMENU) -
                     2 * WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER);
  const float rx = ratio(max_w, W), ry = ratio(max_h, H);
  if (ry < rx) {
    *w = scaled(W, ry);
    *h = max_h;
  } else {
    *w = max_w;
    *h = scaled(H, rx);
  }
  *w = std::max(*w, 1L);
  *h = std::max(*h, 1L);
  return true;
}

}  // namespace

MRESULT RESIZEDLGPROC(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      center_window(dlg, client_window);
      write_number(dlg, ID_RESIZE_CURRENT_WIDTH, picture.width);
      write_number(dlg, ID_RESIZE_CURRENT_HEIGHT, picture.height);
      write_number(dlg, ID_RESIZE_WIDTH, picture.width);
      write_number(dlg, ID_RESIZE_HEIGHT, picture.height);
      resize_dialog = ResizeDialog{};
      return MRFROMLONG(0);
    case WM_CONTROL: {
      const USHORT id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
      const bool width_field = id == ID_RESIZE_WIDTH;
      if (code == BN_CLICKED &&
          std::find(std::begin(kRadioButtons), std::end(kRadioButtons), id) != std::end(kRadioButtons))
        choose_radio(dlg, id);
      else if ((width_field || id == ID_RESIZE_HEIGHT) && code == EN_CHANGE && !resize_dialog.writing)
        (width_field ? resize_dialog.width_edited : resize_dialog.height_edited) = true;
      else if ((width_field || id == ID_RESIZE_HEIGHT) && code == EN_KILLFOCUS) follow_aspect(dlg, width_field);
      return MRFROMLONG(0);
    }
    case WM_COMMAND:
      if (SHORT1FROMMP(mp1) == DID_OK) {
        long w, h;
        if (!requested_size(dlg, &w, &h)) return MRFROMLONG(0);
        WinDismissDlg(dlg, resize_picture(dlg, static_cast<uint32_t>(w), static_cast<uint32_t>(h)) ? 1 : 0);
        return MRFROMLONG(0);
      }
      if (SHORT1FROMMP(mp1) == DID_CANCEL) {
        WinDismissDlg(dlg, 0);
        return MRFROMLONG(0);
      }
      break;
    default: break;
  }
  return WinDefDlgProc(dlg, msg, mp1, mp2);
}

void resize_command(HWND client) {
  if (WinDlgBox(HWND_DESKTOP, client, RESIZEDLGPROC, NULLHANDLE, DLG_RESIZE, nullptr) != 1) return;
  clear_selection();
  show_resized_picture(client);
}
