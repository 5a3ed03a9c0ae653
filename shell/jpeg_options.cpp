// The JPEG Options dialog: quantisation method, dithering, the temporary
// file directory, quality, smoothing and entropy optimisation.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "resources/resources.h"
#include "shell/options.h"
#include "shell/shell.h"

namespace {

constexpr const char* MSG_QUALITY = "The quality factor must be between 0 and 100.";
constexpr const char* MSG_SMOOTHING = "The smoothing factor must be between 0 and 100.";
constexpr const char* MSG_DIRECTORY = "Invalid directory!";

void refuse(HWND dlg, const char* text) {
  WinMessageBox(HWND_DESKTOP, dlg, text, nullptr, 0, MB_OK | MB_ICONEXCLAMATION | MB_MOVEABLE);
}

void check(HWND dlg, USHORT id, bool on) {
  WinSendDlgItemMsg(dlg, id, BM_SETCHECK, MPFROMSHORT(on ? 1 : 0), MPVOID);
}

// A value from 0 to 100 in an entry field; an entry that is no number is
// out of range too.
bool read_percent(HWND dlg, USHORT id, int* value) {
  SHORT v = 0;
  if (!WinQueryDlgItemShort(dlg, id, &v, TRUE) || v < 0 || v > 100) return false;
  *value = v;
  return true;
}

// The directory an entry names, as it is stored: an absolute entry as
// typed, a relative one as the absolute path it resolves to. False when it
// names no directory the program could make current. The check resolves
// the path without changing the process's current directory, which
// workers may be using for relative paths while the dialog is open.
bool resolve_directory(const std::string& entry, std::string* stored) {
  struct stat st;
  if (entry.empty() || stat(entry.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || access(entry.c_str(), X_OK) != 0)
    return false;
  if (entry[0] == '/') {
    *stored = entry;
    return true;
  }
  char* full = realpath(entry.c_str(), nullptr);
  if (!full) return false;
  *stored = full;
  std::free(full);
  return true;
}

}  // namespace

MRESULT JPEGOPTDLGPROC(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      center_window(dlg, client_window);
      check(dlg, options.two_pass ? ID_JPEG_TWO_PASS : ID_JPEG_ONE_PASS, true);
      check(dlg, ID_JPEG_DITHER, options.fs_dither != 0);
      check(dlg, ID_JPEG_OPTIMIZE, options.optimize_entropy != 0);
      WinSetDlgItemText(dlg, ID_JPEG_TEMP_DIR, options.temp_dir.c_str());
      WinSetDlgItemShort(dlg, ID_JPEG_QUALITY, static_cast<USHORT>(options.quality), TRUE);
      WinSetDlgItemShort(dlg, ID_JPEG_SMOOTHING, static_cast<USHORT>(options.smoothing), TRUE);
      break;
    case WM_COMMAND: {
      if (SHORT1FROMMP(mp1) != DID_OK) break;
      // Each value is stored as soon as it passes, even when a later one fails.
      int value;
      if (!read_percent(dlg, ID_JPEG_QUALITY, &value)) {
        refuse(dlg, MSG_QUALITY);
        return MRFROMLONG(0);
      }
      options.quality = value;
      if (!read_percent(dlg, ID_JPEG_SMOOTHING, &value)) {
        refuse(dlg, MSG_SMOOTHING);
        return MRFROMLONG(0);
      }
      options.smoothing = value;
      char entry[PATH_MAX];
      WinQueryDlgItemText(dlg, ID_JPEG_TEMP_DIR, sizeof entry, entry);
      std::string directory;
      if (!resolve_directory(entry, &directory)) {
        refuse(dlg, MSG_DIRECTORY);
        return MRFROMLONG(0);
      }
      options.temp_dir = directory;
      options.two_pass = WinQueryButtonCheckstate(dlg, ID_JPEG_TWO_PASS) ? 1 : 0;
      options.fs_dither = WinQueryButtonCheckstate(dlg, ID_JPEG_DITHER) ? 1 : 0;
      options.optimize_entropy = WinQueryButtonCheckstate(dlg, ID_JPEG_OPTIMIZE) ? 1 : 0;
      break;  // the default handling closes the dialog as accepted
    }
    default: break;
  }
  return WinDefDlgProc(dlg, msg, mp1, mp2);
}
