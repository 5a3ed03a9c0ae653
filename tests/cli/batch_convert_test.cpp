// lumivu-convert --batch: twenty mixed files give the same JPEG files and
// the same messages, in the same order, with four jobs as with one; the
// exit status; existing files and --no; usage errors.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/bytes.h"

namespace fs = std::filesystem;

namespace {

// Runs the built converter through a shell with --batch on scratch copies of the fixtures, then
// checks its exit status, its stderr and the files it made. Each test gets its own root directory,
// and the inputs go in subdirectories of it. The converter runs from inside such a subdirectory,
// so its messages name files relative to it and can be compared word for word between two
// directories. The main test fills two directories alike and compares a one-job run with a
// four-job run.
const std::string CONVERTER = LUMIVU_BINARY_DIR "/lumivu-convert";
const std::string FIXTURES = LUMIVU_FIXTURES;

// status stays -1 when the shell did not exit normally, a value no expected status matches.
struct RunResult {
  int status = -1;
  std::string err;
};

class BatchConvert : public ::testing::Test {
 protected:
  std::string root;
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable string, and root
    // takes its value only after the call.
    std::string pattern = (fs::temp_directory_path() / "lumivu_batch_cli_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
  }
  void TearDown() override { fs::remove_all(root); }

  // The converter run in dir on the given arguments (file names relative to dir).
  RunResult run(const std::string& dir, const std::string& args) {
    // The file lies in root, beside the working directories and not in them, so it never counts
    // among the entries a test finds there.
    const std::string err_file = root + "/err.txt";
    // The parts are joined unquoted, so directory and file names must be free of blanks and shell
    // characters. The 2> applies to the converter alone, and args may bring a redirection of its
    // own for stdout.
    const std::string cmd = "cd " + dir + " && " + CONVERTER + " " + args + " 2>" + err_file;
    const int status = std::system(cmd.c_str());
    const Bytes e = read_file(err_file);
    return RunResult{WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(e.begin(), e.end())};
  }
  std::string make_dir(const std::string& name) {
    fs::create_directories(root + "/" + name);
    return root + "/" + name;
  }
  static void copy(const std::string& fixture, const std::string& to) {
    fs::copy_file(FIXTURES + "/" + fixture, to, fs::copy_options::overwrite_existing);
  }
};

// Twenty inputs: every batch format in several layouts, a BMP, a cut GIF.
std::vector<std::string> twenty_files(const std::string& dir) {
  // Eighteen fixtures, with the BMP last: it becomes f17.bmp, the name the expected message spells
  // out. Moving or adding an entry changes that name and the counts in the test.
  const char* fixtures[] = {"gif/im_256.gif",         "gif/im_interlaced.gif",  "gif/gb_local.gif",
                            "gif/im_16.gif",          "targa/im_type1.tga",     "targa/im_type2.tga",
                            "targa/im_type3.tga",     "targa/im_type9.tga",     "targa/im_type10.tga",
                            "targa/im_type11.tga",    "targa/im_type2_top.tga", "tiff/rgb_none_strips.tif",
                            "tiff/rgb_lzw_tiles.tif", "tiff/pal8_lzw.tif",      "tiff/gray8_lzw_im.tif",
                            "tiff/mono_g4_im.tif",    "tiff/gray4_tiles.tif",   "bmp/ppm_win24.bmp"};
  std::vector<std::string> names;
  int n = 0;
  for (const char* f : fixtures) {
    // The running number keeps the JPEG names apart as well, since only the extension is replaced:
    // gif/im_256.gif becomes f0.gif and its output f0.jpg.
    const std::string name = "f" + std::to_string(n++) + fs::path(f).extension().string();
    fs::copy_file(fs::path(FIXTURES) / f, fs::path(dir) / name);
    names.push_back(name);
  }
  // Half of a good GIF keeps a valid start, so the file is recognized and the failure comes from
  // running out of data.
  Bytes cut = read_file(FIXTURES + "/gif/im_256.gif");
  cut.resize(cut.size() / 2);
  write_file(dir + "/broken.gif", cut);
  names.push_back("broken.gif");
  // A good file after the two that fail shows that the batch goes on past a failure.
  fs::copy_file(FIXTURES + "/gif/im_two.gif", dir + "/last.gif");
  names.push_back("last.gif");
  return names;
}

TEST_F(BatchConvert, FourJobsGiveTheSameFilesAndMessagesAsOne) {
  const std::string one = make_dir("one"), four = make_dir("four");
  const std::vector<std::string> names = twenty_files(one);
  twenty_files(four);
  ASSERT_EQ(names.size(), 20u);
  std::string list;
  for (const std::string& n : names) list += " " + n;
  const RunResult a = run(one, "--batch --jobs 1" + list);
  const RunResult b = run(four, "--batch --jobs 4" + list);
  // Two of the twenty inputs fail, which is enough for status 1 although the other eighteen are
  // converted.
  EXPECT_EQ(a.status, 1);
  EXPECT_EQ(b.status, 1);
  // One line per message, naming its file, in the order of the files.
  EXPECT_EQ(a.err,
            "lumivu-convert: f17.bmp: File format not supported in batch compression\n"
            "lumivu-convert: broken.gif: Premature EOF in GIF file\n");
  EXPECT_EQ(b.err, a.err);
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    const std::string jpg = fs::path(n).replace_extension(".jpg").string();
    const bool made = n != "f17.bmp" && n != "broken.gif";
    const fs::path ours = fs::path(one) / jpg, theirs = fs::path(four) / jpg;
    // Checking existence on one side is enough: read_file gives an empty result for a missing
    // file, so a JPEG made by only one of the runs fails the comparison below.
    ASSERT_EQ(fs::exists(ours), made);
    EXPECT_EQ(read_file(ours), read_file(theirs));
  }
  // Nothing else beside them: no temporary file is left.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(four)) ++entries;
  // 20 inputs and 18 JPEG files make 38 entries.
  EXPECT_EQ(entries, 20u + 18u);
}

TEST_F(BatchConvert, ExistingFilesAndFilesOfOneOutput) {
  const std::string dir = make_dir("d");
  copy("gif/im_16.gif", dir + "/a.gif");
  copy("tiff/pal8_lzw.tif", dir + "/a.tif");
  copy("targa/im_type2.tga", dir + "/b.tga");
  write_file(dir + "/b.jpg", {'o', 'l', 'd'});
  struct Case {
    const char* args;
    int status;
    const char* err;
    bool replaced;
  };
  // The cases share one directory and run in order: b.jpg must still hold "old" until the last one
  // replaces it. In the third, a.gif and a.tif both lead to a.jpg; the first named keeps it, a.tif
  // is refused, and the repeated a.gif gives no message.
  const Case cases[] = {
      {"--batch --no b.tga", 1, "lumivu-convert: b.tga: b.jpg already exists.  Replace it? no\n", false},
      {"--batch --quiet --no b.tga", 1, "", false},
      {"--batch --jobs 2 a.gif a.tif a.gif", 1,
       "lumivu-convert: a.tif: Not compressed: its JPEG file a.jpg is written by a.gif in this batch\n", false},
      {"--batch b.tga", 0, "lumivu-convert: b.tga: b.jpg already exists.  Replace it? yes\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const RunResult r = run(dir, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(read_file(dir + "/b.jpg") != Bytes({'o', 'l', 'd'}), c.replaced);
  }
  EXPECT_TRUE(fs::exists(dir + "/a.jpg"));
}

TEST_F(BatchConvert, UsageErrors) {
  const std::string dir = make_dir("u");
  copy("gif/im_16.gif", dir + "/a.gif");
  // Each command breaks one rule: no input, --jobs without --batch, a job count of zero or not a
  // number, and options that do not go with --batch.
  for (const char* args : {"--batch", "--jobs 2 a.gif a.jpg", "--batch --jobs 0 a.gif", "--batch --jobs x a.gif",
                           "--batch --type jpeg a.gif", "--batch --info a.gif"}) {
    SCOPED_TRACE(args);
    const RunResult r = run(dir, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("Try 'lumivu-convert --help'"), std::string::npos) << r.err;
  }
  // None of the refused commands got as far as converting, not even the one that names a.jpg.
  EXPECT_FALSE(fs::exists(dir + "/a.jpg"));
  // run() collects only stderr, so the help text is sent to a file through the argument string.
  const RunResult help = run(dir, "--help >" + root + "/help.txt");
  ASSERT_EQ(help.status, 0);
  const Bytes text = read_file(root + "/help.txt");
  EXPECT_NE(std::string(text.begin(), text.end()).find("--batch [--jobs N]"), std::string::npos);
}

}  // namespace
