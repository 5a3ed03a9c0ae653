// Options > Slideshow Options... (dialog 600): cycling, manual or timed
// advance with its delay, and the formats a cycling slideshow keeps decoded.
#include "files/files.h"
#include "formats/format_table.h"
#include "resources/resources.h"
#include "shell/options.h"
#include "shell/shell.h"

namespace {

// Each format box and the load family whose buffer bit it sets.
struct BufferBox {
  USHORT id;
  FormatCode family;
  // The lookup result is dereferenced unchecked, so each family in the table must be one that
  // find_load_family knows.
  uint8_t bit() const { return find_load_family(family)->buffer_bit; }
};
// Enabling, initial checks and saving all loop over this table, so a format is added by one row
// and its dialog control. The bits share one byte, which leaves room for eight formats.
constexpr BufferBox BUFFER_BOXES[] = {
    {ID_BUFFER_JPEG, FMT_JPEG}, {ID_BUFFER_TARGA, FMT_TARGA}, {ID_BUFFER_TIFF, FMT_TIFF},
    {ID_BUFFER_BMP, FMT_BMP},   {ID_BUFFER_GIF, FMT_GIF},     {ID_BUFFER_PCX, FMT_PCX},
    {ID_BUFFER_PNG, FMT_PNG},   {ID_BUFFER_WEBP, FMT_WEBP},
};

// Buffering needs cycling: the format boxes work only while Cycle is checked.
void enable_buffer_boxes(HWND dlg, bool cycle) {
  for (const BufferBox& b : BUFFER_BOXES) WinEnableWindow(WinWindowFromID(dlg, b.id), cycle);
}

bool checked(HWND dlg, USHORT id) { return WinQueryButtonCheckstate(dlg, id) != 0; }

void accept(HWND dlg) {
  SHORT delay = 0;
  // Read as signed, so that -5 arrives as -5 and fails the range test. Nothing has been stored
  // yet, so a refused delay leaves the options as they were and the dialog open.
  if (!WinQueryDlgItemShort(dlg, ID_SLIDESHOW_DELAY, &delay, TRUE) || delay < 0 || delay > MAX_SLIDESHOW_DELAY) {
    WinMessageBox(HWND_DESKTOP, dlg, "The delay must be between 0 and 999 seconds.", nullptr, 0,
                  MB_OK | MB_ICONEXCLAMATION | MB_MOVEABLE);
    return;
  }
  options.slideshow_delay = delay;
  options.slideshow_manual = checked(dlg, ID_SLIDESHOW_MANUAL) ? 1 : 0;
  options.slideshow_cycle = checked(dlg, ID_SLIDESHOW_CYCLE) ? 1 : 0;
  // Starts from 0 so that unchecked boxes drop their bits. Disabled boxes still count: with Cycle
  // off their choice is kept, and slideshow_step ignores it until cycling is on again.
  uint8_t formats = 0;
  for (const BufferBox& b : BUFFER_BOXES)
    if (checked(dlg, b.id)) formats = static_cast<uint8_t>(formats | b.bit());
  options.buffer_formats = formats;
  WinDismissDlg(dlg, 1);
}

}  // namespace

MRESULT SLIDESHOWOPTDLGPROC(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      center_window(dlg, client_window);
      (void)WinCheckButton(dlg, options.slideshow_manual ? ID_SLIDESHOW_MANUAL : ID_SLIDESHOW_AUTOMATIC, 1);
      (void)WinCheckButton(dlg, ID_SLIDESHOW_CYCLE, options.slideshow_cycle ? 1 : 0);
      for (const BufferBox& b : BUFFER_BOXES)
        (void)WinCheckButton(dlg, b.id, (options.buffer_formats & b.bit()) ? 1 : 0);
      WinSetDlgItemShort(dlg, ID_SLIDESHOW_DELAY, static_cast<USHORT>(options.slideshow_delay), TRUE);
      // The WM_CONTROL case reacts only to clicks on Cycle, so the starting state has to be set
      // here.
      enable_buffer_boxes(dlg, options.slideshow_cycle != 0);
      return MRFROMLONG(0);
    case WM_CONTROL:
      if (SHORT1FROMMP(mp1) == ID_SLIDESHOW_CYCLE && SHORT2FROMMP(mp1) == BN_CLICKED) {
        enable_buffer_boxes(dlg, checked(dlg, ID_SLIDESHOW_CYCLE));
        return MRFROMLONG(0);
      }
      break;
    case WM_COMMAND:
      if (SHORT1FROMMP(mp1) == DID_OK) accept(dlg);
      else if (SHORT1FROMMP(mp1) == DID_CANCEL) WinDismissDlg(dlg, 0);
      // Not passed on to WinDefDlgProc, whose default for WM_COMMAND dismisses the dialog, even
      // after accept refused the delay.
      return MRFROMLONG(0);
    default: break;
  }
  return WinDefDlgProc(dlg, msg, mp1, mp2);
}

void slideshow_options_command(HWND client) {
  WinDlgBox(HWND_DESKTOP, client, SLIDESHOWOPTDLGPROC, NULLHANDLE, DLG_SLIDESHOW_OPTIONS, nullptr);
  auto_refresh(client);
}
