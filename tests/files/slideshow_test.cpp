// File > Slideshow... and Options > Slideshow Options...: the list from the
// dialog shown at the set delay on the virtual clock, cycling, the stop
// question and manual advance, buffered pictures (not decoded again, with
// their own colour count), Delete of a file named twice, and the options
// dialog with its checks and the options file.
#include "edit/edit.h"
#include "multi_file_fixture.h"

namespace {

// Tests tell by the window title which picture is up. It carries name, width, height and colour
// count, so these texts must agree with the sizes written in Slideshow::SetUp.
const std::string A = "LUMIVU - a.bmp  30x20x256";
const std::string B = "LUMIVU - b.bmp  10x40x256";
const std::string C = "LUMIVU - c.bmp  20x20x256";
const std::string STOP = "Do you want to stop the slideshow?";
constexpr ULONG QUESTION = MB_YESNO | MB_ICONQUESTION | MB_MOVEABLE;

// Load jobs the loader has ended: the viewer's services with a count.
std::atomic<int> loads{0};
const WorkerServices* viewer_services = nullptr;
// A copy of the viewer's table with one entry replaced. It has static storage because
// worker_services goes on pointing at it after the call that installs it has returned.
WorkerServices counting_services;
// Counts first and then passes the notice on, so the total is already right when the viewer acts
// on the finished load.
void count_load_ended() {
  ++loads;
  viewer_services->load_ended();
}

// A 4-bit picture of 16 colours.
TestImage sixteen_colours(int width, int height) {
  TestImage img;
  img.width = width;
  img.height = height;
  img.bits = 4;
  // Greys in even steps: entry 1 is 0x0F0F0F and entry 15 is 0xE1E1E1. As 15 * 15 = 225 fits in a
  // byte, no colour part carries into the next.
  for (uint32_t i = 0; i < 16; ++i) img.palette.push_back(i * 0x0F0F0F);
  for (int i = 0; i < width * height; ++i) img.pixels.push_back(static_cast<uint32_t>(i % 16));
  return img;
}

class Slideshow : public MultiFile {
 protected:
  void SetUp() override {
    MultiFile::SetUp();
    // Each picture has a size of its own, so a wrong picture shows in the dimensions as well as in
    // the name.
    write_picture("a.bmp", pattern_image(30, 20));
    write_picture("b.bmp", pattern_image(10, 40));
    write_picture("c.bmp", pattern_image(20, 20));
  }
  // The slideshow from the dialog with these files; the first step is 10 ms away.
  void start_slideshow(const std::vector<std::string>& names) {
    HWND dlg = open_multi(IDM_SLIDESHOW);
    collect(dlg, names);
    ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  }
  // The change is posted to the program, so the wait for idle is what guarantees that the options
  // are in place when this returns. A delay is given in seconds.
  static void set_options(uint8_t cycle, uint8_t manual, int delay, uint8_t buffers) {
    drv_post_call([=] {
      options.slideshow_cycle = cycle;
      options.slideshow_manual = manual;
      options.slideshow_delay = delay;
      options.buffer_formats = buffers;
    });
    ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  }
  // A click of button one during a slideshow brings up the stop question. MBID_YES ends the show
  // and MBID_NO lets it go on.
  static void stop(ULONG answer) {
    ASSERT_TRUE(drv_click(5, 5, 1));
    answer_box(STOP, QUESTION, answer);
    ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  }
};

// Without cycling each entry is taken off the list as it is shown, so three names give three
// pictures. The show counts as over as soon as the third is up, not one delay later.
TEST_F(Slideshow, TheListFromTheDialogAdvancesAtTheSetDelayAndEnds) {
  set_options(0, 0, 2, 0);
  // A selection on the picture before: the slideshow starts without it.
  show_file(path("c.bmp"));
  ASSERT_TRUE(drv_mouse_down(2, 2));
  ASSERT_TRUE(drv_mouse_move(12, 12));
  ASSERT_TRUE(drv_mouse_up(12, 12));
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  ASSERT_TRUE(selection_exists);
  start_slideshow({"a.bmp", "b.bmp", "a.bmp"});
  EXPECT_FALSE(selection_exists);
  EXPECT_TRUE(slideshow_active);
  EXPECT_FALSE(enabled(IDM_OPEN));
  EXPECT_FALSE(enabled(IDM_SLIDESHOW));
  EXPECT_FALSE(enabled(IDM_SLIDESHOW_OPTIONS));
  // The first step is due at 10 ms: after 9 the earlier picture is still there, and one more
  // brings up a.bmp. The 1999 and 1 below test the edge of the two-second delay in the same way.
  tick(9);
  EXPECT_EQ(drv_frame_title(), C);
  tick_to(1, A);
  tick(1999);
  EXPECT_EQ(drv_frame_title(), A);
  tick_to(1, B);
  EXPECT_EQ(shown_path, path("b.bmp"));
  // The same file twice is shown twice; then the list is used up.
  tick_to(2000, A);
  EXPECT_FALSE(slideshow_active);
  EXPECT_TRUE(enabled(IDM_OPEN));
  EXPECT_TRUE(enabled(IDM_SLIDESHOW));
  // Time for five more delays; the last picture must stay, as no step may be pending.
  tick(10000);
  EXPECT_EQ(drv_frame_title(), A);
  EXPECT_EQ(exit_program(), 0);
}

// An empty list must not put the viewer into slideshow state, which would leave commands such as
// Open disabled.
TEST_F(Slideshow, OkWithNoFilesStartsNothing) {
  HWND dlg = open_multi(IDM_SLIDESHOW);
  ASSERT_TRUE(drv_press_button(dlg, DID_OK));
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  EXPECT_FALSE(slideshow_active);
  tick(1000);
  EXPECT_EQ(drv_frame_title(), "LUMIVU");
  EXPECT_TRUE(enabled(IDM_OPEN));
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(Slideshow, ManualCyclingAdvancesOnButtonTwoAndStopsOnButtonOneWithYes) {
  set_options(1, 1, 5, 0);
  start_slideshow({"a.bmp", "b.bmp"});
  tick_to(10, A);
  // Twelve times the set delay of 5 seconds: in manual mode time alone must not advance the show.
  tick(60000);
  EXPECT_EQ(drv_frame_title(), A);
  // With two files, B, A, B goes past the end of the list and round again. Each picture is up once
  // 249 + 1 = 250 ms have passed since the click.
  for (const std::string& next : {B, A, B}) {
    ASSERT_TRUE(drv_click(5, 5, 2));
    ASSERT_TRUE(drv_wait_idle(WAIT_MS));
    tick(249);
    tick_to(1, next);
  }
  stop(MBID_NO);
  EXPECT_TRUE(slideshow_active);
  // After No the rotation goes on where it was: b.bmp is up, so the next click brings a.bmp.
  ASSERT_TRUE(drv_click(5, 5, 2));
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  tick_to(250, A);
  stop(MBID_YES);
  EXPECT_FALSE(slideshow_active);
  EXPECT_TRUE(file_list_empty());
  // With the show stopped and its list emptied, button two must no longer advance, so a.bmp stays
  // even after a full second.
  ASSERT_TRUE(drv_click(5, 5, 2));
  tick(1000);
  EXPECT_EQ(drv_frame_title(), A);
  EXPECT_TRUE(enabled(IDM_SAVE));
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(Slideshow, BufferedPicturesAreNotDecodedAgainAndKeepTheirColourCount) {
  write_picture("p.bmp", sixteen_colours(8, 6));
  copy_fixture("jpeg/baseline.jpg", "j.jpg");
  drv_post_call([] {
    // The viewer's table must be remembered before the switch, since count_load_ended forwards
    // through it. The wait at the end of set_options covers this posted call as well.
    viewer_services = worker_services;
    counting_services = *worker_services;
    counting_services.load_ended = count_load_ended;
    worker_services = &counting_services;
  });
  set_options(1, 0, 1, BUF_BMP);  // BMP kept, JPEG loaded every time
  start_slideshow({"p.bmp", "j.jpg"});
  const std::string P = "LUMIVU - p.bmp  8x6x16", J = "LUMIVU - j.jpg  97x61x256";
  // The loads field is the running total once the picture is up, not the number of loads for that
  // step.
  struct Step {
    const std::string& title;
    int loads;
  };
  // The first round decodes both files, giving 1 and 2. After that p.bmp comes from its entry and
  // leaves the total alone, while j.jpg adds one each time. The title of p.bmp must still say 16
  // colours after the 256-colour JPEG was shown.
  const Step steps[] = {{P, 1}, {J, 2}, {P, 2}, {J, 3}, {P, 3}};
  ULONG delay = 10;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.title);
    tick_to(delay, s.title);
    EXPECT_EQ(loads, s.loads);
    delay = 1000;
  }
  EXPECT_FALSE(picture.pixels_owned) << "p.bmp's entry holds the pixels on screen";
  // Stopping empties the list, but the entry of p.bmp holds the pixels on screen. They have to
  // pass to the picture, which from then on must free them itself.
  stop(MBID_YES);
  EXPECT_TRUE(picture.pixels_owned);
  EXPECT_EQ(drv_frame_title(), P);
  EXPECT_EQ(exit_program(), 0);
}

// The list holds a.bmp twice. Deleting the file must drop both entries, or the rotation would come
// back to a file that no longer exists.
TEST_F(Slideshow, DeleteTakesEveryEntryOfTheFileOutOfTheRotation) {
  set_options(1, 0, 1, 0);
  start_slideshow({"a.bmp", "b.bmp", "a.bmp"});
  tick_to(10, A);
  ASSERT_TRUE(drv_menu_command(IDM_DELETE));
  answer_box("Delete " + path("a.bmp") + "?", QUESTION, MBID_YES);
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  EXPECT_FALSE(std::filesystem::exists(path("a.bmp")));
  // b alone from now on; a.bmp's second entry never comes up.
  for (int step = 0; step < 4; ++step) {
    // With a single entry left the show cycles onto the same picture at each delay. No message box
    // may open on the way, as one would if a step asked for something or reported an error.
    tick_to(1000, B);
    EXPECT_FALSE(drv_wait_message_box(nullptr, 50));
  }
  EXPECT_TRUE(slideshow_active);
  // Deleting the last one ends the slideshow.
  ASSERT_TRUE(drv_menu_command(IDM_DELETE));
  answer_box("Delete " + path("b.bmp") + "?", QUESTION, MBID_YES);
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  EXPECT_FALSE(slideshow_active);
  EXPECT_EQ(exit_program(), 0);
}

// ---- the Slideshow Options dialog

class SlideshowOptions : public Viewer {
 protected:
  // Uses EXPECT throughout because the ASSERT macros return without a value and so cannot stand in
  // a function that returns the window.
  HWND open_options() {
    EXPECT_TRUE(drv_menu_command(IDM_SLIDESHOW_OPTIONS));
    HWND dlg = drv_wait_dialog(DLG_SLIDESHOW_OPTIONS, WAIT_MS);
    EXPECT_NE(dlg, NULLHANDLE);
    return dlg;
  }
  static bool box_enabled(HWND dlg, USHORT id) { return WinIsWindowEnabled(WinWindowFromID(dlg, id)) != 0; }
  static void press(HWND dlg, USHORT id) {
    ASSERT_TRUE(drv_press_button(dlg, id));
    ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  }
};

// PNG and WebP are left out here and have a test of their own below.
constexpr USHORT FORMAT_BOXES[] = {ID_BUFFER_JPEG, ID_BUFFER_TARGA, ID_BUFFER_TIFF,
                                   ID_BUFFER_BMP,  ID_BUFFER_GIF,   ID_BUFFER_PCX};

// Whether a format box is ticked and whether it is enabled are separate: GIF and PCX show their
// stored ticks although cycling is off and the boxes are disabled.
TEST_F(SlideshowOptions, OpensWithTheOptionsAndTheFormatsOnlyWorkWithCycle) {
  drv_post_call([] {
    options.slideshow_manual = 1;
    options.slideshow_cycle = 0;
    options.buffer_formats = BUF_GIF | BUF_PCX;
    options.slideshow_delay = 7;
  });
  HWND dlg = open_options();
  EXPECT_EQ(drv_window_text(dlg), "Slideshow Options");
  EXPECT_TRUE(drv_is_checked(dlg, ID_SLIDESHOW_MANUAL));
  EXPECT_FALSE(drv_is_checked(dlg, ID_SLIDESHOW_AUTOMATIC));
  EXPECT_FALSE(drv_is_checked(dlg, ID_SLIDESHOW_CYCLE));
  EXPECT_EQ(drv_control_text(dlg, ID_SLIDESHOW_DELAY), "7");
  for (USHORT id : FORMAT_BOXES) {
    SCOPED_TRACE(id);
    EXPECT_EQ(drv_is_checked(dlg, id), id == ID_BUFFER_GIF || id == ID_BUFFER_PCX);
    EXPECT_FALSE(box_enabled(dlg, id));
  }
  const std::pair<USHORT, const char*> labels[] = {{ID_SLIDESHOW_CYCLE, "~Cycle Slideshow"},
                                                   {ID_SLIDESHOW_MANUAL, "~Manual"},
                                                   {ID_SLIDESHOW_AUTOMATIC, "~Automatic with Delay of"},
                                                   {ID_BUFFER_JPEG, "~JPEG"},
                                                   {ID_BUFFER_TIFF, "~TIFF"},
                                                   {ID_BUFFER_GIF, "~GIF"},
                                                   {ID_BUFFER_TARGA, "Ta~rga"},
                                                   {ID_BUFFER_PCX, "~PCX"},
                                                   {ID_BUFFER_BMP, "~BMP"}};
  // The tilde stands before a control's mnemonic letter. Targa uses its r, since T already belongs
  // to TIFF.
  for (const auto& [id, text] : labels) EXPECT_EQ(drv_control_text(dlg, id), text);
  press(dlg, ID_SLIDESHOW_CYCLE);
  for (USHORT id : FORMAT_BOXES) EXPECT_TRUE(box_enabled(dlg, id)) << id;
  press(dlg, ID_SLIDESHOW_CYCLE);
  for (USHORT id : FORMAT_BOXES) EXPECT_FALSE(box_enabled(dlg, id)) << id;
  // Cancel changes nothing.
  press(dlg, ID_SLIDESHOW_CYCLE);
  press(dlg, ID_BUFFER_JPEG);
  // At this point the dialog has Cycle on and JPEG ticked, so unchanged options show that the
  // controls are copied only on OK.
  press(dlg, DID_CANCEL);
  EXPECT_FALSE(drv_dialog_open(DLG_SLIDESHOW_OPTIONS));
  EXPECT_EQ(options.slideshow_cycle, 0);
  EXPECT_EQ(options.buffer_formats, BUF_GIF | BUF_PCX);
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(SlideshowOptions, TheDelayMustBeBetween0And999) {
  struct Case {
    const char* entry;
    int stored;  // -1: refused
  };
  // The refused entries come first because they expect the default delay of 5 to be still in
  // place; an accepted entry before them would have changed it. Both ends of the range, 0 and 999,
  // are valid.
  const Case cases[] = {{"-1", -1}, {"1000", -1}, {"abc", -1}, {"", -1}, {"70000", -1}, {"0", 0}, {"999", 999}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    HWND dlg = open_options();
    ASSERT_TRUE(drv_type_text(dlg, ID_SLIDESHOW_DELAY, c.entry));
    ASSERT_TRUE(drv_press_button(dlg, DID_OK));
    if (c.stored < 0) {
      DrvMessageBox box;
      ASSERT_TRUE(drv_wait_message_box(&box, WAIT_MS));
      EXPECT_EQ(box.text, "The delay must be between 0 and 999 seconds.");
      EXPECT_EQ(box.title, "");
      EXPECT_EQ(box.style, static_cast<ULONG>(MB_OK | MB_ICONEXCLAMATION | MB_MOVEABLE));
      EXPECT_EQ(box.owner, dlg);
      ASSERT_TRUE(drv_answer_message_box(MBID_OK));
      ASSERT_TRUE(drv_wait_idle(WAIT_MS));
      // A refusal keeps the dialog open so that the entry can be corrected. It is cancelled below
      // because the next case opens a dialog of its own.
      EXPECT_TRUE(drv_dialog_open(DLG_SLIDESHOW_OPTIONS));
      EXPECT_EQ(options.slideshow_delay, 5);
      press(dlg, DID_CANCEL);
    } else {
      ASSERT_TRUE(drv_wait_until([] { return !drv_dialog_open(DLG_SLIDESHOW_OPTIONS); }, WAIT_MS));
      EXPECT_EQ(options.slideshow_delay, c.stored);
    }
  }
  EXPECT_EQ(exit_program(), 0);
}

// Starts with WebP ticked and PNG clear and swaps them. Ending with exactly BUF_PNG shows that
// each box sets and clears its own bit and touches no other.
TEST_F(SlideshowOptions, PngAndWebpHaveBoxesOfTheirOwnBits) {
  drv_post_call([] {
    options.slideshow_cycle = 1;
    options.buffer_formats = BUF_WEBP;
  });
  HWND dlg = open_options();
  EXPECT_EQ(drv_control_text(dlg, ID_BUFFER_PNG), "P~NG");
  EXPECT_EQ(drv_control_text(dlg, ID_BUFFER_WEBP), "~WebP");
  EXPECT_FALSE(drv_is_checked(dlg, ID_BUFFER_PNG));
  EXPECT_TRUE(drv_is_checked(dlg, ID_BUFFER_WEBP));
  EXPECT_TRUE(box_enabled(dlg, ID_BUFFER_PNG));
  press(dlg, ID_SLIDESHOW_CYCLE);
  EXPECT_FALSE(box_enabled(dlg, ID_BUFFER_PNG));
  EXPECT_FALSE(box_enabled(dlg, ID_BUFFER_WEBP));
  // Cycling is switched on again before the format boxes are pressed, as they are disabled without
  // it.
  press(dlg, ID_SLIDESHOW_CYCLE);
  press(dlg, ID_BUFFER_PNG);
  press(dlg, ID_BUFFER_WEBP);
  press(dlg, DID_OK);
  EXPECT_EQ(options.buffer_formats, BUF_PNG);
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(SlideshowOptions, OkStoresEverySettingAndTheySurviveSaveAllOptions) {
  HWND dlg = open_options();
  press(dlg, ID_SLIDESHOW_MANUAL);
  press(dlg, ID_SLIDESHOW_CYCLE);
  press(dlg, ID_BUFFER_JPEG);
  press(dlg, ID_BUFFER_TIFF);
  // 300 is above 255, so the value also shows that the delay is not cut to one byte anywhere
  // between dialog, options and file; that would leave 300 - 256 = 44.
  ASSERT_TRUE(drv_type_text(dlg, ID_SLIDESHOW_DELAY, "300"));
  press(dlg, DID_OK);
  EXPECT_FALSE(drv_dialog_open(DLG_SLIDESHOW_OPTIONS));
  // Run once after OK and once after the file is read back, so both paths must give the same four
  // values.
  auto check = [] {
    EXPECT_EQ(options.slideshow_manual, 1);
    EXPECT_EQ(options.slideshow_cycle, 1);
    EXPECT_EQ(options.buffer_formats, BUF_JPEG | BUF_TIFF);
    EXPECT_EQ(options.slideshow_delay, 300);
  };
  check();
  ASSERT_TRUE(drv_menu_command(IDM_SAVE_OPTIONS));
  // The next start reads the file into default options.
  drv_post_call([] {
    // Clearing to defaults first means that the values checked afterwards can only have come from
    // the file.
    options = AppOptions{};
    read_options(options_path_override.c_str());
  });
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  check();
  // And the dialog shows them.
  dlg = open_options();
  EXPECT_EQ(drv_control_text(dlg, ID_SLIDESHOW_DELAY), "300");
  EXPECT_TRUE(box_enabled(dlg, ID_BUFFER_JPEG));
  press(dlg, DID_CANCEL);
  EXPECT_EQ(exit_program(), 0);
}

}  // namespace
