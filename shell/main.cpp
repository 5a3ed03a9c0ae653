// The program's main (the window thread), the client window's creation and
// destruction, the title bar, fatal errors, dialog centring and paths.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/core/gpi.h"
#include "shell/display.h"
#include "resources/resources.h"
#include "shell/options.h"
#include "shell/shell.h"
#include "work/worker.h"

// Starts the program, runs the message loop and takes everything down again. Creating the frame
// brings WM_CREATE to the client, where the handles, the drawing space and the options are set up;
// the worker threads start after that. The handles and state flags defined here are shared with
// the rest of the shell. Path helpers locate data files and the options file from the directory of
// the executable.
HAB window_hab;
HMQ window_hmq;
HWND frame_window;
HWND client_window;
HWND horizontal_scroll_bar, vertical_scroll_bar;
HPOINTER arrow_pointer, wait_pointer;
HDC window_dc;
HPS window_ps;
USHORT device_colors;
bool palette_manager;
// Entries 0 to 254 of the device's colour table, filled once at window creation and read when a
// picture is mapped to the system colours.
LONG system_colors[255];
std::string program_path;

bool slideshow_active;
std::atomic<bool> batch_running{false};
bool shown_file_deleted;
std::string shown_path;
HWND_HELP help_instance;

namespace {

// Placeholder commands for use until file_commands is pointed elsewhere. The 0 returned here reads
// as a cancelled dialog, so opening and saving stop without an error.
int no_file_dialog(std::string&, HWND, bool) { return 0; }
void no_step() {}
void no_click(HWND) {}
void no_forget(const std::string&) {}
void no_files(HWND, const std::vector<std::string>&) {}
constexpr FileCommands no_file_commands{no_file_dialog, no_step,  no_click, no_click, no_forget,
                                        no_click,       no_click, no_click, no_files};

}  // namespace

const FileCommands* file_commands = &no_file_commands;

void update_title(HWND frame) {
  char title[512];
  if (picture.picture_shown) {
    // The 24-bit count is shown as fixed text; other counts are printed, as in "LUMIVU - a.gif
    // 640x480x256".
    if (picture.color_count == COLORS_24_BIT)
      std::snprintf(title, sizeof title, "%s - %s  %ldx%ldx16.7 Million", PROGRAM_TITLE,
                    picture.display_name.c_str(), static_cast<long>(picture.width),
                    static_cast<long>(picture.height));
    else
      std::snprintf(title, sizeof title, "%s - %s  %ldx%ldx%ld", PROGRAM_TITLE, picture.display_name.c_str(),
                    static_cast<long>(picture.width), static_cast<long>(picture.height),
                    static_cast<long>(picture.color_count));
  } else {
    std::snprintf(title, sizeof title, "%s", PROGRAM_TITLE);
  }
  WinSetWindowText(frame, title);
}

void fatal_error(const char* text) {
  WinMessageBox(HWND_DESKTOP, client_window, text, PROGRAM_TITLE, 0, MB_OK | MB_ICONHAND | MB_MOVEABLE);
  // Ends the whole process, so callers such as the calloc check in shell_main carry on without
  // handling the failure themselves.
  DosExit(EXIT_PROCESS, 1);
}

void center_window(HWND window, HWND reference) {
  RECTL ref;
  WinQueryWindowRect(reference, &ref);
  // The rectangle is passed as two points, so both corners are converted to desktop coordinates in
  // one call.
  WinMapWindowPoints(reference, HWND_DESKTOP, reinterpret_cast<POINTL*>(&ref), 2);
  SWP swp;
  WinQueryWindowPos(window, &swp);
  // With a reference from 100 to 900 and a window 300 wide, x is 100 + (800 - 300) / 2 = 350. The
  // same sum for y counts upwards from the bottom edge.
  LONG x = ref.xLeft + ((ref.xRight - ref.xLeft) - swp.cx) / 2;
  LONG y = ref.yBottom + ((ref.yTop - ref.yBottom) - swp.cy) / 2;
  LONG screen_cx = static_cast<SHORT>(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN));
  LONG screen_cy = static_cast<SHORT>(WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN));
  // Lower limit first, so a window larger than the screen sits at (0, 0).
  if (x > screen_cx - swp.cx) x = screen_cx - swp.cx;
  if (x < 0) x = 0;
  if (y > screen_cy - swp.cy) y = screen_cy - swp.cy;
  if (y < 0) y = 0;
  WinSetWindowPos(window, HWND_TOP, x, y, 0, 0, SWP_MOVE | SWP_ZORDER);
}

std::string program_file_path(const char* file_name) {
  // The directory of the running executable; the command-line word when
  // the system cannot tell.
  std::string path = program_path;
  char exe[PATH_MAX];
  // readlink adds no terminating zero, so one byte is held back for it.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    exe[n] = '\0';
    path = exe;
  }
  size_t slash = path.find_last_of('/');
  // The slash is kept, so "/opt/x/lumivu" gives "/opt/x/". An empty file_name therefore yields the
  // directory itself, which options_file_location relies on; without a slash the result is
  // relative to the current directory.
  std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  return dir + file_name;
}

std::string data_file_path(const char* file_name) {
  std::string beside = program_file_path(file_name);
  struct stat st;
  if (stat(beside.c_str(), &st) == 0) return beside;
  std::string installed = program_file_path(INSTALLED_DATA_DIR) + file_name;
  if (stat(installed.c_str(), &st) == 0) return installed;
  // With the file in neither place, the path beside the program is returned, so a result doesn't
  // prove that the file exists.
  return beside;
}

std::string options_file_location() { return options_file_location_in(program_file_path("")); }

std::string options_file_location_in(const std::string& program_dir) {
  // An installed program keeps its settings in the user's folder even when
  // its own folder is writable (root, a private prefix): a bin folder is no
  // place for them.
  struct stat st;
  // The data directory, looked up relative to the program's folder, is what marks an installed
  // copy.
  bool installed = stat((program_dir + INSTALLED_DATA_DIR).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  std::string beside = program_dir + "LUMIVU.SAV";
  if (!installed && access(program_dir.empty() ? "." : program_dir.c_str(), W_OK) == 0) return beside;
  std::string config;
  // A relative or empty XDG_CONFIG_HOME is passed over in favour of HOME; with neither usable, the
  // path beside the program is the last resort.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') config = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home) config = std::string(home) + "/.config";
  else return beside;
  // The results are ignored because the directories usually exist already. A real failure shows up
  // when write_options can't create the file.
  mkdir(config.c_str(), 0700);
  config += "/lumivu";
  mkdir(config.c_str(), 0700);
  return config + "/LUMIVU.SAV";
}

void init_client(HWND client) {
  ULONG count;
  DosResetEventSem(bitmap_ready, &count);
  client_window = client;
  frame_window = WinQueryWindow(client, QW_PARENT);
  horizontal_scroll_bar = WinWindowFromID(frame_window, FID_HORZSCROLL);
  vertical_scroll_bar = WinWindowFromID(frame_window, FID_VERTSCROLL);
  arrow_pointer = WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE);
  wait_pointer = WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE);
  update_title(frame_window);

  window_dc = WinOpenWindowDC(client);
  LONG caps = 0;
  // The value is zeroed before each query, so a query that stores nothing reads as no capability.
  DevQueryCaps(window_dc, CAPS_COLORS, 1, &caps);
  device_colors = static_cast<USHORT>(caps);
  caps = 0;
  DevQueryCaps(window_dc, CAPS_ADDITIONAL_GRAPHICS, 1, &caps);
  palette_manager = (caps & CAPS_PALETTE_MANAGER) != 0;

  SIZEL page = {WinQuerySysValue(HWND_DESKTOP, SV_CXFULLSCREEN) - WinQuerySysValue(HWND_DESKTOP, SV_CXVSCROLL) + 1,
                WinQuerySysValue(HWND_DESKTOP, SV_CYFULLSCREEN) - WinQuerySysValue(HWND_DESKTOP, SV_CYMENU) -
                    WinQuerySysValue(HWND_DESKTOP, SV_CYHSCROLL) + 1};
  // PU_PELS makes one drawing unit one pixel. GPIA_ASSOC binds the space to window_dc, which must
  // be open by now.
  window_ps = GpiCreatePS(window_hab, window_dc, &page, PU_PELS | GPIA_ASSOC);
  if (window_ps == NULLHANDLE) fatal_error("Unable to create presentation space");
}

namespace {

void create_client(HWND client) {
  init_client(client);
  // No picture yet: the scroll bars come with the first one.
  remove_scroll_bars();
  options_path = options_path_override.empty() ? options_file_location() : options_path_override;
  // Must follow init_client: reading the options can move frame_window, which is set there.
  read_options(options_path.c_str());
  // The flag is already set here when a file is to open at startup. The timer's message comes
  // through the message loop, which shell_main enters after starting the worker threads.
  if (skip_file_dialog) WinStartTimer(window_hab, client, SLIDESHOW_TIMER, 250);
  HPS ps = WinGetPS(client);
  GpiQueryRealColors(ps, 0, 0, 255, system_colors);
  WinReleasePS(ps);
}

void destroy_client() {
  release_display_bitmap(window_hab, client_window, display_bitmap);
  if (window_ps) GpiDestroyPS(window_ps);
  window_ps = NULLHANDLE;
  // Pixels that the picture doesn't own belong to someone else and are left alone.
  if (picture.picture_shown && picture.pixels_owned) free_picture_pixels();
  std::free(picture.info);
  picture.info = nullptr;
}

}  // namespace

MRESULT client_create_destroy(HWND hwnd, ULONG msg) {
  // Any message but WM_CREATE is taken as destruction, so the caller must pass just those two.
  if (msg == WM_CREATE) create_client(hwnd);
  else destroy_client();
  return MRFROMLONG(0);
}

int shell_main(int argc, char** argv) {
  program_path = argc > 0 ? argv[0] : "";

  window_hab = WinInitialize(0);
  window_hmq = WinCreateMsgQueue(window_hab, 64);
  WinRegisterResources(&program_resources);
  WinRegisterClass(window_hab, CLIENT_CLASS, WINPROC, 0, 0);
  create_help_instance();

  ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON |
                FCF_VERTSCROLL | FCF_HORZSCROLL | FCF_SHELLPOSITION | FCF_TASKLIST | FCF_ICON;
  HWND client = NULLHANDLE;
  // WM_CREATE is handled inside this call, so create_client has finished before it returns, and
  // picture.info isn't allocated yet at that point.
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, CLIENT_CLASS, PROGRAM_TITLE, 0, NULLHANDLE,
                                  ID_MAIN_MENU, &client);
  if (frame == NULLHANDLE) return 1;

  create_semaphores();
  install_window_worker_services();
  // Allocated with calloc because destroy_client releases it with free; zeroing gives an empty
  // header until a picture is loaded.
  picture.info = static_cast<BITMAPINFO2*>(std::calloc(1, sizeof(BITMAPINFO2)));
  if (!picture.info) fatal_error("Insufficient memory");
  begin_thread(loader_thread, 8192, &worker_reply);
  begin_thread(progress_thread, 8192, nullptr);
  associate_help_instance(frame);

  QMSG qmsg;
  while (WinGetMsg(window_hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(window_hab, &qmsg);

  // Teardown runs in reverse: help goes before its frame, and the queue and anchor block go last
  // because destroy_client still uses window_hab.
  destroy_help_instance();
  WinDestroyWindow(frame);
  WinDestroyMsgQueue(window_hmq);
  WinTerminate(window_hab);
  return 0;
}
