// The headless test driver: plays the user against the core's windows from
// the test's thread. Every input is posted to the owning thread's queue.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/pm.h"

// The program's entry point is passed in, so the platform does not link to the program.
bool drv_start(int (*program_main)(int, char**),
               std::vector<std::string> args);  // runs it on its own thread (the window thread)
// Why drv_start refused (a second start in one process, no entry point); empty after a start.
const std::string& drv_start_error();
int drv_wait_exit(int timeout_ms);   // the program's exit status (return of main or DosExit), -1 on timeout
bool drv_wait_idle(int timeout_ms);  // every program thread's queue empty, no paint pending, each blocked waiting
bool drv_wait_until(const std::function<bool()>& cond, int timeout_ms);
HWND drv_frame();  // the first standard frame window created
HWND drv_client();
std::string drv_window_text(HWND hwnd);
std::string drv_frame_title();
// Runs `fn` on the program's window thread, as a posted message dispatched by its loop.
void drv_post_call(std::function<void()> fn);

// Menus: opens the drop-down that holds `id` (WM_INITMENU to the client), chooses it (WM_COMMAND) if it is
// enabled, closes the menu (WM_MENUEND). False (and no WM_COMMAND) when the item is disabled or unknown.
bool drv_menu_command(USHORT id);
// Opens the drop-down that holds `id`, reads the item's attributes, closes it (WM_MENUEND).
ULONG drv_menu_item_attr(USHORT id);
std::vector<std::pair<USHORT, std::string>> drv_menu_bar();  // top-level items (id, text)
// Items of a drop-down, separators included with id 0xFFFF and empty text.
std::vector<std::pair<USHORT, std::string>> drv_submenu(USHORT submenu_id_or_index);

// Help: F1 with a menu item highlighted (a menu-bar item too: its drop-down
// opens, the item is highlighted, F1 pressed, the menu closed); F1 outside
// the menus; what the help window shows (false while none is shown); a
// link or contents entry of the help window chosen as the user clicking it
// (false when the shown panel offers no such one).
bool drv_menu_help(USHORT id);
bool drv_help_key();
struct DrvHelp {
  HWND window;
  std::string window_title;
  USHORT panel;
  std::string panel_title, body;
  std::vector<std::pair<USHORT, std::string>> contents;
};
bool drv_help_shown(DrvHelp* out);
bool drv_help_follow(USHORT panel);

// Dialogs
HWND drv_wait_dialog(ULONG dialog_id, int timeout_ms);  // a loaded, visible dialog of that template id
bool drv_dialog_open(ULONG dialog_id);
bool drv_press_button(HWND dlg,
                      USHORT id);  // as the user clicking it (focus, check for radios/checks, notifications)
// Enter in a dialog: its default button is pressed and the focus stays where it was.
bool drv_press_default_button(HWND dlg);
bool drv_type_text(HWND dlg, USHORT id, const std::string& text);  // replaces the entry field's text (EN_CHANGE)
bool drv_select_list_item(HWND dlg, USHORT id, int index, bool select);
bool drv_enter_list_item(HWND dlg, USHORT id, int index);  // double click / Enter on an item (LN_ENTER)
// Moves the arm to an increment at once, as a key or a click on the shaft does: one SLN_CHANGE
// (ignored by read-only sliders).
bool drv_set_slider_arm(HWND dlg, USHORT id, int increment);
// Drags the arm with the mouse from where it is to `increment`, one increment at a time
// (SLN_SLIDERTRACK for each), and releases it there (one SLN_CHANGE when it moved).
bool drv_drag_slider_arm(HWND dlg, USHORT id, int increment);
// Drags the arm to a pixel offset along the shaft and releases it there.
bool drv_drag_slider_to_pixel(HWND dlg, USHORT id, LONG pixel);
// Moves the keyboard focus to a control, as Tab or a click on it does (EN_KILLFOCUS to the
// field it leaves, EN_SETFOCUS to a field it enters).
bool drv_set_focus(HWND dlg, USHORT id);
bool drv_close_window(HWND hwnd);  // the system-menu Close (WM_SYSCOMMAND SC_CLOSE / WM_CLOSE)
std::string drv_control_text(HWND dlg, USHORT id);
std::string drv_control_font(HWND dlg, USHORT id);  // its PP_FONTNAMESIZE presentation parameter
bool drv_is_checked(HWND dlg, USHORT id);
int drv_slider_arm(HWND dlg, USHORT id);  // arm position in increments
bool drv_is_minimized(HWND hwnd);
bool drv_is_visible(HWND hwnd);
HWND drv_focus();

// Message boxes
struct DrvMessageBox {
  HWND hwnd;
  HWND owner;
  std::string text, title;
  ULONG style;
};
bool drv_wait_message_box(DrvMessageBox* out, int timeout_ms);  // the current (topmost) open message box
bool drv_answer_message_box(ULONG mbid);                        // presses that button of the current box

// Mouse and frame
bool drv_click(LONG x, LONG y, int button);         // client coordinates (origin bottom-left): down, up, click
bool drv_drag(LONG x0, LONG y0, LONG x1, LONG y1);  // button 1 down, moves, up
// Button 1 step by step, each waiting for the program: pressed on the client, the pointer moved
// (anywhere, also outside the client: the window keeps the mouse while the button is held),
// released.
bool drv_mouse_down(LONG x, LONG y);
bool drv_mouse_move(LONG x, LONG y);
bool drv_mouse_up(LONG x, LONG y);
// The pointer held still at (x, y), usually outside the client, for `passes` passes of a drag
// loop (one mouse move each, all queued at once), then button 1 released there.
bool drv_mouse_hold_and_release(LONG x, LONG y, int passes);
bool drv_scroll(USHORT scroll_bar_id, USHORT code,
                SHORT position);  // user scrolling: WM_HSCROLL/WM_VSCROLL to the client
// The mouse wheel over the client: rotation in 1/120 notches, positive away from the user.
bool drv_wheel(LONG rotation, bool sideways);
// A virtual key (VK_) with KC_ flags (KC_CTRL ...) as WM_CHAR to the window with the focus.
bool drv_virtual_key(USHORT vk, ULONG kc_flags = 0);
// Files dropped on the client (DM_DROPFILES); false when it takes no input now.
bool drv_drop_files(const std::vector<std::string>& paths);
bool drv_resize_frame(LONG cx, LONG cy);
bool drv_minimize_frame();  // as the user: WM_SYSCOMMAND SC_MINIMIZE posted to the frame's queue
bool drv_restore_frame();
uint32_t drv_client_pixel(LONG x, LONG y);  // 0x00RRGGBB of the client surface, origin bottom-left
SIZEL drv_client_size();
ULONG drv_current_pointer();       // SPTR_ id of the pointer last set
void drv_advance_clock(ULONG ms);  // virtual clock: fires due timers
void drv_use_real_clock();         // the screen's real clock for the rest of the process
// The screen's side of the core, for tests: its notification hook (called
// after the core's lock is released), whether this thread holds the lock, and
// the part of a window's surface changed since last taken (then cleared).
void drv_set_screen_hook(void (*hook)());
bool drv_core_locked_here();
RECTL drv_take_changed_rect(HWND hwnd);
// Another application takes the hardware palette of the palette display.
void drv_palette_taken();
void drv_set_display(ULONG colors, bool palette_manager);  // before drv_start
// The memory the system reports available from now on (0: the real figure), so a
// test can make large allocations fail as on a machine short of memory.
void drv_set_available_memory(uint64_t bytes);
