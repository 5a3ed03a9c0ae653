// Start-up, the menu bar, menu state with no picture, toggles and Exit.
#include <utility>

#include "shell_fixture.h"

namespace {

using Items = std::vector<std::pair<USHORT, std::string>>;
// Stands for a separator line in the expected lists, paired there with an empty text.
constexpr USHORT SEP = 0xFFFF;

// Adds nothing to the fixture; it gives these tests their own suite name.
class Startup : public StartedProgram {};

// The lists are compared whole, so a changed order, text, id or separator fails the test. The ids
// are written as numbers in the submenus, which pins their values too. A "~" marks the letter that
// selects the item from the keyboard.
TEST_F(Startup, TitleMenuBarAndExit) {
  EXPECT_EQ(drv_frame_title(), "LUMIVU");
  const Items bar = {{IDM_FILE, "~File"}, {IDM_EDIT, "~Edit"}, {IDM_OPTIONS, "~Options"}, {IDM_HELP, "~Help"}};
  EXPECT_EQ(drv_menu_bar(), bar);
  const Items file = {{90, "~Open..."},    {91, "~Save..."}, {92, "Save ~All Options"},     {SEP, ""},
                      {107, "~Delete..."}, {SEP, ""},        {86, "~Batch Compression..."}, {87, "S~lideshow..."},
                      {SEP, ""},           {95, "~Exit"}};
  const Items edit = {{102, "~Copy"},
                      {103, "~Paste"},
                      {106, "Cr~op"},
                      {SEP, ""},
                      {97, "HSV ~Adjustment..."},
                      {98, "Color ~Balance..."},
                      {105, "Contrast ~Enhancement..."},
                      {113, "~Grayscale"},
                      {130, "~Map to System Colors"},
                      {SEP, ""},
                      {80, "~Rotate"},
                      {81, "Flip ~Horizontal"},
                      {82, "Flip ~Vertical"},
                      {85, "Re~size..."}};
  const Items opts = {{83, "~8-bit Bitmap"},
                      {SEP, ""},
                      {115, "~Display Old Image during Load"},
                      {109, "Move ~Window after Load"},
                      {SEP, ""},
                      {120, "Auto-~Refresh"},
                      {SEP, ""},
                      {93, "~JPEG Options..."},
                      {89, "~Slideshow Options..."},
                      {125, "~Progress Options..."}};
  const Items help = {{54, "Help ~Contents"}, {55, "~Using Help"}, {SEP, ""}, {96, "~About"}};
  EXPECT_EQ(drv_submenu(IDM_FILE), file);
  EXPECT_EQ(drv_submenu(IDM_EDIT), edit);
  EXPECT_EQ(drv_submenu(IDM_OPTIONS), opts);
  EXPECT_EQ(drv_submenu(IDM_HELP), help);
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(Startup, MenuStateWithNoPicture) {
  // Idle with nothing shown: only the commands that need no picture are enabled.
  const USHORT enabled[] = {90, 92, 86, 87, 95, 83, 115, 109, 120, 93, 89, 125, 54, 55, 96};
  // Together the two lists cover the 29 commands of the four submenus. Paste (103) is here because
  // the clipboard holds no bitmap; it does not need a picture.
  const USHORT disabled[] = {91, 107, 102, 103, 106, 97, 98, 105, 113, 130, 80, 81, 82, 85};
  for (USHORT id : enabled) EXPECT_EQ(drv_menu_item_attr(id) & MIA_DISABLED, 0u) << id;
  for (USHORT id : disabled) EXPECT_EQ(drv_menu_item_attr(id) & MIA_DISABLED, (ULONG)MIA_DISABLED) << id;
  // Default options: only 8-bit Bitmap is checked.
  EXPECT_EQ(drv_menu_item_attr(IDM_EIGHT_BIT) & MIA_CHECKED, (ULONG)MIA_CHECKED);
  for (USHORT id : {IDM_DISPLAY_OLD_IMAGE, IDM_MOVE_WINDOW, IDM_AUTO_REFRESH})
    EXPECT_EQ(drv_menu_item_attr(id) & MIA_CHECKED, 0u) << id;
  EXPECT_FALSE(drv_menu_command(IDM_SAVE)) << "a disabled item cannot be chosen";
  EXPECT_EQ(exit_program(), 0);
}

// The fixture starts with default options, so one toggle each takes eight_bit from 1 to 0 and the
// other three from 0 to 1. The check mark and the option's value are tested separately because
// both have to change.
TEST_F(Startup, OptionToggles) {
  for (USHORT id : {IDM_EIGHT_BIT, IDM_DISPLAY_OLD_IMAGE, IDM_MOVE_WINDOW, IDM_AUTO_REFRESH}) {
    ULONG before = drv_menu_item_attr(id) & MIA_CHECKED;
    ASSERT_TRUE(drv_menu_command(id));
    EXPECT_NE(drv_menu_item_attr(id) & MIA_CHECKED, before) << id;
  }
  EXPECT_EQ(options.eight_bit, 0);
  EXPECT_EQ(options.display_old_image, 1);
  EXPECT_EQ(options.move_window, 1);
  EXPECT_EQ(options.auto_refresh, 1);
  EXPECT_EQ(exit_program(), 0);
}

// The dialog is opened three times: to cancel a change, to accept one, and to see the accepted
// choice shown again. Each opening needs a fresh window handle.
TEST_F(Startup, ProgressOptionsDialog) {
  ASSERT_TRUE(drv_menu_command(IDM_PROGRESS_OPTIONS));
  HWND dlg = drv_wait_dialog(DLG_PROGRESS_OPTIONS, WAIT_MS);
  ASSERT_NE(dlg, NULLHANDLE);
  EXPECT_EQ(drv_window_text(dlg), "Progress Options");
  EXPECT_TRUE(drv_is_checked(dlg, ID_PROGRESS_DIALOG_BOX));
  EXPECT_FALSE(drv_is_checked(dlg, ID_PROGRESS_TITLE_BAR));
  // The keyboard focus starts on the radio button that is checked.
  EXPECT_EQ(drv_focus(), WinWindowFromID(dlg, ID_PROGRESS_DIALOG_BOX));
  // Cancel leaves the option alone.
  ASSERT_TRUE(drv_press_button(dlg, ID_PROGRESS_TITLE_BAR));
  ASSERT_TRUE(drv_press_button(dlg, DID_CANCEL));
  // The option is read only after the dialog has gone, so that its closing has been handled.
  ASSERT_TRUE(drv_wait_until([] { return !drv_dialog_open(DLG_PROGRESS_OPTIONS); }, WAIT_MS));
  EXPECT_EQ(options.progress_dialog, 1);
  // OK takes the radio button's state.
  ASSERT_TRUE(drv_menu_command(IDM_PROGRESS_OPTIONS));
  dlg = drv_wait_dialog(DLG_PROGRESS_OPTIONS, WAIT_MS);
  ASSERT_TRUE(drv_press_button(dlg, ID_PROGRESS_TITLE_BAR));
  // The two radio buttons form a group: pressing one clears the other.
  EXPECT_FALSE(drv_is_checked(dlg, ID_PROGRESS_DIALOG_BOX));
  ASSERT_TRUE(drv_press_button(dlg, DID_OK));
  ASSERT_TRUE(drv_wait_until([] { return !drv_dialog_open(DLG_PROGRESS_OPTIONS); }, WAIT_MS));
  EXPECT_EQ(options.progress_dialog, 0);
  // Opened again, the title-bar choice is checked.
  ASSERT_TRUE(drv_menu_command(IDM_PROGRESS_OPTIONS));
  dlg = drv_wait_dialog(DLG_PROGRESS_OPTIONS, WAIT_MS);
  EXPECT_TRUE(drv_is_checked(dlg, ID_PROGRESS_TITLE_BAR));
  ASSERT_TRUE(drv_press_button(dlg, DID_OK));
  EXPECT_EQ(exit_program(), 0);
}

// The title is built from the picture's fields, which are set here directly without loading a
// file. COLORS_24_BIT appears as "16.7 Million"; other counts appear as plain numbers.
TEST(TitleText, FormatsDepthAndName) {
  struct Case {
    uint32_t w, h, colors;
    const char* title;
  };
  const Case cases[] = {
      {100, 50, COLORS_24_BIT, "LUMIVU - a.tif  100x50x16.7 Million"},
      {100, 50, 256, "LUMIVU - a.tif  100x50x256"},
      {640, 480, 16, "LUMIVU - a.tif  640x480x16"},
  };
  // A plain TEST has no fixture to set this, and it must be set before the program starts.
  options_path_override = unique_options_path();
  ASSERT_TRUE(start_program());
  for (const Case& c : cases) {
    picture.display_name = "a.tif";
    picture.width = c.w;
    picture.height = c.h;
    picture.color_count = c.colors;
    picture.picture_shown = true;
    update_title(drv_frame());
    EXPECT_EQ(drv_frame_title(), c.title);
  }
  // The name and size stay filled in, so this flag alone brings back the bare title.
  picture.picture_shown = false;
  update_title(drv_frame());
  EXPECT_EQ(drv_frame_title(), "LUMIVU");
  EXPECT_EQ(exit_program(), 0);
}

}  // namespace
