// File selection: the Open and Save As dialogs and the lists and filters
// they share, the FileList of slideshows and batches, and the slideshow steps.
// This folder builds on the shell (its main window, options and load
// sequence); the shell calls it only through its FileCommands record.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/format_table.h"

#include "platform/core/pm.h"
#include "work/file_names.h"

// State shared by every file dialog of the run.
struct FileDialogState {
  std::string directory;  // after a refresh: absolute, ending in '/'
  std::string pattern = "*.*";
  std::string default_extension = ".*";
  uint8_t type_code = 0;
  std::string chosen_path;
  bool select_all = false;
};
extern FileDialogState file_dialog;

// Runs dialog 9 as the Open (open true) or Save As dialog; 1 with the chosen
// path in dest, 0 when cancelled. Save As also sets save_format.
int choose_file(std::string& dest, HWND owner, bool open);
MRESULT OPENDLGPROC(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT SAVEASDLGPROC(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2);

void refresh_file_lists(HWND dlg);
// Fills the type list 616 and applies the type at `selected` (0 when outside the list).
void fill_types(HWND dlg, std::span<const FileType> types, size_t selected);
// The text of a list's entry; the first selected entry after index `after`
// (LIT_FIRST: from the top), LIT_NONE when there is none.
std::string item_text(HWND dlg, USHORT id, SHORT index);
SHORT selection(HWND dlg, USHORT id, SHORT after = LIT_FIRST);
void set_type_filter(HWND dlg, uint16_t code);
// Drive, directory and type notifications shared by the file dialogs; true
// when the notification was one of them.
bool file_list_navigation(HWND dlg, USHORT id, USHORT code, std::span<const FileType> types);

// A pattern whose extension has no wildcard sets the default extension.
void extension_from_pattern(const std::string& pattern);

// The FileList of a slideshow or batch.
struct FileEntry {
  std::string name;
  BITMAPINFO2* header = nullptr;  // buffered copy of the picture's header block
  uint8_t* pixels = nullptr;      // buffered pixel buffer
  uint32_t color_count = 0;       // the buffered picture's colour count
  FileEntry* next = nullptr;
};
extern FileEntry* file_list_first;
extern FileEntry* file_list_last;
extern bool allow_duplicates;

int file_list_append(const std::string& name);
// Copies the first name into name and removes the entry (its buffered pixels stay).
bool file_list_pop(std::string& name);
// The first name; with cycle the entry moves to the end and is returned,
// otherwise it is popped and the result is null.
FileEntry* file_list_next(bool cycle, std::string& name);
bool file_list_remove(const std::string& name);
// Removes every entry and its buffered pictures, except the pixel buffer `keep`.
void file_list_free_all(const uint8_t* keep = nullptr);
bool file_list_empty();

// The slideshow on the main window (SLIDESHOW_TIMER, mouse buttons 1 and 2).
extern bool slideshow_waiting;
void slideshow_step();
void slideshow_stop_question(HWND client);
// Restarts the timer for an early step, when the slideshow waits for one.
void slideshow_manual_advance(HWND client);
// A deleted file leaves the list (every entry of it); an empty list ends
// the slideshow.
void slideshow_forget_file(const std::string& path);
// Files dropped on the window: a slideshow of them from the first, as the
// command line gives (the first step after the same short wait).
void slideshow_of_files(HWND client, const std::vector<std::string>& paths);

// The multi-file dialog (dialog 8): display mode while slideshow_active is
// set, batch mode otherwise; 1 after OK, with the collected files appended
// to the FileList, 0 after Cancel.
MRESULT BATCHDLGPROC(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2);
// The first steps of commands 86 (display false) and 87: the mode, the
// duplicates rule, empty progress texts, the dialog, auto-refresh.
void collect_files(HWND client, bool display);
// File > Batch Compression... and the batch worker (job JOB_BATCH).
void batch_command(HWND client);
void batch_worker(void* unused);
// File > Slideshow...: the files from the dialog, the first step 10 ms later.
void slideshow_command(HWND client);
// Options > Slideshow Options... (dialog 600).
MRESULT SLIDESHOWOPTDLGPROC(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2);
void slideshow_options_command(HWND client);
