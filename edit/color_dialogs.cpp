// The HSV Adjustment, Color Balance and Contrast Enhancement dialogs: the
// sliders, a live preview recomputed from a copy saved when the dialog
// opened, OK keeping it and Cancel putting the copy back; and Grayscale.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "edit/color.h"
#include "edit/edit.h"
#include "edit/edit_internal.h"
#include "edit/pixels.h"
#include "picture/memory.h"
#include "picture/picture.h"
#include "resources/resources.h"
#include "shell/display.h"
#include "shell/main_window.h"
#include "work/worker.h"

// Keeps one shared state, adjust, for whichever adjustment dialog is open and drives it from
// window messages. WM_INITDLG places the sliders and takes a copy: the info block of a palette
// picture, or the pixel buffer of a 24-bit one. A slider change stores its value and recomputes
// the live picture from that copy, so successive steps do not pile up, then rebuilds the display
// bitmap. By the time OK arrives the live picture already holds the result. Grayscale takes no
// copy and changes the picture directly.
bool adjust_hsv_mode = true;
bool adjust_initialising = false;

namespace {

// A slider's arm at `start` when the dialog opens; the value of position p
// is scale * p + offset, clamped to lo .. hi; major ticks and scale texts
// every `major` positions, minor ticks every 5 (contrast: 4).
struct SliderSpec {
  USHORT id;
  int start, scale, offset, lo, hi, major, minor;
};

// The start positions give 0: hue 2 * 90 - 180, the other two 2 * 50 - 100. Hue at position 100
// means 2 * 100 - 180 = 20 degrees.
constexpr SliderSpec kHsvSliders[3] = {
    {ID_ADJUST_FIRST, 90, 2, -180, -180, 180, 45, 5},
    {ID_ADJUST_SECOND, 50, 2, -100, -100, 100, 50, 5},
    {ID_ADJUST_THIRD, 50, 2, -100, -100, 100, 50, 5},
};
// One position is worth 3 levels: the start gives 3 * 85 - 255 = 0, position 170 gives 255.
constexpr SliderSpec kBalanceSliders[3] = {
    {ID_ADJUST_FIRST, 85, 3, -255, -255, 255, 85, 5},
    {ID_ADJUST_SECOND, 85, 3, -255, -255, 255, 85, 5},
    {ID_ADJUST_THIRD, 85, 3, -255, -255, 255, 85, 5},
};
// The last position would give 128: the value stops at 127.
constexpr SliderSpec kContrastSliders[1] = {
    {ID_CONTRAST, 64, 2, -128, -127, 127, 64, 4},
};

constexpr const char* MSG_NO_MEMORY = "Insufficient Memory for Color Adjustment";

// The one open adjustment dialog (they are modal).
struct AdjustDialog {
  // The zeros it starts with match the arms' start positions, so a slider that was not moved
  // contributes 0.
  Adjustment adjustment;
  const SliderSpec* sliders = nullptr;
  int slider_count = 0;
  uint32_t palette_size = 0;
  BITMAPINFO2* saved_info = nullptr;  // palette pictures
  uint8_t* saved_pixels = nullptr;    // 24-bit pictures
  HsvLevels levels;
};
AdjustDialog adjust;

bool palette_picture() { return picture.info->hdr.cBitCount != 24; }

// cclrUsed when set, else every entry the bit count can index; never more
// than the palette holds.
uint32_t palette_size() {
  const BITMAPINFOHEADER2& h = picture.info->hdr;
  if (!palette_picture()) return 0;
  // With cclrUsed 0 a 4-bit picture has 1 << 4 = 16 entries; a cclrUsed of 300 is cut to 256.
  if (h.cclrUsed) return std::min<uint32_t>(h.cclrUsed, 256);
  return h.cBitCount < 8 ? 1u << h.cBitCount : 256;
}

// The pointers are nulled after the free, so calling it again does no harm.
void release_saved_copy() {
  std::free(adjust.saved_info);
  adjust.saved_info = nullptr;
  // After cancel() the copy has become picture.pixels; freeing it here would leave the picture on
  // released memory.
  if (adjust.saved_pixels != picture.pixels) std::free(adjust.saved_pixels);
  adjust.saved_pixels = nullptr;
  adjust.levels = HsvLevels{};
}

// Sets either saved_info or saved_pixels; preview and cancel choose their branch by which one is
// not null. On false both are null.
bool save_copy() {
  if (palette_picture()) {
    adjust.saved_info = static_cast<BITMAPINFO2*>(checked_alloc(sizeof(BITMAPINFO2)));
    if (!adjust.saved_info) return false;
    std::memcpy(adjust.saved_info, picture.info, sizeof(BITMAPINFO2));
    return true;
  }
  auto bytes = checked_size(picture.stride, picture.height);
  adjust.saved_pixels = bytes ? static_cast<uint8_t*>(checked_alloc(*bytes)) : nullptr;
  if (!adjust.saved_pixels) return false;
  std::memcpy(adjust.saved_pixels, picture.pixels, *bytes);
  // Balance and contrast leave the levels empty. If the HSV levels cannot be made, the pixel copy
  // is given up too, so that a failure leaves nothing allocated.
  if (adjust.adjustment.kind == ADJUST_HSV &&
      !adjust.levels.make(adjust.saved_pixels, picture.width, picture.height, picture.stride)) {
    release_saved_copy();
    return false;
  }
  return true;
}

void open_dialog(HWND dlg, AdjustKind kind) {
  center_window(dlg, client_window);
  // This overwrites the pointers without freeing them, so the previous dialog must have released
  // its copy, as OK and Cancel both do.
  adjust = AdjustDialog{};
  adjust.adjustment.kind = kind;
  if (kind == ADJUST_CONTRAST) {
    adjust.sliders = kContrastSliders;
    adjust.slider_count = 1;
  } else {
    adjust.sliders = kind == ADJUST_HSV ? kHsvSliders : kBalanceSliders;
    adjust.slider_count = 3;
  }
  // Placing an arm can raise SLN_CHANGE. While the flag is set adjust_dialog ignores it, so no
  // preview starts before the copy is taken.
  adjust_initialising = true;
  for (int i = 0; i < adjust.slider_count; ++i) {
    const SliderSpec& s = adjust.sliders[i];
    setup_slider(dlg, s.id, 1, s.minor, 4, s.major, 8, 0, s.offset, s.scale, s.major, nullptr);
    WinSendDlgItemMsg(dlg, s.id, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE),
                      MPFROMSHORT(s.start));
  }
  adjust_initialising = false;
  adjust.palette_size = palette_size();
  if (!save_copy()) {
    edit_error_box(dlg, MSG_NO_MEMORY);
    WinDismissDlg(dlg, 0);
  }
}

void rebuild_display() {
  release_display_bitmap(window_hab, client_window, display_bitmap);
  build_display_bitmap(window_hab, client_window, display_bitmap);
  WinInvalidateRect(client_window, nullptr, FALSE);
}

// The picture recomputed from the saved copy with every slider's value.
void preview(HWND dlg, const SliderSpec& s, int index) {
  WinSetPointer(HWND_DESKTOP, wait_pointer);
  const int position = SHORT1FROMMR(WinSendDlgItemMsg(
      dlg, s.id, SLM_QUERYSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), MPVOID));
  // Just the moved slider is read; the others keep the values their own changes stored. Contrast
  // position 0 gives -128, which the clamp raises to -127.
  adjust.adjustment.values[index] = std::clamp(s.scale * position + s.offset, s.lo, s.hi);
  if (adjust.saved_info) {
    // Restores the header and the whole palette first; adjust_palette then rewrites the first
    // palette_size entries and those after them stay as saved.
    std::memcpy(picture.info, adjust.saved_info, sizeof(BITMAPINFO2));
    adjust_palette(adjust.adjustment, adjust.saved_info->argbColor, picture.info->argbColor, adjust.palette_size);
  } else if (adjust.saved_pixels) {
    adjust_pixels(adjust.adjustment, &adjust.levels, adjust.saved_pixels, picture.pixels, picture.width,
                  picture.height, picture.stride);
  }
  rebuild_display();
  WinSetPointer(HWND_DESKTOP, arrow_pointer);
}

void cancel() {
  if (adjust.saved_info) {
    std::memcpy(picture.info, adjust.saved_info, sizeof(BITMAPINFO2));
  } else if (adjust.saved_pixels) {
    // The saved copy is the picture as it was: it becomes the picture's buffer.
    release_picture_buffer(picture.pixels);
    // Must come after the release above, which looks at picture.pixels and pixels_owned to decide
    // whether the old buffer may be freed. The copy was allocated here, so the picture now owns
    // it.
    picture.pixels = adjust.saved_pixels;
    picture.pixels_owned = true;
  }
  release_saved_copy();
  rebuild_display();
}

// kind is used for WM_INITDLG alone; later messages work from what open_dialog stored in adjust.
MRESULT adjust_dialog(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2, AdjustKind kind) {
  switch (msg) {
    case WM_INITDLG: open_dialog(dlg, kind); return MRFROMLONG(0);
    case WM_CONTROL: {
      // The low word of mp1 is the control id, the high word the notification code.
      if (SHORT2FROMMP(mp1) != SLN_CHANGE || adjust_initialising) return MRFROMLONG(0);
      for (int i = 0; i < adjust.slider_count; ++i)
        if (adjust.sliders[i].id == SHORT1FROMMP(mp1)) preview(dlg, adjust.sliders[i], i);
      return MRFROMLONG(0);
    }
    case WM_COMMAND:
      if (SHORT1FROMMP(mp1) == DID_OK) {
        release_saved_copy();
        WinDismissDlg(dlg, 1);
        return MRFROMLONG(0);
      }
      if (SHORT1FROMMP(mp1) == DID_CANCEL) {
        cancel();
        WinDismissDlg(dlg, 0);
        return MRFROMLONG(0);
      }
      break;
    default: break;
  }
  return WinDefDlgProc(dlg, msg, mp1, mp2);
}

}  // namespace

MRESULT RGBHSVDLGPROC(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return adjust_dialog(dlg, msg, mp1, mp2, adjust_hsv_mode ? ADJUST_HSV : ADJUST_BALANCE);
}

MRESULT CONTRASTDLGPROC(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return adjust_dialog(dlg, msg, mp1, mp2, ADJUST_CONTRAST);
}

void color_adjust_command(HWND client, USHORT command) {
  if (command == IDM_CONTRAST) {
    // Set before WinDlgBox so that notifications sent while the controls are created, ahead of
    // WM_INITDLG, are ignored too. open_dialog clears it.
    adjust_initialising = true;
    WinDlgBox(HWND_DESKTOP, client, CONTRASTDLGPROC, NULLHANDLE, DLG_CONTRAST, nullptr);
    return;
  }
  adjust_hsv_mode = command == IDM_HSV;
  WinDlgBox(HWND_DESKTOP, client, RGBHSVDLGPROC, NULLHANDLE, adjust_hsv_mode ? DLG_HSV : DLG_COLOR_BALANCE,
            nullptr);
}

// For a palette picture the pixels keep their indices and the palette entries turn grey, so the
// buffer arguments go unused.
void grayscale_picture(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride) {
  if (!palette_picture()) {
    grayscale_pixels(pixels, width, height, stride);
    return;
  }
  RGB2* palette = picture.info->argbColor;
  for (uint32_t i = 0; i < palette_size(); ++i) {
    RGB2& c = palette[i];
    // luminance gets the three old components before the first assignment overwrites one.
    c.bBlue = c.bGreen = c.bRed = luminance(c.bRed, c.bGreen, c.bBlue);
  }
}

void grayscale_command(HWND client) {
  WinSetPointer(HWND_DESKTOP, wait_pointer);
  grayscale_picture(picture.pixels, picture.width, picture.height, picture.stride);
  show_changed_picture(client);
  WinSetPointer(HWND_DESKTOP, arrow_pointer);
  picture.is_grayscale = true;
}
