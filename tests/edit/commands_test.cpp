// Rotate, the flips, Grayscale and the failures of the geometric edits
// through the menu: the picture's bytes and header, the title and fitted
// frame, the display bitmap (replaced in place on the memory path), and
// what stays when memory runs out.
#include "edit_fixture.h"

namespace {

class Commands : public EditTest {
 protected:
  // The memory limit outlives a test that leaves early through a failed ASSERT, so it is lifted
  // here, before the base class cleans up and before another test starts.
  void TearDown() override {
    drv_set_available_memory(0);
    EditTest::TearDown();
  }
};

// The client's top-left pels show the picture's top row.
bool client_shows_top_row(TestPicture& p, uint32_t count) {
  // Rows are stored bottom up and window coordinates also count upwards, so the picture's top row
  // is height - 1 and the client's top line is cy - 1. The check stops at the picture's width if
  // count is larger.
  const SIZEL c = drv_client_size();
  for (uint32_t x = 0; x < count && x < p.width; ++x) {
    // Both branches give 0xRRGGBB, the form drv_client_pixel is compared in; an 8-bit pixel has to
    // go through its palette entry first.
    const uint32_t want = p.bits == 24 ? p.rgb(x, p.height - 1) : [&] {
      const RGB2& e = p.palette[*p.at(x, p.height - 1)];
      return static_cast<uint32_t>(e.bRed) << 16 | static_cast<uint32_t>(e.bGreen) << 8 | e.bBlue;
    }();
    if (drv_client_pixel(static_cast<LONG>(x), c.cy - 1) != want) return false;
  }
  return true;
}

TEST_F(Commands, RotateWritesTheHeaderTitleAndFrame) {
  for (uint32_t bits : {24u, 8u}) {
    SCOPED_TRACE(bits);
    TestPicture p = patterned(7, 5, bits);
    show(p);
    ASSERT_TRUE(drv_menu_command(IDM_ROTATE));
    TestPicture r = current_picture();
    ASSERT_EQ(r.width, 5u);
    ASSERT_EQ(r.height, 7u);
    const BITMAPINFOHEADER2& h = picture.info->hdr;
    EXPECT_EQ(h.cx, 5u);
    EXPECT_EQ(h.cy, 7u);
    // The image size counts padded rows: at 24 bits five pixels take 15 bytes, padded to 16, so
    // seven rows make 112.
    EXPECT_EQ(h.cbImage, 7 * picture_stride(5, bits));
    EXPECT_EQ(h.cBitCount, bits);
    // A clockwise quarter turn in bottom-up coordinates: the pixel at (x, y) goes to (y, 6 - x),
    // so the bottom left one at (0, 0) ends at the top left, (0, 6). Three bytes are compared at
    // 24 bits and one at 8 bits.
    for (uint32_t y = 0; y < 5; ++y)
      for (uint32_t x = 0; x < 7; ++x)
        ASSERT_EQ(std::memcmp(p.at(x, y), r.at(y, 6 - x), bits / 8), 0) << x << "," << y;
    EXPECT_EQ(drv_frame_title(),
              bits == 24 ? "LUMIVU - test.bmp  5x7x16.7 Million" : "LUMIVU - test.bmp  5x7x256");
    const SIZEL c = drv_client_size();
    EXPECT_EQ(c.cx, std::max<LONG>(5, menu_bar_width()));  // never narrower than the menu bar
    EXPECT_EQ(c.cy, 9);
    EXPECT_TRUE(client_shows_top_row(r, 5));
    EXPECT_EQ(drv_current_pointer(), static_cast<ULONG>(SPTR_ARROW));
  }
}

TEST_F(Commands, FlipsReplaceTheBitmapsBitsInPlaceOnTheMemoryPath) {
  TestPicture p = patterned(9, 6, 24);
  show(p);
  const HBITMAP before = display_bitmap.bitmap;
  // The comparison of bitmap handles below holds for the memory path, so the test first makes sure
  // that this path is in use.
  ASSERT_NE(display_bitmap.memory_ps, NULLHANDLE);
  ASSERT_TRUE(drv_menu_command(IDM_FLIP_HORIZONTAL));
  TestPicture f = current_picture();
  for (uint32_t y = 0; y < 6; ++y)
    for (uint32_t x = 0; x < 9; ++x) ASSERT_EQ(f.rgb(x, y), p.rgb(8 - x, y));
  EXPECT_EQ(display_bitmap.bitmap, before) << "the same bitmap, its bits set again";
  EXPECT_TRUE(client_shows_top_row(f, 9));
  ASSERT_TRUE(drv_menu_command(IDM_FLIP_VERTICAL));
  f = current_picture();
  // The second flip works on the picture already mirrored left to right, so compared with the
  // original both coordinates are reversed.
  for (uint32_t y = 0; y < 6; ++y)
    for (uint32_t x = 0; x < 9; ++x) ASSERT_EQ(f.rgb(x, y), p.rgb(8 - x, 5 - y));
  EXPECT_TRUE(client_shows_top_row(f, 9));
  EXPECT_EQ(drv_frame_title(), "LUMIVU - test.bmp  9x6x16.7 Million");
}

TEST_F(Commands, GrayscaleTurnsColoursToTheirLuminanceOnce) {
  TestPicture p = patterned(3, 1, 24);
  const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF};
  // The colours are written as 0xRRGGBB but stored blue first, so the lowest byte goes to px[0].
  for (uint32_t x = 0; x < 3; ++x) {
    uint8_t* px = p.at(x, 0);
    px[0] = static_cast<uint8_t>(colours[x]);
    px[1] = static_cast<uint8_t>(colours[x] >> 8);
    px[2] = static_cast<uint8_t>(colours[x] >> 16);
  }
  show(p);
  ASSERT_TRUE(drv_menu_command(IDM_GRAYSCALE));
  TestPicture g = current_picture();
  // The pure colours show the weights with rounding down: 19596 * 255 >> 16 is 76, 38470 * 255 >>
  // 16 is 149 and 7472 * 255 >> 16 is 29.
  EXPECT_EQ(g.rgb(0, 0), 0x4C4C4Cu);  // 76
  EXPECT_EQ(g.rgb(1, 0), 0x959595u);  // 149
  EXPECT_EQ(g.rgb(2, 0), 0x1D1D1Du);  // 29
  EXPECT_EQ(drv_client_pixel(0, drv_client_size().cy - 1), 0x4C4C4Cu) << "shown";
  EXPECT_FALSE(enabled(IDM_GRAYSCALE)) << "once until the next load";
  EXPECT_TRUE(picture.is_grayscale);

  // An 8-bit picture: the palette goes grey, the indexes stay.
  TestPicture q = patterned(4, 4, 8);
  // Loading another picture has to make the command available again; the first one left it
  // disabled.
  show(q);
  EXPECT_TRUE(enabled(IDM_GRAYSCALE)) << "a new picture";
  ASSERT_TRUE(drv_menu_command(IDM_GRAYSCALE));
  TestPicture gq = current_picture();
  EXPECT_TRUE(gq.rows == q.rows);
  for (int i = 0; i < 256; ++i) {
    const RGB2& c = gq.palette[static_cast<size_t>(i)];
    ASSERT_TRUE(c.bRed == c.bGreen && c.bGreen == c.bBlue) << i;
    const RGB2& o = q.palette[static_cast<size_t>(i)];
    // The weights add up to 65538, slightly more than 65536, so white still comes out as 255 after
    // the shift instead of dropping to 254.
    ASSERT_EQ(c.bRed, (19596 * o.bRed + 38470 * o.bGreen + 7472 * o.bBlue) >> 16) << i;
  }
}

// Out of memory, each edit says so and leaves picture, display and
// selection as they were.
TEST_F(Commands, EditsThatRunOutOfMemoryChangeNothing) {
  struct Case {
    USHORT command;
    const char* text;
  };
  for (const Case& c :
       {Case{IDM_ROTATE, "Not enough memory to rotate!"}, Case{IDM_CROP, "Insufficient memory to crop!"}}) {
    SCOPED_TRACE(c.text);
    show(patterned(64, 48, 24));
    // Crop needs a selection to work on. Rotate gets one too, so that the check that a failed edit
    // keeps the selection means something in both cases.
    ASSERT_TRUE(drv_mouse_down(5, 5));
    ASSERT_TRUE(drv_mouse_up(40, 30));
    ASSERT_TRUE(selection_exists);
    // These copies are taken after the selection is made and before memory is limited, so that any
    // later difference comes from the failed command.
    const std::vector<uint8_t> pixels = current_picture().rows;
    const std::vector<uint8_t> info = info_bytes();
    const std::string title = drv_frame_title();
    const HBITMAP bitmap = display_bitmap.bitmap;
    // The limit comes after the picture is shown, which needs memory itself. The pixels alone take
    // 64 * 3 * 48 = 9216 bytes, far more than the 1000 left for the edit.
    drv_set_available_memory(1000);
    ASSERT_TRUE(drv_menu_command(c.command));
    DrvMessageBox box;
    ASSERT_TRUE(drv_wait_message_box(&box, WAIT_MS));
    EXPECT_EQ(box.text, c.text);
    EXPECT_EQ(box.title, "LUMIVU");
    EXPECT_EQ(box.style, static_cast<ULONG>(MB_OK | MB_ICONHAND | MB_MOVEABLE));
    EXPECT_EQ(box.owner, drv_client());
    ASSERT_TRUE(drv_answer_message_box(MBID_OK));
    // The limit is lifted before the comparisons, which copy the picture again.
    drv_set_available_memory(0);
    EXPECT_TRUE(current_picture().rows == pixels);
    EXPECT_TRUE(info_bytes() == info);
    EXPECT_EQ(drv_frame_title(), title);
    EXPECT_EQ(display_bitmap.bitmap, bitmap);
    EXPECT_TRUE(selection_exists);
    EXPECT_EQ(drv_current_pointer(), static_cast<ULONG>(SPTR_ARROW));
  }
}

// On a palette display an 8-bit picture's bitmap belongs to the window: a
// flip builds it again.
class PaletteDisplayEdits : public Commands {
 protected:
  void SetUp() override {
    // The display is switched before the base set-up, so whatever that creates already meets a
    // 256-colour palette display.
    drv_set_display(256, true);
    Commands::SetUp();
  }
};

TEST_F(PaletteDisplayEdits, FlipsBuildThePaletteBitmapAgain) {
  TestPicture p = patterned(6, 4, 8);
  show(p);
  // No memory presentation space means that the other path is taken, where the bitmap is rebuilt.
  // The handle is therefore not compared here, just the pixels and what the client shows.
  ASSERT_EQ(display_bitmap.memory_ps, NULLHANDLE);
  ASSERT_TRUE(drv_menu_command(IDM_FLIP_HORIZONTAL));
  TestPicture f = current_picture();
  // Palette indexes are compared directly, in row 3, which is the top one of four.
  for (uint32_t x = 0; x < 6; ++x) ASSERT_EQ(*f.at(x, 3), *p.at(5 - x, 3));
  EXPECT_TRUE(client_shows_top_row(f, 6));
}

}  // namespace
