// Copy and Paste: exact round trips of 24- and 8-bit pictures, the 8-bit
// narrowing on a display without 24-bit bitmaps, 1- and 4-bit bitmaps from
// the clipboard, and what a pasted picture leaves behind: no selection, no
// grey state, no file to delete, no freed buffer of a slideshow's list.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "edit/edit.h"
#include "platform/core/gpi.h"
#include "viewer_fixture.h"

namespace {


// The picture's rows without their padding, and its used palette entries.
struct Snapshot {
  uint32_t width, height, bits;
  std::vector<uint8_t> rows;
  std::vector<uint32_t> palette;
  // Compares size, depth, rows and palette together, so a single expectation covers the whole
  // picture.
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot() {
  Snapshot s{picture.width, picture.height, picture.info->hdr.cBitCount, {}, {}};
  // Holds for 8 and 24 bits only. A 24-bit row 37 wide has 111 bytes of pels in a stride of 112;
  // the padding byte is left out because its value is no part of the picture.
  const size_t row_bytes = size_t{picture.width} * (s.bits / 8);
  for (uint32_t y = 0; y < picture.height; ++y) {
    const uint8_t* r = picture.pixels + size_t{y} * picture.stride;
    s.rows.insert(s.rows.end(), r, r + row_bytes);
  }
  // A 24-bit picture leaves the palette empty. Entries are packed as 0xRRGGBB, without the
  // reserved byte.
  if (s.bits == 8)
    for (int i = 0; i < 256; ++i) {
      const RGB2& c = picture.info->argbColor[i];
      s.palette.push_back(uint32_t{c.bRed} << 16 | uint32_t{c.bGreen} << 8 | c.bBlue);
    }
  return s;
}

class Clipboard : public Viewer {
 protected:
  void SetUp() override {
    // The base goes first, because the menu command needs the running program.
    Viewer::SetUp();
    ASSERT_TRUE(drv_menu_command(IDM_EIGHT_BIT));  // true-colour pictures stay 24-bit
  }
  void TearDown() override {
    exit_program();
    Viewer::TearDown();
  }
  // Waiting for the title is what tells that the paste is through. A failed assertion returns from
  // this helper only, so the calling test goes on.
  void paste(const std::string& title) {
    ASSERT_TRUE(drv_menu_command(IDM_PASTE));
    wait_title(title);
  }
};

TEST_F(Clipboard, CopyThenPasteGivesThePictureBackExactly) {
  // Holds only before the first copy, so it must stay ahead of the loop.
  EXPECT_FALSE(enabled(IDM_PASTE)) << "nothing on the clipboard yet";
  struct Case {
    const char* name;
    TestImage img;
    const char* title;
  };
  // Both widths force row padding: 37 pels of 3 bytes need 111 of 112, and 31 single bytes need 31
  // of 32. A mistake in the stride would therefore show.
  const Case cases[] = {
      {"true.bmp", pattern_image(37, 23), "LUMIVU - clipbrd.bmp  37x23x16.7 Million"},
      {"eight.bmp", make_pattern(31, 17, 8), "LUMIVU - clipbrd.bmp  31x17x256"},
  };
  write_picture("other.bmp", pattern_image(12, 9));
  for (const Case& c : cases) {
    show_file(write_picture(c.name, c.img));
    // Taken from the loaded picture before the copy, so the comparison below covers the copy and
    // the paste but not the file reader.
    const Snapshot copied = snapshot();
    ASSERT_TRUE(drv_menu_command(IDM_COPY));
    EXPECT_TRUE(enabled(IDM_PASTE));
    // Another picture in between: what comes back is the clipboard's.
    show_file(path("other.bmp"));
    paste(c.title);
    EXPECT_EQ(snapshot(), copied) << c.name;
    EXPECT_TRUE(picture.pixels_owned);
    // Client coordinates start at the bottom and the test image at the top, so image row 0 is at
    // size.cy - 1. Every third column of every fourth row is sampled; 8-bit values are looked up
    // in the palette first.
    const SIZEL size = drv_client_size();
    for (int y = 0; y < c.img.height; y += 4)
      for (int x = 0; x < c.img.width; x += 3) {
        uint32_t v = c.img.pixels[static_cast<size_t>(y * c.img.width + x)];
        EXPECT_EQ(drv_client_pixel(x, size.cy - 1 - y), c.img.bits == 8 ? c.img.palette[v] : v);
      }
  }
  // Save As proposes the pasted picture's name with the type's extension.
  ASSERT_TRUE(drv_menu_command(IDM_SAVE));
  HWND dlg = drv_wait_dialog(DLG_FILE, WAIT_MS);
  ASSERT_NE(dlg, NULLHANDLE);
  // A prefix test: rfind from position 0 can match only at the start, which leaves the extension
  // open.
  EXPECT_EQ(drv_control_text(dlg, ID_FILE_NAME).rfind("clipbrd.", 0), 0u) << drv_control_text(dlg, ID_FILE_NAME);
  ASSERT_TRUE(drv_press_button(dlg, DID_CANCEL));
  ASSERT_TRUE(drv_wait_until([] { return !drv_dialog_open(DLG_FILE); }, WAIT_MS));
}

TEST_F(Clipboard, APastedPictureHasNoSelectionNoGreyStateAndNoFile) {
  const std::string file = write_picture("p.bmp", pattern_image(20, 10));
  show_file(file);
  ASSERT_TRUE(drv_menu_command(IDM_COPY));
  // Plants a selection and the grey state that the paste must clear. The call is only posted, so
  // the wait for idle has to come before the checks.
  drv_post_call([] {
    selection_rect = {2, 2, 8, 6};
    selection_exists = true;
    picture.is_grayscale = true;
  });
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  // Shows that the planted selection and the file took effect; otherwise the disabled items after
  // the paste would prove nothing.
  ASSERT_TRUE(enabled(IDM_CROP));
  ASSERT_TRUE(enabled(IDM_DELETE));
  paste("LUMIVU - clipbrd.bmp  20x10x16.7 Million");
  EXPECT_FALSE(enabled(IDM_CROP)) << "the old selection does not fit the pasted picture";
  EXPECT_TRUE(enabled(IDM_GRAYSCALE));
  EXPECT_FALSE(enabled(IDM_DELETE)) << "the file shown before is not the pasted picture's";
  // Showing a file again brings Delete back, so the paste did not switch it off for good.
  show_file(file);
  EXPECT_TRUE(enabled(IDM_DELETE));
}

TEST_F(Clipboard, PasteDuringASlideshowKeepsTheBufferedPicture) {
  show_file(write_picture("p.bmp", pattern_image(16, 8)));
  ASSERT_TRUE(drv_menu_command(IDM_COPY));
  // The picture on screen is a cycling slideshow's buffered copy: its list
  // entry owns the pixels.
  const size_t bytes = size_t{picture.stride} * picture.height;
  // A reference copy outside the program's buffers, compared at the end to show that the list's
  // buffer was not written to.
  const std::vector<uint8_t> kept(picture.pixels, picture.pixels + bytes);
  // Set as the last step of the posted call, so a non-null value tells the test thread that the
  // list and the picture are ready.
  std::atomic<uint8_t*> buffered{nullptr};
  drv_post_call([&] {
    file_list_append(path("p.bmp"));
    auto* pixels = static_cast<uint8_t*>(std::malloc(bytes));
    std::memcpy(pixels, picture.pixels, bytes);
    file_list_first->pixels = pixels;
    file_list_first->header = static_cast<BITMAPINFO2*>(std::malloc(sizeof(BITMAPINFO2)));
    std::memcpy(file_list_first->header, picture.info, sizeof(BITMAPINFO2));
    // Only after its pixels were copied into the list's buffer may the picture's own go. From here
    // it borrows that buffer, and pixels_owned is false so that releasing the picture leaves the
    // buffer to the list.
    free_picture_pixels();
    picture.pixels = pixels;
    picture.pixels_owned = false;
    slideshow_active = true;
    buffered = pixels;
  });
  ASSERT_TRUE(drv_wait_until([&] { return buffered.load() != nullptr; }, WAIT_MS));
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  ASSERT_TRUE(enabled(IDM_PASTE)) << "Paste needs only that no job runs";
  paste("LUMIVU - clipbrd.bmp  16x8x16.7 Million");
  // The paste must bring a buffer of its own; writing into the borrowed one would change the
  // slideshow's picture.
  EXPECT_NE(picture.pixels, buffered.load());
  EXPECT_TRUE(picture.pixels_owned);
  // The list's buffer is still its own and intact for the next pass.
  EXPECT_EQ(file_list_first->pixels, buffered.load());
  EXPECT_EQ(std::memcmp(buffered.load(), kept.data(), bytes), 0);
  // The list can be freed now because the pasted picture no longer points into it. The slideshow
  // flag goes first, so it is never set while the list is gone.
  drv_post_call([] {
    slideshow_active = false;
    file_list_free_all();
  });
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
}

TEST_F(Clipboard, OneAndFourBitBitmapsPasteAsEightBit) {
  // Colours of the cube in the device's colour table, so the 8-bit indexes
  // give them back exactly.
  const uint32_t colors[16] = {0xFF0000, 0x0000FF, 0x00FF00, 0xFFFF00, 0x330066, 0x99CCFF, 0x000000, 0xFFFFFF,
                               0x663300, 0xCC9933, 0x336699, 0xFF66CC, 0x00CC99, 0x999999, 0x666633, 0x3366FF};
  // The 1-bit pass uses only the first two colours, red and blue; the 4-bit pass uses all sixteen.
  for (USHORT bits : {USHORT{1}, USHORT{4}}) {
    const LONG w = 13, h = 5;
    std::vector<uint32_t> want;
    std::atomic<bool> put{false};
    BITMAPINFO2 info{};
    info.hdr.cbFix = sizeof(BITMAPINFOHEADER2);
    info.hdr.cx = w;
    info.hdr.cy = h;
    info.hdr.cPlanes = 1;
    info.hdr.cBitCount = bits;
    const uint32_t entries = 1u << bits;
    for (uint32_t i = 0; i < entries; ++i)
      info.argbColor[i] = RGB2{static_cast<BYTE>(colors[i]), static_cast<BYTE>(colors[i] >> 8),
                               static_cast<BYTE>(colors[i] >> 16), 0};
    // Rows are rounded up to 32 bits: 13 pels take 4 bytes at 1 bit, and 8 bytes at 4 bits because
    // 52 bits need two units.
    const size_t stride = (size_t{bits} * w + 31) / 32 * 4;
    std::vector<BYTE> data(stride * h, 0);
    for (LONG y = 0; y < h; ++y)
      for (LONG x = 0; x < w; ++x) {
        uint32_t index = static_cast<uint32_t>(x * 3 + y) % entries;
        BYTE* row = data.data() + stride * static_cast<size_t>(y);
        // The leftmost pel sits in the highest bits. At 4 bits an even x takes the upper half of
        // the byte; at 1 bit x = 9 is bit 6 of the second byte. The OR relies on the zeroed
        // buffer.
        if (bits == 4) row[x / 2] |= static_cast<BYTE>(index << (x % 2 ? 0 : 4));
        else row[x / 8] |= static_cast<BYTE>(index << (7 - x % 8));
        // Colours are recorded in the order of the bitmap's rows, so pel x,y is found again at y *
        // w + x.
        want.push_back(colors[index]);
      }
    // The call refers to locals of this loop pass, so the wait on put must follow before they go
    // out of scope. If the clipboard refuses the bitmap, put stays false and that wait fails the
    // test.
    drv_post_call([&] {
      HDC dc = DevOpenDC(window_hab, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
      SIZEL page{0, 0};
      HPS ps = GpiCreatePS(window_hab, dc, &page, PU_PELS | GPIA_ASSOC);
      HBITMAP hbm = GpiCreateBitmap(ps, &info.hdr, CBM_INIT, data.data(), &info);
      GpiDestroyPS(ps);
      DevCloseDC(dc);
      WinOpenClipbrd(window_hab);
      WinEmptyClipbrd(window_hab);
      put = WinSetClipbrdData(window_hab, static_cast<ULONG>(hbm), CF_BITMAP, CFI_HANDLE) != 0;
      WinCloseClipbrd(window_hab);
    });
    ASSERT_TRUE(drv_wait_until([&] { return put.load(); }, WAIT_MS));
    paste("LUMIVU - clipbrd.bmp  13x5x256");
    ASSERT_EQ(picture.info->hdr.cBitCount, 8) << bits;
    // 13 one-byte indexes, rounded up to a multiple of 4.
    EXPECT_EQ(picture.stride, 16u);
    for (LONG y = 0; y < h; ++y)
      for (LONG x = 0; x < w; ++x) {
        // Colours are compared and not indexes, because the pasted palette need not keep the
        // bitmap's order.
        const RGB2& c =
            picture.info
                ->argbColor[picture.pixels[static_cast<size_t>(y) * picture.stride + static_cast<size_t>(x)]];
        EXPECT_EQ(uint32_t{c.bRed} << 16 | uint32_t{c.bGreen} << 8 | c.bBlue, want[static_cast<size_t>(y * w + x)])
            << bits << "-bit pel " << x << "," << y;
      }
  }
}

// A 256-colour display with a palette manager has no 24-bit bitmap format.
class PaletteDisplayClipboard : public Clipboard {
 protected:
  void start() override {
    // The display has to be described before the program starts on it.
    drv_set_display(256, true);
    Viewer::start();
  }
};

TEST_F(PaletteDisplayClipboard, ATrueColourPictureComesBackWithTheDevicePalette) {
  const TestImage img = pattern_image(24, 11);
  show_file(write_picture("true.bmp", img));
  // The file still loads as 24-bit, so the narrowing to 8 bits seen below happens between copy and
  // paste.
  ASSERT_EQ(picture.info->hdr.cBitCount, 24);
  ASSERT_TRUE(drv_menu_command(IDM_COPY));
  paste("LUMIVU - clipbrd.bmp  24x11x256");
  ASSERT_EQ(picture.info->hdr.cBitCount, 8);
  for (int i = 0; i < 256; ++i) {
    const RGB2& c = picture.info->argbColor[i];
    // Entry i must be device colour i; the search below relies on this when it turns an index into
    // a colour through the device table.
    ASSERT_EQ(uint32_t{c.bRed} << 16 | uint32_t{c.bGreen} << 8 | c.bBlue, gpi_real_color(i)) << i;
  }
  // Each pel is the device colour nearest to the copied one.
  for (uint32_t y = 0; y < picture.height; ++y)
    for (uint32_t x = 0; x < picture.width; ++x) {
      uint32_t src = img.pixels[size_t{y} * static_cast<size_t>(img.width) + x];
      uint32_t got = gpi_real_color(picture_row(y)[x]);
      // Squared distance over the three channels: 0x102030 against black gives 256 + 1024 + 2304 =
      // 3584. The largest value, 195075, fits an int.
      auto dist = [](uint32_t a, uint32_t b) {
        int dr = int(a >> 16) - int(b >> 16), dg = int(a >> 8 & 0xFF) - int(b >> 8 & 0xFF),
            db = int(a & 0xFF) - int(b & 0xFF);
        return dr * dr + dg * dg + db * db;
      };
      // Less-or-equal lets any one of several equally near device colours pass.
      for (int i = 0; i < 256; ++i) ASSERT_LE(dist(src, got), dist(src, gpi_real_color(i))) << x << "," << y;
    }
}

}  // namespace
