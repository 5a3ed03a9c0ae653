// A started viewer showing a picture made by the test (installed on the
// window thread as a load shows it), and readers of the picture and the
// client surface for the editing tests.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "edit/edit.h"
#include "picture/memory.h"
#include "picture/size_policy.h"
#include "platform/core/gpi.h"
#include "shell/display.h"
#include "../shell/shell_fixture.h"

// A picture as the program holds it: bottom-up rows of `stride` bytes.
struct TestPicture {
  uint32_t width = 0, height = 0, bits = 24;
  std::vector<uint8_t> rows;
  std::vector<RGB2> palette;  // 8-bit pictures
  uint32_t colors_used = 0;   // cclrUsed

  uint32_t stride() const { return picture_stride(width, bits); }
  // Pixel (x, y), y counted from the bottom row.
  uint8_t* at(uint32_t x, uint32_t y) { return rows.data() + size_t{y} * stride() + size_t{x} * (bits / 8); }
  uint32_t rgb(uint32_t x, uint32_t y) {
    const uint8_t* p = at(x, y);
    return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
  }
};

// Every pixel differs from its neighbours (24-bit: red from x, green from y;
// 8-bit: an index from both), so a misplaced pixel shows.
inline TestPicture patterned(uint32_t w, uint32_t h, uint32_t bits) {
  TestPicture p;
  p.width = w;
  p.height = h;
  p.bits = bits;
  p.rows.assign(size_t{p.stride()} * h, 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* px = p.at(x, y);
      if (bits == 8) {
        px[0] = static_cast<uint8_t>(x * 7 + y * 13);
      } else {
        px[0] = static_cast<uint8_t>(x + y * 3);
        px[1] = static_cast<uint8_t>(y);
        px[2] = static_cast<uint8_t>(x);
      }
    }
  if (bits == 8)
    for (int i = 0; i < 256; ++i)
      p.palette.push_back(RGB2{static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i * 3), 0});
  return p;
}

// The picture the program holds now, read when it is idle.
inline TestPicture current_picture() {
  TestPicture p;
  p.width = picture.width;
  p.height = picture.height;
  p.bits = picture.info->hdr.cBitCount;
  p.rows.assign(picture.pixels, picture.pixels + size_t{picture.stride} * picture.height);
  p.palette.assign(picture.info->argbColor, picture.info->argbColor + 256);
  p.colors_used = picture.info->hdr.cclrUsed;
  return p;
}

inline std::vector<uint8_t> info_bytes() {
  const auto* b = reinterpret_cast<const uint8_t*>(picture.info);
  return std::vector<uint8_t>(b, b + sizeof(BITMAPINFO2));
}

// The whole client surface, row 0 at the bottom.
inline std::vector<uint32_t> client_surface() {
  const SIZEL s = drv_client_size();
  std::vector<uint32_t> pels;
  for (LONG y = 0; y < s.cy; ++y)
    for (LONG x = 0; x < s.cx; ++x) pels.push_back(drv_client_pixel(x, y));
  return pels;
}

inline LONG sys_value(LONG i) { return WinQuerySysValue(HWND_DESKTOP, i); }

class EditTest : public StartedProgram {
 protected:
  // Shows `p` as a loaded picture named test.bmp, fitted and painted.
  void show(const TestPicture& p) {
    std::atomic<bool> done{false};
    drv_post_call([&] {
      std::memset(picture.info, 0, sizeof(BITMAPINFO2));
      free_picture_pixels();
      clear_selection();
      picture.display_name = "test.bmp";
      picture.is_grayscale = false;
      set_picture_geometry(p.width, p.height, p.bits);
      picture.info->hdr.cclrUsed = p.colors_used;
      if (allocate_picture_pixels()) std::memcpy(picture.pixels, p.rows.data(), p.rows.size());
      std::copy(p.palette.begin(), p.palette.end(), picture.info->argbColor);
      load_succeeded = picture.pixels != nullptr;
      show_loaded_picture(window_hab, client_window, display_bitmap);
      done = true;
    });
    ASSERT_TRUE(drv_wait_until([&] { return done.load(); }, WAIT_MS));
    ASSERT_TRUE(drv_wait_idle(WAIT_MS));
    ASSERT_TRUE(picture.picture_shown);
  }

  // Sizes the frame so the client is cx x cy (scroll bars as the picture needs them).
  void set_client_size(LONG cx, LONG cy) {
    SWP f;
    WinQueryWindowPos(drv_frame(), &f);
    LONG fw = f.cx, fh = f.cy;
    for (int attempt = 0; attempt < 4; ++attempt) {
      const SIZEL c = drv_client_size();
      if (c.cx == cx && c.cy == cy) return;
      fw += cx - c.cx;
      fh += cy - c.cy;
      ASSERT_TRUE(drv_resize_frame(fw, fh));
      ASSERT_TRUE(drv_wait_idle(WAIT_MS));
    }
    const SIZEL c = drv_client_size();
    ASSERT_EQ(c.cx, cx);
    ASSERT_EQ(c.cy, cy);
  }

  bool enabled(USHORT id) { return (drv_menu_item_attr(id) & MIA_DISABLED) == 0; }

  // The box the user sees, as the program holds it.
  static RECTL box() { return selection_rect; }
};
