// Batch compression of one file after another: fixtures made by other tools
// against the JPEG files cjpeg makes of what netpbm reads from them, output
// names, which files a run refuses, the replace question, and files that
// fail or are cancelled leaving no output and older files as they were.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "../formats/fake_worker.h"
#include "../jpeg/jpeg_support.h"
#include "tests/bytes.h"
#include "tests/child.h"
#include "work/batch.h"

namespace fs = std::filesystem;

namespace {

const std::string FIXTURES = LUMIVU_FIXTURES;

// A command's exit status.
int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Number of components in a JPEG file's frame header, 0 when there is none.
int jpeg_components(const Bytes& f) {
  for (size_t i = 2; i + 9 < f.size(); ++i)
    if (f[i] == 0xFF && (f[i + 1] == 0xC0 || f[i + 1] == 0xC1)) return f[i + 9];
  return 0;
}

class Batch : public WorkerTest {
 protected:
  std::string dir;
  BatchSettings settings;
  BatchRun run;

  void SetUp() override {
    WorkerTest::SetUp();
    dir = "/tmp/lumivu_batch_" + std::to_string(getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
    settings.job.temp_dir = dir;
  }
  void TearDown() override {
    fs::remove_all(dir);
    WorkerTest::TearDown();
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string copy_fixture(const std::string& fixture, const std::string& name) {
    fs::copy_file(FIXTURES + "/" + fixture, path(name), fs::copy_options::overwrite_existing);
    return path(name);
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> v;
    for (const FakeMessage& m : fake_worker.messages) v.push_back(m.text);
    return v;
  }
  // Admits and compresses one file as the batch worker does.
  BatchResult convert(const std::string& input) {
    BatchItem item;
    if (batch_admit(run, input, item) != BATCH_ADMITTED) return BATCH_NOT_CONVERTED;
    return compress_file(settings, item);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename());
    std::sort(v.begin(), v.end());
    return v;
  }
};

TEST(BatchOutput, IsTheInputWithALowerCaseJpgExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/pics/SCAN.TIF", "/pics/SCAN.jpg"}, {"/my.dir/A.GIF", "/my.dir/A.jpg"},
      {"/pics/LOGO", "/pics/LOGO.jpg"},     {"/pics/photo.tar.tga", "/pics/photo.jpg"},
      {"relative.gif", "relative.jpg"},
  };
  for (const auto& [input, output] : cases) EXPECT_EQ(batch_output_path(input), output) << input;
}

struct ToolCase {
  const char* fixture;
  const char* decoder;  // the netpbm reader of the fixture's format
  bool gray;            // a one-component JPEG file
  int gray_levels;      // TIFF gray files: the reader's levels are i * 256 / n (0 for none)
};

// The reference: cjpeg with the same settings on what netpbm reads.
void reference_jpeg(const ToolCase& c, const std::string& input, const std::string& work, const std::string& out) {
  const std::string pnm = work + "/ref.pnm";
  ASSERT_EQ(shell("(" + std::string(c.decoder) + " " + input + (c.gray ? " | ppmtopgm | pamdepth 255" : "") +
                  ") > " + pnm + " 2>/dev/null"),
            0);
  if (c.gray_levels) {
    // netpbm stretches n gray levels over 0..255; the TIFF reader steps them by 256 / n.
    Bytes b = read_file(pnm);
    const int n = c.gray_levels;
    const size_t header = b.size() - static_cast<size_t>(read_pnm(pnm).width * read_pnm(pnm).height);
    for (size_t i = header; i < b.size(); ++i)
      b[i] = static_cast<uint8_t>((b[i] * (n - 1) + 127) / 255 * (256 / n));
    write_file(pnm, b);
  }
  ASSERT_EQ(shell("cjpeg -quality 75 -optimize" + std::string(c.gray ? " -grayscale " : " ") + pnm + " > " + out),
            0);
}

TEST_F(Batch, FilesMadeByOtherToolsBecomeTheJpegFilesCjpegMakes) {
  const ToolCase cases[] = {
      {"gif/im_256.gif", "giftopnm", false, 0},
      {"gif/im_interlaced.gif", "giftopnm", false, 0},
      {"gif/gb_local.gif", "giftopnm", false, 0},
      {"targa/im_type1.tga", "tgatoppm", false, 0},
      {"targa/im_type2.tga", "tgatoppm", false, 0},
      {"targa/im_type2_top.tga", "tgatoppm", false, 0},
      {"targa/im_type3.tga", "tgatoppm", true, 0},
      {"targa/im_type9.tga", "tgatoppm", false, 0},
      {"targa/im_type10.tga", "tgatoppm", false, 0},
      {"targa/im_type11.tga", "tgatoppm", true, 0},
      {"tiff/rgb_none_strips.tif", "tifftopnm", false, 0},
      {"tiff/rgb_lzw_tiles.tif", "tifftopnm", false, 0},
      {"tiff/rgb_packbits_planes.tif", "tifftopnm", false, 0},
      {"tiff/pal8_lzw.tif", "tifftopnm", false, 0},
      {"tiff/gray8_lzw_im.tif", "tifftopnm", true, 0},
      {"tiff/gray4_tiles.tif", "tifftopnm", true, 16},
      {"tiff/mono_black_packbits.tif", "tifftopnm", true, 2},
      {"tiff/mono_g4_im.tif", "tifftopnm", true, 2},
  };
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string name = fs::path(c.fixture).filename();
    const std::string input = copy_fixture(c.fixture, name);
    ASSERT_EQ(convert(input), BATCH_CONVERTED) << testing::PrintToString(texts());
    const std::string output = batch_output_path(input);
    const Bytes ours = read_file(output);
    EXPECT_EQ(jpeg_components(ours), c.gray ? 1 : 3);
    reference_jpeg(c, input, dir, path("ref.jpg"));
    if (std::string(c.decoder) == "giftopnm") {
      // A colour-mapped reader's rows go in as YCbCr the encoder makes from
      // its map, computed as the library computes it: cjpeg's very bytes.
      EXPECT_EQ(ours, read_file(path("ref.jpg")));
    }
    // Both decoded by djpeg: the same pixels.
    ASSERT_EQ(shell("djpeg " + output + " > " + path("ours.pnm") + " && djpeg " + path("ref.jpg") + " > " +
                    path("ref_decoded.pnm")),
              0);
    const RgbImage a = read_pnm(path("ours.pnm")), b = read_pnm(path("ref_decoded.pnm"));
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    ASSERT_GT(a.width, 0);
    int worst = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) worst = std::max(worst, std::abs(a.rgb[i] - b.rgb[i]));
    EXPECT_LE(worst, 1);
    EXPECT_TRUE(fake_worker.messages.empty()) << testing::PrintToString(texts());
    fs::remove(output);
  }
}

TEST_F(Batch, ARunRefusesWhatItCannotOrMustNotCompress) {
  copy_fixture("gif/im_16.gif", "a.gif");
  copy_fixture("tiff/pal8_lzw.tif", "a.tif");
  copy_fixture("bmp/ppm_win24.bmp", "b.bmp");
  copy_fixture("jpeg/baseline.jpg", "c.jpg");
  copy_fixture("tiff/pal8_lzw.tif", "d.jpg");  // a TIFF file its JPEG file would replace
  write_file(path("empty.tga"), {});
  fs::create_symlink(path("a.gif"), path("link.gif"));
  struct Case {
    const char* name;
    BatchAdmission admission;
    std::string message;  // "" for none
  };
  const Case cases[] = {
      {"a.gif", BATCH_ADMITTED, ""},
      {"a.tif", BATCH_REFUSED,
       path("a.tif") + "\nNot compressed: its JPEG file " + path("a.jpg") + " is written by " + path("a.gif") +
           " in this batch"},
      {"a.gif", BATCH_REPEATED, ""},
      {"link.gif", BATCH_REPEATED, ""},
      {"b.bmp", BATCH_REFUSED, path("b.bmp") + "\nFile format not supported in batch compression"},
      {"c.jpg", BATCH_REFUSED, path("c.jpg") + "\nFile format not supported in batch compression"},
      {"empty.tga", BATCH_REFUSED, path("empty.tga") + "\nFile format not supported in batch compression"},
      {"missing.gif", BATCH_REFUSED, "Couldn't open " + path("missing.gif") + " for reading!"},
      {"d.jpg", BATCH_REFUSED,
       path("d.jpg") + "\nNot compressed: its JPEG file " + path("d.jpg") + " would replace it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_worker.messages.clear();
    BatchItem item;
    EXPECT_EQ(batch_admit(run, path(c.name), item), c.admission);
    if (c.message.empty()) {
      EXPECT_TRUE(fake_worker.messages.empty()) << testing::PrintToString(texts());
    } else {
      ASSERT_EQ(fake_worker.messages.size(), 1u);
      EXPECT_EQ(fake_worker.messages[0].text, c.message);
      EXPECT_EQ(fake_worker.messages[0].style, WORKER_ERROR_STYLE);
    }
  }
  // Only the first was let in; nothing was written.
  ASSERT_EQ(run.entries.size(), 1u);
  EXPECT_EQ(run.entries[0].item.output, path("a.jpg"));
  EXPECT_FALSE(fs::exists(path("a.jpg")));
}

TEST_F(Batch, AnExistingJpegFileIsAskedAbout) {
  struct Case {
    uint16_t answer;
    BatchResult result;
    bool replaced;
  };
  for (const Case& c : {Case{MBID_YES, BATCH_CONVERTED, true}, Case{MBID_NO, BATCH_NOT_CONVERTED, false},
                        Case{MBID_CANCEL, BATCH_CANCELLED, false}}) {
    SCOPED_TRACE(c.answer);
    run = BatchRun{};
    fake_worker = FakeWorker{};
    fake_worker.answer = c.answer;
    const std::string input = copy_fixture("gif/im_16.gif", "a.gif");
    write_file(path("a.jpg"), {'o', 'l', 'd'});
    EXPECT_EQ(convert(input), c.result);
    ASSERT_EQ(fake_worker.messages.size(), 1u);
    EXPECT_EQ(fake_worker.messages[0].text, path("a.jpg") + " already exists.  Replace it?");
    EXPECT_EQ(fake_worker.messages[0].style, static_cast<ULONG>(MB_YESNOCANCEL | MB_ICONQUESTION | MB_MOVEABLE));
    const Bytes now = read_file(path("a.jpg"));
    EXPECT_EQ(now == Bytes({'o', 'l', 'd'}), !c.replaced);
    EXPECT_EQ(names(), (std::vector<std::string>{"a.gif", "a.jpg"}));
  }
}

TEST_F(Batch, AFailedOrCancelledFileLeavesNoOutputAndTheOlderFileAsItWas) {
  // Strips that end early (libtiff's error), a GIF cut in its image data
  // (the end of file is fatal here), and a bottom-up Targa file cancelled in
  // its preload.
  Bytes tiff = read_file(FIXTURES + "/tiff/rgb_none_strips.tif");
  Bytes gif = read_file(FIXTURES + "/gif/im_256.gif");
  gif.resize(gif.size() / 2);
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    int cancel_after_reports;  // -1: no cancel
    BatchResult result;
    const char* first_message;  // the start of the first message, or null
  };
  const Case cases[] = {
      {"cut.tif",
       [&](const std::string& p) {
         Bytes t = tiff;
         t.resize(t.size() - 400);
         write_file(p, t);
       },
       -1, BATCH_NOT_CONVERTED, nullptr},
      {"cut.gif", [&](const std::string& p) { write_file(p, gif); }, -1, BATCH_NOT_CONVERTED,
       "Premature EOF in GIF file"},
      {"type2.tga", [&](const std::string& p) { copy_fixture("targa/im_type2.tga", fs::path(p).filename()); }, 2,
       BATCH_CANCELLED, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    run = BatchRun{};
    fake_worker = FakeWorker{};
    fake_worker.cancel_after_reports = c.cancel_after_reports;
    const std::string input = path(c.name);
    c.make(input);
    const std::string output = batch_output_path(input);
    write_file(output, {'o', 'l', 'd'});
    fake_worker.answer = MBID_YES;  // replace it
    EXPECT_EQ(convert(input), c.result);
    EXPECT_EQ(read_file(output), Bytes({'o', 'l', 'd'}));
    EXPECT_EQ(names().size(), 2u) << testing::PrintToString(names());
    if (c.result == BATCH_NOT_CONVERTED) {
      EXPECT_GE(fake_worker.messages.size(), 2u);  // the replace question, then the failure
    }
    if (c.first_message) {
      ASSERT_GE(fake_worker.messages.size(), 2u);
      EXPECT_EQ(fake_worker.messages[1].text, c.first_message);
    }
  }
}

TEST_F(Batch, FilesTheUserCannotReadOrWriteBesideGiveTheCouldntOpenBoxes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  constexpr uid_t NOBODY = 65534;
  // A folder only its owner (root) may write, with a GIF anyone may read
  // and one nobody may read.
  const std::string readable = copy_fixture("gif/im_16.gif", "a.gif");
  const std::string secret = copy_fixture("gif/im_16.gif", "b.gif");
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  const ChildRun r = run_in_child([&] {
    if (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0) return -2;
    return static_cast<int>(convert(readable)) * 10 + static_cast<int>(convert(secret));
  });
  EXPECT_EQ(r.result, BATCH_NOT_CONVERTED * 10 + BATCH_NOT_CONVERTED);
  EXPECT_EQ(r.messages, (std::vector<std::string>{"Couldn't open " + path("a.jpg") + " for writing!",
                                                  "Couldn't open " + secret + " for reading!"}));
  EXPECT_EQ(names(), (std::vector<std::string>{"a.gif", "b.gif"}));
}

TEST_F(Batch, PreloadingReadersReportProgressThroughTheEncoder) {
  // A bottom-up Targa file is read whole first: its percentages come before
  // the encoder's rows, and both share one range.
  const std::string input = copy_fixture("targa/im_type2.tga", "a.tga");
  ASSERT_EQ(convert(input), BATCH_CONVERTED);
  ASSERT_FALSE(fake_worker.percents.empty());
  EXPECT_GT(fake_worker.cancel_checks, static_cast<int>(fake_worker.percents.size()) / 2);
  for (size_t i = 1; i < fake_worker.percents.size(); ++i)
    EXPECT_GE(fake_worker.percents[i], fake_worker.percents[i - 1]);
  EXPECT_LE(fake_worker.percents.back(), 100);
}

TEST_F(Batch, TheLowQualityCautionIsAskedForEveryFileAndNoSkipsOnlyThatFile) {
  settings.job.quality = 20;
  const std::string a = copy_fixture("gif/im_16.gif", "a.gif");
  const std::string b = copy_fixture("targa/im_type2.tga", "b.tga");
  const std::string caution =
      "Caution: quantization tables are too coarse for baseline JPEG.  Do you want to continue?";
  fake_worker.answer = MBID_NO;
  EXPECT_EQ(convert(a), BATCH_NOT_CONVERTED);
  fake_worker.answer = MBID_YES;
  EXPECT_EQ(convert(b), BATCH_CONVERTED);
  EXPECT_EQ(texts(), (std::vector<std::string>{caution, caution}));
  EXPECT_FALSE(fs::exists(path("a.jpg")));
  // Written with 16-bit tables: the file says so in its table's precision.
  const Bytes f = read_file(path("b.jpg"));
  bool sixteen = false;
  for (size_t i = 0; i + 4 < f.size(); ++i)
    if (f[i] == 0xFF && f[i + 1] == 0xDB) sixteen = sixteen || (f[i + 4] >> 4) == 1;
  EXPECT_TRUE(sixteen);
}

}  // namespace
