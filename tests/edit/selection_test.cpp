// The crop selection: the box and its label on the client, drags in the
// corners of the view (edges, a low picture, a scrolled view, the pointer
// held outside), the box following scrolls and sizes, erasing, and Crop.
#include "edit_fixture.h"

namespace {

class Selection : public EditTest {
 protected:
  // Drags with button 1 from (x0, y0) to (x1, y1), one move in between.
  static void drag(LONG x0, LONG y0, LONG x1, LONG y1) {
    ASSERT_TRUE(drv_mouse_down(x0, y0));
    ASSERT_TRUE(drv_mouse_move((x0 + x1) / 2, (y0 + y1) / 2));
    ASSERT_TRUE(drv_mouse_move(x1, y1));
    ASSERT_TRUE(drv_mouse_up(x1, y1));
  }
  static void scroll_to(LONG hs, LONG vs) {
    ASSERT_TRUE(drv_scroll(FID_HORZSCROLL, SB_SLIDERPOSITION, static_cast<SHORT>(hs)));
    ASSERT_TRUE(drv_scroll(FID_VERTSCROLL, SB_SLIDERPOSITION, static_cast<SHORT>(vs)));
    ASSERT_EQ(scroll_x, hs);
    ASSERT_EQ(scroll_y, vs);
  }
};

// Picture row (from the bottom) shown at window y is y + this.
LONG picture_h_offset() { return static_cast<LONG>(picture.height) - scroll_y - client_cy; }

bool same_rect(const RECTL& a, const RECTL& b) {
  return a.xLeft == b.xLeft && a.yBottom == b.yBottom && a.xRight == b.xRight && a.yTop == b.yTop;
}

std::string text(const RECTL& r) {
  return "{" + std::to_string(r.xLeft) + ", " + std::to_string(r.yBottom) + ", " + std::to_string(r.xRight) +
         ", " + std::to_string(r.yTop) + "}";
}

// The client as the box and its label leave it: the outline's pels and the
// label's glyph pels inverted over what was there.
std::vector<uint32_t> with_box(std::vector<uint32_t> pels, LONG cx, const RECTL& r, const std::string& label) {
  auto invert = [&](LONG x, LONG y) {
    pels[static_cast<size_t>(y) * static_cast<size_t>(cx) + static_cast<size_t>(x)] ^= 0xFFFFFF;
  };
  for (LONG x = r.xLeft; x <= r.xRight; ++x) {
    invert(x, r.yTop);
    invert(x, r.yBottom);
  }
  for (LONG y = r.yBottom + 1; y < r.yTop; ++y) {
    invert(r.xLeft, y);
    invert(r.xRight, y);
  }
  const LONG tw = static_cast<LONG>(label.size()) * FONT_CELL_WIDTH, th = FONT_CELL_HEIGHT;
  const LONG x0 = (r.xLeft + r.xRight - tw) / 2, y0 = (r.yTop + r.yBottom - th) / 2;
  for (size_t i = 0; i < label.size(); ++i)
    for (int col = 0; col < FONT_CELL_WIDTH; ++col)
      for (int row = 0; row < FONT_CELL_HEIGHT - FONT_DESCENT; ++row)
        if (font_glyph_column(static_cast<unsigned char>(label[i]), col) >> row & 1)
          invert(x0 + static_cast<LONG>(i) * FONT_CELL_WIDTH + col,
                 y0 + FONT_CELL_HEIGHT - FONT_DESCENT - 1 - row);
  return pels;
}

TEST_F(Selection, TheBoxAndItsLabelInvertThePictureAndCropKeepsWhatTheLabelSays) {
  TestPicture p = patterned(300, 200, 24);
  show(p);
  set_client_size(300, 200);
  EXPECT_FALSE(enabled(IDM_CROP)) << "no selection yet";
  const std::vector<uint32_t> before = client_surface();
  drag(10, 10, 110, 60);
  ASSERT_TRUE(selection_exists);
  EXPECT_TRUE(same_rect(box(), RECTL{10, 10, 110, 60})) << text(box());
  EXPECT_TRUE(same_rect(crop_rect, RECTL{10, 9, 109, 60})) << text(crop_rect);
  EXPECT_TRUE(client_surface() == with_box(before, 300, box(), "100x52")) << "outline and label inverted in place";
  // A click without a drag takes the box away and leaves the client as it was.
  ASSERT_TRUE(drv_click(200, 150, 1));
  EXPECT_FALSE(selection_exists);
  EXPECT_FALSE(enabled(IDM_CROP));
  EXPECT_TRUE(client_surface() == before) << "erased byte for byte";

  drag(10, 10, 110, 60);
  ASSERT_TRUE(enabled(IDM_CROP));
  ASSERT_TRUE(drv_menu_command(IDM_CROP));
  EXPECT_EQ(drv_frame_title(), "LUMIVU - test.bmp  100x52x16.7 Million");
  EXPECT_FALSE(selection_exists);
  EXPECT_FALSE(enabled(IDM_CROP));
  TestPicture cropped = current_picture();
  ASSERT_EQ(cropped.width, 100u);
  ASSERT_EQ(cropped.height, 52u);
  EXPECT_EQ(picture.info->hdr.cx, 100u);
  EXPECT_EQ(picture.info->hdr.cy, 52u);
  EXPECT_EQ(picture.info->hdr.cbImage, 52u * 300);
  for (uint32_t y = 0; y < 52; ++y)
    for (uint32_t x = 0; x < 100; ++x) ASSERT_EQ(cropped.rgb(x, y), p.rgb(10 + x, 9 + y)) << x << "," << y;
  const SIZEL c = drv_client_size();
  EXPECT_EQ(c.cx, std::max<LONG>(100, menu_bar_width()))
      << "the frame fitted to the cropped picture, its menu bar whole";
  EXPECT_EQ(c.cy, 54) << "the frame fitted to the cropped picture";
}

// Drags in each corner of the view, and the picture each one crops to.
TEST_F(Selection, DragsGiveTheCropRectangleTheViewShows) {
  struct Case {
    const char* name;
    uint32_t w, h;
    LONG cx, cy, hs, vs;
    POINTL from, to;
    RECTL crop;
  };
  const Case cases[] = {
      {"the view at the origin", 300, 200, 300, 200, 0, 0, {10, 10}, {110, 60}, {10, 9, 109, 60}},
      {"dragged up and left", 300, 200, 300, 200, 0, 0, {110, 60}, {10, 10}, {10, 9, 109, 60}},
      // Bottom row -1 clamps to 0: one row fewer than the label's 52.
      {"from the bottom edge", 300, 200, 300, 200, 0, 0, {10, 0}, {60, 50}, {10, 0, 59, 50}},
      // The box stops at the picture's bottom edge, cy - H above the window's.
      {"a picture lower than the window", 300, 100, 300, 200, 0, 0, {10, 150}, {60, 20}, {10, 0, 59, 50}},
      {"a scrolled view", 600, 400, 300, 200, 50, 30, {10, 10}, {110, 60}, {60, 179, 159, 230}},
      {"past a narrow picture's right edge", 100, 200, 300, 200, 0, 0, {50, 50}, {250, 100}, {50, 49, 99, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPicture p = patterned(c.w, c.h, 24);
    show(p);
    set_client_size(c.cx, c.cy);
    scroll_to(c.hs, c.vs);
    drag(c.from.x, c.from.y, c.to.x, c.to.y);
    ASSERT_TRUE(selection_exists);
    EXPECT_TRUE(same_rect(crop_rect, c.crop)) << text(crop_rect);
    ASSERT_TRUE(drv_menu_command(IDM_CROP));
    TestPicture cropped = current_picture();
    const uint32_t w = static_cast<uint32_t>(c.crop.xRight - c.crop.xLeft + 1);
    const uint32_t h = static_cast<uint32_t>(c.crop.yTop - c.crop.yBottom + 1);
    ASSERT_EQ(cropped.width, w);
    ASSERT_EQ(cropped.height, h);
    EXPECT_EQ(scroll_x, 0);
    EXPECT_EQ(scroll_y, 0);
    for (uint32_t y = 0; y < h; y += 7)
      for (uint32_t x = 0; x < w; x += 5)
        ASSERT_EQ(cropped.rgb(x, y),
                  p.rgb(static_cast<uint32_t>(c.crop.xLeft) + x, static_cast<uint32_t>(c.crop.yBottom) + y));
  }
}

// Held outside the window the view scrolls 5 pels a pass (the rest near the
// edge), and the anchor stays on the picture pixel it was pressed on.
TEST_F(Selection, HoldingThePointerOutsideScrollsAPassAtATime) {
  struct Case {
    const char* name;
    bool vertical;
    LONG start;
    POINTL held;
    int passes;
    LONG end;
    RECTL crop;  // the anchor's side stays where it was pressed
  };
  // Pressed at (100, 100) on a 600 x 400 picture in a 300 x 200 window.
  const Case cases[] = {
      {"left, one pass", false, 12, {-20, 150}, 1, 7, {7, 0, 111, 0}},
      {"left, two passes", false, 12, {-20, 150}, 2, 2, {2, 0, 111, 0}},
      {"left, until 0", false, 12, {-20, 150}, 4, 0, {0, 0, 111, 0}},
      {"right, the last 3 columns", false, 292, {320, 150}, 2, 300, {392, 0, 598, 0}},
      {"above", true, 7, {150, 230}, 1, 2, {0, 292, 0, 397}},
      {"above, until 0", true, 7, {150, 230}, 3, 0, {0, 292, 0, 399}},
      {"below, the last 2 rows", true, 193, {150, -30}, 2, 200, {0, 0, 0, 107}},
  };
  TestPicture p = patterned(600, 400, 24);
  show(p);
  set_client_size(300, 200);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scroll_to(c.vertical ? 0 : c.start, c.vertical ? c.start : 0);
    ASSERT_TRUE(drv_mouse_down(100, 100));
    ASSERT_TRUE(drv_mouse_hold_and_release(c.held.x, c.held.y, c.passes));
    const LONG now = c.vertical ? scroll_y : scroll_x;
    EXPECT_EQ(now, c.end);
    HWND bar = c.vertical ? vertical_scroll_bar : horizontal_scroll_bar;
    EXPECT_EQ(static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(bar, SBM_QUERYPOS, MPVOID, MPVOID))), c.end);
    ASSERT_TRUE(selection_exists);
    if (c.vertical) {
      EXPECT_EQ(crop_rect.yBottom, c.crop.yBottom);
      EXPECT_EQ(crop_rect.yTop, c.crop.yTop);
    } else {
      EXPECT_EQ(crop_rect.xLeft, c.crop.xLeft);
      EXPECT_EQ(crop_rect.xRight, c.crop.xRight);
    }
  }
  // A picture smaller than the window does not scroll.
  show(patterned(100, 100, 24));
  set_client_size(300, 200);
  ASSERT_TRUE(drv_mouse_down(50, 150));
  ASSERT_TRUE(drv_mouse_hold_and_release(-10, 120, 3));
  EXPECT_EQ(scroll_x, 0);
}

TEST_F(Selection, TheBoxStaysOnItsPixelsWhenTheViewScrollsOrTheWindowResizes) {
  TestPicture p = patterned(600, 400, 24);
  show(p);
  set_client_size(300, 200);
  drag(20, 20, 120, 80);
  const RECTL crop = crop_rect;
  // The corner pel of the box shows the picture's pel there inverted.
  auto corner_inverted = [&] {
    const RECTL b = box();
    const uint32_t column = static_cast<uint32_t>(scroll_x + b.xLeft);
    const uint32_t row = static_cast<uint32_t>(b.yTop + picture_h_offset());
    return drv_client_pixel(b.xLeft, b.yTop) == (p.rgb(column, row) ^ 0xFFFFFF);
  };
  EXPECT_TRUE(corner_inverted());
  ASSERT_TRUE(drv_scroll(FID_VERTSCROLL, SB_LINEDOWN, 0));
  EXPECT_TRUE(same_rect(box(), RECTL{20, 21, 120, 81})) << text(box());
  EXPECT_TRUE(same_rect(crop_rect, crop));
  EXPECT_TRUE(corner_inverted()) << "the repaint drew it where it moved";
  ASSERT_TRUE(drv_scroll(FID_HORZSCROLL, SB_PAGERIGHT, 0));
  EXPECT_TRUE(same_rect(box(), RECTL{-80, 21, 20, 81})) << text(box());

  ASSERT_TRUE(drv_scroll(FID_HORZSCROLL, SB_SLIDERPOSITION, 0));
  set_client_size(400, 250);
  const RECTL b = box();
  EXPECT_EQ(scroll_x + b.xLeft, crop.xLeft);
  EXPECT_EQ(scroll_x + b.xRight - 1, crop.xRight);
  EXPECT_EQ(b.yTop + picture_h_offset(), crop.yTop);
  EXPECT_EQ(b.yBottom + picture_h_offset() - 1, crop.yBottom);
  EXPECT_TRUE(corner_inverted());
  ASSERT_TRUE(drv_menu_command(IDM_CROP));
  EXPECT_EQ(picture.width, 100u);
  EXPECT_EQ(picture.height, 62u);
}

// A crop rectangle beyond the picture (a box drawn over another picture)
// cuts only what the picture has.
TEST_F(Selection, CropClampsItsRectangleToThePicture) {
  show(patterned(40, 30, 8));
  std::atomic<bool> done{false};
  drv_post_call([&] {
    crop_rect = {-20, -20, 500, 500};
    selection_rect = {0, 0, 40, 30};
    selection_exists = true;
    done = true;
  });
  ASSERT_TRUE(drv_wait_until([&] { return done.load(); }, WAIT_MS));
  ASSERT_TRUE(drv_menu_command(IDM_CROP));
  EXPECT_EQ(picture.width, 40u);
  EXPECT_EQ(picture.height, 30u);
  EXPECT_EQ(picture.stride, 40u);
}

TEST_F(Selection, GeometryEditsClearTheSelectionAndColourEditsKeepIt) {
  show(patterned(120, 80, 24));
  for (USHORT id : {IDM_ROTATE, IDM_FLIP_HORIZONTAL, IDM_FLIP_VERTICAL}) {
    drag(5, 5, 40, 40);
    ASSERT_TRUE(enabled(IDM_CROP));
    ASSERT_TRUE(drv_menu_command(id));
    EXPECT_FALSE(selection_exists) << id;
    EXPECT_FALSE(enabled(IDM_CROP)) << id;
  }
  drag(5, 5, 40, 40);
  ASSERT_TRUE(drv_menu_command(IDM_GRAYSCALE));
  EXPECT_TRUE(enabled(IDM_CROP)) << "a colour edit keeps the box";
  EXPECT_TRUE(selection_exists);
}

}  // namespace
