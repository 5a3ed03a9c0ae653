// The options file: where it lives, defaults, the old-file message,
// byte-exact round trip, the delay's high byte, truncated files and frame
// placement.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "shell_fixture.h"
#include "tests/bytes.h"

namespace {


// A file whose every field differs from its default.
std::vector<uint8_t> non_default_file(int32_t left, int32_t top, const std::string& temp_dir) {
  // The tests patch and read fields by position: quality is byte 4, smoothing 5, eight_bit 6, the
  // type indexes 7 and 8, buffer_formats 13, the delay 15 and progress_dialog 16. The frame's left
  // and top edges follow at 17 and 21, so temp_dir starts at 25. A byte added in the middle shifts
  // all later positions.
  std::vector<uint8_t> v = {19, 0, 0, 0, 40, 30, 0, 3, 7, 1, 1, 1, 1, 0x2A, 1, 200, 0};
  put32(v, static_cast<uint32_t>(left));
  put32(v, static_cast<uint32_t>(top));
  for (char c : temp_dir) v.push_back(static_cast<uint8_t>(c));
  // The newline closes temp_dir. Nothing follows it, so the delay's high byte is absent from this
  // file.
  v.push_back('\n');
  return v;
}

// The path is derived from the process id, so tests in one process share it; the file is therefore
// removed both before and after each test. The override has to be in place before the program
// starts, because that is when the options are read.
class OptionsFile : public ::testing::Test {
 protected:
  std::string path = unique_options_path();
  void SetUp() override {
    options_path_override = path;
    unlink(path.c_str());
  }
  void TearDown() override { unlink(path.c_str()); }
};

TEST_F(OptionsFile, MissingFileIsSilentAndKeepsDefaults) {
  ASSERT_TRUE(start_program());
  DrvMessageBox box;
  // A passing run waits the full 200 ms here, since it has to show that no box comes up.
  EXPECT_FALSE(drv_wait_message_box(&box, 200));
  const AppOptions& o = options;
  EXPECT_EQ(o.fs_dither, 1);
  EXPECT_EQ(o.two_pass, 1);
  EXPECT_EQ(o.optimize_entropy, 1);
  EXPECT_EQ(o.quality, 75);
  EXPECT_EQ(o.smoothing, 0);
  EXPECT_EQ(o.eight_bit, 1);
  EXPECT_EQ(o.display_old_image, 0);
  EXPECT_EQ(o.move_window, 0);
  EXPECT_EQ(o.auto_refresh, 0);
  EXPECT_EQ(o.slideshow_cycle, 0);
  EXPECT_EQ(o.buffer_formats, 0);
  EXPECT_EQ(o.slideshow_manual, 0);
  EXPECT_EQ(o.slideshow_delay, 5);
  EXPECT_EQ(o.progress_dialog, 1);
  EXPECT_EQ(o.temp_dir, ".");
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(OptionsFile, OldVersionIsReportedAndIgnored) {
  std::vector<uint8_t> file = non_default_file(10, 500, "/var/tmp");
  // Every other byte still holds a non-default value, so finding quality 75 instead of 40 below
  // shows that nothing past the version was used.
  file[0] = 18;
  write_file(path, file);
  // Started directly because the message box has to be answered before the wait for the frame
  // title.
  ASSERT_TRUE(drv_start(lumivu_main, {"lumivu"}));
  DrvMessageBox box;
  ASSERT_TRUE(drv_wait_message_box(&box, WAIT_MS));
  EXPECT_EQ(box.text, "Old options file detected!  Using default options.");
  EXPECT_EQ(box.title, path);
  EXPECT_EQ(box.style, (ULONG)(MB_OK | MB_ICONHAND | MB_MOVEABLE));
  ASSERT_TRUE(drv_answer_message_box(MBID_OK));
  ASSERT_TRUE(drv_wait_until([] { return drv_frame_title() == "LUMIVU"; }, WAIT_MS));
  EXPECT_EQ(options.quality, 75);
  EXPECT_EQ(options.temp_dir, ".");
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(OptionsFile, RoundTripsByteForByte) {
  const std::vector<uint8_t> file = non_default_file(100, 500, "/var/tmp/lumivu");
  write_file(path, file);
  ASSERT_TRUE(start_program());
  EXPECT_EQ(options.quality, 40);
  EXPECT_EQ(options.smoothing, 30);
  EXPECT_EQ(options.eight_bit, 0);
  EXPECT_EQ(options.open_type_index, 3);
  EXPECT_EQ(options.save_type_index, 7);
  EXPECT_EQ(options.buffer_formats, 0x2A);
  EXPECT_EQ(options.slideshow_delay, 200);
  EXPECT_EQ(options.progress_dialog, 0);
  EXPECT_EQ(options.temp_dir, "/var/tmp/lumivu");
  // The frame's top edge comes from the file; the size is the shell's.
  SWP swp;
  ASSERT_TRUE(WinQueryWindowPos(drv_frame(), &swp));
  EXPECT_EQ(swp.x, 100);
  // Window positions count upwards from the bottom, so the top edge is y plus the height.
  EXPECT_EQ(swp.y + swp.cy, 500);
  // With the old file gone, the bytes compared below can only come from the save.
  unlink(path.c_str());
  ASSERT_TRUE(drv_menu_command(IDM_SAVE_OPTIONS));
  // A file without the delay's high byte reads it as 0 and gets it written.
  std::vector<uint8_t> with_high_byte = file;
  with_high_byte.push_back(0);
  EXPECT_EQ(read_file(path), with_high_byte);
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(OptionsFile, SavedFrameEdgesAndTheDelaysHighByte) {
  ASSERT_TRUE(start_program());
  // The bottom edge at 200 and a height of 300 put the top edge at 500, the value expected at
  // offset 21.
  ASSERT_TRUE(WinSetWindowPos(drv_frame(), NULLHANDLE, 100, 200, 400, 300, SWP_MOVE | SWP_SIZE));
  options.slideshow_delay = 300;
  ASSERT_TRUE(drv_menu_command(IDM_SAVE_OPTIONS));
  std::vector<uint8_t> bytes = read_file(path);
  // The smallest complete file: 25 bytes of fixed fields, "." for temp_dir, the newline and the
  // high byte.
  ASSERT_GE(bytes.size(), 28u);
  // The field keeps its low 8 bits; the high byte follows temp_dir's line.
  EXPECT_EQ(bytes[15], 300 % 256);
  // Reads a 32-bit little-endian value, the byte order of the two frame edges.
  auto le32 = [&](size_t at) {
    return static_cast<int32_t>(uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 |
                                uint32_t{bytes[at + 2]} << 16 | uint32_t{bytes[at + 3]} << 24);
  };
  EXPECT_EQ(le32(17), 100);
  EXPECT_EQ(le32(21), 500);
  // 300 is 1 * 256 + 44, so the byte after the newline is 1.
  EXPECT_EQ(std::string(bytes.begin() + 25, bytes.end()), std::string(".\n\x01", 3));
  // As the next start reads it.
  drv_post_call([this] {
    // Resetting first means the 300 checked below has to come from the file.
    options = AppOptions{};
    read_options(path.c_str());
  });
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  EXPECT_EQ(options.slideshow_delay, 300);
  EXPECT_EQ(exit_program(), 0);
}

// Each case rewrites the file and reads it again inside one running program. With 200 in the
// field, a high byte of 3 gives 968, which is accepted, while 4 would give 1224, over 999, so the
// high byte is dropped. The last case shows that the byte is looked for after the newline, even
// though temp_dir itself ends at the blank.
TEST_F(OptionsFile, DelaysHighByteAfterTheTempDirLine) {
  struct Case {
    const char* what;
    std::string temp_dir;
    std::vector<uint8_t> tail;  // after temp_dir
    int delay;                  // the field holds 200
  };
  const Case cases[] = {
      {"no byte: an older file", "/var/tmp", {'\n'}, 200},
      {"high byte 3", "/var/tmp", {'\n', 3}, 3 * 256 + 200},
      {"a delay past 999 keeps the field's value", "/var/tmp", {'\n', 4}, 200},
      {"temp_dir with a blank", "/tmp/my dir", {'\n', 1}, 456},
  };
  ASSERT_TRUE(start_program());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> file = non_default_file(0, 600, c.temp_dir);
    // Drops the builder's newline, because each tail brings its own.
    file.pop_back();
    file.insert(file.end(), c.tail.begin(), c.tail.end());
    write_file(path, file);
    drv_post_call([this] {
      options = AppOptions{};
      read_options(path.c_str());
    });
    ASSERT_TRUE(drv_wait_idle(WAIT_MS));
    EXPECT_EQ(options.slideshow_delay, c.delay);
    // Without a blank, find returns npos and substr keeps the whole string; "/tmp/my dir" becomes
    // "/tmp/my".
    EXPECT_EQ(options.temp_dir, c.temp_dir.substr(0, c.temp_dir.find(' ')));
  }
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(OptionsFile, TempDirStopsAtBlank) {
  write_file(path, non_default_file(0, 600, "/tmp/my dir"));
  ASSERT_TRUE(start_program());
  EXPECT_EQ(options.temp_dir, "/tmp/my");
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(OptionsFile, TruncatedFileKeepsDefaultsForMissingFields) {
  // Version and the first four fields only.
  write_file(path, {19, 0, 0, 0, 90});
  ASSERT_TRUE(start_program());
  // The file turns this off and sets quality to 90; from smoothing on, the values checked are the
  // defaults.
  EXPECT_EQ(options.fs_dither, 0);
  EXPECT_EQ(options.quality, 90);
  EXPECT_EQ(options.smoothing, 0);
  EXPECT_EQ(options.eight_bit, 1);
  EXPECT_EQ(options.slideshow_delay, 5);
  EXPECT_EQ(options.progress_dialog, 1);
  EXPECT_EQ(options.temp_dir, ".");
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(OptionsFile, FlagsAreOnForAnyNonZeroByteAndIndexesStayInRange) {
  std::vector<uint8_t> file = non_default_file(0, 600, ".");
  // The option is expected to read back as 1, not as the raw 0x80.
  file[1] = 0x80;  // dithering
  file[7] = 200;   // open type index past the list
  file[8] = 13;    // save type index past the list
  write_file(path, file);
  ASSERT_TRUE(start_program());
  EXPECT_EQ(options.fs_dither, 1);
  EXPECT_EQ(options.open_type_index, 0);
  EXPECT_EQ(options.save_type_index, 0);
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(OptionsFile, UnwritableFileIsReported) {
  // The folder does not exist, so creating the file fails even for root. Starting still works,
  // since a missing options file is silent.
  options_path_override = "/nonexistent/dir/LUMIVU.SAV";
  ASSERT_TRUE(start_program());
  ASSERT_TRUE(drv_menu_command(IDM_SAVE_OPTIONS));
  DrvMessageBox box;
  ASSERT_TRUE(drv_wait_message_box(&box, WAIT_MS));
  EXPECT_EQ(box.text, "Unable to create options file");
  EXPECT_EQ(box.title, "/nonexistent/dir/LUMIVU.SAV");
  ASSERT_TRUE(drv_answer_message_box(MBID_OK));
  EXPECT_EQ(exit_program(), 0);
}

// Sets an environment variable for one scope (unset with nullopt) and puts
// the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied into a string because a later setenv or unsetenv may invalidate the pointer from
    // getenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    // A variable that was not set before is removed again, not left as an empty string.
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }
  // A copy would restore the old value a second time, at the end of its own scope.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name has to outlive this object; the callers pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

struct LocationCase {
  const char* what;
  bool installed;                  // PREFIX/share/lumivu/ beside the program's folder
  bool writable;                   // the program's folder
  std::optional<std::string> xdg;  // $XDG_CONFIG_HOME, relative to the scratch folder when
                                   // it does not start with '/'; nullopt: unset
  bool home;                       // $HOME set to the scratch folder's home/
  const char* expected;            // relative to the scratch folder
};

// The cases fix the order of choice: the program's own folder if it is writable and not installed,
// then an absolute $XDG_CONFIG_HOME, then $HOME/.config, and the program's folder again if neither
// variable helps.
TEST(OptionsFileLocation, BesideABuildElseInTheUsersConfigurationFolder) {
  namespace fs = std::filesystem;
  const std::string root = "/tmp/lumivu_location_" + std::to_string(getpid());
  const bool root_user = geteuid() == 0;  // may write into any folder
  const LocationCase cases[] = {
      {"a writable build tree", false, true, "/cfg", true, "bin/LUMIVU.SAV"},
      {"an installed tree in a writable prefix", true, true, "/cfg", true, "cfg/lumivu/LUMIVU.SAV"},
      {"an installed tree in a system prefix", true, false, "/cfg", true, "cfg/lumivu/LUMIVU.SAV"},
      {"a read-only build tree", false, false, "/cfg", true, "cfg/lumivu/LUMIVU.SAV"},
      {"no XDG_CONFIG_HOME: HOME/.config", true, true, std::nullopt, true, "home/.config/lumivu/LUMIVU.SAV"},
      {"a relative XDG_CONFIG_HOME is ignored", true, true, "cfg", true, "home/.config/lumivu/LUMIVU.SAV"},
      {"neither variable: beside the program", true, true, std::nullopt, false, "bin/LUMIVU.SAV"},
  };
  for (const LocationCase& c : cases) {
    if (!c.writable && root_user) continue;  // root writes into a read-only folder all the same
    // Starts from an empty tree, so a folder made for an earlier case cannot satisfy the existence
    // check.
    fs::remove_all(root);
    fs::create_directories(root + "/bin");
    fs::create_directories(root + "/home");
    if (c.installed) fs::create_directories(root + "/share/lumivu");
    if (!c.writable) chmod((root + "/bin").c_str(), 0555);
    std::optional<std::string> xdg = c.xdg;
    if (xdg && xdg->front() == '/') xdg = root + *xdg;
    // Both variables are put back at the end of each round, before the next case sets its own.
    ScopedEnv xdg_env("XDG_CONFIG_HOME", xdg);
    ScopedEnv home_env("HOME", c.home ? std::optional<std::string>(root + "/home") : std::nullopt);

    std::string got = options_file_location_in(root + "/bin/");
    EXPECT_EQ(got, root + "/" + c.expected) << c.what;
    // The folder it names exists, private to the user, so a save can create the file.
    fs::path folder = fs::path(got).parent_path();
    EXPECT_TRUE(fs::is_directory(folder)) << c.what;
    // The mode is checked only on the "lumivu" folder; bin/ was made by the test itself.
    if (folder.filename() == "lumivu") {
      struct stat st;
      ASSERT_EQ(stat(folder.c_str(), &st), 0) << c.what;
      EXPECT_EQ(st.st_mode & 0777, 0700u) << c.what;
    }
    // Makes the folder writable again before the tree is removed.
    chmod((root + "/bin").c_str(), 0755);
  }
  fs::remove_all(root);
}

}  // namespace
