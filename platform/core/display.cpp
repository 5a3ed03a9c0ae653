// The display configuration read by the device capabilities and palettes.
#include "display.h"

#include <atomic>

namespace {
std::atomic<ULONG> g_display_colors{16777216};
std::atomic<bool> g_display_palette_manager{false};
}  // namespace

void display_configure(ULONG colors, bool palette_manager) {
  g_display_colors = colors == 0 ? 16777216 : colors;
  g_display_palette_manager = palette_manager;
}

ULONG display_colors() { return g_display_colors; }

bool display_palette_manager() { return g_display_palette_manager; }
