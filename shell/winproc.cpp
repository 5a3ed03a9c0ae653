// The client window procedure: command dispatch, menu state, and the
// window-thread side of the progress display.
#include "edit/edit.h"
#include "platform/core/gpi.h"
#include "resources/resources.h"
#include "shell/display.h"
#include "shell/options.h"
#include "shell/shell.h"
#include "work/worker.h"

// Turns the messages of the client window into work: menu commands, painting, scrolling, sizing,
// mouse buttons, dropped files and the slideshow timer. A menu about to open has its items set
// afresh by init_menu from the shared job, picture and slideshow state, and a choice from it goes
// through command to the code that carries it out. Progress messages end up in the title bar.
// Cases in WINPROC that break go on to WinDefWindowProc, while those that return keep the message
// from it.
MRESULT client_create_destroy(HWND hwnd, ULONG msg);

// Set when the frame is restored during a job. The next paint clears it, whether or not there was
// a dialog to bring back.
bool restore_progress_pending;

namespace {

// The mask names the attribute bits to change and the second value gives their new state, so other
// attributes of the item stay. TRUE makes the search include submenus, which lets one menu bar
// handle reach the items below it.
void set_item(HWND menu, USHORT id, USHORT mask, bool on) {
  WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE), MPFROM2SHORT(mask, on ? mask : 0));
}

// Asks only whether the format is present and fetches no data. A clipboard that cannot be opened
// counts as empty, and an opened one is closed before returning so that other programs can use it.
bool clipboard_has_bitmap() {
  if (!WinOpenClipbrd(window_hab)) return false;
  ULONG info = 0;
  bool has = WinQueryClipbrdFmtInfo(window_hab, CF_BITMAP, &info) != 0;
  WinCloseClipbrd(window_hab);
  return has;
}

void init_menu() {
  if (help_instance)
    WinSendMsg(help_instance, HM_SET_ACTIVE_WINDOW, MPFROMHWND(frame_window), MPFROMHWND(frame_window));
  HWND menu = WinWindowFromID(frame_window, FID_MENU);
  const bool idle = !slideshow_active && !job_running;
  const bool shown = picture.picture_shown;
  const bool shown_idle = shown && idle;
  struct Rule {
    USHORT id;
    bool enabled;
  };
  // Each rule says when its item is enabled. Paste needs no shown picture and is open during a
  // slideshow, Delete does not wait for a job, and Display Old Image is blocked only while a
  // picture loads. Progress Options also waits for the batch worker, which batch_running reports
  // apart from job_running.
  const Rule enabled_rules[] = {
      {IDM_OPEN, idle},
      {IDM_SAVE, shown_idle},
      // A pasted picture has no file to delete.
      {IDM_DELETE, shown && !shown_file_deleted && !shown_path.empty()},
      {IDM_BATCH, idle},
      {IDM_SLIDESHOW, idle},
      {IDM_COPY, shown_idle},
      {IDM_PASTE, !job_running && clipboard_has_bitmap()},
      {IDM_CROP, selection_exists && shown_idle},
      {IDM_HSV, shown_idle},
      {IDM_COLOR_BALANCE, shown_idle},
      {IDM_CONTRAST, shown_idle},
      {IDM_GRAYSCALE, shown_idle && !picture.is_grayscale},
      {IDM_MAP_COLORS, shown_idle},
      {IDM_ROTATE, shown_idle},
      {IDM_FLIP_HORIZONTAL, shown_idle},
      {IDM_FLIP_VERTICAL, shown_idle},
      {IDM_RESIZE, shown_idle},
      {IDM_EIGHT_BIT, true},
      {IDM_AUTO_REFRESH, true},
      {IDM_DISPLAY_OLD_IMAGE, !(job_running && job_kind == JOB_LOAD)},
      {IDM_MOVE_WINDOW, true},
      {IDM_SLIDESHOW_OPTIONS, idle},
      {IDM_PROGRESS_OPTIONS, idle && !batch_running},
      {IDM_HELP_CONTENTS, help_instance != NULLHANDLE},
      {IDM_USING_HELP, help_instance != NULLHANDLE},
  };
  // The rules state enabled but the attribute is MIA_DISABLED, hence the negation.
  for (const Rule& r : enabled_rules) set_item(menu, r.id, MIA_DISABLED, !r.enabled);
  set_item(menu, IDM_EIGHT_BIT, MIA_CHECKED, options.eight_bit);
  set_item(menu, IDM_AUTO_REFRESH, MIA_CHECKED, options.auto_refresh);
  set_item(menu, IDM_DISPLAY_OLD_IMAGE, MIA_CHECKED, options.display_old_image);
  set_item(menu, IDM_MOVE_WINDOW, MIA_CHECKED, options.move_window);
}

void menu_end(HWND hwnd) {
  if (!picture.picture_shown || !options.auto_refresh) return;
  RECTL client;
  WinQueryWindowRect(hwnd, &client);
  LONG cx = client.xRight - client.xLeft;
  LONG cy = client.yTop - client.yBottom;
  // Only the top left corner, at most 350 by 250, is redrawn after a menu closes. A client of 800
  // by 600 gives x 0 to 350 and y 350 to 600, as y counts from the bottom; one of 300 by 200 is
  // covered whole.
  RECTL r = {0, cy - 250 > 0 ? cy - 250 : 0, cx < 350 ? cx : 350, cy};
  WinInvalidateRect(hwnd, &r, FALSE);
}

void toggle(uint8_t& option) { option = option ? 0 : 1; }

void command(HWND hwnd, USHORT id) {
  switch (id) {
    case IDM_OPEN:
      open_and_load(window_hab, hwnd, display_bitmap);
      shown_path = load_path;
      break;
    case IDM_SAVE: save_picture(window_hab, hwnd, display_bitmap); break;
    case IDM_DELETE: delete_shown_file(hwnd); break;
    case IDM_SAVE_OPTIONS: write_options(options_path.c_str()); break;
    case IDM_EXIT:
      // run_job pumps this queue, so Exit can arrive in the middle of a job. The job is asked to
      // stop first, and WM_CLOSE is posted rather than sent so that this command returns before
      // the window closes.
      if (job_running) request_cancel();
      WinPostMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
      break;
    case IDM_EIGHT_BIT: toggle(options.eight_bit); break;
    case IDM_DISPLAY_OLD_IMAGE: toggle(options.display_old_image); break;
    case IDM_MOVE_WINDOW: toggle(options.move_window); break;
    case IDM_AUTO_REFRESH: toggle(options.auto_refresh); break;
    case IDM_JPEG_OPTIONS:
      WinDlgBox(HWND_DESKTOP, hwnd, JPEGOPTDLGPROC, NULLHANDLE, DLG_JPEG_OPTIONS, nullptr);
      auto_refresh(hwnd);
      break;
    case IDM_BATCH: file_commands->batch_command(hwnd); break;
    case IDM_SLIDESHOW: file_commands->slideshow_command(hwnd); break;
    case IDM_SLIDESHOW_OPTIONS: file_commands->slideshow_options_command(hwnd); break;
    case IDM_PROGRESS_OPTIONS:
      WinDlgBox(HWND_DESKTOP, hwnd, PROGRESSOPTDLGPROC, NULLHANDLE, DLG_PROGRESS_OPTIONS, nullptr);
      auto_refresh(hwnd);
      break;
    // The editing commands (edit/).
    case IDM_CROP: crop_command(hwnd); break;
    case IDM_ROTATE: rotate_command(hwnd); break;
    case IDM_FLIP_HORIZONTAL: flip_command(hwnd, false); break;
    case IDM_FLIP_VERTICAL: flip_command(hwnd, true); break;
    case IDM_GRAYSCALE: grayscale_command(hwnd); break;
    case IDM_HSV:
    case IDM_COLOR_BALANCE:
    case IDM_CONTRAST:
      // One function serves all three commands, so it needs the id to tell them apart.
      color_adjust_command(hwnd, id);
      auto_refresh(hwnd);
      break;
    case IDM_RESIZE:
      resize_command(hwnd);
      auto_refresh(hwnd);
      break;
    case IDM_COPY: copy_to_clipboard(window_hab, picture.info, picture.pixels); break;
    case IDM_PASTE: paste_from_clipboard(window_hab, hwnd); break;
    case IDM_MAP_COLORS:
      // Mapping changes the picture, so the display bitmap built from it is out of date. The old
      // one is released before the new one is built into the same display_bitmap, and the repaint
      // comes last. With another result the screen stays as it is.
      if (map_to_system_colors(hwnd) == 1) {
        release_display_bitmap(window_hab, hwnd, display_bitmap);
        build_display_bitmap(window_hab, hwnd, display_bitmap);
        update_title(frame_window);
        WinInvalidateRect(hwnd, nullptr, FALSE);
      }
      break;
    case IDM_HELP_CONTENTS:
      if (help_instance) WinSendMsg(help_instance, HM_HELP_CONTENTS, MPVOID, MPVOID);
      break;
    case IDM_USING_HELP:
      if (help_instance) WinSendMsg(help_instance, HM_DISPLAY_HELP, MPVOID, MPVOID);
      break;
    case IDM_ABOUT:
      WinDlgBox(HWND_DESKTOP, hwnd, ABOUTDLGPROC, NULLHANDLE, DLG_ABOUT, nullptr);
      auto_refresh(hwnd);
      break;
    default: break;
  }
}

void paint(HWND hwnd) {
  RECTL update;
  // The window's own window_ps is handed in, so WinBeginPaint limits that presentation space to
  // the update region until WinEndPaint.
  WinBeginPaint(hwnd, window_ps, &update);
  paint_picture(hwnd, update);
  // Drawn after the picture, which would otherwise cover it.
  draw_selection(window_ps);
  WinEndPaint(window_ps);
  if (restore_progress_pending) {
    // Read once, so that the test and both calls use the same handle.
    HWND dialog = progress_dialog;
    if (options.progress_dialog && dialog) {
      WinSetWindowPos(dialog, HWND_TOP, 0, 0, 0, 0, SWP_RESTORE | SWP_ZORDER);
      WinSetFocus(HWND_DESKTOP, dialog);
    }
    // Cleared even when no dialog was raised; otherwise a later paint, perhaps in another job,
    // would pull the dialog to the front and take the focus.
    restore_progress_pending = false;
  }
}

}  // namespace

void auto_refresh(HWND client) {
  if (picture.picture_shown && options.auto_refresh) WinInvalidateRect(client, nullptr, FALSE);
}

MRESULT WINPROC(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CREATE:
    case WM_DESTROY: client_create_destroy(hwnd, msg); break;
    case WM_COMMAND: command(hwnd, SHORT1FROMMP(mp1)); return MRFROMLONG(0);
    case WM_INITMENU: init_menu(); break;
    case WM_MENUEND: menu_end(hwnd); break;
    case WM_PAINT: paint(hwnd); return MRFROMLONG(0);
    case WM_MINMAXFRAME: {
      const SWP* swp = static_cast<const SWP*>(PVOIDFROMMP(mp1));
      // The restore is only noted here, since the frame is still being changed at this point.
      // Raising the dialog from the paint that follows puts it in front of the restored window.
      if (swp && (swp->fl & SWP_RESTORE) && job_running) restore_progress_pending = true;
      break;
    }
    case UM_PROGRESS:
      // A percentage still queued when the job ended would write over the
      // title the job's end put back.
      if (job_running) show_title_progress(static_cast<SHORT>(SHORT1FROMMP(mp1)));
      break;
    // The texts belong to title_progress_new_file from here on, so the pointer must not be used
    // again.
    case UM_NEW_FILE: title_progress_new_file(static_cast<ProgressTexts*>(PVOIDFROMMP(mp1))); return MRFROMLONG(0);
    case WM_SIZE:
      size_client(hwnd, static_cast<SHORT>(SHORT1FROMMP(mp2)), static_cast<SHORT>(SHORT2FROMMP(mp2)));
      break;
    case WM_HSCROLL:
    case WM_VSCROLL:
      // The low word of mp2 is the slider position and the high word the scroll command. A command
      // that scroll_client does not handle ends here with 0.
      if (!scroll_client(hwnd, msg == WM_VSCROLL, SHORT2FROMMP(mp2), static_cast<SHORT>(SHORT1FROMMP(mp2))))
        return MRFROMLONG(0);
      break;
    case WM_REALIZEPALETTE:
      if (realize_picture_palette(hwnd)) return MRFROMLONG(0);
      break;
    case WM_TIMER:
      // The client window may have other timers, so the id is checked before a slideshow step is
      // taken.
      if (SHORT1FROMMP(mp1) == SLIDESHOW_TIMER) file_commands->slideshow_step();
      break;
    case WM_BUTTON1DOWN:
      // No selection while a job may be changing the picture.
      if (picture.picture_shown && !slideshow_active && !batch_running && !job_running) {
        // The casts keep the sign of coordinates left of or below the window: a raw 65531 is read
        // as -5.
        const POINTL start = {static_cast<SHORT>(SHORT1FROMMP(mp1)), static_cast<SHORT>(SHORT2FROMMP(mp1))};
        track_selection(hwnd, window_ps, window_hab, start);
      }
      break;
    case DM_DROPFILES: open_dropped_files(hwnd, LONGFROMMP(mp1)); return MRFROMLONG(0);
    case WM_BUTTON1CLICK:
      // During a slideshow the button-down case starts no selection, which leaves the click free
      // for this question.
      if (slideshow_active) file_commands->slideshow_stop_question(hwnd);
      break;
    case WM_BUTTON2CLICK:
      if (slideshow_active) file_commands->slideshow_manual_advance(hwnd);
      break;
    case HM_ERROR: help_error(LONGFROMMP(mp1)); break;
    default: break;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}
