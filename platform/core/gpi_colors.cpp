// The device's real colour table and the default logical colour table.
#include <array>
#include <cstdint>

#include "gpi.h"

namespace {

// The real colour table, 0x00RRGGBB: entries 0-15 the standard VGA colours
// (0 black ... 15 white), 16-231 a 6 x 6 x 6 cube (index 16 + 36r + 6g + b,
// levels 0, 51, 102, 153, 204, 255), 232-255 grays 8, 18, ... 238.
constexpr std::array<uint32_t, 256> make_real_colors() {
  std::array<uint32_t, 256> t{};
  constexpr uint32_t vga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                                0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  for (size_t i = 0; i < 16; ++i) t[i] = vga[i];
  for (uint32_t r = 0; r < 6; ++r)
    for (uint32_t g = 0; g < 6; ++g)
      for (uint32_t b = 0; b < 6; ++b) t[16 + 36 * r + 6 * g + b] = (r * 51) << 16 | (g * 51) << 8 | (b * 51);
  for (uint32_t i = 0; i < 24; ++i) {
    uint32_t v = 8 + 10 * i;
    t[232 + i] = v << 16 | v << 8 | v;
  }
  return t;
}

constexpr std::array<uint32_t, 256> kRealColors = make_real_colors();
static_assert(kRealColors[0] == 0x000000 && kRealColors[15] == 0xFFFFFF);
static_assert(kRealColors[16] == 0x000000 && kRealColors[231] == 0xFFFFFF);

// The default logical colour table, indexes CLR_BACKGROUND (0) to CLR_PALEGRAY (15).
constexpr std::array<uint32_t, 16> kDefaultColors = {
    0xFFFFFF,  // CLR_BACKGROUND: the window background, white
    0x0000FF,  // CLR_BLUE
    0xFF0000,  // CLR_RED
    0xFF00FF,  // CLR_PINK
    0x00FF00,  // CLR_GREEN
    0x00FFFF,  // CLR_CYAN
    0xFFFF00,  // CLR_YELLOW
    0x000000,  // CLR_NEUTRAL: the default foreground, black
    0x808080,  // CLR_DARKGRAY
    0x000080,  // CLR_DARKBLUE
    0x800000,  // CLR_DARKRED
    0x800080,  // CLR_DARKPINK
    0x008000,  // CLR_DARKGREEN
    0x008080,  // CLR_DARKCYAN
    0x808000,  // CLR_BROWN
    0xCCCCCC,  // CLR_PALEGRAY
};

}  // namespace

uint32_t gpi_real_color(int index) {
  return index >= 0 && index < 256 ? kRealColors[static_cast<size_t>(index)] : 0;
}

uint32_t gpi_default_color(int index) {
  return index >= 0 && index < 16 ? kDefaultColors[static_cast<size_t>(index)] : 0;
}
