// The names the platform needs from the program: its entry point, which
// the process main of the screen backend runs on the window thread (and the
// tests hand to the headless driver), and the answer to the options that
// need no window. The program defines them.
#pragma once

int lumivu_main(int argc, char** argv);
// Prints the help or version text when the arguments ask for it and returns
// the exit status (the process then ends before any window or display is
// opened); returns -1 when the program is to start.
int lumivu_help_or_version(int argc, char** argv);
