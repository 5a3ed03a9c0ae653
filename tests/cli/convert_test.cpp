// lumivu-convert as a user runs it: BMP round trips through every BMP
// variant, --info lines, usage errors, failures and what they leave behind.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bmp_files.h"

namespace fs = std::filesystem;

namespace {

// Starts the built converter as a child process for each command and checks its exit status, both
// output streams and the files in a scratch directory. Inputs are BMP files built in memory, or a
// few bytes written by hand where a broken or foreign file is needed. The usual path is
// write_image, run, then decode_bmp on the output and a comparison with the source picture.
// stray_files follows many runs to show that no partial or temporary file stayed behind, so a test
// has to name every file it expects in the directory.
const std::string CONVERTER = LUMIVU_BINARY_DIR "/lumivu-convert";

// status stays -1 when no child could be started.
struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

std::string slurp(const std::string& path) {
  std::vector<uint8_t> b = read_file(path);
  return std::string(b.begin(), b.end());
}

// Gives each test an empty directory of its own, which also holds the captured output while a
// command runs.
class ConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "lumivu_cli_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string path(const std::string& name) const { return (fs::path(dir) / name).string(); }

  std::string write_image(const std::string& name, const TestImage& img) {
    write_file(path(name), encode_bmp(img));
    return path(name);
  }

  // Starts the converter with stdout and stderr in files; `on_start` runs
  // in the parent right after the child started.
  RunResult run(const std::vector<std::string>& args, void (*on_start)(pid_t) = nullptr) {
    // Both files are removed before run() returns, so stray_files does not report them.
    const std::string out_file = path(".stdout"), err_file = path(".stderr");
    // The array borrows the strings of args and CONVERTER, which live until the child has replaced
    // itself. It is built before the fork, and execv needs the null pointer at its end.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(CONVERTER.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    // The child leaves only through execv or _exit: returning would run the rest of the test a
    // second time, and exit() would flush buffers copied from the parent.
    if (pid == 0) {
      int o = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int e = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (o < 0 || e < 0) _exit(126);
      dup2(o, 1);
      dup2(e, 2);
      execv(argv[0], argv.data());
      _exit(127);
    }
    RunResult r;
    if (pid < 0) return r;
    // The child has not been waited for yet, so pid still belongs to it even if it has already
    // ended, and a signal sent here cannot reach another process.
    if (on_start) on_start(pid);
    // Guard against a hung converter; a normal run takes milliseconds.
    int wstatus = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // WNOHANG returns 0 while the child runs, which lets the loop watch the deadline instead of
    // blocking.
    while (waitpid(pid, &wstatus, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        // This wait blocks, but only until the kill takes effect. It collects the child, and the
        // status then becomes 128 + 9 = 137.
        waitpid(pid, &wstatus, 0);
        ADD_FAILURE() << "lumivu-convert did not finish";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = slurp(out_file);
    r.err = slurp(err_file);
    fs::remove(out_file);
    fs::remove(err_file);
    return r;
  }

  // Names in the directory other than the ones given (partial files show up here).
  std::vector<std::string> stray_files(const std::vector<std::string>& expected) const {
    std::vector<std::string> stray;
    // Only the directory itself is listed: a file left inside a subdirectory does not show up
    // here.
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::string name = entry.path().filename().string();
      bool known = false;
      for (const std::string& e : expected) known = known || e == name;
      if (!known) stray.push_back(name);
    }
    return stray;
  }

  std::string dir;
};

// A failed ASSERT ends this function only; the calling test is marked as failed but goes on.
void expect_same_picture(const TestImage& a, const TestImage& b) {
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  ASSERT_EQ(a.pixels.size(), b.pixels.size());
  const size_t width = static_cast<size_t>(a.width);
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    // The index is turned back into column and row: with a width of 37, index 40 is reported as
    // 3,1.
    ASSERT_EQ(a.pixels[i], b.pixels[i]) << "pixel " << i % width << "," << i / width;
  }
}

// Colour of each pixel, whatever the storage.
std::vector<uint32_t> colours(const TestImage& img) {
  if (img.bits == 24) return img.pixels;
  std::vector<uint32_t> c;
  // An index outside the palette becomes a value above 0xFFFFFF, which equals no real colour, so
  // the comparison fails instead of reading past the palette.
  for (uint32_t v : img.pixels) c.push_back(v < img.palette.size() ? img.palette[v] : 0xDEADBEEF);
  return c;
}

// What the header of a written file must hold for one --type name.
struct VariantCase {
  const char* type;
  uint32_t header_size;
  uint32_t compression_8;   // compression field for an 8-bit picture
  uint32_t compression_24;  // for a 24-bit picture; ~0u: variant refused
};

// Only bmp-rle refuses 24-bit pictures; the OS/2 2.x variant has its own run-length coding for
// them, compression 4.
constexpr VariantCase VARIANTS[] = {
    {"bmp", 40, 0, 0},       {"bmp-rle", 40, 1, ~0u},     {"os2-bmp", 12, 0, 0},
    {"os2v2-bmp", 64, 0, 0}, {"os2v2-bmp-rle", 64, 1, 4},
};

TEST_F(ConvertTest, EveryBmpVariantRoundTripsThePixels) {
  // Odd widths leave pad bytes in every row; the RLE encoders must not leak them.
  const TestImage sources[] = {make_pattern(37, 9, 8), make_pattern(29, 11, 24), make_pattern(1, 3, 24),
                               make_pattern(300, 2, 8)};
  for (const TestImage& src : sources) {
    const std::string in = write_image("in.bmp", src);
    for (const VariantCase& v : VARIANTS) {
      SCOPED_TRACE(std::string(v.type) + " of a " + std::to_string(src.bits) + "-bit " +
                   std::to_string(src.width) + "x" + std::to_string(src.height));
      const uint32_t compression = src.bits == 8 ? v.compression_8 : v.compression_24;
      // The refusal itself is checked in TwentyFourBitWindowsRleIsRefused.
      if (compression == ~0u) continue;
      const std::string mid = path("mid.bmp"), back = path("back.bmp");
      RunResult r = run({"--quiet", "--type", v.type, in, mid});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");

      std::vector<uint8_t> bytes = read_file(mid);
      BmpHeader h = parse_bmp_header(bytes);
      EXPECT_EQ(h.header_size, v.header_size);
      EXPECT_EQ(h.bits, src.bits);
      EXPECT_EQ(h.width, static_cast<uint32_t>(src.width));
      EXPECT_EQ(h.height, static_cast<uint32_t>(src.height));
      // The 12-byte header has neither field, and parse_bmp_header leaves them 0.
      if (v.header_size != 12) {
        EXPECT_EQ(h.compression, compression);
        // The size field must count the bytes really written after the headers, which for the
        // run-length variants cannot be worked out from width and height.
        EXPECT_EQ(h.image_size, bytes.size() - h.data_offset);
      }
      EXPECT_EQ(get32(bytes, 2), bytes.size()) << "file size field";

      // Back to an uncompressed Windows BMP through the program's own reader.
      r = run({"--quiet", mid, back});
      ASSERT_EQ(r.status, 0) << r.err;
      TestImage got;
      ASSERT_TRUE(decode_bmp(read_file(back), got));
      EXPECT_EQ(got.bits, src.bits);
      if (src.bits == 8) {
        // The palette may come back longer than the source's, but its first entries must be the
        // same and in the same order, since the pixels are compared as indexes.
        ASSERT_GE(got.palette.size(), src.palette.size());
        for (size_t i = 0; i < src.palette.size(); ++i) EXPECT_EQ(got.palette[i], src.palette[i]);
      }
      expect_same_picture(src, got);
      EXPECT_TRUE(stray_files({"in.bmp", "mid.bmp", "back.bmp"}).empty());
      // With both files gone, the next variant cannot pass on the output of this one.
      fs::remove(mid);
      fs::remove(back);
    }
  }
}

TEST_F(ConvertTest, LowDepthFilesBecome8BitWithTheirColourCount) {
  for (int bits : {1, 4}) {
    SCOPED_TRACE(std::to_string(bits) + "-bit source");
    const TestImage src = make_pattern(21, 5, bits);
    const std::string in = write_image("low.bmp", src), out = path("out.bmp");
    RunResult r = run({"--quiet", in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    TestImage got;
    ASSERT_TRUE(decode_bmp(read_file(out), got));
    EXPECT_EQ(got.bits, 8);
    // The count must stay 2 or 16 and not grow to the 256 that 8 bits allow.
    EXPECT_EQ(parse_bmp_header(read_file(out)).colors_used, src.palette.size());
    // Colours are compared, not indexes, so the converter is free to number the palette
    // differently.
    EXPECT_EQ(colours(got), colours(src));
  }
}

TEST_F(ConvertTest, SaveTypeComesFromTheExtension) {
  const std::string in = write_image("in.bmp", make_pattern(5, 4, 24));
  // The capital letters show that the extension is matched without regard to case.
  RunResult r = run({"--quiet", in, path("OUT.BMP")});
  ASSERT_EQ(r.status, 0) << r.err;
  BmpHeader h = parse_bmp_header(read_file(path("OUT.BMP")));
  EXPECT_EQ(h.header_size, 40u);
  EXPECT_EQ(h.compression, 0u);
  // --type wins over the extension.
  r = run({"--quiet", "--type", "os2-bmp", in, path("x.bmp")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(parse_bmp_header(read_file(path("x.bmp"))).header_size, 12u);
}

TEST_F(ConvertTest, OutputFileGetsTheUsualPermissions) {
  // The temporary file is created 0600; the finished file follows the umask.
  const std::string in = write_image("in.bmp", make_pattern(5, 4, 8));
  // The mask is inherited by the child, so fixing it makes the result independent of the caller's:
  // 0666 without 022 is 0644. It is put back before the first ASSERT, which could leave the test
  // early.
  mode_t mask = umask(022);
  RunResult r = run({"--quiet", in, path("out.bmp")});
  umask(mask);
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(stat(path("out.bmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(ConvertTest, EightBitOptionQuantizesA24BitPicture) {
  const TestImage src = make_pattern(17, 6, 24);
  const std::string in = write_image("in.bmp", src), out = path("q.bmp");
  // Only depth and size are compared, because reducing to 256 colours may change the pixels.
  for (const char* dither : {"--dither", "--no-dither"}) {
    SCOPED_TRACE(dither);
    RunResult r = run({"--quiet", "--8bit", dither, in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    TestImage got;
    ASSERT_TRUE(decode_bmp(read_file(out), got));
    EXPECT_EQ(got.bits, 8);
    EXPECT_EQ(got.width, src.width);
    EXPECT_EQ(got.height, src.height);
  }
  // An 8-bit picture may be run-length encoded as a Windows BMP.
  RunResult r = run({"--quiet", "--8bit", "--type", "bmp-rle", in, out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(parse_bmp_header(read_file(out)).compression, 1u);
}

TEST_F(ConvertTest, InfoPrintsOneLinePerFile) {
  const std::string rgb = write_image("rgb.bmp", make_pattern(29, 11, 24));
  const std::string pal = write_image("pal.bmp", make_pattern(37, 9, 8));
  const std::string mono = write_image("mono.bmp", make_pattern(3, 2, 1));
  const std::string nib = write_image("nib.bmp", make_pattern(4, 7, 4));
  write_file(path("empty"), {});
  const std::string missing = path("missing.bmp");

  RunResult r = run({"--info", rgb, pal, mono, nib});
  EXPECT_EQ(r.status, 0) << r.err;
  // The 1- and 4-bit files are reported as 8-bit, the depth they are loaded in; only the colour
  // count, 2 or 16, tells them apart.
  EXPECT_EQ(r.out, rgb + ": BMP 29x11 24-bit\n" + pal + ": BMP 37x9 8-bit, 256 colors\n" + mono +
                       ": BMP 3x2 8-bit, 2 colors\n" + nib + ": BMP 4x7 8-bit, 16 colors\n");

  // --8bit does not hide the source depth; failures get their line and status 1.
  r = run({"--8bit", "--info", path("empty"), rgb, missing});
  EXPECT_EQ(r.status, 1);
  // The failures go to stdout in the place of their file, and the good file between them still
  // gets its line.
  EXPECT_EQ(r.out, path("empty") + ": Unrecognized image format\n" + rgb + ": BMP 29x11 24-bit\n" + missing +
                       ": Could not open file! (No such file or directory)\n");
}

TEST_F(ConvertTest, InfoReadsHeadersOnly) {
  // Files whose pixel data is missing: decoding would warn, ask or fail,
  // but --info has all it needs in the headers.
  const std::string jpeg_src = std::string(LUMIVU_FIXTURES) + "/jpeg/baseline.jpg";
  Bytes jpeg = read_file(jpeg_src);
  ASSERT_GT(jpeg.size(), 4u);
  // Keep everything up to the first scan's header.
  size_t sos = 2;
  while (sos + 4 < jpeg.size() && !(jpeg[sos] == 0xFF && jpeg[sos + 1] == 0xDA)) ++sos;
  // The search began after the two-byte start marker; reaching the end would mean that no FF DA
  // was found.
  ASSERT_LT(sos + 4, jpeg.size());
  // The two bytes after the marker are a big-endian length that includes themselves, so sos + 2 +
  // length is the first byte of compressed data. A scan of three components has length 12 and is
  // cut at sos + 14.
  jpeg.resize(sos + 2 + (size_t{jpeg[sos + 2]} << 8 | jpeg[sos + 3]));
  write_file(path("headers.jpg"), jpeg);

  std::vector<uint8_t> bmp = read_file(write_image("big.bmp", make_pattern(64, 40, 24)));
  bmp.resize(54);  // the headers and no row
  write_file(path("headers.bmp"), bmp);

  RunResult r = run({"--info", path("headers.jpg"), path("headers.bmp")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");  // no warning, no question
  EXPECT_NE(r.out.find(path("headers.jpg") + ": JPEG "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(path("headers.bmp") + ": BMP 64x40 24-bit\n"), std::string::npos) << r.out;
}

TEST_F(ConvertTest, BadUsageExitsWithStatusTwo) {
  const std::string in = write_image("in.bmp", make_pattern(4, 4, 24));
  const std::string out = path("out.bmp");
  // The groups are: a wrong number of files, unknown options, numbers out of range or with extra
  // characters, an option without its value, unknown types, output names that give no type, and
  // values where none or a non-empty one belongs. Type names are matched by case, unlike
  // extensions, and in dir.bmp/out the dot belongs to the directory, so the name has no extension.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {in},
      {in, out, path("third.bmp")},
      {"--bogus", in, out},
      {"-x", in, out},
      {"--quality", "101", in, out},
      {"--quality", "-1", in, out},
      {"--quality", "7x", in, out},
      {"--quality=", in, out},
      {"--smooth", "200", in, out},
      {"--smooth", " 5", in, out},
      {in, out, "--quality"},
      {"--type", "jp2", in, out},
      {"--type=BMP", in, out},
      {in, path("out.jp2")},
      {in, path("out")},
      {in, path("dir.bmp/out")},
      {"--yes=1", in, out},
      {"--tmpdir", "", in, out},
      {"--info"},
      {"--quiet", "--info"},
  };
  for (const auto& args : cases) {
    std::string shown;
    // The brackets make empty arguments and leading blanks visible in a failure message, as in
    // [--tmpdir] [].
    for (const std::string& a : args) shown += "[" + a + "] ";
    SCOPED_TRACE(shown);
    RunResult r = run(args);
    EXPECT_EQ(r.status, 2);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(r.err.rfind("lumivu-convert: ", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(stray_files({"in.bmp"}).empty());
  }
}

TEST_F(ConvertTest, OptionsAreAcceptedInEitherForm) {
  const std::string in = write_image("in.bmp", make_pattern(4, 4, 24));
  // The cases cover values as a separate argument and after =, the limits 0 and 100, options after
  // the file names, and -- as the end of the options.
  const std::vector<std::vector<std::string>> cases = {
      {"--quality", "0", "--smooth", "100", in, path("a.bmp")},
      {"--quality=100", "--smooth=0", "--tmpdir", dir, in, path("a.bmp")},
      {in, path("a.bmp"), "--no", "--1pass", "--no-optimize", "--24bit"},
      {"--", in, path("a.bmp")},
  };
  for (const auto& args : cases) {
    RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(path("a.bmp")));
    // Each case has to create the file itself.
    fs::remove(path("a.bmp"));
  }
  RunResult r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Usage: lumivu-convert"), std::string::npos);
  r = run({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("lumivu-convert ", 0), 0u);
}

// One input that cannot be loaded, with the text expected after the program and file name.
struct FailCase {
  const char* what;
  std::vector<uint8_t> bytes;
  const char* message;
  const char* second_message = nullptr;  // a second line, when the load gives two
};

TEST_F(ConvertTest, UnloadableInputsFailWithTheViewersMessage) {
  std::vector<uint8_t> bad_header = encode_bmp(make_pattern(4, 4, 24));
  bad_header[14] = 13;  // header size 13
  std::vector<uint8_t> two_bit = encode_bmp(make_pattern(4, 4, 24));
  // Byte 28 is the low byte of the bit count, so 24 becomes 2.
  two_bit[28] = 2;
  std::vector<uint8_t> huffman = encode_bmp(make_pattern(4, 4, 24));
  // Byte 30 is the low byte of the compression field, so 0 becomes 3.
  huffman[30] = 3;
  const FailCase cases[] = {
      {"empty file", {}, "Unrecognized image format"},
      {"HSI JPEG", {'h', 's', 'i', '1', 0, 0}, "Unsupported JPEG format"},
      // Too short for a Targa header: the probe's message, then the loader's.
      {"text", {'h', 'e', 'l', 'l', 'o', '\n'}, "Unexpected end of file!", "Unrecognized file format"},
      {"BMP header size 13", bad_header, "Unrecognized BMP format"},
      {"2-bit BMP", two_bit, "Unrecognized BMP format"},
      {"Huffman BMP", huffman, "Huffman encoded BMP format not supported"},
  };
  const std::string out = path("out.bmp");
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The name has no extension, so only the content can tell the format.
    write_file(path("in"), c.bytes);
    // Errors must read the same under both options: --quiet does not silence them.
    for (const char* quiet : {"--yes", "--quiet"}) {
      RunResult r = run({quiet, path("in"), out});
      EXPECT_EQ(r.status, 1);
      std::string expected = "lumivu-convert: " + path("in") + ": " + c.message + "\n";
      if (c.second_message) expected += "lumivu-convert: " + path("in") + ": " + c.second_message + "\n";
      EXPECT_EQ(r.err, expected);
      EXPECT_TRUE(stray_files({"in"}).empty());
    }
  }
  RunResult r = run({path("nothing-here.bmp"), out});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "lumivu-convert: " + path("nothing-here.bmp") +
                       ": Could not open file! (No such file or directory)\n");
}

TEST_F(ConvertTest, TwentyFourBitWindowsRleIsRefused) {
  const std::string in = write_image("in.bmp", make_pattern(6, 3, 24));
  // An existing output stays as it was.
  write_file(path("out.bmp"), {'o', 'l', 'd'});
  RunResult r = run({"--type", "bmp-rle", in, path("out.bmp")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "lumivu-convert: " + path("out.bmp") + ": 24-bit Windows BMP files cannot be run-length encoded\n");
  EXPECT_EQ(slurp(path("out.bmp")), "old");
  EXPECT_TRUE(stray_files({"in.bmp", "out.bmp"}).empty());
}

TEST_F(ConvertTest, FailedSaveLeavesNoPartialFile) {
  const std::string in = write_image("in.bmp", make_pattern(6, 3, 24));
  // The output's directory does not exist.
  RunResult r = run({in, path("no-such-dir/out.bmp")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("lumivu-convert: "), std::string::npos);
  // The output is a directory: the finished file cannot replace it.
  fs::create_directory(path("taken.bmp"));
  r = run({in, path("taken.bmp")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(fs::is_directory(path("taken.bmp")));
  // The directory is looked into as well, since stray_files would not see a temporary file left
  // inside it.
  EXPECT_TRUE(fs::is_empty(path("taken.bmp")));
  EXPECT_TRUE(stray_files({"in.bmp", "taken.bmp"}).empty());
}

TEST_F(ConvertTest, InterruptLeavesEitherTheWholeFileOrNothing) {
  // Whenever Ctrl-C lands, the output is complete or absent, never partial.
  const TestImage big = make_pattern(1500, 1000, 24);
  const std::string in = write_image("big.bmp", big);
  const std::string out = path("out.bmp");
  // A row of 1500 pixels is 4500 bytes, already a multiple of four, so the whole file has 54 +
  // 4500 * 1000 = 4500054 bytes.
  const size_t whole = 14 + 40 + ((3 * 1500 + 3) / 4 * 4) * 1000;
  // The delays spread the signal over start, loading and saving. Where it really lands depends on
  // the machine, so every permitted outcome is accepted below.
  for (int delay_ms : {0, 5, 20}) {
    SCOPED_TRACE(delay_ms);
    // run() takes a plain function pointer, which a lambda with captures cannot become; a static
    // variable can be read without capturing it.
    static int delay;
    delay = delay_ms;
    RunResult r = run({"--quiet", in, out}, [](pid_t pid) {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      kill(pid, SIGINT);
    });
    // Status 0 means the file was finished before the signal had an effect, 1 that the converter
    // noticed the request, and 128 + 2 = 130 that the signal struck before its handler was in
    // place.
    if (r.status == 0) {
      EXPECT_EQ(fs::file_size(out), whole);
    } else {
      EXPECT_TRUE(r.status == 1 || r.status == 128 + SIGINT) << r.status << r.err;
      EXPECT_FALSE(fs::exists(out));
    }
    // The interrupt names the file being loaded or saved.
    if (r.status == 1) {
      EXPECT_TRUE(r.err.ends_with("lumivu-convert: " + in + ": interrupted\n") ||
                  r.err.ends_with("lumivu-convert: " + out + ": interrupted\n"))
          << r.err;
    }
    EXPECT_TRUE(stray_files({"big.bmp", "out.bmp"}).empty());
    // Removing a file that does not exist is no error, so this serves both outcomes.
    fs::remove(out);
  }
}

}  // namespace

namespace {

TEST_F(ConvertTest, InputsThatAreNotRegularFilesAreRefusedWithoutBlocking) {
  // Opening a pipe for reading normally waits for a writer, and there is none. A converter that
  // did so would hang until the deadline in run() and fail the test.
  ASSERT_EQ(mkfifo(path("pipe.bmp").c_str(), 0644), 0);
  fs::create_directory(path("folder.bmp"));
  struct Case {
    std::string input, reason;
  };
  const Case cases[] = {{path("pipe.bmp"), "not a regular file"}, {path("folder.bmp"), "Is a directory"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    RunResult r = run({c.input, path("out.bmp")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lumivu-convert: " + c.input + ": Could not open file! (" + c.reason + ")\n");
    EXPECT_FALSE(fs::exists(path("out.bmp")));
  }
}

TEST_F(ConvertTest, OutputKeepsLinksAndPermissionsAndMayHaveALongName) {
  const TestImage img = make_pattern(5, 4, 24);
  const std::string in = write_image("in.bmp", img);
  fs::create_directory(path("real"));
  write_file(path("real/out.bmp"), {'o', 'l', 'd'});
  // 0600 differs from the 0644 that a new file gets under the common umask 022, so kept
  // permissions can be told from fresh ones.
  chmod(path("real/out.bmp").c_str(), 0600);
  // The target is relative to the directory of the link, so it leads to the file inside real.
  fs::create_symlink("real/out.bmp", path("link.bmp"));
  RunResult r = run({in, path("link.bmp")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(path("link.bmp")));
  TestImage back;
  ASSERT_TRUE(decode_bmp(read_file(path("real/out.bmp")), back));
  expect_same_picture(img, back);
  // Writing through the link must leave the mode of the file behind it at 0600.
  EXPECT_EQ(fs::status(path("real/out.bmp")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(stray_files({"in.bmp", "real", "link.bmp"}).empty());

  // The name has 254 bytes, just under the usual limit of 255, so a temporary name made by adding
  // a suffix to it would be too long.
  const std::string long_name = std::string(250, 'x') + ".bmp";
  r = run({in, path(long_name)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(path(long_name)));
}

TEST_F(ConvertTest, OutputThatIsNotARegularFileIsNeverReplaced) {
  const std::string in = write_image("in.bmp", make_pattern(5, 4, 24));
  ASSERT_EQ(mkfifo(path("pipe.bmp").c_str(), 0644), 0);
  RunResult r = run({in, path("pipe.bmp")});
  EXPECT_EQ(r.status, 1);
  // The message gives the full path first and then the bare file name.
  EXPECT_EQ(r.err, "lumivu-convert: " + path("pipe.bmp") + ": Cannot save pipe.bmp: it is not a regular file\n");
  EXPECT_TRUE(fs::is_fifo(path("pipe.bmp")));
  EXPECT_TRUE(stray_files({"in.bmp", "pipe.bmp"}).empty());
}

}  // namespace

namespace {

// A file that ends before its last rows converts (the missing rows black,
// as the formats allow) with exit 0 and one warning saying how many rows.
TEST_F(ConvertTest, TruncatedUncompressedFilesConvertWithAWarning) {
  // The bytes are taken by value, so one picture can serve both whole and cut.
  auto cut = [](std::vector<uint8_t> b, size_t keep) {
    b.resize(keep);
    return b;
  };
  // 24-bit 6 x 4: rows of 20 bytes after 54 header bytes.
  const std::vector<uint8_t> bmp24 = encode_bmp(make_pattern(6, 4, 24));
  // 8-bit 6 x 5: rows of 8 bytes after the header and 256 colours.
  const std::vector<uint8_t> bmp8 = encode_bmp(make_pattern(6, 5, 8));
  // Targa type 2, 24 bits, 3 x 4, rows of 9 bytes after 18 header bytes.
  std::vector<uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 4, 0, 24, 0};
  // 3 pixels * 3 bytes * 4 rows = 36 bytes, the largest being 35 * 5 = 175.
  for (int i = 0; i < 36; ++i) tga.push_back(static_cast<uint8_t>(i * 5));
  // PCX version 5, 1 plane of 8 bits, 4 x 6, four literal bytes a row.
  std::vector<uint8_t> pcx(128, 0);
  pcx[0] = 0x0A;
  pcx[1] = 5;
  pcx[2] = 1;
  pcx[3] = 8;
  // The limits are inclusive and start at 0, so 3 gives four columns and, below, 5 gives six rows.
  pcx[8] = 3;   // xmax
  pcx[10] = 5;  // ymax
  pcx[65] = 1;
  pcx[66] = 4;  // bytes per line
  // The values 1 to 24 lie below 0xC0, where PCX run counts begin, so each byte is one pixel.
  for (int i = 0; i < 24; ++i) pcx.push_back(static_cast<uint8_t>(i + 1));
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* warning;  // nullptr: a whole file, no warning
  };
  // A row that is cut anywhere counts as missing. The 24-bit BMP keeps 47 bytes: two rows of 20
  // and part of a third, so 2 of 4 are missing. The 8-bit one loses 25 of 40 bytes and keeps one
  // row plus 7 bytes; the second lacks only a pad byte but still counts, giving 4 of 5. Targa
  // keeps 13 bytes, one row of 9 and a part; PCX keeps 11, two rows of 4 and a part.
  const Case cases[] = {
      {"whole 24-bit BMP", bmp24, nullptr},
      {"24-bit BMP", cut(bmp24, 54 + 2 * 20 + 7), "2 of 4 rows are missing"},
      {"8-bit BMP", cut(bmp8, bmp8.size() - size_t{8} * 3 - 1), "4 of 5 rows are missing"},
      {"whole Targa", tga, nullptr},
      {"Targa", cut(tga, 18 + 9 + 4), "3 of 4 rows are missing"},
      {"PCX", cut(pcx, 128 + 4 * 2 + 3), "4 of 6 rows are missing"},
  };
  for (const Case& c : cases) {
    // The warning must be the same, and appear once, whichever depth the picture is loaded in.
    for (const char* depth : {"--24bit", "--8bit"}) {
      SCOPED_TRACE(testing::Message() << c.name << " " << depth);
      write_file(path("in.img"), c.file);
      RunResult r = run({depth, "--type", "bmp", path("in.img"), path("out.bmp")});
      EXPECT_EQ(r.status, 0) << r.err;
      if (c.warning) {
        EXPECT_EQ(r.err,
                  "lumivu-convert: " + path("in.img") + ": warning: the file ends early; " + c.warning + "\n");
      } else {
        EXPECT_EQ(r.err, "");
      }
      EXPECT_TRUE(fs::exists(path("out.bmp")));
    }
  }
}

// A failed write says why after the viewer's text.
TEST_F(ConvertTest, WriteErrorsGiveTheSystemsReason) {
  const std::string mnt = path("small");
  fs::create_directory(mnt);
  // Mounting needs privileges the test may not have, and without the small file system there is no
  // way here to run out of space, so the test is skipped.
  if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=16k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  // The input stays outside the mount: its 54 + 600 * 200 = 120054 bytes would not fit into 16 KB,
  // and neither does the same picture as output.
  const std::string in = write_image("in.bmp", make_pattern(200, 200, 24));
  for (const char* type : {"bmp", "tga", "pcx", "os2v2-bmp-rle"}) {
    SCOPED_TRACE(type);
    RunResult r = run({"--type", type, in, mnt + "/out.img"});
    // EXPECT and not ASSERT: leaving the loop early would skip the umount below.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lumivu-convert: " + mnt + "/out.img: Output file write error (No space left on device)\n");
  }
  // The mount has to go before TearDown, which could not delete a directory that is still a mount
  // point.
  umount(mnt.c_str());
}

}  // namespace
