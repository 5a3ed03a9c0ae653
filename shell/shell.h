// The application shell: main window state, title, fatal errors, centring,
// the window and dialog procedures, and the seam to the file commands above it.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "picture/picture.h"
#include "platform/core/pm.h"
#include "shell/main_window.h"
#include "work/worker.h"

constexpr const char* CLIENT_CLASS = "LUMIVU v.1.31";

extern HMQ window_hmq;
extern HDC window_dc;
extern USHORT device_colors;
extern bool palette_manager;
extern LONG system_colors[255];
extern std::string program_path;

// Menu state owned by other commands; read by the menu rules.
extern bool slideshow_active;
extern std::atomic<bool> batch_running;  // set by the batch worker while it runs
extern bool shown_file_deleted;
extern std::string shown_path;
extern HWND_HELP help_instance;

extern int last_title_percent;
extern bool restore_progress_pending;

[[noreturn]] void fatal_error(const char* text);
std::string program_file_path(const char* file_name);
// The program's data (the help library) in an installed tree, relative to
// the program's folder: PREFIX/bin/../share/lumivu/.
constexpr const char* INSTALLED_DATA_DIR = "../share/lumivu/";
// Where a file the program ships lives: beside the executable (a build
// tree), else in INSTALLED_DATA_DIR from it (an installed tree); the path
// beside the executable when it is in neither.
std::string data_file_path(const char* file_name);
constexpr const char* HELP_LIBRARY_NAME = "LUMIVU.HLP";
// Where LUMIVU.SAV lives: beside the program when that directory is
// writable and not an installed tree's (no INSTALLED_DATA_DIR beside it),
// otherwise in $XDG_CONFIG_HOME/lumivu (default ~/.config/lumivu).
std::string options_file_location();
// The same for a program in program_dir (ending in '/', or empty).
std::string options_file_location_in(const std::string& program_dir);
// Answers -h, --help and --version (anywhere among the arguments) on out;
// returns the exit status then, or -1 when the viewer is to start.
int answer_help_or_version(int argc, char** argv, FILE* out);
void init_client(HWND client);

MRESULT WINPROC(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT CANCELDLGPROC(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT PROGRESSOPTDLGPROC(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT JPEGOPTDLGPROC(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT ABOUTDLGPROC(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2);

// Online help: created before the main window, associated with it once it
// exists, destroyed at the end; HM_ERROR's message. Tests name another
// library in help_library_override.
extern std::string help_library_override;
void create_help_instance();
void associate_help_instance(HWND frame);
void destroy_help_instance();
void help_error(ULONG code);

// Edit > Copy and Paste through the clipboard; Paste's result is
// show_loaded_picture's, 0 when nothing was pasted.
void copy_to_clipboard(HAB hab, const BITMAPINFO2* info, const uint8_t* pixels);
int paste_from_clipboard(HAB hab, HWND client);
// Edit > Map to System Colors as a job; 1 when the picture was mapped.
int map_to_system_colors(HWND client);

// Title-bar progress: the frame title with the percentage, written only
// when the percentage changes, from the window thread's own copy of the
// texts (taken when a job starts, replaced by UM_NEW_FILE).
extern ProgressTexts title_progress;
void show_title_progress(int percent);
// UM_NEW_FILE on the main window: the texts become the title bar's, its
// percentage 0.
void title_progress_new_file(ProgressTexts* texts);

// Set by the slideshow: the next Open takes its path without the dialog.
extern bool skip_file_dialog;
// The slideshow's timer on the client window (started 250 ms after start-up
// when the command line names files).
constexpr ULONG SLIDESHOW_TIMER = 1;

// With a picture shown and Auto-Refresh on, invalidates the whole client
// window (after a dialog or menu that may have covered it).
void auto_refresh(HWND client);

// The file commands: the Open and Save As dialogs and the slideshow's steps
// and list, which live in files/ above the shell. The shell reaches them only
// through this record; the program's entry installs it before shell_main.
struct FileCommands {
  // Runs the Open (open true) or Save As dialog; 1 with the chosen path in
  // dest, 0 when cancelled. Save As also sets save_format.
  int (*choose_file)(std::string& dest, HWND owner, bool open);
  void (*slideshow_step)();                       // a tick of SLIDESHOW_TIMER
  void (*slideshow_stop_question)(HWND client);   // mouse button 1 during a slideshow
  void (*slideshow_manual_advance)(HWND client);  // mouse button 2 during a slideshow
  // The file was deleted during a slideshow: every entry of it leaves the
  // list, and the slideshow ends when the list is empty.
  void (*forget_file)(const std::string& path);
  // File > Batch Compression..., File > Slideshow... and Options >
  // Slideshow Options... (the window procedure's commands 86, 87 and 89).
  void (*batch_command)(HWND client);
  void (*slideshow_command)(HWND client);
  void (*slideshow_options_command)(HWND client);
  // Several files dropped on the window: a slideshow of them, as the
  // command line gives.
  void (*slideshow_of_files)(HWND client, const std::vector<std::string>& paths);
};
// Until the entry installs the real ones, the dialogs count as cancelled and
// the slideshow steps do nothing.
extern const FileCommands* file_commands;

// The shell's half of the program's entry: start-up, the main window and its message
// loop until WM_QUIT; the exit status.
int shell_main(int argc, char** argv);

// The window program's worker services, installed at start-up.
extern const WorkerServices window_worker_services;
void install_window_worker_services();

// Window thread: runs one job and pumps the window's queue until it is over.
void run_job(JobKind kind);
// Ends a save or batch job on the window thread: the title, then auto-refresh.
void after_window_job();
// The permanent progress thread: the Progress dialog of every job.
void progress_thread(void* unused);

// Fills a job's request from the path, its format code and the options as
// they are now; a setting changed during the job counts next time.
void fill_job_request(JobRequest& req, const std::string& path, uint16_t code);
// The same for the load job's request.
void fill_load_request(const std::string& path, uint16_t code);
// The same for a save of the picture to path in the variant code.
void fill_save_request(const std::string& path, uint16_t code);
