// The viewer's options that need no window: -h/--help and --version print
// their text and end the process before the screen is started.
#include <cstring>

#include "platform/core/program_entry.h"
#include "shell/shell.h"

namespace {

// Scans the arguments for an option that only prints text, writes that text to a given stream, and
// hands back a status: zero or more is the exit code to end with, negative means carry on
// starting. A thin wrapper binds the scan to stdout and checks that the output got out.
constexpr const char* HELP_TEXT =
    "Usage: lumivu [FILE...]\n"
    "\n"
    "Shows pictures in a window: JPEG, PNG, WebP, GIF, BMP (Windows and OS/2),\n"
    "Targa, PCX and TIFF, as 8-bit palette or 24-bit pictures, to be edited and\n"
    "saved in any of these formats. Without a FILE the window starts empty\n"
    "(File > Open chooses a picture); with FILEs it shows them one after another\n"
    "as a slideshow.\n"
    "\n"
    "Options:\n"
    "  -h, --help        show this text and exit\n"
    "      --version     show the version and exit\n"
    "The Qt toolkit's own options (-display, -style, -platform ...) are taken too.\n"
    "A file whose name is one of the options above is given as ./NAME.\n"
    "\n"
    "Files:\n"
    "  LUMIVU.SAV        the settings of Save All Options: beside the program when\n"
    "                    its folder is writable and not an installed one, else in\n"
    "                    $XDG_CONFIG_HOME/lumivu/ (default ~/.config/lumivu/)\n"
    "  LUMIVU.HLP        the help library: beside the program, or in\n"
    "                    ../share/lumivu/ from the program's folder\n"
    "\n"
    "Exit status: 0 when the window is closed, 1 when the viewer cannot start\n"
    "(no display, or the display's resources cannot be made).\n"
    "See also lumivu-convert(1), the same readers and writers on the command line.\n";

}  // namespace

// The first match from the left wins, so "--version -h" prints only the version. Other arguments
// are passed over without complaint.
int answer_help_or_version(int argc, char** argv, FILE* out) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::fputs(HELP_TEXT, out);
      return 0;
    }
    // The whole argument must match, so "./--version" stays a file name.
    if (std::strcmp(argv[i], "--version") == 0) {
      std::fprintf(out, "lumivu %s\n", LUMIVU_VERSION);
      return 0;
    }
  }
  // Negative, so it cannot be mistaken for an exit status.
  return -1;
}

// Flushing here lets a write error, such as a full disk behind a redirected stdout, turn status 0
// into 1; -1 skips the flush.
int lumivu_help_or_version(int argc, char** argv) {
  int status = answer_help_or_version(argc, argv, stdout);
  if (status >= 0 && std::fflush(stdout) != 0) status = 1;
  return status;
}
