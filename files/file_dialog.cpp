// The Open and Save As dialogs (dialog 9) and the drive, directory and file
// lists and type filters every file dialog of the program shares.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "files/files.h"
#include "formats/format_table.h"
#include "picture/picture.h"
#include "resources/resources.h"
#include "shell/display.h"
#include "shell/options.h"
#include "shell/shell.h"

// Runs the file choice from filling the lists to handing back one path. The state below is shared
// by the dialogs: a type choice writes pattern, default extension and type code, a navigation step
// writes the directory, and both then rebuild the lists from that state. On OK the typed name
// becomes a full path, gets its extension, is checked against the disk, and is stored as the
// chosen path before the dialog is dismissed with 1. Filling the type list has to come first when
// a dialog starts, because it sets the pattern and extension that the later steps read.
FileDialogState file_dialog;

// The buffer starts as an empty string, so an item that cannot be read gives empty text instead of
// stack contents.
std::string item_text(HWND dlg, USHORT id, SHORT index) {
  char buf[CCHMAXPATH + 8];
  buf[0] = '\0';
  WinSendDlgItemMsg(dlg, id, LM_QUERYITEMTEXT, MPFROM2SHORT(index, sizeof buf), MPFROMP(buf));
  return buf;
}

// The reply carries the index as an unsigned 16-bit half; the cast back to SHORT turns 0xFFFF into
// -1, which is why callers can test for "nothing selected" with a sign check.
SHORT selection(HWND dlg, USHORT id, SHORT after) {
  return static_cast<SHORT>(
      SHORT1FROMMR(WinSendDlgItemMsg(dlg, id, LM_QUERYSELECTION, MPFROMSHORT(after), MPVOID)));
}

// Ends in set_type_filter, so filling the types also rebuilds the directory, drive and file lists.
void fill_types(HWND dlg, std::span<const FileType> types, size_t selected) {
  WinSendDlgItemMsg(dlg, ID_FILE_TYPES, LM_DELETEALL, MPVOID, MPVOID);
  for (const FileType& t : types)
    WinSendDlgItemMsg(dlg, ID_FILE_TYPES, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(t.text));
  // A remembered index beyond this table falls back to the first entry, so the table must hold at
  // least one.
  if (selected >= types.size()) selected = 0;
  WinSendDlgItemMsg(dlg, ID_FILE_TYPES, LM_SELECTITEM, MPFROMSHORT(selected), MPFROMLONG(TRUE));
  set_type_filter(dlg, types[selected].code);
}

namespace {

std::string dialog_text(HWND dlg, USHORT id) {
  char buf[1100];
  WinQueryDlgItemText(dlg, id, sizeof buf, buf);
  return buf;
}

void insert(HWND dlg, USHORT id, SHORT where, const std::string& text) {
  WinSendDlgItemMsg(dlg, id, LM_INSERTITEM, MPFROMSHORT(where), MPFROMP(text.c_str()));
}

// The first call, without a buffer, only asks for the length. The system returns the path without
// its leading slash, so "home/pics" becomes "/home/pics"; a failure gives the root. The result is
// therefore never empty.
std::string current_directory() {
  ULONG len = 0;
  DosQueryCurrentDir(0, nullptr, &len);
  std::string dir(len ? len : 1, '\0');
  if (DosQueryCurrentDir(0, dir.data(), &len) != NO_ERROR) return "/";
  // Cuts the string at the terminator, which the queried length includes.
  dir.resize(std::strlen(dir.c_str()));
  return "/" + dir;
}

// The drive entry text: the root on Linux, a letter elsewhere.
std::string drive_entry(ULONG drive) {
  if (drive == 1) return "[/]";
  char text[8];
  std::snprintf(text, sizeof text, "[%c:]", static_cast<char>('A' + drive - 1));
  return text;
}

void message(HWND owner, const std::string& text, const std::string& title, ULONG style) {
  WinMessageBox(HWND_DESKTOP, owner, text.c_str(), title.c_str(), 0, style);
}

// Whether the file is there to be read. Only regular files are opened to
// find out: a FIFO or a device is never opened here (the load refuses it).
bool opens_for_reading(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  // Anything that exists but is no regular file counts as present without being opened.
  if (!S_ISREG(st.st_mode)) return true;
  // O_NONBLOCK keeps the window thread from hanging should the path have become a FIFO since the
  // stat.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The entry of a type list at a list index, or null outside it.
const FileType* type_at(std::span<const FileType> types, SHORT index) {
  return index >= 0 && static_cast<size_t>(index) < types.size() ? &types[static_cast<size_t>(index)] : nullptr;
}

// OK steps shared by both dialogs: a typed pattern changes the directory and
// stays; an empty name stays; a bare name joins the path field's directory.
// Returns false when the dialog stays open.
bool typed_path(HWND dlg, std::string* path) {
  std::string text = dialog_text(dlg, ID_FILE_NAME);
  // A wildcard makes the text a filter, not a name: its directory part replaces the current one
  // and the lists are rebuilt, while the dialog stays open.
  if (text.find_first_of("*?") != std::string::npos) {
    std::string dir, name;
    split_path(text, &dir, &name);
    if (!dir.empty()) file_dialog.directory = dir;
    extension_from_pattern(name);
    set_type_filter(dlg, file_dialog.type_code);
    return false;
  }
  if (text.empty()) {
    message(dlg, "No filename specified.", PROGRAM_TITLE, MB_OK | MB_ICONHAND | MB_MOVEABLE);
    return false;
  }
  if (text.find('/') == std::string::npos) {
    std::string dir, name;
    split_path(dialog_text(dlg, ID_FILE_PATH), &dir, &name);
    if (!dir.empty() && dir.back() != '/') dir += '/';
    text = dir + text;
  }
  *path = text;
  return true;
}

void open_ok(HWND dlg) {
  std::string path;
  if (!typed_path(dlg, &path)) return;
  const SHORT type = selection(dlg, ID_FILE_TYPES);
  const FileType* chosen = type_at(open_file_types(), type);
  // Under the all-files type the name is used exactly as typed; otherwise the default extension is
  // applied before the file is looked for, so the check sees the final path.
  if (!chosen || chosen->code != FMT_ALL_FILES) path = force_extension(path, file_dialog.default_extension, false);
  if (!opens_for_reading(path)) {
    message(dlg, "File Doesn't Exist", path, MB_OK | MB_ICONHAND | MB_MOVEABLE);
    return;
  }
  // Stored only after the file was found, so a failed attempt leaves the remembered type alone.
  if (chosen) options.open_type_index = static_cast<uint8_t>(type);
  file_dialog.chosen_path = path;
  WinDismissDlg(dlg, 1);
}

void save_ok(HWND dlg) {
  std::string path;
  if (!typed_path(dlg, &path)) return;
  path = force_extension(path, file_dialog.default_extension, false);
  SHORT type = selection(dlg, ID_FILE_TYPES);
  // Without a valid selection the first save type is used, so the table lookup below stays in
  // range.
  if (!type_at(save_file_types(), type)) type = 0;
  const FormatCode code = save_file_types()[static_cast<size_t>(type)].code;
  const SaveVariant* variant = find_save_variant(code);
  // refuses_24_bit is both flag and message: null means the variant takes 24-bit pictures. A
  // refusal leaves the dialog open for another type.
  if (variant && variant->refuses_24_bit && picture.info && picture.info->hdr.cBitCount == 24) {
    message(dlg, variant->refuses_24_bit, PROGRAM_TITLE, MB_OK | MB_MOVEABLE);
    return;
  }
  if (opens_for_reading(path)) {
    // Yes goes on without touching the old file: the save replaces it only
    // once the new one has been written completely.
    const std::string text = path + " already exists.  Replace it?";
    ULONG answer = WinMessageBox(HWND_DESKTOP, dlg, text.c_str(), PROGRAM_TITLE, 0,
                                 MB_YESNOCANCEL | MB_ICONQUESTION | MB_MOVEABLE);
    // No returns to the dialog for another name; Cancel, or any answer other than Yes, gives up
    // the whole save.
    if (answer == MBID_NO) return;
    if (answer != MBID_YES) {
      WinDismissDlg(dlg, 0);
      return;
    }
  }
  // Type and format are committed only here, past every refusal, so a cancelled save changes
  // neither.
  options.save_type_index = static_cast<uint8_t>(type);
  save_format = code;
  file_dialog.chosen_path = path;
  WinDismissDlg(dlg, 1);
}

}  // namespace

// Takes everything from the first dot: "*.jpg" gives ".jpg", while "*.*" gives ".*", which still
// holds a wildcard and is ignored.
void extension_from_pattern(const std::string& pattern) {
  size_t dot = pattern.find('.');
  if (dot == std::string::npos) return;
  std::string ext = pattern.substr(dot);
  if (ext.find_first_of("*?") == std::string::npos) file_dialog.default_extension = ext;
}

// For extension "jpg" the pattern becomes "*.jpg" and the default extension ".jpg"; a code without
// an extension keeps both as they were. The refresh comes last because it searches with the
// pattern set here.
void set_type_filter(HWND dlg, uint16_t code) {
  const std::string_view extension = type_extension(code);
  if (!extension.empty()) {
    file_dialog.pattern = "*.";
    file_dialog.pattern += extension;
    file_dialog.default_extension = ".";
    file_dialog.default_extension += extension;
  }
  file_dialog.type_code = static_cast<uint8_t>(code);
  refresh_file_lists(dlg);
}

void refresh_file_lists(HWND dlg) {
  // A reference, so the absolute form with its closing slash is kept in the shared state: "pics"
  // under "/home" becomes "/home/pics/".
  std::string& dir = file_dialog.directory;
  if (dir.empty() || dir[0] != '/') {
    // A relative directory is taken from the current one.
    std::string cwd = current_directory();
    if (cwd.back() != '/') cwd += '/';
    dir = cwd + dir;
  }
  if (dir.back() != '/') dir += '/';

  WinSendDlgItemMsg(dlg, ID_FILE_DIRECTORIES, LM_DELETEALL, MPVOID, MPVOID);
  FILEFINDBUF3 found;
  ULONG count = 1;
  HDIR search = HDIR_CREATE;
  const ULONG all = FILE_DIRECTORY | FILE_HIDDEN | FILE_SYSTEM | FILE_READONLY;
  APIRET rc = DosFindFirst("*.*", &search, all, &found, sizeof found, &count, FIL_STANDARD);
  while (rc == NO_ERROR && count == 1) {
    // The attribute mask lets directories in beside ordinary files, hence the test. Only "." is
    // skipped; ".." stays as the way up.
    if ((found.attrFile & FILE_DIRECTORY) && std::strcmp(found.achName, ".") != 0)
      insert(dlg, ID_FILE_DIRECTORIES, LIT_SORTASCENDING, std::string("[") + found.achName + "]");
    rc = DosFindNext(search, &found, sizeof found, &count);
  }
  DosFindClose(search);

  WinSendDlgItemMsg(dlg, ID_FILE_DRIVES, LM_DELETEALL, MPVOID, MPVOID);
  ULONG drive = 0, map = 0;
  DosQueryCurrentDisk(&drive, &map);
  SHORT current = LIT_NONE;
  for (ULONG d = 1; d <= 26; ++d) {
    // Bit 0 of the map stands for drive 1, so drive 3 is tested with 1 << 2 = 4.
    if (!(map & (1u << (d - 1)))) continue;
    SHORT at = static_cast<SHORT>(LONGFROMMR(WinSendDlgItemMsg(
        dlg, ID_FILE_DRIVES, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(drive_entry(d).c_str()))));
    if (d == drive) current = at;
  }
  if (current != LIT_NONE)
    WinSendDlgItemMsg(dlg, ID_FILE_DRIVES, LM_SELECTITEM, MPFROMSHORT(current), MPFROMLONG(TRUE));

  WinSendDlgItemMsg(dlg, ID_FILE_FILES, LM_DELETEALL, MPVOID, MPVOID);
  std::string search_path = dir + file_dialog.pattern;
  // The first search wrote its own handle and count into these variables; both must be reset to
  // start a new search.
  search = HDIR_CREATE;
  count = 1;
  rc = DosFindFirst(search_path.c_str(), &search, FILE_HIDDEN | FILE_SYSTEM | FILE_READONLY, &found, sizeof found,
                    &count, FIL_STANDARD);
  while (rc == NO_ERROR && count == 1) {
    insert(dlg, ID_FILE_FILES, LIT_SORTASCENDING, found.achName);
    rc = DosFindNext(search, &found, sizeof found, &count);
  }
  DosFindClose(search);

  WinSetDlgItemText(dlg, ID_FILE_PATH, search_path.c_str());
  // The new list has nothing selected, so the select-all state and its button caption, in a dialog
  // that has the button, start over.
  file_dialog.select_all = false;
  if (WinWindowFromID(dlg, ID_MULTI_SELECT_ALL)) WinSetDlgItemText(dlg, ID_MULTI_SELECT_ALL, "~Select All");
}

// Returns true for every notification of the four shared lists, even one that does nothing, and
// false for other controls, which the caller then handles.
bool file_list_navigation(HWND dlg, USHORT id, USHORT code, std::span<const FileType> types) {
  if (id == ID_FILE_DRIVES) {
    if (code == CBN_ENTER) {
      SHORT i = selection(dlg, ID_FILE_DRIVES);
      std::string text = i >= 0 ? item_text(dlg, ID_FILE_DRIVES, i) : std::string();
      // Reverses drive_entry: "[C:]" gives 'C' - 'A' + 1 = 3. No selection gives 0, which changes
      // nothing.
      ULONG drive = text == "[/]" ? 1 : (text.size() > 1 ? static_cast<ULONG>(text[1] - 'A' + 1) : 0);
      if (drive && DosSetDefaultDisk(drive) == NO_ERROR) {
        file_dialog.directory = current_directory();
        refresh_file_lists(dlg);
      }
    }
    return true;
  }
  if (id == ID_FILE_DIRECTORIES) {
    if (code == LN_ENTER) {
      SHORT i = selection(dlg, ID_FILE_DIRECTORIES);
      std::string text = i >= 0 ? item_text(dlg, ID_FILE_DIRECTORIES, i) : std::string();
      // "[docs]" is cut to "[docs", and substr(1) leaves "docs". The process changes into it and
      // the directory is read back, so ".." arrives as a resolved path.
      size_t close = text.find(']');
      if (close != std::string::npos) text.resize(close);
      if (!text.empty() && text[0] == '[' && DosSetCurrentDir(text.substr(1).c_str()) == NO_ERROR) {
        file_dialog.directory = current_directory();
        refresh_file_lists(dlg);
      }
    }
    return true;
  }
  if (id == ID_FILE_TYPES) {
    if (code == CBN_ENTER) {
      if (const FileType* t = type_at(types, selection(dlg, ID_FILE_TYPES))) set_type_filter(dlg, t->code);
    }
    return true;
  }
  if (id == ID_FILE_FILES) {
    if (code == LN_SELECT) {
      SHORT i = selection(dlg, ID_FILE_FILES);
      // Only the bare name goes into the field; typed_path adds the directory on OK.
      if (i >= 0) WinSetDlgItemText(dlg, ID_FILE_NAME, item_text(dlg, ID_FILE_FILES, i).c_str());
    }
    return true;
  }
  return false;
}

MRESULT OPENDLGPROC(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      center_window(dlg, client_window);
      WinSetWindowText(dlg, "Select File to Display");
      fill_types(dlg, open_file_types(), options.open_type_index);
      return MRFROMLONG(0);
    case WM_CONTROL: {
      USHORT id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
      // Must precede the shared navigation, which claims every notification of the file list and
      // would swallow the double-click.
      if (id == ID_FILE_FILES && code == LN_ENTER) {
        open_ok(dlg);
        return MRFROMLONG(0);
      }
      if (file_list_navigation(dlg, id, code, open_file_types())) return MRFROMLONG(0);
      break;
    }
    case WM_COMMAND:
      if (SHORT1FROMMP(mp1) == DID_OK) open_ok(dlg);
      else if (SHORT1FROMMP(mp1) == DID_CANCEL) WinDismissDlg(dlg, 0);
      // Returning here keeps WM_COMMAND from the default procedure, which would dismiss the dialog
      // even when open_ok refused the input.
      return MRFROMLONG(0);
    default: break;
  }
  return WinDefDlgProc(dlg, msg, mp1, mp2);
}

MRESULT SAVEASDLGPROC(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      center_window(dlg, client_window);
      WinSetWindowText(dlg, "Select Save File Name");
      fill_types(dlg, save_file_types(), options.save_type_index);
      // Needs the default extension that fill_types has just set.
      WinSetDlgItemText(dlg, ID_FILE_NAME,
                        force_extension(picture.display_name, file_dialog.default_extension, true).c_str());
      return MRFROMLONG(0);
    case WM_CONTROL: {
      USHORT id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
      if (id == ID_FILE_TYPES) {
        // The navigation runs first, so the name is rewritten with the newly chosen type's
        // extension.
        file_list_navigation(dlg, id, code, save_file_types());
        std::string name = dialog_text(dlg, ID_FILE_NAME);
        if (!name.empty())
          WinSetDlgItemText(dlg, ID_FILE_NAME, force_extension(name, file_dialog.default_extension, true).c_str());
        return MRFROMLONG(0);
      }
      if (file_list_navigation(dlg, id, code, save_file_types())) return MRFROMLONG(0);
      break;
    }
    case WM_COMMAND:
      if (SHORT1FROMMP(mp1) == DID_OK) save_ok(dlg);
      else if (SHORT1FROMMP(mp1) == DID_CANCEL) WinDismissDlg(dlg, 0);
      return MRFROMLONG(0);
    default: break;
  }
  return WinDefDlgProc(dlg, msg, mp1, mp2);
}

// Returns 1 with the path in dest, or 0 with dest untouched when the dialog was cancelled or could
// not run.
int choose_file(std::string& dest, HWND owner, bool open) {
  ULONG result = WinDlgBox(HWND_DESKTOP, owner, open ? OPENDLGPROC : SAVEASDLGPROC, NULLHANDLE, DLG_FILE, nullptr);
  if (result != 1) return 0;
  dest = file_dialog.chosen_path;
  return 1;
}
