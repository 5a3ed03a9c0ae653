// The Open and Save As dialogs: lists and navigation, the name rules, the
// replace question, the Windows RLE refusal, the remembered type indices,
// and saves that fail half-way leaving the old file as it was.
#include <sys/stat.h>

#include <atomic>

#include "codec/source.h"
#include "viewer_fixture.h"
#include "work/safe_save.h"

namespace {

// Works the Open and Save As dialogs through their controls and checks the result in the dialog's
// fields, the program's globals and the files on disk. A test shows a picture if it wants to save,
// opens a dialog, moves it with go_to, picks a type with choose_type and types a name with enter.
// Loads are then awaited by title and saves by wait_saved or wait_job_over, because they run as
// jobs after the dialog has closed. The derived OlderOptionsFile fixture runs the same steps on a
// program started with a prepared options file.
bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

std::vector<std::string> names_in(const std::string& dir) {
  // The iterator gives entries in no fixed order, so they are sorted for comparison. Directories
  // and hidden files are included, which lets an exact match also prove that no temporary file was
  // left behind.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class FileDialog : public Viewer {
 protected:
  // Types a text into the name field and presses OK.
  static void enter(HWND dlg, const std::string& text) {
    ASSERT_TRUE(drv_type_text(dlg, ID_FILE_NAME, text));
    ASSERT_TRUE(drv_press_button(dlg, DID_OK));
  }
  // Moves the dialog to dir by typing a pattern there.
  void go_to(HWND dlg, const std::string& where) {
    // A name with a wildcard moves the dialog instead of closing it, so the same dialog can be
    // used afterwards.
    enter(dlg, where + "/*.bmp");
    ASSERT_TRUE(
        drv_wait_until([&] { return drv_control_text(dlg, ID_FILE_PATH).rfind(where + "/", 0) == 0; }, WAIT_MS));
  }
  // Save is only enabled with a picture shown, so show_file comes first. The menu is checked with
  // EXPECT because a function that returns a value cannot use ASSERT; callers test the handle for
  // NULLHANDLE.
  HWND save_dialog() {
    EXPECT_TRUE(drv_menu_command(IDM_SAVE));
    return drv_wait_dialog(DLG_FILE, WAIT_MS);
  }
  // The index counts from 0 in the list of the dialog at hand, and the two lists differ: 6 is All
  // Files in Open but Windows BMP in Save As.
  static void choose_type(HWND dlg, int index) {
    ASSERT_TRUE(drv_select_list_item(dlg, ID_FILE_TYPES, index, true));
    ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  }
  // Waits for the end of a job seen running (a box it showed was answered).
  static void wait_job_over() {
    // The dialog has to be gone as well, because before the job starts job_running is false too.
    ASSERT_TRUE(drv_wait_until([] { return !job_running && !drv_dialog_open(DLG_FILE); }, WAIT_MS));
    ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  }
  // Waits for a save job that replaces `file` to end: the file is renamed
  // into place while the job runs, so both together mean it is over.
  static void wait_saved(const std::string& file, const std::vector<uint8_t>& old = {}) {
    // With the default empty old, a new file counts as saved once it has contents. When a file is
    // replaced, its former bytes must be passed in, or the wait would end on the old file. The new
    // contents must therefore differ from the old ones.
    ASSERT_TRUE(drv_wait_until(
        [&] { return !job_running && std::filesystem::exists(file) && read_file(file) != old; }, WAIT_MS))
        << file;
    ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  }
};

TEST_F(FileDialog, OpenListsDirectoriesFilesAndDrivesAndNavigates) {
  std::filesystem::create_directory(path("sub"));
  std::filesystem::create_directory(path("sub/inner"));
  // One byte is enough for these files, since the lists go by names and nothing is loaded here.
  write_file(path("b.bmp"), {1});
  write_file(path("A.BMP"), {1});
  write_file(path(".hidden.bmp"), {1});
  write_file(path("c.jpg"), {1});
  write_file(path("sub/d.bmp"), {1});
  HWND dlg = open_dialog();
  ASSERT_NE(dlg, NULLHANDLE);
  EXPECT_EQ(drv_window_text(dlg), "Select File to Display");
  // Typing goes straight into the name field.
  EXPECT_EQ(drv_focus(), WinWindowFromID(dlg, ID_FILE_NAME));
  const std::vector<std::string> types = {"JPEG (*.jpg)",    "TIFF (*.tif)", "GIF 87a/89a (*.gif)",
                                          "Targa (*.tga)",   "PCX (*.pcx)",  "BMP (*.bmp)",
                                          "All Files (*.*)", "PNG (*.png)",  "WebP (*.webp)"};
  // PNG and WebP stand behind All Files at 7 and 8, so the indexes 0 to 6 remembered in an older
  // options file keep their meaning.
  EXPECT_EQ(list_items(dlg, ID_FILE_TYPES), types);
  EXPECT_EQ(drv_control_text(dlg, ID_FILE_TYPES), "JPEG (*.jpg)");
  EXPECT_EQ(list_items(dlg, ID_FILE_DRIVES), std::vector<std::string>{"[/]"});

  // The dialog follows the process's directory; the BMP type lists BMP files
  // whatever the case of their names, hidden ones too, sorted.
  ASSERT_EQ(DosSetCurrentDir(dir.c_str()), NO_ERROR);
  choose_type(dlg, 5);
  choose_type(dlg, 6);
  choose_type(dlg, 5);
  // Choosing the drive makes the dialog take the current directory, which brings it to dir without
  // a path being typed.
  ASSERT_TRUE(drv_select_list_item(dlg, ID_FILE_DRIVES, 0, true));
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  EXPECT_EQ(drv_control_text(dlg, ID_FILE_PATH), dir + "/*.bmp");
  // c.jpg is missing because of its type and d.bmp because it lies in sub: the list covers one
  // directory and one pattern.
  EXPECT_EQ(list_items(dlg, ID_FILE_FILES), (std::vector<std::string>{".hidden.bmp", "A.BMP", "b.bmp"}));
  std::vector<std::string> dirs = list_items(dlg, ID_FILE_DIRECTORIES);
  EXPECT_TRUE(contains(dirs, "[..]"));
  EXPECT_TRUE(contains(dirs, "[sub]"));
  EXPECT_FALSE(contains(dirs, "[.]"));
  EXPECT_FALSE(contains(dirs, "[b.bmp]"));

  // Into sub, then up again.
  int sub = static_cast<int>(std::find(dirs.begin(), dirs.end(), "[sub]") - dirs.begin());
  // The position was looked up by name. Entering an item opens it, whereas selecting only marks
  // it.
  ASSERT_TRUE(drv_enter_list_item(dlg, ID_FILE_DIRECTORIES, sub));
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  EXPECT_EQ(drv_control_text(dlg, ID_FILE_PATH), dir + "/sub/*.bmp");
  EXPECT_EQ(list_items(dlg, ID_FILE_FILES), std::vector<std::string>{"d.bmp"});
  EXPECT_EQ(list_items(dlg, ID_FILE_DIRECTORIES), (std::vector<std::string>{"[..]", "[inner]"}));
  // The parent entry comes first in the list, so index 0 leads up again.
  ASSERT_TRUE(drv_enter_list_item(dlg, ID_FILE_DIRECTORIES, 0));
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  EXPECT_EQ(drv_control_text(dlg, ID_FILE_PATH), dir + "/*.bmp");

  // Picking a file fills the name field.
  ASSERT_TRUE(drv_select_list_item(dlg, ID_FILE_FILES, 2, true));
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  // Index 2 follows .hidden.bmp and A.BMP in the sorted list.
  EXPECT_EQ(drv_control_text(dlg, ID_FILE_NAME), "b.bmp");
  ASSERT_TRUE(drv_press_button(dlg, DID_CANCEL));
  ASSERT_TRUE(drv_wait_until([] { return !drv_dialog_open(DLG_FILE); }, WAIT_MS));
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(FileDialog, ChoosingTheDriveGoesToTheCurrentDirectoryEvenAtTheRoot) {
  HWND dlg = open_dialog();
  ASSERT_NE(dlg, NULLHANDLE);
  choose_type(dlg, 6);  // All Files
  struct Case {
    std::string current, path_field;
  };
  const Case cases[] = {{"/", "/*.*"}, {dir, dir + "/*.*"}, {dir + "/", dir + "/*.*"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    ASSERT_EQ(DosSetCurrentDir(c.current.c_str()), NO_ERROR);
    ASSERT_TRUE(drv_select_list_item(dlg, ID_FILE_DRIVES, 0, true));
    ASSERT_TRUE(drv_wait_idle(WAIT_MS));
    EXPECT_EQ(drv_control_text(dlg, ID_FILE_PATH), c.path_field);
    EXPECT_FALSE(contains(list_items(dlg, ID_FILE_DIRECTORIES), "[.]"));
  }
  ASSERT_TRUE(drv_press_button(dlg, DID_CANCEL));
  ASSERT_TRUE(drv_wait_until([] { return !drv_dialog_open(DLG_FILE); }, WAIT_MS));
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(FileDialog, OpenNameRules) {
  // The file has no extension, so any extension the dialog adds makes the name miss it.
  write_picture("readme", pattern_image(4, 4));
  HWND dlg = open_dialog();
  ASSERT_NE(dlg, NULLHANDLE);
  go_to(dlg, dir);

  // An empty name is refused with a box and leaves the dialog open, so the next name goes into the
  // same dialog.
  enter(dlg, "");
  expect_box("No filename specified.", "LUMIVU", 0x4040, MBID_OK);
  // JPEG adds its extension to a bare name, which does not exist here.
  choose_type(dlg, 0);
  enter(dlg, "readme");
  // The box's title is the full path that was tried, which shows both the directory and the added
  // extension.
  expect_box("File Doesn't Exist", path("readme.jpg"), 0x4040, MBID_OK);
  ASSERT_TRUE(drv_dialog_open(DLG_FILE));
  // All Files takes the name as it is.
  choose_type(dlg, 6);
  enter(dlg, "readme");
  wait_title("LUMIVU - readme  4x4x256");
  EXPECT_EQ(options.open_type_index, 6);
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(FileDialog, CloseFromTheSystemMenuCancelsEitherDialog) {
  show_file(write_picture("photo.bmp", pattern_image(6, 4)));
  const std::string title = drv_frame_title();
  struct Case {
    USHORT command;
    const char* title;
  };
  // Both commands open the same dialog resource, so only the window title tells which one is up.
  const Case cases[] = {{IDM_OPEN, "Select File to Display"}, {IDM_SAVE, "Select Save File Name"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ASSERT_TRUE(drv_menu_command(c.command));
    HWND dlg = drv_wait_dialog(DLG_FILE, WAIT_MS);
    ASSERT_NE(dlg, NULLHANDLE);
    EXPECT_EQ(drv_window_text(dlg), c.title);
    // With a name typed, a close that acted like OK would load or save other.bmp; the directory
    // listing at the end shows that no such file was made.
    ASSERT_TRUE(drv_type_text(dlg, ID_FILE_NAME, "other.bmp"));
    ASSERT_TRUE(drv_close_window(dlg));
    ASSERT_TRUE(drv_wait_until([] { return !drv_dialog_open(DLG_FILE); }, WAIT_MS));
    ASSERT_TRUE(drv_wait_idle(WAIT_MS));
    EXPECT_FALSE(job_running);
    EXPECT_EQ(drv_frame_title(), title);
    EXPECT_TRUE(picture.picture_shown);
  }
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"photo.bmp"});
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(FileDialog, DoubleClickOnAFileOpensIt) {
  write_picture("first.bmp", pattern_image(5, 3));
  write_picture("second.bmp", pattern_image(7, 2));
  HWND dlg = open_dialog();
  ASSERT_NE(dlg, NULLHANDLE);
  go_to(dlg, dir);
  choose_type(dlg, 5);
  ASSERT_EQ(list_items(dlg, ID_FILE_FILES), (std::vector<std::string>{"first.bmp", "second.bmp"}));
  // Index 1 is second.bmp. No name is typed and OK is not pressed, so the load must come from the
  // list itself.
  ASSERT_TRUE(drv_enter_list_item(dlg, ID_FILE_FILES, 1));
  wait_title("LUMIVU - second.bmp  7x2x256");
  EXPECT_EQ(load_path, path("second.bmp"));
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(FileDialog, SaveAsProposesTheNameWithTheTypesExtension) {
  show_file(write_picture("photo.bmp", pattern_image(12, 8)));
  HWND dlg = save_dialog();
  ASSERT_NE(dlg, NULLHANDLE);
  EXPECT_EQ(drv_window_text(dlg), "Select Save File Name");
  const std::vector<std::string> types = list_items(dlg, ID_FILE_TYPES);
  ASSERT_EQ(types.size(), 13u);
  EXPECT_EQ(types[10], "OS/2 2.0 RLE BMP (*.bmp)");
  EXPECT_EQ(types[11], "PNG (*.png)");
  EXPECT_EQ(types[12], "WebP (*.webp)");
  // The list starts on JPEG, so photo.bmp is proposed as photo.jpg. Each later type replaces the
  // extension and keeps the rest of the name.
  EXPECT_EQ(drv_control_text(dlg, ID_FILE_NAME), "photo.jpg");
  choose_type(dlg, 5);
  EXPECT_EQ(drv_control_text(dlg, ID_FILE_TYPES), "PCX Version 5.0 (*.pcx)");
  EXPECT_EQ(drv_control_text(dlg, ID_FILE_NAME), "photo.pcx");
  EXPECT_EQ(drv_control_text(dlg, ID_FILE_PATH).substr(drv_control_text(dlg, ID_FILE_PATH).size() - 6), "/*.pcx");
  choose_type(dlg, 11);
  EXPECT_EQ(drv_control_text(dlg, ID_FILE_NAME), "photo.png");
  choose_type(dlg, 12);
  EXPECT_EQ(drv_control_text(dlg, ID_FILE_NAME), "photo.webp");
  ASSERT_TRUE(drv_press_button(dlg, DID_CANCEL));
  ASSERT_TRUE(drv_wait_until([] { return !drv_dialog_open(DLG_FILE); }, WAIT_MS));
  EXPECT_FALSE(job_running);
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(FileDialog, SaveAsNameRulesAndTheSavedFile) {
  const TestImage img = pattern_image(12, 8);
  show_file(write_picture("photo.bmp", img));
  ASSERT_TRUE(drv_menu_command(IDM_EIGHT_BIT));  // later loads as in the file
  std::filesystem::create_directory(path("my.dir"));
  struct Case {
    std::string where, typed, saved;
  };
  // A name without a dot gets the type's extension, and one with a dot is kept even if the
  // extension is another, like pic.dat. The dot in my.dir must not count as part of the name,
  // whether the directory was reached before or is typed with the name: my.dir/typed becomes
  // my.dir/typed.bmp.
  const Case cases[] = {
      {dir, "pic", path("pic.bmp")},
      {dir, "pic.dat", path("pic.dat")},
      {path("my.dir"), "pic", path("my.dir/pic.bmp")},
      {dir, path("my.dir") + "/typed", path("my.dir/typed.bmp")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    HWND dlg = save_dialog();
    ASSERT_NE(dlg, NULLHANDLE);
    go_to(dlg, c.where);
    choose_type(dlg, 6);  // Windows BMP
    enter(dlg, c.typed);
    wait_saved(c.saved);
    EXPECT_EQ(save_path, c.saved);
    EXPECT_EQ(save_format, 23);
    EXPECT_TRUE(std::filesystem::exists(c.saved));
    // Saving under another name does not rename the picture on screen.
    EXPECT_EQ(drv_frame_title(), "LUMIVU - photo.bmp  12x8x256");
  }
  EXPECT_EQ(options.save_type_index, 6);
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(FileDialog, ReplaceQuestionAnswers) {
  // Eight-bit loading starts switched on and is turned off here, so that the saved pixels can
  // equal the source without a reduction of colours in between.
  ASSERT_TRUE(drv_menu_command(IDM_EIGHT_BIT));
  const TestImage img = pattern_image(10, 6);
  show_file(write_picture("photo.bmp", img));
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  write_file(path("target.bmp"), old);
  const std::string question = path("target.bmp") + " already exists.  Replace it?";
  const ULONG style = MB_YESNOCANCEL | MB_ICONQUESTION | MB_MOVEABLE;

  HWND dlg = save_dialog();
  ASSERT_NE(dlg, NULLHANDLE);
  go_to(dlg, dir);
  choose_type(dlg, 6);
  // No: the dialog stays with the name as it was.
  enter(dlg, "target.bmp");
  expect_box(question, "LUMIVU", style, MBID_NO);
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  EXPECT_TRUE(drv_dialog_open(DLG_FILE));
  EXPECT_EQ(drv_control_text(dlg, ID_FILE_NAME), "target.bmp");
  EXPECT_EQ(read_file(path("target.bmp")), old);
  // Cancel ends the whole Save: no job, the file untouched.
  ASSERT_TRUE(drv_press_button(dlg, DID_OK));
  // OK is pressed without typing again, so the question also proves that the name survived the No.
  expect_box(question, "LUMIVU", style, MBID_CANCEL);
  ASSERT_TRUE(drv_wait_until([] { return !drv_dialog_open(DLG_FILE); }, WAIT_MS));
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  EXPECT_EQ(read_file(path("target.bmp")), old);
  // Yes: the old file stays until the new one is complete, then is replaced.
  dlg = save_dialog();
  ASSERT_NE(dlg, NULLHANDLE);
  choose_type(dlg, 6);  // a cancelled dialog remembers no type
  // No go_to is needed: the new dialog opens in the directory the cancelled one had reached,
  // although the type is forgotten.
  enter(dlg, "target.bmp");
  expect_box(question, "LUMIVU", style, MBID_YES);
  // The target exists all along, so its old bytes are what tells the finished save from the file
  // before it.
  wait_saved(path("target.bmp"), old);
  TestImage back;
  ASSERT_TRUE(decode_bmp(read_file(path("target.bmp")), back));
  EXPECT_EQ(back.width, 10);
  EXPECT_EQ(back.height, 6);
  EXPECT_EQ(back.pixels, img.pixels);
  // The exact listing also shows that nothing used while saving is left next to the target.
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"photo.bmp", "target.bmp"}));
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(FileDialog, TwentyFourBitPicturesAreNotRunLengthEncodedAsWindowsBmp) {
  // With eight-bit loading off, rgb.bmp is held in 24 bits, which is what the refusal depends on.
  ASSERT_TRUE(drv_menu_command(IDM_EIGHT_BIT));
  show_file(write_picture("rgb.bmp", pattern_image(9, 5)));
  HWND dlg = save_dialog();
  ASSERT_NE(dlg, NULLHANDLE);
  go_to(dlg, dir);
  choose_type(dlg, 7);
  enter(dlg, "rle");
  // The refusal comes before anything is written and leaves the dialog open for another type.
  expect_box("24-bit Windows BMP files cannot be run-length encoded", "LUMIVU", MB_OK | MB_MOVEABLE, MBID_OK);
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  EXPECT_TRUE(drv_dialog_open(DLG_FILE));
  EXPECT_FALSE(std::filesystem::exists(path("rle.bmp")));
  ASSERT_TRUE(drv_press_button(dlg, DID_CANCEL));
  ASSERT_TRUE(drv_wait_until([] { return !drv_dialog_open(DLG_FILE); }, WAIT_MS));

  // An 8-bit picture can.
  ASSERT_TRUE(drv_menu_command(IDM_EIGHT_BIT));
  // The same file is loaded again with eight-bit loading back on, and the 256 in the title
  // confirms the reduced picture.
  show_file(path("rgb.bmp"), "LUMIVU - rgb.bmp  9x5x256");
  dlg = save_dialog();
  ASSERT_NE(dlg, NULLHANDLE);
  choose_type(dlg, 7);
  enter(dlg, "rle");
  wait_saved(path("rle.bmp"));
  // Compression 1 in a BMP header means run-length encoding with 8 bits per pixel.
  EXPECT_EQ(parse_bmp_header(read_file(path("rle.bmp"))).compression, 1u);
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(FileDialog, SaveAllOptionsKeepsTheTypeIndices) {
  show_file(write_picture("photo.bmp", pattern_image(6, 6)));
  HWND dlg = open_dialog();
  ASSERT_NE(dlg, NULLHANDLE);
  go_to(dlg, dir);
  choose_type(dlg, 5);
  write_picture("again.bmp", pattern_image(6, 6));
  enter(dlg, "again.bmp");
  wait_title("LUMIVU - again.bmp  6x6x256");
  dlg = save_dialog();
  ASSERT_NE(dlg, NULLHANDLE);
  choose_type(dlg, 9);
  enter(dlg, "os2");
  wait_saved(path("os2.bmp"));
  ASSERT_TRUE(std::filesystem::exists(path("os2.bmp")));
  ASSERT_TRUE(drv_menu_command(IDM_SAVE_OPTIONS));
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  EXPECT_EQ(exit_program(), 0);

  // The options in memory are reset first, so the 5 and 9 checked below can only come from the
  // file.
  options = AppOptions{};
  ASSERT_EQ(read_options(options_path_override.c_str()), 1);
  EXPECT_EQ(options.open_type_index, 5);
  EXPECT_EQ(options.save_type_index, 9);
}

// A writer that fails after writing part of the file, as on a full disk.
int failing_writer(const JobRequest& req) {
  FileHandle f = open_destination(req);
  if (!f) return 0;
  std::fputs("BM partial", f.get());
  // The file is closed before the box appears, so it is not held open while the box waits for an
  // answer.
  f.reset();
  worker_message_box("Output file write error", WORKER_ERROR_STYLE);
  return 0;
}

TEST_F(FileDialog, FailedSaveLeavesTheOldFileAndNoTemporaryFile) {
  show_file(write_picture("photo.bmp", pattern_image(6, 6)));
  const std::vector<uint8_t> old = {'k', 'e', 'e', 'p'};
  write_file(path("old.bmp"), old);
  // The narrow mode is a mark: a save that replaced or rewrote the file in spite of the error
  // could change it as well as the contents.
  chmod(path("old.bmp").c_str(), 0600);
  // The jobs call this writer later on, so it stays set until both have ended and is then cleared
  // for whatever saves next.
  safe_save_writer = failing_writer;
  HWND dlg = save_dialog();
  ASSERT_NE(dlg, NULLHANDLE);
  go_to(dlg, dir);
  choose_type(dlg, 6);
  enter(dlg, "old.bmp");
  expect_box(path("old.bmp") + " already exists.  Replace it?", "LUMIVU",
             MB_YESNOCANCEL | MB_ICONQUESTION | MB_MOVEABLE, MBID_YES);
  expect_box("Output file write error", "LUMIVU", 0x4040, MBID_OK);
  // A new file that fails leaves nothing either.
  wait_job_over();
  dlg = save_dialog();
  ASSERT_NE(dlg, NULLHANDLE);
  // No type is chosen and no directory entered: the second dialog goes on in dir, and the name has
  // its own extension.
  enter(dlg, "new.bmp");
  expect_box("Output file write error", "LUMIVU", 0x4040, MBID_OK);
  wait_job_over();
  safe_save_writer = nullptr;
  EXPECT_EQ(read_file(path("old.bmp")), old);
  struct stat st;
  ASSERT_EQ(stat(path("old.bmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Neither new.bmp nor a partial file under another name may appear here.
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"old.bmp", "photo.bmp"}));
  EXPECT_EQ(exit_program(), 0);
}

}  // namespace

namespace {

// A viewer started on an options file written before PNG and WebP were
// listed: the seven formats' type indexes and buffer bits.
class OlderOptionsFile : public FileDialog {
 protected:
  void start() override {
    std::vector<uint8_t> file = {19, 1, 1, 1, 75, 0, 1, 5, 10, 0, 0, 0, 1, 0x3F, 0, 5, 1};
    put32(file, 0);
    put32(file, 600);
    for (char c : std::string(".\n")) file.push_back(static_cast<uint8_t>(c));
    write_file(options_path_override, file);
    // The program reads its options while starting, so the file has to be complete before the base
    // fixture starts it.
    FileDialog::start();
  }
};

TEST_F(OlderOptionsFile, KeepsItsRememberedTypesAndOpensAPng) {
  EXPECT_EQ(options.open_type_index, 5);
  EXPECT_EQ(options.save_type_index, 10);
  EXPECT_EQ(options.buffer_formats, 0x3F);
  // 0x3F sets only the six lowest bits. The flags of PNG and WebP must lie outside them, so an
  // older file does not switch on buffering for formats it never knew.
  EXPECT_EQ(format_buffer_flag(FMT_PNG) & options.buffer_formats, 0);
  EXPECT_EQ(format_buffer_flag(FMT_WEBP) & options.buffer_formats, 0);

  const std::string bmp = write_picture("pic.bmp", pattern_image(7, 5));
  // The PNG is made by the ImageMagick command named here, which must be installed; any other exit
  // status than 0 ends the test.
  ASSERT_EQ(std::system(("convert-im6.q16 " + bmp + " " + path("pic.png")).c_str()), 0);
  HWND dlg = open_dialog();
  ASSERT_NE(dlg, NULLHANDLE);
  EXPECT_EQ(drv_control_text(dlg, ID_FILE_TYPES), "BMP (*.bmp)");
  // The PNG entry lists it; the file loads as an 8-bit picture of it.
  go_to(dlg, dir);
  choose_type(dlg, 7);
  EXPECT_EQ(drv_control_text(dlg, ID_FILE_TYPES), "PNG (*.png)");
  EXPECT_EQ(list_items(dlg, ID_FILE_FILES), std::vector<std::string>{"pic.png"});
  // pic.bmp lies in the same directory, but the PNG type completes the bare name to pic.png.
  enter(dlg, "pic");
  wait_title("LUMIVU - pic.png  7x5x256");
  EXPECT_EQ(options.open_type_index, 7);

  dlg = save_dialog();
  ASSERT_NE(dlg, NULLHANDLE);
  // Index 10 still names the same type, because the save list also has PNG and WebP behind it, at
  // 11 and 12.
  EXPECT_EQ(drv_control_text(dlg, ID_FILE_TYPES), "OS/2 2.0 RLE BMP (*.bmp)");
  ASSERT_TRUE(drv_press_button(dlg, DID_CANCEL));
  EXPECT_EQ(exit_program(), 0);
}

}  // namespace
