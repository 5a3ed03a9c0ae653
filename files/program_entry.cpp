// The program's entry, which the platform runs on the window thread: the
// file commands go into the shell, the files named on the command line
// become a slideshow, and the shell's main runs the window.
#include "files/files.h"
#include "platform/core/program_entry.h"
#include "shell/shell.h"

namespace {

constexpr FileCommands viewer_file_commands{
    choose_file,   slideshow_step,    slideshow_stop_question,   slideshow_manual_advance, slideshow_forget_file,
    batch_command, slideshow_command, slideshow_options_command, slideshow_of_files};

}  // namespace

int lumivu_main(int argc, char** argv) {
  file_commands = &viewer_file_commands;
  if (argc > 1) {
    slideshow_active = allow_duplicates = skip_file_dialog = true;
    for (int i = 1; i < argc; ++i) file_list_append(argv[i]);
  }
  const int status = shell_main(argc, argv);
  // What a slideshow still lists, with the pictures it kept, once the window is gone.
  if (slideshow_active) file_list_free_all();
  return status;
}
