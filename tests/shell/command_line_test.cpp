// Files named on the command line: one is simply shown, several make a
// slideshow with the default options; the stop question on mouse button 1,
// manual advance on button 2, a file that fails in the middle.
#include "formats/format.h"
#include "viewer_fixture.h"

namespace {

// Drives the program with files named on its command line and watches the frame title, the menu
// items, slideshow_active and who owns the pixels on screen. The fixture's start() does nothing,
// so each test writes its files first and then calls run(). After that only the driver's clock
// moves things on: the first file comes at 250, the next ones 5000 apart. Options are posted after
// run() and must be in place before the clock reaches 250. Each test ends by leaving the program
// with exit code 0.
class CommandLine : public Viewer {
 protected:
  void start() override {}  // each test starts the program with its own files
  void run(const std::vector<std::string>& files) {
    // The first argument is the program's own name, so the files begin at index 1.
    std::vector<std::string> args = {"lumivu"};
    for (const std::string& f : files) args.push_back(f);
    ASSERT_TRUE(start_program(args));
  }
};

TEST_F(CommandLine, OneFileIsShown) {
  const TestImage img = pattern_image(30, 20);
  run({write_picture("a.bmp", img)});
  EXPECT_EQ(drv_frame_title(), "LUMIVU");
  // The ticks of 249 and 1 pin the first load to exactly 250: the title must still be bare one
  // step earlier.
  tick(249);
  EXPECT_EQ(drv_frame_title(), "LUMIVU");
  tick_to(1, "LUMIVU - a.bmp  30x20x256");
  EXPECT_FALSE(slideshow_active);
  EXPECT_TRUE(enabled(IDM_OPEN));
  EXPECT_TRUE(enabled(IDM_SAVE));
  EXPECT_EQ(shown_path, path("a.bmp"));
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(CommandLine, SeveralFilesAreASlideshowWithTheDefaultDelay) {
  const std::string a = write_picture("a.bmp", pattern_image(30, 20));
  const std::string b = write_picture("b.bmp", pattern_image(10, 40));
  // The first file is named twice and must be shown twice, at 250 and again at 10250, so the list
  // keeps duplicates as steps of their own.
  run({a, b, a});
  tick_to(250, "LUMIVU - a.bmp  30x20x256");
  EXPECT_TRUE(slideshow_active);
  // Open and Save are off while the slideshow runs, but Delete stays usable and acts on the file
  // shown.
  EXPECT_FALSE(enabled(IDM_OPEN));
  EXPECT_FALSE(enabled(IDM_SAVE));
  EXPECT_TRUE(enabled(IDM_DELETE));
  tick(4999);
  EXPECT_EQ(drv_frame_title(), "LUMIVU - a.bmp  30x20x256");
  tick_to(1, "LUMIVU - b.bmp  10x40x256");
  EXPECT_EQ(shown_path, b);
  tick_to(5000, "LUMIVU - a.bmp  30x20x256");
  // The list is used up: the slideshow is over and the commands are back.
  EXPECT_FALSE(slideshow_active);
  EXPECT_TRUE(enabled(IDM_OPEN));
  // Two more delays pass with the list used up, and no file may come round again.
  tick(10000);
  EXPECT_EQ(drv_frame_title(), "LUMIVU - a.bmp  30x20x256");
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(CommandLine, ButtonOneAsksToStop) {
  const std::string a = write_picture("a.bmp", pattern_image(30, 20));
  const std::string b = write_picture("b.bmp", pattern_image(10, 40));
  run({a, b});
  tick_to(250, "LUMIVU - a.bmp  30x20x256");
  const std::string question = "Do you want to stop the slideshow?";
  // A click only asks while the slideshow runs, hence the wait for the first picture. It is made
  // twice: No must leave the slideshow as it was, able to ask again, and Yes must end it.
  ASSERT_TRUE(drv_click(5, 5, 1));
  expect_box(question, "LUMIVU", MB_YESNO | MB_ICONQUESTION | MB_MOVEABLE, MBID_NO);
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  EXPECT_TRUE(slideshow_active);
  ASSERT_TRUE(drv_click(5, 5, 1));
  expect_box(question, "LUMIVU", MB_YESNO | MB_ICONQUESTION | MB_MOVEABLE, MBID_YES);
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  EXPECT_FALSE(slideshow_active);
  // 6000 is longer than the delay of 5000, so b.bmp would be on screen by now if the list were
  // still followed.
  tick(6000);
  EXPECT_EQ(drv_frame_title(), "LUMIVU - a.bmp  30x20x256");
  EXPECT_TRUE(picture.pixels_owned);
  EXPECT_TRUE(enabled(IDM_SAVE));
  // With the slideshow over, button 1 asks nothing.
  ASSERT_TRUE(drv_click(5, 5, 1));
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  // That no box comes can only be shown by waiting for one. The idle wait before it makes sure the
  // click has been handled.
  EXPECT_FALSE(drv_wait_message_box(nullptr, 100));
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(CommandLine, ManualAdvanceWaitsForButtonTwo) {
  const std::string a = write_picture("a.bmp", pattern_image(30, 20));
  const std::string b = write_picture("b.bmp", pattern_image(10, 40));
  run({a, b});
  drv_post_call([] { options.slideshow_manual = 1; });
  // Without this wait the clock could reach the first step before the posted call has switched to
  // manual advance.
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  tick_to(250, "LUMIVU - a.bmp  30x20x256");
  // This is twelve times the default delay of 5000, and none of it may bring the next file.
  tick(60000);
  EXPECT_EQ(drv_frame_title(), "LUMIVU - a.bmp  30x20x256");
  ASSERT_TRUE(drv_click(5, 5, 2));
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  // The click does not load b.bmp at once. It starts the same wait of 250 that precedes the first
  // file, so the title holds at 249 and changes at 250.
  tick(249);
  EXPECT_EQ(drv_frame_title(), "LUMIVU - a.bmp  30x20x256");
  tick_to(1, "LUMIVU - b.bmp  10x40x256");
  // b.bmp is the last entry and nothing cycles, so the slideshow is over as soon as it is shown.
  EXPECT_FALSE(slideshow_active);
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(CommandLine, AFileThatFailsShowsItsMessageAndTheSlideshowGoesOn) {
  // Four bytes make a file that opens but has no usable header after its BM, while missing.bmp
  // fails before anything is read.
  write_file(path("bad.bmp"), {'B', 'M', 0, 0});
  const std::string b = write_picture("b.bmp", pattern_image(10, 40));
  run({path("missing.bmp"), path("bad.bmp"), b});
  // This step ends in a message box and not in a new title, so the clock is moved alone and the
  // box is answered before the program can become idle.
  drv_advance_clock(250);
  expect_box("Could not open file!", "LUMIVU", 0x4040, MBID_OK);
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  EXPECT_EQ(drv_frame_title(), "LUMIVU");
  drv_advance_clock(5000);
  expect_box("Unrecognized BMP format", "LUMIVU", 0x4040, MBID_OK);
  // Answering the box does not yet mean that the job which showed it has ended, so the end of the
  // job is awaited before the clock moves again.
  ASSERT_TRUE(drv_wait_until([] { return !job_running; }, WAIT_MS));
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  EXPECT_EQ(drv_frame_title(), "LUMIVU");
  // A failed file uses up its step like any other: missing.bmp at 250, bad.bmp at 5250, b.bmp at
  // 10250.
  tick_to(5000, "LUMIVU - b.bmp  10x40x256");
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(CommandLine, CyclingSlideshowShowsBufferedPicturesWithoutReadingThemAgain) {
  const std::string a = write_picture("a.bmp", pattern_image(30, 20));
  const std::string b = write_picture("b.bmp", pattern_image(10, 40));
  run({a, b});
  // The buffer setting has to be there before a.bmp is first loaded, since the second pass relies
  // on the pixels kept from that load.
  drv_post_call([] {
    options.slideshow_cycle = 1;
    options.buffer_formats = BUF_BMP;
  });
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  tick_to(250, "LUMIVU - a.bmp  30x20x256");
  tick_to(5000, "LUMIVU - b.bmp  10x40x256");
  // The files change on disk; the second pass shows what was decoded the first time.
  write_picture("a.bmp", pattern_image(31, 21));
  // Reading the file again would give 31x21 in the title; 30x20 can only come from the buffer.
  tick_to(5000, "LUMIVU - a.bmp  30x20x256");
  // The pixels belong to the file's list entry and the picture merely borrows them, so the picture
  // must not free them.
  EXPECT_FALSE(picture.pixels_owned);
  EXPECT_TRUE(slideshow_active);

  // Delete takes the shown file out of the rotation; b goes on alone.
  ASSERT_TRUE(drv_menu_command(IDM_DELETE));
  ASSERT_TRUE(drv_wait_message_box(nullptr, WAIT_MS));
  ASSERT_TRUE(drv_answer_message_box(MBID_YES));
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  EXPECT_FALSE(std::filesystem::exists(a));
  EXPECT_TRUE(picture.pixels_owned) << "the deleted entry's picture is now the picture's own";
  tick_to(5000, "LUMIVU - b.bmp  10x40x256");
  // b.bmp follows itself now, so another step leaves the title the same and the slideshow running.
  tick(5000);
  EXPECT_EQ(drv_frame_title(), "LUMIVU - b.bmp  10x40x256");
  EXPECT_TRUE(slideshow_active);

  // Stopping keeps the buffered picture on screen, owned by the picture.
  ASSERT_TRUE(drv_click(5, 5, 1));
  expect_box("Do you want to stop the slideshow?", "LUMIVU", MB_YESNO | MB_ICONQUESTION | MB_MOVEABLE, MBID_YES);
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  EXPECT_FALSE(slideshow_active);
  // Stopping empties the list, so the entry's pixels have to pass to the picture first or the
  // screen would be left with freed memory.
  EXPECT_TRUE(picture.pixels_owned);
  EXPECT_TRUE(file_list_empty());
  EXPECT_TRUE(enabled(IDM_SAVE));
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(CommandLine, ARefusedFileInACyclingSlideshowLeavesTheBufferedPictureWithItsEntry) {
  const TestImage img = pattern_image(30, 20);
  const std::string a = write_picture("a.bmp", img);
  write_file(path("hsi.jpg"), {'h', 's', 'i', '1', 0, 0, 0, 0});
  write_file(path("empty.bmp"), {});
  run({a, path("missing.bmp"), path("hsi.jpg"), path("empty.bmp")});
  drv_post_call([] {
    options.slideshow_cycle = 1;
    options.buffer_formats = BUF_BMP | BUF_JPEG;
    options.eight_bit = 0;  // pixels as the file has them
  });
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  tick_to(250, "LUMIVU - a.bmp  30x20x16.7 Million");
  ASSERT_FALSE(picture.pixels_owned) << "a.bmp's entry holds its pixels";
  // The address is kept to show that later passes use this very buffer and not a new copy with the
  // same contents.
  const uint8_t* buffered = picture.pixels;
  struct Case {
    const char* file;
    const char* refusal;
  };
  const Case refused[] = {
      {"missing.bmp", "Could not open file!"},
      {"hsi.jpg", "Unsupported JPEG format"},
      {"empty.bmp", "Unrecognized image format"},
  };
  // The second pass meets entries that were already refused once. Each pass takes 20000: three
  // refusals and the return to a.bmp.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& c : refused) {
      SCOPED_TRACE(testing::Message() << c.file << ", pass " << pass);
      drv_advance_clock(5000);
      expect_box(c.refusal, "LUMIVU", 0x4040, MBID_OK);
      ASSERT_TRUE(drv_wait_idle(WAIT_MS));
      // The picture on screen is still a.bmp's, still its entry's.
      EXPECT_EQ(drv_frame_title(), "LUMIVU - a.bmp  30x20x16.7 Million");
      EXPECT_EQ(picture.pixels, buffered);
      EXPECT_FALSE(picture.pixels_owned);
      // Path and pixels come apart here: shown_path names the file just refused while the picture
      // is still the one of a.bmp.
      EXPECT_EQ(shown_path, path(c.file));
      // If a refused entry took over the pointer on screen, two entries would hold the same
      // pixels. Only the entry of a.bmp may have any.
      for (FileEntry* e = file_list_first; e; e = e->next) {
        if (e->name == a) continue;
        EXPECT_EQ(e->pixels, nullptr) << e->name << " holds a picture it never had";
      }
    }
    // Back to a.bmp from its buffer, intact.
    tick_to(5000, "LUMIVU - a.bmp  30x20x16.7 Million");
    EXPECT_EQ(picture.pixels, buffered);
    // Equal addresses would not reveal pixels overwritten in place, so the window is compared with
    // the image as well.
    EXPECT_TRUE(client_shows(img, 0, 0, 30, 20));
  }
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(CommandLine, DeletingTheLastFileOfACyclingSlideshowEndsIt) {
  const std::string a = write_picture("a.bmp", pattern_image(30, 20));
  run({a});
  drv_post_call([] { options.slideshow_cycle = 1; });
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  tick_to(250, "LUMIVU - a.bmp  30x20x256");
  // With cycle a single file keeps the slideshow going.
  EXPECT_TRUE(slideshow_active);
  EXPECT_FALSE(enabled(IDM_OPEN));
  // The shown file is the only entry, so deleting it empties the list, and that ends the slideshow
  // even though cycle is on.
  ASSERT_TRUE(drv_menu_command(IDM_DELETE));
  expect_box("Delete " + a + "?", "LUMIVU", MB_YESNO | MB_ICONQUESTION | MB_MOVEABLE, MBID_YES);
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  EXPECT_FALSE(std::filesystem::exists(a));
  EXPECT_TRUE(file_list_empty());
  EXPECT_FALSE(slideshow_active);
  EXPECT_FALSE(enabled(IDM_DELETE));
  EXPECT_TRUE(enabled(IDM_OPEN));
  // The step the delay still brings finds nothing to show.
  tick(5000);
  EXPECT_EQ(drv_frame_title(), "LUMIVU - a.bmp  30x20x256");
  EXPECT_FALSE(drv_wait_message_box(nullptr, 100));
  EXPECT_EQ(exit_program(), 0);
}

}  // namespace
