// File > Batch Compression... in the viewer: the multi-file dialog in both
// modes (titles, type lists, Select All, Add, Remove), the batch job with
// its messages through the Progress dialog, Cancel, the replace question,
// two files of one output, the progress texts, and Delete during a batch.
#include "multi_file_fixture.h"

namespace {

// The types of the seven formats first, as they were, then PNG and WebP.
const char* const BATCH_TYPES[] = {"GIF 87a/89a (*.gif)", "Targa (*.tga)", "TIFF (*.tif)",
                                   "All Files (*.*)",     "PNG (*.png)",   "WebP (*.webp)"};
const char* const DISPLAY_TYPES[] = {"JPEG (*.jpg)",    "TIFF (*.tif)", "GIF 87a/89a (*.gif)",
                                     "Targa (*.tga)",   "PCX (*.pcx)",  "BMP (*.bmp)",
                                     "All Files (*.*)", "PNG (*.png)",  "WebP (*.webp)"};
constexpr ULONG ERROR_BOX = MB_OK | MB_ICONHAND | MB_MOVEABLE;
const std::string CAUTION =
    "Caution: quantization tables are too coarse for baseline JPEG.  Do you want to continue?";

class BatchViewer : public MultiFile {};

TEST_F(BatchViewer, TheDialogsModesHaveTheirTitlesAndTypesAndForgetTheChoice) {
  struct Mode {
    USHORT command;
    const char* title;
    std::vector<std::string> types;
    const char* pattern;
  };
  const Mode modes[] = {
      {IDM_BATCH, "Select Files to Convert to JPEG", {std::begin(BATCH_TYPES), std::end(BATCH_TYPES)}, "*.gif"},
      {IDM_SLIDESHOW, "Select Files to Display", {std::begin(DISPLAY_TYPES), std::end(DISPLAY_TYPES)}, "*.jpg"},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.title);
    for (int round = 0; round < 2; ++round) {
      HWND dlg = open_multi(m.command);
      EXPECT_EQ(drv_window_text(dlg), m.title);
      EXPECT_EQ(list_items(dlg, ID_FILE_TYPES), m.types);
      // The first type every time, whatever was chosen before.
      EXPECT_EQ(drv_control_text(dlg, ID_FILE_TYPES), m.types[0]);
      EXPECT_EQ(drv_control_text(dlg, ID_FILE_PATH), dir + "/" + m.pattern);
      choose_type(dlg, 2);
      ASSERT_TRUE(drv_press_button(dlg, DID_CANCEL));
      ASSERT_TRUE(drv_wait_until([] { return !drv_dialog_open(DLG_MULTI_FILE); }, WAIT_MS));
      ASSERT_TRUE(drv_wait_idle(WAIT_MS));
      // Cancel collects nothing and starts nothing.
      EXPECT_TRUE(file_list_empty());
      EXPECT_FALSE(slideshow_active);
      EXPECT_FALSE(job_running);
    }
  }
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(BatchViewer, SelectAllSkipsDotAndBracketEntriesAndToggles) {
  for (const char* name : {"a.gif", "b.tga", ".hidden.gif", "[odd].gif"}) write_file(path(name), {1});
  HWND dlg = open_multi(IDM_BATCH);
  choose_type(dlg, 3);
  EXPECT_EQ(list_items(dlg, ID_FILE_FILES),
            (std::vector<std::string>{".hidden.gif", "[odd].gif", "a.gif", "b.tga"}));
  press(dlg, ID_MULTI_SELECT_ALL);
  EXPECT_EQ(selected_items(dlg, ID_FILE_FILES), (std::vector<std::string>{"a.gif", "b.tga"}));
  EXPECT_EQ(drv_control_text(dlg, ID_MULTI_SELECT_ALL), "Un~select All");
  press(dlg, ID_MULTI_SELECT_ALL);
  EXPECT_TRUE(selected_items(dlg, ID_FILE_FILES).empty());
  EXPECT_EQ(drv_control_text(dlg, ID_MULTI_SELECT_ALL), "~Select All");
  // A refresh of the lists (another type) starts over.
  press(dlg, ID_MULTI_SELECT_ALL);
  choose_type(dlg, 0);
  EXPECT_EQ(drv_control_text(dlg, ID_MULTI_SELECT_ALL), "~Select All");
  press(dlg, ID_MULTI_SELECT_ALL);
  EXPECT_EQ(selected_items(dlg, ID_FILE_FILES), (std::vector<std::string>{"a.gif"}));
  ASSERT_TRUE(drv_press_button(dlg, DID_CANCEL));
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(BatchViewer, AddCollectsFullPathsInOrderAndRemoveTakesSelectedOnes) {
  for (const char* name : {"a.gif", "b.tga", "c.tif"}) write_file(path(name), {1});
  HWND dlg = open_multi(IDM_BATCH);
  choose_type(dlg, 3);
  pick(dlg, {"c.tif", "a.gif"});
  press(dlg, ID_MULTI_ADD);
  // File-list order, and the file list's selection is gone.
  EXPECT_EQ(list_items(dlg, ID_MULTI_SELECTED), (std::vector<std::string>{path("a.gif"), path("c.tif")}));
  EXPECT_TRUE(selected_items(dlg, ID_FILE_FILES).empty());
  pick(dlg, {"a.gif", "b.tga"});
  press(dlg, ID_MULTI_ADD);
  EXPECT_EQ(list_items(dlg, ID_MULTI_SELECTED),
            (std::vector<std::string>{path("a.gif"), path("c.tif"), path("a.gif"), path("b.tga")}));
  ASSERT_TRUE(drv_select_list_item(dlg, ID_MULTI_SELECTED, 0, true));
  ASSERT_TRUE(drv_select_list_item(dlg, ID_MULTI_SELECTED, 1, true));
  press(dlg, ID_MULTI_REMOVE);
  EXPECT_EQ(list_items(dlg, ID_MULTI_SELECTED), (std::vector<std::string>{path("a.gif"), path("b.tga")}));
  ASSERT_TRUE(drv_press_button(dlg, DID_CANCEL));
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(BatchViewer, FilesBecomeJpegFilesAndAnUnsupportedOneIsReportedOnTheWay) {
  copy_fixture("gif/im_16.gif", "a.gif");
  copy_fixture("bmp/ppm_win24.bmp", "b.bmp");
  copy_fixture("targa/im_type3.tga", "c.tga");
  HWND dlg = open_multi(IDM_BATCH);
  // a.gif twice: shown twice, compressed once (no replace question for it).
  collect(dlg, {"a.gif", "b.bmp", "a.gif", "c.tga"});
  DrvMessageBox box;
  ASSERT_TRUE(drv_wait_message_box(&box, WAIT_MS));
  EXPECT_EQ(box.owner, progress_dialog.load()) << "the worker's boxes belong to the Progress dialog";
  answer_box(path("b.bmp") + "\nFile format not supported in batch compression", ERROR_BOX, MBID_OK);
  wait_job_over();
  EXPECT_TRUE(std::filesystem::exists(path("a.jpg")));
  EXPECT_TRUE(std::filesystem::exists(path("c.jpg")));
  EXPECT_FALSE(std::filesystem::exists(path("b.jpg")));
  EXPECT_TRUE(file_list_empty());
  EXPECT_EQ(drv_frame_title(), "LUMIVU");
  EXPECT_FALSE(drv_wait_message_box(nullptr, 100));
  // OK with nothing collected starts no job.
  dlg = open_multi(IDM_BATCH);
  ASSERT_TRUE(drv_press_button(dlg, DID_OK));
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  EXPECT_FALSE(job_running);
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(BatchViewer, CancelStopsAfterTheCurrentFileAndLeavesNoPartialFile) {
  for (const char* name : {"a.gif", "b.gif", "c.gif", "d.gif"}) copy_fixture("gif/im_256.gif", name);
  write_file(path("b.jpg"), {'o', 'l', 'd'});
  drv_post_call([] { options.quality = 20; });  // every file asks the caution first
  HWND dlg = open_multi(IDM_BATCH);
  collect(dlg, {"a.gif", "b.gif", "c.gif", "d.gif"});
  answer_box(CAUTION, MB_YESNO | MB_ICONQUESTION | MB_MOVEABLE, MBID_YES);
  answer_box(path("b.jpg") + " already exists.  Replace it?", MB_YESNOCANCEL | MB_ICONQUESTION | MB_MOVEABLE,
             MBID_YES);
  // The Cancel button while b.gif is compressed: the dialog resets keep_going.
  DrvMessageBox box;
  ASSERT_TRUE(drv_wait_message_box(&box, WAIT_MS));
  EXPECT_EQ(box.text, CAUTION);
  request_cancel();
  ASSERT_TRUE(drv_answer_message_box(MBID_YES));
  wait_job_over();
  EXPECT_TRUE(std::filesystem::exists(path("a.jpg")));
  EXPECT_EQ(read_file(path("b.jpg")), (Bytes{'o', 'l', 'd'}));
  EXPECT_FALSE(std::filesystem::exists(path("c.jpg")));
  EXPECT_FALSE(std::filesystem::exists(path("d.jpg")));
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 6u) << "no temporary file is left";
  // The next job does not start cancelled, and Cancel in the replace
  // question ends the run as well.
  copy_fixture("gif/im_16.gif", "e.gif");
  drv_post_call([] { options.quality = 75; });
  dlg = open_multi(IDM_BATCH);
  collect(dlg, {"e.gif", "a.gif", "c.gif"});
  answer_box(path("a.jpg") + " already exists.  Replace it?", MB_YESNOCANCEL | MB_ICONQUESTION | MB_MOVEABLE,
             MBID_CANCEL);
  wait_job_over();
  EXPECT_TRUE(std::filesystem::exists(path("e.jpg")));
  EXPECT_FALSE(std::filesystem::exists(path("c.jpg")));
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(BatchViewer, AReplaceQuestionAnsweredNoAndTwoFilesOfOneOutput) {
  copy_fixture("gif/im_16.gif", "a.gif");
  copy_fixture("tiff/pal8_lzw.tif", "a.tif");
  copy_fixture("targa/im_type2.tga", "b.tga");
  write_file(path("b.jpg"), {'o', 'l', 'd'});
  HWND dlg = open_multi(IDM_BATCH);
  collect(dlg, {"a.gif", "a.tif", "b.tga"});
  answer_box(path("a.tif") + "\nNot compressed: its JPEG file " + path("a.jpg") + " is written by " +
                 path("a.gif") + " in this batch",
             ERROR_BOX, MBID_OK);
  answer_box(path("b.jpg") + " already exists.  Replace it?", MB_YESNOCANCEL | MB_ICONQUESTION | MB_MOVEABLE,
             MBID_NO);
  wait_job_over();
  EXPECT_EQ(read_file(path("b.jpg")), (Bytes{'o', 'l', 'd'}));
  // a.jpg is a.gif's: 13 x 7.
  Bytes a = read_file(path("a.jpg"));
  ASSERT_GT(a.size(), 200u);
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(BatchViewer, TheProgressDisplayNamesEachFileItCompresses) {
  copy_fixture("gif/im_16.gif", "a.gif");
  copy_fixture("targa/im_type2.tga", "b.tga");
  struct Mode {
    uint8_t progress_dialog;
    const char* caption;
  };
  for (const Mode& m : {Mode{1, "Compressing with Quality = 20"}, Mode{0, "Compressing to"}}) {
    SCOPED_TRACE(m.caption);
    std::filesystem::remove(path("a.jpg"));
    std::filesystem::remove(path("b.jpg"));
    drv_post_call([m] {
      options.quality = 20;
      options.progress_dialog = m.progress_dialog;
    });
    HWND dlg = open_multi(IDM_BATCH);
    collect(dlg, {"a.gif", "b.tga"});
    for (const char* out : {"a.jpg", "b.jpg"}) {
      // Each file's caution stops the worker at the start of its file.
      DrvMessageBox box;
      ASSERT_TRUE(drv_wait_message_box(&box, WAIT_MS));
      ASSERT_TRUE(drv_wait_idle(WAIT_MS));
      HWND progress = progress_dialog;
      if (m.progress_dialog) {
        EXPECT_EQ(drv_control_text(progress, ID_PROGRESS_CAPTION), m.caption);
        EXPECT_EQ(drv_control_text(progress, ID_PROGRESS_NAME), path(out));
        EXPECT_EQ(drv_frame_title(), "LUMIVU");
      } else {
        // The caution comes once the rows are read: the title has a percentage by then.
        const std::string prefix = std::string("LUMIVU - ") + m.caption + " " + path(out) + ": ";
        EXPECT_EQ(drv_frame_title().rfind(prefix, 0), 0u) << drv_frame_title();
        EXPECT_TRUE(drv_is_minimized(progress));
      }
      ASSERT_TRUE(drv_answer_message_box(MBID_YES));
    }
    wait_job_over();
    EXPECT_EQ(drv_frame_title(), "LUMIVU");
    EXPECT_TRUE(std::filesystem::exists(path("b.jpg")));
  }
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(BatchViewer, TheTitleComesFromTheTextsTheWindowWasHanded) {
  // The worker's texts reach the window thread as its own copy; what the
  // shared strings hold meanwhile does not show.
  drv_post_call([] {
    options.progress_dialog = 0;
    job_running = true;
    progress_name = "shared.jpg";
    auto* texts = new ProgressTexts{"Compressing to", "mine.jpg"};
    WinPostMsg(client_window, UM_NEW_FILE, MPFROMP(texts), MPVOID);
    WinPostMsg(client_window, UM_PROGRESS, MPFROMSHORT(40), MPVOID);
  });
  ASSERT_TRUE(drv_wait_until([] { return drv_frame_title() == "LUMIVU - Compressing to mine.jpg: 40%"; }, WAIT_MS))
      << drv_frame_title();
  // A percentage that arrives after the job leaves the title alone.
  drv_post_call([] {
    job_running = false;
    update_title(frame_window);
    WinPostMsg(client_window, UM_PROGRESS, MPFROMSHORT(100), MPVOID);
  });
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  EXPECT_EQ(drv_frame_title(), "LUMIVU");
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(BatchViewer, DeleteDuringABatchLeavesTheBatchsListAlone) {
  // The cycle option is on, but no slideshow runs: Delete must not take the
  // file out of the list the batch worker is reading.
  copy_fixture("bmp/ppm_win24.bmp", "x.bmp");
  const std::string p = copy_fixture("gif/im_16.gif", "p.gif");
  show_file(p);
  drv_post_call([] { options.slideshow_cycle = 1; });
  HWND dlg = open_multi(IDM_BATCH);
  collect(dlg, {"x.bmp", "p.gif"});
  DrvMessageBox batch_box;
  ASSERT_TRUE(drv_wait_message_box(&batch_box, WAIT_MS));
  EXPECT_EQ(batch_box.text, path("x.bmp") + "\nFile format not supported in batch compression");
  ASSERT_TRUE(drv_menu_command(IDM_DELETE));
  answer_box("Delete " + p + "?", MB_YESNO | MB_ICONQUESTION | MB_MOVEABLE, MBID_YES);
  ASSERT_TRUE(drv_wait_until([&] { return !std::filesystem::exists(p); }, WAIT_MS));
  // The batch's box again, answered; the worker still has p.gif to do.
  ASSERT_TRUE(drv_wait_message_box(&batch_box, WAIT_MS));
  ASSERT_TRUE(drv_answer_message_box(MBID_OK));
  answer_box("Couldn't open " + p + " for reading!", ERROR_BOX, MBID_OK);
  wait_job_over();
  EXPECT_EQ(exit_program(), 0);
}

}  // namespace
