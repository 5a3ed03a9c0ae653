// Name helpers of the file dialogs, the FileList, and the file search and
// current-directory services the dialogs list drives, folders and files with.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "files/files.h"
#include "picture/picture.h"

namespace fs = std::filesystem;

namespace {

// The cut falls just after the last slash, so the directory keeps its slash and dir followed by
// name gives the path back. "/pics/" is all directory and leaves the name empty; "beach.jpg" has
// no slash and leaves the directory empty.
TEST(FileNames, SplitPath) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
  };
  const Case cases[] = {
      {"/pics/beach.jpg", "/pics/", "beach.jpg"},
      {"beach.jpg", "", "beach.jpg"},
      {"/pics/", "/pics/", ""},
      {"/", "/", ""},
      {"a/b/c", "a/b/", "c"},
  };
  for (const Case& c : cases) {
    std::string dir, name;
    split_path(c.path, &dir, &name);
    EXPECT_EQ(dir, c.dir) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
  }
}

// The extension starts at the first dot after the last slash. With always false a name that has
// one is left as it is, so "/pics/pic.dat" stays; with always true everything from that dot on is
// replaced, so "archive.tar.gz" loses ".tar.gz" and becomes "archive.bmp".
TEST(FileNames, ForceExtension) {
  struct Case {
    const char* path;
    const char* ext;
    bool always;
    const char* result;
  };
  const Case cases[] = {
      {"/pics/pic", ".tga", false, "/pics/pic.tga"},
      {"/pics/pic.dat", ".tga", false, "/pics/pic.dat"},
      {"/pics/pic.dat", ".tga", true, "/pics/pic.tga"},
      {"/my.dir/pic", ".tga", false, "/my.dir/pic.tga"},  // the directory's dot does not count
      {"/my.dir/pic", ".tga", true, "/my.dir/pic.tga"},
      {"photo.gif", ".jpg", true, "photo.jpg"},
      {"archive.tar.gz", ".bmp", true, "archive.bmp"},  // from the first dot
      {".profile", ".bmp", false, ".profile"},
      {".profile", ".bmp", true, ".bmp"},  // a leading dot is all extension
      {"", ".bmp", false, ".bmp"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(force_extension(c.path, c.ext, c.always), c.result) << c.path << " " << c.always;
}

// The text from the first dot on becomes the default extension, which gives ".b.c" for "a.b.c". A
// wildcard before the dot does no harm, but one after it, or a pattern with no dot, leaves the old
// default in place.
TEST(FileNames, ExtensionFromPattern) {
  struct Case {
    const char* pattern;
    const char* ext;
  };
  const Case cases[] = {
      {"*.bmp", ".bmp"}, {"pic.tga", ".tga"}, {"*.*", ".old"},
      {"*.b?p", ".old"}, {"noext*", ".old"},  {"a.b.c", ".b.c"},
  };
  for (const Case& c : cases) {
    // The result goes into the shared dialog state, so it is set back for each case. Otherwise
    // "*.*" would find the ".tga" left by the case before it and not ".old".
    file_dialog.default_extension = ".old";
    extension_from_pattern(c.pattern);
    EXPECT_EQ(file_dialog.default_extension, c.ext) << c.pattern;
  }
}

class FileListTest : public testing::Test {
 protected:
  // The list and allow_duplicates are globals that outlive a test, so both are put back here for
  // the next one.
  void TearDown() override {
    file_list_free_all();
    allow_duplicates = false;
  }
  // Follows only the next links from the first entry, so file_list_last has to be checked
  // separately by the tests.
  static std::vector<std::string> names() {
    std::vector<std::string> v;
    for (FileEntry* e = file_list_first; e; e = e->next) v.push_back(e->name);
    return v;
  }
};

TEST_F(FileListTest, AppendRefusesDuplicatesUnlessAllowed) {
  EXPECT_EQ(file_list_append("a"), 1);
  EXPECT_EQ(file_list_append("b"), 1);
  EXPECT_EQ(file_list_append("a"), 0);
  allow_duplicates = true;
  EXPECT_EQ(file_list_append("a"), 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(file_list_last->name, "a");
}

// With true the first entry moves to the end and is returned; with false it is taken out and the
// result is null. The name is handed out either way. Here a, b, c becomes b, c, a and then c, a.
TEST_F(FileListTest, NextCyclesOrPops) {
  for (const char* n : {"a", "b", "c"}) file_list_append(n);
  std::string name;
  FileEntry* e = file_list_next(true, name);
  EXPECT_EQ(name, "a");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e, file_list_last);
  EXPECT_EQ(names(), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(file_list_next(false, name), nullptr);
  EXPECT_EQ(name, "b");
  EXPECT_EQ(names(), (std::vector<std::string>{"c", "a"}));
  EXPECT_TRUE(file_list_pop(name));
  EXPECT_TRUE(file_list_pop(name));
  EXPECT_EQ(name, "a");
  EXPECT_TRUE(file_list_empty());
  // Popping the final entry must clear the tail pointer too, or the next append would link onto an
  // entry that is gone.
  EXPECT_EQ(file_list_last, nullptr);
  EXPECT_FALSE(file_list_pop(name));
  // One entry cycles onto itself.
  file_list_append("only");
  EXPECT_EQ(file_list_next(true, name), file_list_first);
  // The walk in names() stops at a null next, so an only entry linked to itself would keep it
  // running forever.
  EXPECT_EQ(names(), std::vector<std::string>{"only"});
}

TEST_F(FileListTest, RemoveTakesTheFirstEqualNameAndHandsTheShownPictureOver) {
  allow_duplicates = true;
  for (const char* n : {"a", "b", "a", "c"}) file_list_append(n);
  EXPECT_TRUE(file_list_remove("a"));
  EXPECT_EQ(names(), (std::vector<std::string>{"b", "a", "c"}));
  // Names are compared with regard to case: "A" does not match the "a" still in the list.
  EXPECT_FALSE(file_list_remove("A"));
  // Removing the last entry has to move the tail back to "a"; the append of "d" below then shows
  // that the new tail is really linked into the list.
  EXPECT_TRUE(file_list_remove("c"));
  EXPECT_EQ(file_list_last->name, "a");
  file_list_append("d");
  EXPECT_EQ(names(), (std::vector<std::string>{"b", "a", "d"}));

  // The entry whose buffered pixels are on screen gives them to the picture.
  uint8_t* shown = static_cast<uint8_t*>(std::malloc(16));
  // Entry and picture share one buffer here, and pixels_owned false says that the picture is not
  // the one to free it. Removing the entry must pass ownership on and leave the buffer alive,
  // since it is still shown.
  file_list_first->pixels = shown;
  picture.pixels = shown;
  picture.pixels_owned = false;
  EXPECT_TRUE(file_list_remove("b"));
  EXPECT_TRUE(picture.pixels_owned);
  free_picture_pixels();
}

class DirectoryServices : public testing::Test {
 protected:
  std::string dir, saved;
  void SetUp() override {
    saved = fs::current_path();
    // The process id keeps test programs running at the same time out of each other's folders.
    dir = "/tmp/lumivu_find_" + std::to_string(getpid());
    fs::remove_all(dir);
    fs::create_directories(dir + "/sub");
    for (const char* n : {"a.bmp", "B.BMP", ".hidden.bmp", "c.jpg", "README"}) std::ofstream(dir + "/" + n) << "x";
  }
  void TearDown() override {
    // The directory test leaves the process inside the scratch folder. Going back first means that
    // the folder is not removed from under it, and that the next SetUp can read a current
    // directory that exists.
    fs::current_path(saved);
    fs::remove_all(dir);
  }
  static std::vector<std::string> find(const std::string& search_path, ULONG attributes) {
    std::vector<std::string> names;
    FILEFINDBUF3 buf;
    // One entry is asked for per call, because buf has room for a single record.
    ULONG count = 1;
    HDIR h = HDIR_CREATE;
    APIRET rc = DosFindFirst(search_path.c_str(), &h, attributes, &buf, sizeof buf, &count, FIL_STANDARD);
    while (rc == NO_ERROR && count == 1) {
      names.push_back(buf.achName);
      EXPECT_EQ(buf.cchName, std::strlen(buf.achName));
      rc = DosFindNext(h, &buf, sizeof buf, &count);
    }
    // A search has to end by running out of files; any other code means that it broke off early
    // and the names are incomplete.
    EXPECT_TRUE(rc == ERROR_NO_MORE_FILES) << rc;
    DosFindClose(h);
    // Directory order is not defined, so the names are sorted. The order is by byte value, which
    // puts "." before capitals and capitals before small letters: "B.BMP" comes before "a.bmp".
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Patterns ignore case, so "*.bmp" finds B.BMP, and "*.*" also takes README, which has no dot.
// FILE_HIDDEN adds hidden files to the normal ones, while MUST_HAVE_DIRECTORY shuts plain files
// out.
TEST_F(DirectoryServices, FindMatchesPatternsAndAttributes) {
  EXPECT_EQ(find(dir + "/*.bmp", FILE_NORMAL), (std::vector<std::string>{"B.BMP", "a.bmp"}));
  EXPECT_EQ(find(dir + "/*.bmp", FILE_HIDDEN), (std::vector<std::string>{".hidden.bmp", "B.BMP", "a.bmp"}));
  EXPECT_EQ(find(dir + "/*.*", FILE_NORMAL), (std::vector<std::string>{"B.BMP", "README", "a.bmp", "c.jpg"}));
  EXPECT_EQ(find(dir + "/?.jpg", FILE_NORMAL), std::vector<std::string>{"c.jpg"});
  EXPECT_EQ(find(dir + "/*.*", FILE_DIRECTORY | MUST_HAVE_DIRECTORY),
            (std::vector<std::string>{".", "..", "sub"}));
  FILEFINDBUF3 buf;
  ULONG count = 1;
  HDIR h = HDIR_CREATE;
  EXPECT_EQ(DosFindFirst((dir + "/*.png").c_str(), &h, FILE_NORMAL, &buf, sizeof buf, &count, FIL_STANDARD),
            (APIRET)ERROR_NO_MORE_FILES);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(DosFindFirst((dir + "/nowhere/*.*").c_str(), &h, FILE_NORMAL, &buf, sizeof buf, &count, FIL_STANDARD),
            (APIRET)ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(DosFindNext(12345, &buf, sizeof buf, &count), (APIRET)ERROR_INVALID_HANDLE);
}

TEST_F(DirectoryServices, CurrentDriveAndDirectory) {
  ULONG drive = 0, map = 0;
  ASSERT_EQ(DosQueryCurrentDisk(&drive, &map), NO_ERROR);
  EXPECT_EQ(drive, 1u);
  // Bit 0 of the map stands for drive 1, so the value 1 says that this is the sole drive, which is
  // why selecting drive 3 fails below.
  EXPECT_EQ(map, 1u);
  EXPECT_EQ(DosSetDefaultDisk(1), NO_ERROR);
  EXPECT_EQ(DosSetDefaultDisk(3), (APIRET)ERROR_INVALID_DRIVE);
  ASSERT_EQ(DosSetCurrentDir((dir + "/sub").c_str()), NO_ERROR);
  ASSERT_EQ(DosSetCurrentDir(".."), NO_ERROR);
  char buf[512];
  ULONG len = sizeof buf;
  ASSERT_EQ(DosQueryCurrentDir(0, buf, &len), NO_ERROR);
  // The service returns the path without its leading slash, so one is put back before comparing.
  EXPECT_EQ("/" + std::string(buf), dir);
  // Two bytes hold one character and the terminator, too few for this path. The failing call must
  // then report the needed size in len.
  len = 2;
  EXPECT_EQ(DosQueryCurrentDir(0, buf, &len), (APIRET)ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(len, dir.size());  // the text without its leading '/', plus the terminator
  EXPECT_EQ(DosSetCurrentDir((dir + "/missing").c_str()), (APIRET)ERROR_PATH_NOT_FOUND);
}

}  // namespace
