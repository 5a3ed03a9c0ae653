// The services readers and writers use to talk to the user, and the load's
// failure flag. The window program installs the Progress-dialog
// implementation; lumivu-convert installs a console one; tests a fake.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/core/pm.h"

// Message-box styles of worker requests.
constexpr ULONG WORKER_ERROR_STYLE = MB_OK | MB_ICONHAND | MB_MOVEABLE;            // 0x4040
constexpr ULONG WORKER_WARNING_STYLE = MB_OK | MB_ICONEXCLAMATION | MB_MOVEABLE;   // 0x4020
constexpr ULONG WORKER_QUESTION_STYLE = MB_YESNO | MB_ICONQUESTION | MB_MOVEABLE;  // 0x4014

// Texts that several readers and writers show.
constexpr const char* MSG_COULD_NOT_OPEN = "Could not open file!";
constexpr const char* MSG_CANT_OPEN_INPUT = "Can't open input file!";
constexpr const char* MSG_OUTPUT_WRITE_ERROR = "Output file write error";

inline void no_load_ended() {}
inline void no_new_file(const char*, const char*) {}

// Every slot is always set.
struct WorkerServices {
  uint16_t (*message_box)(const char* text, ULONG style);
  void (*report_percent)(int percent);
  bool (*cancel_requested)();
  // A box the worker opens itself on its own thread, owned by the main
  // window (the Targa type probe's); services without a window show it as
  // they show message_box.
  uint16_t (*main_window_box)(const char* text, ULONG style);
  // Whether a failure's text is followed by the system's reason
  // ("Output file write error (No space left on device)"): lumivu-convert's
  // services do; the viewer shows its texts as they are.
  bool shows_reasons = false;
  // The loader thread's last step of a load job: the viewer repaints its
  // client window; services without a window do nothing.
  void (*load_ended)() = no_load_ended;
  // A worker that goes through several files (batch compression) starts the
  // next one: the progress display shows the two texts and its bar at 0.
  // The viewer hands each thread that shows them its own copy.
  void (*new_file)(const char* caption, const char* name) = no_new_file;
};

extern const WorkerServices* worker_services;

inline uint16_t worker_message_box(const char* text, ULONG style) {
  return worker_services->message_box(text, style);
}
inline uint16_t main_window_message_box(const char* text, ULONG style) {
  return worker_services->main_window_box(text, style);
}
// A failed open or write: text, and after it the system's reason for
// error_number (an errno value; 0 for none) where the services show reasons.
uint16_t worker_error_box(const char* text, int error_number, ULONG style = WORKER_ERROR_STYLE);
// The text worker_error_box shows, for failures that leave by a codec error.
std::string with_reason(const char* text, int error_number);
inline void report_percent(int percent) { worker_services->report_percent(percent); }
inline bool cancel_requested() { return worker_services->cancel_requested(); }
inline void report_load_ended() { worker_services->load_ended(); }
inline void report_new_file(const std::string& caption, const std::string& name) {
  worker_services->new_file(caption.c_str(), name.c_str());
}

// Set by a load that failed or was cancelled (the codec hooks set it too);
// the loader clears it before each job.
extern std::atomic<bool> load_failed;

// Rows of the picture a load had no data for, because the file ended early,
// in the formats whose readers then go on (uncompressed BMP and Targa, PCX):
// the viewer shows the picture as those formats allow, lumivu-convert warns.
// Cleared with load_failed before each load; the largest count noted stays.
extern std::atomic<uint32_t> load_missing_rows;
extern std::atomic<uint32_t> load_rows;
void note_missing_rows(uint64_t missing, uint64_t rows);

// Per-row progress and cancel for readers' and writers' own loops: reports
// the percentage when it changes and checks for cancel. False when the user
// cancelled; a load (loading = true) then also sets load_failed.
bool row_progress(uint64_t rows_done, uint64_t rows, bool loading);
