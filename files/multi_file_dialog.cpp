// The multi-file dialog (dialog 8): files collected from the file lists for
// batch compression or, in display mode, for a slideshow.
#include <vector>

#include "files/files.h"
#include "resources/resources.h"
#include "shell/shell.h"

namespace {

// Entries of the file list that are not files to collect.
bool collectable(const std::string& entry) { return !entry.empty() && entry[0] != '.' && entry[0] != '['; }

bool display_mode() { return slideshow_active; }

void toggle_select_all(HWND dlg) {
  file_dialog.select_all = !file_dialog.select_all;
  WinSetDlgItemText(dlg, ID_MULTI_SELECT_ALL, file_dialog.select_all ? "Un~select All" : "~Select All");
  const SHORT count =
      static_cast<SHORT>(LONGFROMMR(WinSendDlgItemMsg(dlg, ID_FILE_FILES, LM_QUERYITEMCOUNT, MPVOID, MPVOID)));
  for (SHORT i = 0; i < count; ++i)
    if (collectable(item_text(dlg, ID_FILE_FILES, i)))
      WinSendDlgItemMsg(dlg, ID_FILE_FILES, LM_SELECTITEM, MPFROMSHORT(i), MPFROMLONG(file_dialog.select_all));
}

void add_selected(HWND dlg) {
  char path_field[CCHMAXPATH + 8];
  WinQueryDlgItemText(dlg, ID_FILE_PATH, sizeof path_field, path_field);
  std::string dir;
  split_path(path_field, &dir, nullptr);
  for (SHORT i = selection(dlg, ID_FILE_FILES); i != LIT_NONE; i = selection(dlg, ID_FILE_FILES, i)) {
    const std::string name = item_text(dlg, ID_FILE_FILES, i);
    if (!collectable(name)) continue;
    const std::string full = dir + name;
    WinSendDlgItemMsg(dlg, ID_MULTI_SELECTED, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(full.c_str()));
  }
  // A refresh also clears the selection of the file list.
  refresh_file_lists(dlg);
}

void remove_selected(HWND dlg) {
  std::vector<SHORT> chosen;
  for (SHORT i = selection(dlg, ID_MULTI_SELECTED); i != LIT_NONE; i = selection(dlg, ID_MULTI_SELECTED, i))
    chosen.push_back(i);
  for (auto it = chosen.rbegin(); it != chosen.rend(); ++it)
    WinSendDlgItemMsg(dlg, ID_MULTI_SELECTED, LM_DELETEITEM, MPFROMSHORT(*it), MPVOID);
}

void collect_and_close(HWND dlg) {
  const SHORT count =
      static_cast<SHORT>(LONGFROMMR(WinSendDlgItemMsg(dlg, ID_MULTI_SELECTED, LM_QUERYITEMCOUNT, MPVOID, MPVOID)));
  if (display_mode() && count == 0) slideshow_active = false;
  for (SHORT i = 0; i < count; ++i) file_list_append(item_text(dlg, ID_MULTI_SELECTED, i));
  WinDismissDlg(dlg, 1);
}

}  // namespace

MRESULT BATCHDLGPROC(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // Display mode lists the Open dialog's types, batch mode the batch inputs'.
  const std::span<const FileType> types = display_mode() ? open_file_types() : batch_file_types();
  switch (msg) {
    case WM_INITDLG:
      center_window(dlg, client_window);
      WinSetWindowText(dlg, display_mode() ? "Select Files to Display" : "Select Files to Convert to JPEG");
      // The type choice is not remembered: the first type every time.
      fill_types(dlg, types, 0);
      return MRFROMLONG(0);
    case WM_CONTROL: {
      const USHORT id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
      // Picking files only selects them; Add collects them.
      if (id == ID_FILE_FILES || id == ID_MULTI_SELECTED) return MRFROMLONG(0);
      if (file_list_navigation(dlg, id, code, types)) return MRFROMLONG(0);
      break;
    }
    case WM_COMMAND:
      switch (SHORT1FROMMP(mp1)) {
        case ID_MULTI_SELECT_ALL: toggle_select_all(dlg); break;
        case ID_MULTI_ADD: add_selected(dlg); break;
        case ID_MULTI_REMOVE: remove_selected(dlg); break;
        case DID_OK: collect_and_close(dlg); break;
        case DID_CANCEL: WinDismissDlg(dlg, 0); break;
        default: break;
      }
      return MRFROMLONG(0);
    default: break;
  }
  return WinDefDlgProc(dlg, msg, mp1, mp2);
}

void collect_files(HWND client, bool display) {
  // The dialog's mode; a slideshow's list may name a file twice.
  slideshow_active = display;
  allow_duplicates = display;
  progress_caption.clear();
  progress_name.clear();
  WinDlgBox(HWND_DESKTOP, client, BATCHDLGPROC, NULLHANDLE, DLG_MULTI_FILE, nullptr);
  auto_refresh(client);
}
