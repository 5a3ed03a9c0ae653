// What kind of display the graphics device is: true colour by default; the
// headless driver can make it a 256-colour display with a palette manager.
#pragma once

#include "pm.h"

// colors: CAPS_COLORS of the device (16,777,216 for true colour, 256 ...).
void display_configure(ULONG colors, bool palette_manager);
ULONG display_colors();
bool display_palette_manager();
