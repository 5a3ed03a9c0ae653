// The colour dialogs and the Resize dialog through the driver: slider set-up,
// the live preview of each adjustment, OK keeping and Cancel or Close
// restoring byte for byte, the palette of 8-bit pictures, the Resize choices,
// Keep Aspect Ratio, the refusals and the out-of-memory endings.
#include "edit_fixture.h"

namespace {

class Dialogs : public EditTest {
 protected:
  // Lifts the limit even when a failed ASSERT skipped the line that does so in the test, before
  // the base class takes the window down.
  void TearDown() override {
    drv_set_available_memory(0);
    EditTest::TearDown();
  }
  // Returns the dialog's window, or what the wait gave if none appeared, so callers check the
  // handle. EXPECT is used because ASSERT cannot stand in a function that returns a value.
  static HWND open(USHORT command, ULONG dialog) {
    EXPECT_TRUE(drv_menu_command(command));
    return drv_wait_dialog(dialog, WAIT_MS);
  }
  // Presses a button and waits until the dialog is gone and the program is idle, so that the
  // picture can be read afterwards. A failed ASSERT leaves just this helper and not the calling
  // test, which goes on with its next line.
  static void close_with(HWND dlg, ULONG dialog, USHORT button) {
    ASSERT_TRUE(drv_press_button(dlg, button));
    ASSERT_TRUE(drv_wait_until([&] { return !drv_dialog_open(dialog); }, WAIT_MS));
    ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  }
};

// A one-row 24-bit picture of the given colours (0xRRGGBB).
TestPicture colours(const std::vector<uint32_t>& list) {
  // The pattern supplies a valid header and buffer, and every pixel is then overwritten, blue byte
  // first. With a single row, row 0 is the top row as well as the bottom one.
  TestPicture p = patterned(static_cast<uint32_t>(list.size()), 1, 24);
  for (uint32_t x = 0; x < list.size(); ++x) {
    uint8_t* px = p.at(x, 0);
    px[0] = static_cast<uint8_t>(list[x]);
    px[1] = static_cast<uint8_t>(list[x] >> 8);
    px[2] = static_cast<uint8_t>(list[x] >> 16);
  }
  return p;
}

// Ties the menu item that opens a dialog to the id the driver waits for, so that the two cannot be
// mixed up in the case tables.
struct Command {
  USHORT menu;
  ULONG dialog;
};
constexpr Command HSV = {IDM_HSV, DLG_HSV};
constexpr Command BALANCE = {IDM_COLOR_BALANCE, DLG_COLOR_BALANCE};
constexpr Command CONTRAST = {IDM_CONTRAST, DLG_CONTRAST};

TEST_F(Dialogs, SlidersAreSetUpAsTheTableSays) {
  struct Slider {
    USHORT id;
    int increments, start, major, minor;
    std::vector<std::pair<int, std::string>> texts;
  };
  struct Case {
    Command command;
    const char* title;
    std::vector<Slider> sliders;
  };
  // Each pair is an arm position and the label above it. Here one step is worth 2, so position 100
  // is (100 - 50) * 2 = 100; on the balance sliders a step is worth 3, so 170 is (170 - 85) * 3 =
  // 255.
  const std::vector<std::pair<int, std::string>> hundreds = {{0, "-100"}, {50, "0"}, {100, "100"}};
  const std::vector<std::pair<int, std::string>> bytes = {{0, "-255"}, {85, "0"}, {170, "255"}};
  const Case cases[] = {
      {HSV,
       "HSV Adjustment",
       {{420, 181, 90, 45, 5, {{0, "-180"}, {45, "-90"}, {90, "0"}, {135, "90"}, {180, "180"}}},
        {421, 101, 50, 50, 5, hundreds},
        {422, 101, 50, 50, 5, hundreds}}},
      {BALANCE,
       "Color Balance",
       {{420, 171, 85, 85, 5, bytes}, {421, 171, 85, 85, 5, bytes}, {422, 171, 85, 85, 5, bytes}}},
      {CONTRAST, "Contrast Enhancement", {{424, 129, 64, 64, 4, {{0, "-128"}, {64, "0"}, {128, "128"}}}}},
  };
  // One grey pixel is enough, as no arm is moved, and each pass ends with Cancel.
  show(colours({0x808080}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    HWND dlg = open(c.command.menu, c.command.dialog);
    ASSERT_NE(dlg, NULLHANDLE);
    EXPECT_EQ(drv_window_text(dlg), c.title);
    for (const Slider& s : c.sliders) {
      HWND h = WinWindowFromID(dlg, s.id);
      SLDCDATA data{};
      WNDPARAMS params{};
      // The status flag asks for the control data, and the slider fills the caller's structure
      // through the pointer. WinSendMsg returns after the message is handled, so local variables
      // can be used for the buffers.
      params.fsStatus = WPM_CTLDATA;
      params.cbCtlData = sizeof data;
      params.pCtlData = &data;
      WinSendMsg(h, WM_QUERYWINDOWPARAMS, MPFROMP(&params), MPVOID);
      EXPECT_EQ(data.usScale1Increments, s.increments) << s.id;
      EXPECT_EQ(drv_slider_arm(dlg, s.id), s.start) << s.id;
      auto tick = [&](int pos) {
        return SHORT1FROMMR(WinSendMsg(h, SLM_QUERYTICKSIZE, MPFROMSHORT(pos), MPVOID));
      };
      // Position 0 counts as a major tick. The major position is also a multiple of the minor
      // step, 45 being 9 * 5, and must still have the long tick of 8. The position after the first
      // minor tick must have none.
      EXPECT_EQ(tick(0), 8);
      EXPECT_EQ(tick(s.minor), 4);
      EXPECT_EQ(tick(s.major), 8);
      EXPECT_EQ(tick(s.minor + 1), 0);
      for (const auto& [pos, text] : s.texts) {
        // The size goes along with the position in the message, so the label is written within
        // this buffer; the longest ones expected here, such as -180, need five bytes with the
        // closing zero.
        char buf[16];
        WinSendMsg(h, SLM_QUERYSCALETEXT, MPFROM2SHORT(pos, sizeof buf), MPFROMP(buf));
        EXPECT_EQ(std::string(buf), text) << s.id << " at " << pos;
      }
    }
    close_with(dlg, c.command.dialog, DID_CANCEL);
  }
}

// Each adjustment's colour cases, previewed behind the dialog and kept by OK.
TEST_F(Dialogs, EachAdjustmentRecolorsThePreviewAndOkKeepsIt) {
  struct Move {
    USHORT id;
    int position;
  };
  struct Case {
    const char* name;
    Command command;
    std::vector<Move> moves;
    std::vector<uint32_t> in, out;
  };
  // Positions turn into amounts before the colours change. Hue 150 is (150 - 90) * 2 = 120,
  // saturation 75 is (75 - 50) * 2 = 50 and balance 95 is (95 - 85) * 3 = 30, so blue 0x32 becomes
  // 0x50. The contrast ends would be 128 and -128 but act as 127 and -127. Moving the hue away and
  // back gives (199, 99, 51), the same as one conversion of the original colour, so previews do
  // not build on each other.
  const Case cases[] = {
      {"hue +120", HSV, {{420, 150}}, {0xFF0000, 0x000000}, {0x00FF00, 0x000000}},
      {"saturation +50", HSV, {{421, 75}}, {0xFFFFFF, 0x808080}, {0xFF8080, 0x804040}},
      {"brightness +50", HSV, {{422, 75}}, {0x000000}, {0x808080}},
      {"away and back requantises", HSV, {{420, 100}, {420, 90}}, {0xC86432}, {0xC76333}},
      {"red +255", BALANCE, {{420, 170}}, {0x102030, 0xFF0000}, {0xFF2030, 0xFF0000}},
      {"red -255, blue +30", BALANCE, {{420, 0}, {422, 95}}, {0xC81E32}, {0x001E50}},
      {"contrast at the far right is 127", CONTRAST, {{424, 128}}, {0x7F8000, 0xFFFFFF}, {0x00FF00, 0xFFFFFF}},
      {"contrast at the far left is -127", CONTRAST, {{424, 0}}, {0x00FF80}, {0x3FBF7F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show(colours(c.in));
    HWND dlg = open(c.command.menu, c.command.dialog);
    ASSERT_NE(dlg, NULLHANDLE);
    // The moves run in order with the dialog open, and the picture is read after the last one, so
    // it must show the final positions of all the sliders together.
    for (const Move& m : c.moves) ASSERT_TRUE(drv_set_slider_arm(dlg, m.id, m.position));
    TestPicture now = current_picture();
    for (uint32_t x = 0; x < c.out.size(); ++x) EXPECT_EQ(now.rgb(x, 0), c.out[x]) << x;
    EXPECT_EQ(drv_client_pixel(0, drv_client_size().cy - 1), c.out[0]) << "the preview is on the screen";
    close_with(dlg, c.command.dialog, DID_OK);
    // The picture is read again once the dialog has gone, because closing it could still have put
    // the saved pixels back.
    now = current_picture();
    for (uint32_t x = 0; x < c.out.size(); ++x) EXPECT_EQ(now.rgb(x, 0), c.out[x]) << x;
  }
}

// A drag reports its track and one change at the release: the preview
// follows when the arm comes to rest.
TEST_F(Dialogs, ADraggedArmPreviewsWhereItComesToRest) {
  show(colours({0xFF0000}));
  HWND dlg = open(HSV.menu, HSV.dialog);
  // Position 150 means a hue of +120, which turns red into green. The preview is checked before
  // OK, so the change must come from the release of the arm and not from closing the dialog.
  ASSERT_TRUE(drv_drag_slider_arm(dlg, 420, 150));
  EXPECT_EQ(drv_slider_arm(dlg, 420), 150);
  EXPECT_EQ(current_picture().rgb(0, 0), 0x00FF00u);
  close_with(dlg, HSV.dialog, DID_OK);
}

TEST_F(Dialogs, OkWithoutAMoveLeavesThePicture) {
  for (Command c : {HSV, BALANCE, CONTRAST}) {
    // The first colour would come back as 0xC76333 if it went through the HSV conversion, so this
    // also shows that OK with no move does not run an adjustment of zero.
    show(colours({0xC86432, 0x123456}));
    const std::vector<uint8_t> before = current_picture().rows;
    HWND dlg = open(c.menu, c.dialog);
    close_with(dlg, c.dialog, DID_OK);
    EXPECT_TRUE(current_picture().rows == before) << c.menu;
  }
}

// Cancel and the system menu's Close put the picture back byte for byte,
// 24-bit pixels and 8-bit palettes alike.
TEST_F(Dialogs, CancelAndCloseRestoreThePictureExactly) {
  struct Case {
    Command command;
    uint32_t bits;
    bool close;
  };
  // Each dialog appears once with 24-bit pixels and once with a palette, and takes Cancel in one
  // of them and Close in the other.
  const Case cases[] = {{HSV, 24, false}, {BALANCE, 24, true}, {CONTRAST, 24, false},
                        {HSV, 8, true},   {BALANCE, 8, false}, {CONTRAST, 8, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.command.menu) + " " + std::to_string(c.bits) + (c.close ? " close" : " cancel"));
    show(patterned(33, 20, c.bits));
    // An adjustment alters the pixel rows at 24 bits and the palette at 8 bits, so both are saved,
    // together with what the window shows.
    const std::vector<uint8_t> pixels = current_picture().rows, info = info_bytes();
    const std::vector<uint32_t> surface = client_surface();
    HWND dlg = open(c.command.menu, c.command.dialog);
    // The contrast dialog has a single slider with an id of its own; the other two share the ids
    // that begin at ID_ADJUST_FIRST.
    const USHORT first = c.command.menu == IDM_CONTRAST ? ID_CONTRAST : ID_ADJUST_FIRST;
    // The first move is an extreme one: on the balance slider, position 3 is (3 - 85) * 3 = -246,
    // which clamps most reds to 0. Such a loss cannot be undone by calculation, so restoring needs
    // the saved original.
    ASSERT_TRUE(drv_set_slider_arm(dlg, first, 3));
    if (first != ID_CONTRAST) {
      ASSERT_TRUE(drv_set_slider_arm(dlg, ID_ADJUST_THIRD, 80));
    }
    // A second move of the same slider makes sure that Cancel goes back to the state before the
    // dialog and not to the preview before last.
    ASSERT_TRUE(drv_set_slider_arm(dlg, first, 100));
    // It is enough that one of the two differs, since an 8-bit picture keeps its rows and a 24-bit
    // one has no palette to change.
    EXPECT_FALSE(current_picture().rows == pixels && info_bytes() == info) << "the preview changed something";
    if (c.close) {
      // Close does not go through a button, so the two waits of close_with are repeated here.
      ASSERT_TRUE(drv_close_window(dlg));
      ASSERT_TRUE(drv_wait_until([&] { return !drv_dialog_open(c.command.dialog); }, WAIT_MS));
      ASSERT_TRUE(drv_wait_idle(WAIT_MS));
    } else {
      close_with(dlg, c.command.dialog, DID_CANCEL);
    }
    EXPECT_TRUE(current_picture().rows == pixels);
    EXPECT_TRUE(info_bytes() == info);
    EXPECT_TRUE(client_surface() == surface);
  }
}

// An 8-bit picture keeps its indexes; only the palette's used entries change.
TEST_F(Dialogs, EightBitPicturesChangeTheirPaletteEntriesOnly) {
  // A colour count of 0 in a bitmap header stands for the full palette, so the second pass expects
  // all 256 entries to change, the first just 16.
  for (uint32_t used : {16u, 0u}) {
    SCOPED_TRACE(used);
    TestPicture p = patterned(10, 10, 8);
    p.colors_used = used;
    show(p);
    HWND dlg = open(BALANCE.menu, BALANCE.dialog);
    // Position 170 adds 255, so every red that is adjusted ends at 255 whatever it was. Entries
    // past the count must keep their own red, and green stays as it was throughout.
    ASSERT_TRUE(drv_set_slider_arm(dlg, ID_ADJUST_FIRST, 170));
    close_with(dlg, BALANCE.dialog, DID_OK);
    TestPicture now = current_picture();
    EXPECT_TRUE(now.rows == p.rows) << "indexes untouched";
    const uint32_t changed = used ? used : 256;
    for (uint32_t i = 0; i < 256; ++i) {
      EXPECT_EQ(now.palette[i].bRed, i < changed ? 255 : p.palette[i].bRed) << i;
      EXPECT_EQ(now.palette[i].bGreen, p.palette[i].bGreen) << i;
    }
  }
}

TEST_F(Dialogs, ColourDialogsShortOfMemoryEndAtOnce) {
  for (Command c : {HSV, CONTRAST}) {
    show(patterned(64, 48, 24));
    const std::vector<uint8_t> before = current_picture().rows;
    // The limit follows the loading of the picture, so that it hits the dialog's own memory needs
    // and not the display of the picture.
    drv_set_available_memory(1000);
    ASSERT_TRUE(drv_menu_command(c.menu));
    DrvMessageBox box;
    ASSERT_TRUE(drv_wait_message_box(&box, WAIT_MS));
    EXPECT_EQ(box.text, "Insufficient Memory for Color Adjustment");
    EXPECT_EQ(box.title, "LUMIVU");
    EXPECT_EQ(box.style, static_cast<ULONG>(MB_OK | MB_ICONHAND | MB_MOVEABLE));
    EXPECT_EQ(WinQueryWindowUShort(box.owner, QWS_ID), c.dialog) << "owned by the dialog";
    ASSERT_TRUE(drv_answer_message_box(MBID_OK));
    drv_set_available_memory(0);
    // No button is pressed in the dialog: once the message is answered it has to end by itself,
    // and the picture must be unchanged.
    ASSERT_TRUE(drv_wait_until([&] { return !drv_dialog_open(c.dialog); }, WAIT_MS));
    EXPECT_TRUE(current_picture().rows == before);
  }
}

// ---------------------------------------------------------------- Resize

class Resize : public Dialogs {
 protected:
  HWND open_resize() {
    // The handle is checked here with EXPECT, so a test goes on with a null handle after a failure
    // and its next steps fail too.
    HWND dlg = open(IDM_RESIZE, DLG_RESIZE);
    EXPECT_NE(dlg, NULLHANDLE);
    return dlg;
  }
  // Custom Resolution with the texts typed into the fields, then OK.
  static void custom(HWND dlg, const char* w, const char* h, bool keep) {
    // Custom comes first because the fields and the check box are disabled while a fixed size is
    // chosen. A null text leaves its field as it is. The check box starts out clear, so keep
    // should be passed once per dialog; a second press would clear it again.
    ASSERT_TRUE(drv_press_button(dlg, ID_RESIZE_CUSTOM));
    if (keep) {
      ASSERT_TRUE(drv_press_button(dlg, ID_RESIZE_KEEP_ASPECT));
    }
    if (w) {
      ASSERT_TRUE(drv_type_text(dlg, ID_RESIZE_WIDTH, w));
    }
    if (h) {
      ASSERT_TRUE(drv_type_text(dlg, ID_RESIZE_HEIGHT, h));
    }
  }
  // The picture's own fields and the bitmap header hold the same size twice and must agree after a
  // resize. The stride includes row padding, and the image size is calculated from it.
  void expect_size(uint32_t w, uint32_t h) {
    EXPECT_EQ(picture.width, w);
    EXPECT_EQ(picture.height, h);
    EXPECT_EQ(picture.info->hdr.cx, w);
    EXPECT_EQ(picture.info->hdr.cy, h);
    EXPECT_EQ(picture.stride, picture_stride(w, picture.info->hdr.cBitCount));
    EXPECT_EQ(picture.info->hdr.cbImage, picture.stride * h);
  }
};

TEST_F(Resize, OpensWithTheCurrentSizeAndNothingChosen) {
  show(patterned(40000, 2, 24));  // wider than a 16-bit number holds
  HWND dlg = open_resize();
  EXPECT_EQ(drv_window_text(dlg), "Resize");
  for (USHORT id : {ID_RESIZE_CURRENT_WIDTH, ID_RESIZE_WIDTH}) EXPECT_EQ(drv_control_text(dlg, id), "40000");
  for (USHORT id : {ID_RESIZE_CURRENT_HEIGHT, ID_RESIZE_HEIGHT}) EXPECT_EQ(drv_control_text(dlg, id), "2");
  // The loop relies on the radio buttons having consecutive ids, from the 640 button through to
  // Maximum.
  for (USHORT id = ID_RESIZE_640; id <= ID_RESIZE_MAXIMUM; ++id) EXPECT_FALSE(drv_is_checked(dlg, id)) << id;
  EXPECT_FALSE(drv_is_checked(dlg, ID_RESIZE_KEEP_ASPECT));
  for (USHORT id : {ID_RESIZE_WIDTH, ID_RESIZE_HEIGHT, ID_RESIZE_KEEP_ASPECT})
    EXPECT_TRUE(WinIsWindowEnabled(WinWindowFromID(dlg, id))) << id;
  // The radio buttons are the dialog's: one at a time, the fields only for Custom.
  ASSERT_TRUE(drv_press_button(dlg, ID_RESIZE_800));
  ASSERT_TRUE(drv_press_button(dlg, ID_RESIZE_1024));
  EXPECT_FALSE(drv_is_checked(dlg, ID_RESIZE_800));
  EXPECT_TRUE(drv_is_checked(dlg, ID_RESIZE_1024));
  EXPECT_FALSE(WinIsWindowEnabled(WinWindowFromID(dlg, ID_RESIZE_WIDTH)));
  ASSERT_TRUE(drv_press_button(dlg, ID_RESIZE_CUSTOM));
  EXPECT_TRUE(WinIsWindowEnabled(WinWindowFromID(dlg, ID_RESIZE_KEEP_ASPECT)));
  // Just the height is typed. The width keeps the text the dialog put there, so OK must read back
  // 40000 in full.
  ASSERT_TRUE(drv_type_text(dlg, ID_RESIZE_HEIGHT, "4"));
  close_with(dlg, DLG_RESIZE, DID_OK);
  expect_size(40000, 4);
}

// The fixed sizes ignore the proportions; nothing chosen is Maximum Fit,
// which on the 1024 x 768 screen (full-screen client 1024 x 748, menu 20,
// borders 4) allows 1016 x 720.
TEST_F(Resize, FixedSizesAndMaximumFit) {
  struct Case {
    uint32_t w, h;
    USHORT radio;  // 0: none chosen
    uint32_t new_w, new_h;
  };
  // Maximum Fit takes whichever side reaches its limit first. For 100 x 50 the width does, giving
  // 50 * 1016 / 100 = 508; for 100 x 200 the height does, giving 100 * 720 / 200 = 360. Very thin
  // pictures would round down to 0, as 1 * 1016 / 2000 does, and are held at 1.
  const Case cases[] = {
      {30, 100, ID_RESIZE_640, 640, 480},
      {30, 100, ID_RESIZE_800, 800, 600},
      {30, 100, ID_RESIZE_1024, 1024, 768},
      {30, 100, ID_RESIZE_1280, 1280, 1024},
      {100, 50, 0, 1016, 508},
      {100, 200, ID_RESIZE_MAXIMUM, 360, 720},
      {2000, 1, ID_RESIZE_MAXIMUM, 1016, 1},
      {1, 3000, 0, 1, 720},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " radio " + std::to_string(c.radio));
    show(patterned(c.w, c.h, 8));
    HWND dlg = open_resize();
    // Pressing nothing is a case of its own: OK must then act as if Maximum had been chosen.
    if (c.radio) {
      ASSERT_TRUE(drv_press_button(dlg, c.radio));
    }
    close_with(dlg, DLG_RESIZE, DID_OK);
    expect_size(c.new_w, c.new_h);
    EXPECT_EQ(drv_frame_title(),
              "LUMIVU - test.bmp  " + std::to_string(c.new_w) + "x" + std::to_string(c.new_h) + "x256");
  }
}

TEST_F(Resize, CustomSizesDoubleAndHalve) {
  TestPicture p = patterned(100, 50, 24);
  struct Case {
    const char *w, *h;
    uint32_t new_w, new_h;
  };
  for (const Case& c : {Case{"200", "100", 200, 100}, Case{"50", "25", 50, 25}, Case{"5", "3", 5, 3}}) {
    // The original is loaded again in each pass, so every size is made from 100 x 50 and not from
    // the last result.
    show(p);
    HWND dlg = open_resize();
    custom(dlg, c.w, c.h, false);
    close_with(dlg, DLG_RESIZE, DID_OK);
    expect_size(c.new_w, c.new_h);
    TestPicture r = current_picture();
    // Each new pixel copies the source pixel at its scaled position, rounded down, with no
    // blending. Doubling reads column 0 for x = 0 and 1, halving reads every second column, and at
    // 5 x 3 row 1 comes from 1 * 50 / 3 = 16.
    for (uint32_t y = 0; y < c.new_h; ++y)
      for (uint32_t x = 0; x < c.new_w; ++x) ASSERT_EQ(r.rgb(x, y), p.rgb(x * 100 / c.new_w, y * 50 / c.new_h));
  }
  EXPECT_EQ(picture.stride, 16u) << "24-bit, 5 wide";
}

// Keep Aspect Ratio: the other field follows when the focus leaves the one
// typed into; only what the user typed counts at OK.
TEST_F(Resize, KeepAspectRatioFollowsTheFieldTheUserChanged) {
  struct Case {
    const char* name;
    USHORT typed;
    const char* text;
    bool leave;  // the focus moves to the other field before OK
    const char* other_shows;
    uint32_t new_w, new_h;
  };
  // If the 75 written by the dialog counted as typed, the width would be worked out again as 75 *
  // 640 / 480 = 100, and the result would be 100 x 75 instead of 101 x 75. In the last case the
  // focus has not moved, so OK itself must apply the ratio.
  const Case cases[] = {
      {"width 100", ID_RESIZE_WIDTH, "100", true, "75", 100, 75},
      {"height 100", ID_RESIZE_HEIGHT, "100", true, "133", 133, 100},
      // 480 x 101 / 640 = 75.75: the recomputed 75 is the dialog's, not the user's.
      {"width 101", ID_RESIZE_WIDTH, "101", true, "75", 101, 75},
      {"OK straight after typing", ID_RESIZE_WIDTH, "320", false, "240", 320, 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show(patterned(640, 480, 8));
    HWND dlg = open_resize();
    custom(dlg, nullptr, nullptr, true);
    const USHORT other = c.typed == ID_RESIZE_WIDTH ? ID_RESIZE_HEIGHT : ID_RESIZE_WIDTH;
    ASSERT_TRUE(drv_type_text(dlg, c.typed, c.text));
    // The other field is read just after the focus has moved, since that is what makes it follow;
    // other_shows is not used when leave is false.
    if (c.leave) {
      ASSERT_TRUE(drv_set_focus(dlg, other));
      EXPECT_EQ(drv_control_text(dlg, other), c.other_shows);
    }
    close_with(dlg, DLG_RESIZE, DID_OK);
    expect_size(c.new_w, c.new_h);
  }
  // Without the check box nothing follows.
  show(patterned(640, 480, 8));
  HWND dlg = open_resize();
  custom(dlg, "100", nullptr, false);
  ASSERT_TRUE(drv_set_focus(dlg, ID_RESIZE_HEIGHT));
  EXPECT_EQ(drv_control_text(dlg, ID_RESIZE_HEIGHT), "480");
  close_with(dlg, DLG_RESIZE, DID_OK);
  expect_size(100, 480);
}

TEST_F(Resize, RefusalsKeepTheDialogAndThePicture) {
  show(patterned(64, 48, 24));
  const std::vector<uint8_t> before = current_picture().rows;
  HWND dlg = open_resize();
  // Zero, a negative number, letters, an empty field and digits with a letter after them are all
  // refused, so a number at the start of the text is not enough.
  const std::pair<const char*, const char*> sizes[] = {
      {"0", "100"}, {"-5", "100"}, {"100", "abc"}, {"", "10"}, {"7x", "10"}};
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(std::string(w) + " x " + h);
    // The same dialog is used for every pair, as a refusal leaves it open; Custom is pressed again
    // and both fields are typed over.
    custom(dlg, w, h, false);
    // The button is pressed directly because close_with would wait for the dialog to go, and here
    // it has to stay.
    ASSERT_TRUE(drv_press_button(dlg, DID_OK));
    DrvMessageBox box;
    ASSERT_TRUE(drv_wait_message_box(&box, WAIT_MS));
    EXPECT_EQ(box.text, "Invalid width or height!");
    EXPECT_EQ(box.title, "LUMIVU");
    EXPECT_EQ(box.owner, dlg);
    ASSERT_TRUE(drv_answer_message_box(MBID_OK));
    EXPECT_TRUE(drv_dialog_open(DLG_RESIZE));
  }
  close_with(dlg, DLG_RESIZE, DID_CANCEL);
  EXPECT_TRUE(current_picture().rows == before);

  // Out of memory, or a size past what the program holds: said, the dialog ends, nothing changes.
  for (bool short_of_memory : {true, false}) {
    dlg = open_resize();
    custom(dlg, short_of_memory ? "640" : "30000", short_of_memory ? "480" : "30000", false);
    // Memory is cut after the dialog is open and filled in, so that it is the resize that fails
    // and not the opening.
    if (short_of_memory) drv_set_available_memory(1000);
    ASSERT_TRUE(drv_press_button(dlg, DID_OK));
    DrvMessageBox box;
    ASSERT_TRUE(drv_wait_message_box(&box, WAIT_MS));
    EXPECT_EQ(box.text, "Insufficient Memory To Resize Image");
    EXPECT_EQ(box.owner, dlg);
    ASSERT_TRUE(drv_answer_message_box(MBID_OK));
    drv_set_available_memory(0);
    // Unlike a refused number, this failure ends the dialog without another button press.
    ASSERT_TRUE(drv_wait_until([&] { return !drv_dialog_open(DLG_RESIZE); }, WAIT_MS));
    EXPECT_TRUE(current_picture().rows == before);
    EXPECT_EQ(picture.width, 64u);
  }
}

TEST_F(Resize, ASuccessScrollsToTheOriginAndClearsTheSelection) {
  show(patterned(600, 400, 24));
  // The client is made smaller than the picture so that there is something to scroll; otherwise
  // scroll_x would be 0 from the start.
  set_client_size(300, 200);
  ASSERT_TRUE(drv_scroll(FID_HORZSCROLL, SB_SLIDERPOSITION, 40));
  ASSERT_TRUE(drv_mouse_down(10, 10));
  ASSERT_TRUE(drv_mouse_up(50, 50));
  ASSERT_TRUE(selection_exists);
  HWND dlg = open_resize();
  // 700 x 500 is still larger than the client, so the scroll position is not 0 merely because the
  // whole picture fits.
  custom(dlg, "700", "500", false);
  close_with(dlg, DLG_RESIZE, DID_OK);
  EXPECT_EQ(scroll_x, 0);
  EXPECT_EQ(scroll_y, 0);
  EXPECT_FALSE(selection_exists);
  // Crop depends on a selection, so the menu must follow when the selection is cleared.
  EXPECT_FALSE(enabled(IDM_CROP));
  expect_size(700, 500);
}

}  // namespace
