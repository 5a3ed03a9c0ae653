// The slideshow on the main window: one step per tick of timer 1, the stop
// question on mouse button 1 and manual advance on mouse button 2.
#include <cstdlib>
#include <cstring>

#include "edit/edit.h"
#include "files/files.h"
#include "formats/format.h"
#include "platform/core/gpi.h"
#include "shell/display.h"
#include "shell/options.h"
#include "shell/shell.h"

bool slideshow_waiting = false;

namespace {

// Shows the picture buffered in e; false when it holds none.
bool show_buffered(FileEntry* e, const std::string& name) {
  if (!e || !e->pixels || !e->header) return false;
  RECTL all;
  WinQueryWindowRect(client_window, &all);
  WinFillRect(window_ps, &all, CLR_BLACK);
  if (picture.pixels_owned) free_picture_pixels();
  picture.pixels = e->pixels;
  picture.pixels_owned = false;
  std::memcpy(picture.info, e->header, sizeof(BITMAPINFO2));
  const BITMAPINFOHEADER2& h = picture.info->hdr;
  picture.width = h.cx;
  picture.height = h.cy;
  picture.stride = picture_stride(h.cx, h.cBitCount);
  // The colour count the load gave (a 16-colour file in an 8-bit picture
  // stays 16), not one made up from the bit count.
  picture.color_count = e->color_count;
  picture.display_name = file_name_part(name);
  picture.is_grayscale = false;
  load_succeeded = true;
  release_display_bitmap(window_hab, client_window, display_bitmap);
  show_loaded_picture(window_hab, client_window, display_bitmap);
  return true;
}

void keep_in_buffer(FileEntry* e) {
  if (!e->header) {
    e->header = static_cast<BITMAPINFO2*>(std::malloc(sizeof(BITMAPINFO2)));
    if (!e->header) {
      WinMessageBox(HWND_DESKTOP, client_window, "Not enough memory to buffer picture", "SlideShow", 0,
                    MB_OK | MB_ICONHAND | MB_MOVEABLE);
      return;
    }
  }
  std::memcpy(e->header, picture.info, sizeof(BITMAPINFO2));
  e->pixels = picture.pixels;
  e->color_count = picture.color_count;
  picture.pixels_owned = false;
}

}  // namespace

void slideshow_step() {
  slideshow_waiting = false;
  WinStopTimer(window_hab, client_window, SLIDESHOW_TIMER);
  if (file_list_empty() || !slideshow_active) {
    slideshow_active = false;
    return;
  }
  std::string name;
  const bool cycle = options.slideshow_cycle != 0;
  FileEntry* entry = file_list_next(cycle, name);
  load_path = name;
  skip_file_dialog = true;
  const bool buffered = cycle && (format_buffer_flag(detect_format(name.c_str())) & options.buffer_formats) != 0;
  bool shown = buffered && show_buffered(entry, name);
  if (!shown) {
    // A refused file (0 with the picture still there) changes nothing: the
    // picture on screen keeps its owner, which may be another entry, and the
    // last load's outcome is not this file's.
    const bool loaded = open_and_load(window_hab, client_window, display_bitmap) != 0 || !picture.pixels;
    if (loaded) {
      picture.pixels_owned = true;
      // The list may have changed while the load ran (the stop question, Delete).
      bool still_listed = false;
      for (FileEntry* e = file_list_first; e; e = e->next) still_listed |= e == entry;
      if (slideshow_active && buffered && still_listed && load_succeeded && picture.pixels &&
          picture.picture_shown)
        keep_in_buffer(entry);
    }
  }
  shown_path = name;
  if (!slideshow_active) return;
  if (!options.slideshow_manual)
    WinStartTimer(window_hab, client_window, SLIDESHOW_TIMER, static_cast<ULONG>(options.slideshow_delay) * 1000);
  if (file_list_empty()) {
    slideshow_active = false;
    WinStopTimer(window_hab, client_window, SLIDESHOW_TIMER);
  } else {
    slideshow_waiting = true;
  }
}

void slideshow_stop_question(HWND client) {
  ULONG answer = WinMessageBox(HWND_DESKTOP, client, "Do you want to stop the slideshow?", PROGRAM_TITLE, 0,
                               MB_YESNO | MB_ICONQUESTION | MB_MOVEABLE);
  if (answer == MBID_YES) {
    WinStopTimer(window_hab, client, SLIDESHOW_TIMER);
    slideshow_active = false;
    skip_file_dialog = false;
    // The picture on screen keeps its pixels, now as their owner.
    file_list_free_all(picture.pixels);
    // During a load the loader owns the picture; the step gives it its pixels afterwards.
    if (!job_running && picture.pixels) picture.pixels_owned = true;
    slideshow_waiting = false;
  }
  auto_refresh(client);
}

void slideshow_manual_advance(HWND client) {
  if (!slideshow_waiting) return;
  WinStopTimer(window_hab, client, SLIDESHOW_TIMER);
  WinStartTimer(window_hab, client, SLIDESHOW_TIMER, 250);
}

void slideshow_forget_file(const std::string& path) {
  // A file named twice is gone twice.
  while (file_list_remove(path)) {
  }
  if (file_list_empty()) slideshow_active = false;
}

void slideshow_of_files(HWND client, const std::vector<std::string>& paths) {
  slideshow_active = allow_duplicates = skip_file_dialog = true;
  for (const std::string& p : paths) file_list_append(p);
  WinStartTimer(window_hab, client, SLIDESHOW_TIMER, 250);
}

void slideshow_command(HWND client) {
  collect_files(client, true);
  if (file_list_empty()) {
    slideshow_active = false;
    return;
  }
  WinStartTimer(window_hab, client, SLIDESHOW_TIMER, 10);
  clear_selection();
}
