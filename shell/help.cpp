// Online help and About: the help instance's creation, association and end,
// its error message, and the About dialog.
#include <cstdint>
#include <cstdio>

#include "resources/resources.h"
#include "shell/shell.h"

// Starts online help, ties it to the frame window, ends it, and shows the About box. The routines
// share help_instance: while it is null, associating and destroying do nothing, so the program
// runs on without help. shell_main creates the instance before the frame exists and associates it
// afterwards.
std::string help_library_override;

namespace {

constexpr ULONG HELP_BOX_STYLE = MB_OK | MB_MOVEABLE;

void desktop_box(const char* text, const char* title) {
  WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text, title, 1, HELP_BOX_STYLE);
}

}  // namespace

void create_help_instance() {
  static std::string library;
  // Static, because HELPINIT receives a pointer into this string rather than a copy.
  library = help_library_override.empty() ? data_file_path(HELP_LIBRARY_NAME) : help_library_override;
  static char title[] = "LUMIVU Help Window";
  HELPINIT init{};
  init.cb = sizeof(HELPINIT);
  init.ulReturnCode = 0;
  init.pszTutorialName = nullptr;
  // A high word of 0xFFFF marks the low word as a resource id, not the address of a table in
  // memory.
  init.phtHelpTable = reinterpret_cast<PHELPTABLE>(static_cast<uintptr_t>(MAKELONG(ID_HELP_TABLE, 0xFFFF)));
  init.hmodHelpTableModule = NULLHANDLE;
  init.hmodAccelActionBarModule = NULLHANDLE;
  init.idAccelTable = 0;
  init.idActionBar = 0;
  init.pszHelpWindowTitle = title;
  init.fShowPanelId = 0;
  init.pszHelpLibraryName = library.data();
  help_instance = WinCreateHelpInstance(window_hab, &init);
  if (!help_instance) {
    desktop_box("Help Not Available", "Help Creation Error");
  } else if (init.ulReturnCode) {
    // Creation can also fail with a handle returned, so that handle is destroyed before help is
    // marked as absent.
    desktop_box("Help Terminated Due to Error", "Help Creation Error");
    WinDestroyHelpInstance(help_instance);
    help_instance = NULLHANDLE;
  }
}

void associate_help_instance(HWND frame) {
  if (help_instance) WinAssociateHelpInstance(help_instance, frame);
}

void destroy_help_instance() {
  if (help_instance) WinDestroyHelpInstance(help_instance);
  help_instance = NULLHANDLE;
}

void help_error(ULONG code) {
  if (help_instance && code == HMERR_NO_MEMORY) {
    desktop_box("Help Terminated Due to Memory Error", PROGRAM_TITLE);
    // Only running out of memory ends help; after other codes the instance stays usable.
    destroy_help_instance();
    return;
  }
  char text[64];
  std::snprintf(text, sizeof text, "Help Error %lx Occurred", static_cast<unsigned long>(code));
  desktop_box(text, PROGRAM_TITLE);
}

MRESULT ABOUTDLGPROC(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG: center_window(dlg, HWND_DESKTOP); break;
    case WM_COMMAND:
      if (SHORT1FROMMP(mp1) == ID_ABOUT_OK) WinDismissDlg(dlg, 1);
      // Returning here keeps the default procedure from closing the box on a command other than
      // ID_ABOUT_OK.
      return MRFROMLONG(0);
    default: break;
  }
  return WinDefDlgProc(dlg, msg, mp1, mp2);
}
