// The one name the platform needs from the program: its entry point, which
// the process main of the screen backend runs on the window thread (and the
// tests hand to the headless driver). The program defines it.
#pragma once

int lumivu_main(int argc, char** argv);
