// A work-level function that reaches up into the shell: it must not link
// without the shell's library.
#include "shell/shell.h"

MRESULT probe_upward_call(HWND hwnd) { return WINPROC(hwnd, WM_CLOSE, MPVOID, MPVOID); }
