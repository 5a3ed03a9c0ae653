// The window-thread halves of loading and saving: open_and_load with its
// refusals, show_loaded_picture, save_picture, and the Delete command.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "edit/edit.h"
#include "shell/display.h"
#include "shell/options.h"
#include "shell/shell.h"
#include "work/load_check.h"
#include "work/worker.h"

// Carries out loading, saving and deleting on the window thread. A load settles the path, checks
// the file, clears the old picture, runs the job and then builds the new bitmap; a save asks for a
// path and runs its job. run_job returns only when the job has ended, so the code after it can use
// the results. The paths and formats are globals shared with the file dialogs and the job
// requests.
std::string load_path;
uint16_t format_code;
std::string save_path;
uint16_t save_format;

namespace {

void error_box(HWND owner, const char* text) {
  WinMessageBox(HWND_DESKTOP, owner, text, PROGRAM_TITLE, 0, MB_OK | MB_ICONHAND | MB_MOVEABLE);
}

}  // namespace

int open_and_load(HAB hab, HWND client, DisplayBitmap& dbm) {
  if (skip_file_dialog) {
    // The flag serves one load only: whoever sets it must have filled load_path first, as
    // open_dropped_files does.
    skip_file_dialog = false;
  } else {
    int chosen = file_commands->choose_file(load_path, client, true);
    auto_refresh(client);
    if (!chosen) return 0;
  }
  LoadCheck check = check_load_file(load_path);
  format_code = check.code;
  // A refusal comes before anything is cleared, so the picture on screen survives a file that
  // can't be loaded.
  if (check.refusal) {
    error_box(client, check.refusal);
    return 0;
  }

  erase_pending = true;
  clear_selection();
  // Pixels a slideshow keeps for its next pass are not the picture's to free.
  clear_picture();
  picture.display_name = file_name_part(load_path);

  // Without display_old_image the window is emptied before the job; with it, the old bitmap stays
  // up until run_job returns.
  if (!options.display_old_image) {
    release_display_bitmap(hab, client, dbm);
    WinInvalidateRect(client, nullptr, FALSE);
    picture.picture_shown = false;
    remove_scroll_bars();
    update_title(frame_window);
  }
  // Both texts must be set before run_job, which copies them for the title bar as it starts.
  progress_caption = "Loading";
  progress_name = picture.display_name;
  fill_load_request(load_path, format_code);
  run_job(JOB_LOAD);
  if (options.display_old_image) release_display_bitmap(hab, client, dbm);
  return show_loaded_picture(hab, client, dbm);
}

int show_loaded_picture(HAB hab, HWND client, DisplayBitmap& dbm) {
  // A box drawn over the old picture while this one loaded is not on it.
  clear_selection();
  if (load_succeeded) {
    picture.picture_shown = true;
    shown_file_deleted = false;
    reset_scroll_positions();
    // A failed build takes back picture_shown, so the title and painting don't count on a bitmap
    // that isn't there.
    if (!build_display_bitmap(hab, client, dbm)) {
      picture.picture_shown = false;
      return 0;
    }
    WinInvalidateRect(client, nullptr, FALSE);
    update_title(frame_window);
    fit_window(client);
    return 1;
  }
  WinInvalidateRect(client, nullptr, FALSE);
  picture.picture_shown = false;
  remove_scroll_bars();
  update_title(frame_window);
  return 1;
}

void open_dropped_files(HWND client, ULONG drop) {
  // run_job dispatches messages while it waits, so a drop can arrive in the middle of a job and
  // would otherwise start a second load inside the first.
  if (job_running || batch_running || slideshow_active) return;
  std::vector<std::string> paths;
  char path[4096];
  for (ULONG i = 0, n = DrgQueryDropCount(drop); i < n; ++i)
    if (DrgQueryDropPath(drop, i, sizeof path, path) > 0) paths.emplace_back(path);
  if (paths.empty()) return;
  if (paths.size() == 1) {
    load_path = paths[0];
    skip_file_dialog = true;
    open_and_load(window_hab, client, display_bitmap);
    shown_path = load_path;
    return;
  }
  file_commands->slideshow_of_files(client, paths);
}

int save_picture(HAB, HWND client, DisplayBitmap&) {
  int chosen = file_commands->choose_file(save_path, client, false);
  auto_refresh(client);
  if (!chosen) return 0;
  progress_caption = "Saving";
  progress_name = file_name_part(save_path);
  fill_save_request(save_path, save_format);
  run_job(JOB_SAVE);
  after_window_job();
  return 1;
}

void delete_shown_file(HWND client) {
  const std::string question = "Delete " + shown_path + "?";
  ULONG answer = WinMessageBox(HWND_DESKTOP, client, question.c_str(), PROGRAM_TITLE, 0,
                               MB_YESNO | MB_ICONQUESTION | MB_MOVEABLE);
  if (answer == MBID_YES) {
    if (unlink(shown_path.c_str()) != 0) {
      // The file is still there: say why, and Delete stays available.
      const std::string text = "Could not delete " + shown_path + " (" + std::strerror(errno) + ")";
      error_box(client, text.c_str());
    } else {
      // Only a slideshow's list: a batch worker may be taking names from it.
      if (slideshow_active) file_commands->forget_file(shown_path);
      // Deleting leaves the picture in memory alone. The flag is set only if the deleted file is
      // the one at load_path, and the next successful load clears it.
      if (shown_path == load_path) shown_file_deleted = true;
    }
  }
  auto_refresh(client);
}
