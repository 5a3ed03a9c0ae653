// PCX writer: the line encoding byte for byte, the header and palette block,
// round trips through this reader and through other tools, the size limit,
// write errors, progress and cancel.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "formats/pcx/pcx.h"
#include "tests/formats/fake_worker.h"
#include "tests/formats/pnm.h"
#include "tests/pcx/pcx_files.h"

namespace {

// Encodes a line through a stream, checking the count returned.
Bytes encode(const Bytes& line) {
  // Runs both encoders on the same line: the stream one into a temporary file, then the memory one
  // into a buffer. Every test that goes through this helper therefore also checks that the two
  // agree.
  FILE* f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  const size_t n = encode_pcx_line(line.data(), line.size(), f);
  std::rewind(f);
  Bytes out(n);
  // Reading back as many bytes as the encoder claimed makes a count that is too large show up as a
  // short read.
  EXPECT_EQ(std::fread(out.data(), 1, n, f), n);
  std::fclose(f);
  // A lone byte of 0xC0 or above takes two bytes, so twice the line is the worst case. The buffer
  // is then cut to the returned count, so that the comparison covers the length as well as the
  // bytes.
  Bytes direct(2 * line.size() + 2);
  direct.resize(encode_pcx_line_to(line.data(), line.size(), direct.data()));
  EXPECT_EQ(direct, out) << "memory and stream encodings differ";
  return out;
}

Bytes repeat(uint8_t v, size_t n) { return Bytes(n, v); }

// Decodes units back into bytes.
Bytes decode(const Bytes& data) {
  // fmemopen takes a non-const buffer, hence the copy; it has to outlive the stream reading from
  // it.
  Bytes copy = data;
  FILE* f = fmemopen(copy.data(), copy.size(), "rb");
  ByteSource s;
  s.attach(f, 16);
  Bytes out;
  // Each unit carries a value and a repeat count, and is expanded until the reader finds no more.
  // The bytes 0xFF 7 7 give 63 sevens and then one more, 64 in all.
  PcxUnit u;
  while (read_pcx_unit(s, u)) out.insert(out.end(), u.count, u.value);
  std::fclose(f);
  return out;
}

// One expectation: the input line and its exact encoding, with a name for the failure trace.
struct LineCase {
  const char* name;
  Bytes line;
  Bytes encoded;
};

TEST(PcxEncode, LinesAreCutIntoRunsOfAtMost63) {
  // A count byte is 0xC0 plus a count of at most 63. So 100 sevens split into 63 (0xFF) and 37
  // (0xC0 + 0x25 = 0xE5). A single byte below 0xC0 stands for itself, which is why the 64th seven
  // is bare, while a single 0xD0 would read as a count and needs 0xC1 before it. 0xBF and 0xC0 sit
  // on the two sides of that limit.
  const LineCase cases[] = {
      {"100 of 7", repeat(7, 100), {0xFF, 7, 0xE5, 7}},
      {"126 of 7", repeat(7, 126), {0xFF, 7, 0xFF, 7}},
      {"64 of 7", repeat(7, 64), {0xFF, 7, 7}},
      {"64 of 0xD0", repeat(0xD0, 64), {0xFF, 0xD0, 0xC1, 0xD0}},
      {"lone 0xC5", {0x41, 0xC5, 0x42}, {0x41, 0xC1, 0xC5, 0x42}},
      {"lone 0x41", {0x41}, {0x41}},
      {"lone 0xBF and 0xC0", {0xBF, 0xC0}, {0xBF, 0xC1, 0xC0}},
      {"pair", {9, 9, 1}, {0xC2, 9, 1}},
      {"63 then a different byte", cat({repeat(4, 63), {5}}), {0xFF, 4, 5}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encode(c.line), c.encoded);
  }
}

TEST(PcxEncode, PutUnitWritesOneOrTwoBytes) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // The three calls cover a bare byte, a single byte that must be escaped, and the longest run: 1
  // + 2 + 2 = 5 bytes, the size of the buffer read below.
  EXPECT_EQ(put_pcx_unit(0x41, 1, f), 1u);
  EXPECT_EQ(put_pcx_unit(0xC0, 1, f), 2u);
  EXPECT_EQ(put_pcx_unit(0x00, 63, f), 2u);
  std::rewind(f);
  uint8_t got[5] = {};
  EXPECT_EQ(std::fread(got, 1, 5, f), 5u);
  std::fclose(f);
  EXPECT_EQ(Bytes(got, got + 5), (Bytes{0x41, 0xC1, 0xC0, 0xFF, 0x00}));
}

TEST(PcxEncode, RandomLinesDecodeToThemselves) {
  // A fixed seed gives the same sequence in every run, so a failing trial number can be
  // reproduced.
  std::mt19937 rng(5);
  for (int trial = 0; trial < 200; ++trial) {
    Bytes line(1 + rng() % 300);
    // Few distinct values, so that runs of every length occur.
    const uint32_t spread = 1 + rng() % 4;
    // Values start at 0xBE, so a spread of 3 or 4 reaches 0xC0 and mixes bytes that may stand
    // alone with bytes that need a count. A spread of 1 makes the whole line one run.
    for (uint8_t& v : line) v = static_cast<uint8_t>(0xBE + rng() % spread);
    // In every third trial, stretches of 80 equal bytes are laid over the line, 17 random ones
    // between them. A stretch of 80 is over the limit of 63 and has to be cut.
    if (trial % 3 == 0)
      for (size_t i = 0; i < line.size(); ++i) line[i] = i % 97 < 80 ? 0xC3 : line[i];
    const Bytes enc = encode(line);
    ASSERT_EQ(decode(enc), line) << "trial " << trial;
    // This bound is what callers size their buffers by, as encode() does above.
    ASSERT_LE(enc.size(), 2 * line.size());
  }
}

TEST(PcxEncode, FailedWriteReturnsZero) {
  FILE* full = std::fopen("/dev/full", "wb");
  if (!full) GTEST_SKIP() << "no /dev/full";
  // Without buffering the write fails inside the call under test. With it, the bytes could sit in
  // the stream and the error come only at fclose.
  std::setvbuf(full, nullptr, _IONBF, 0);
  const Bytes line = repeat(3, 10);
  EXPECT_EQ(encode_pcx_line(line.data(), line.size(), full), 0u);
  EXPECT_EQ(put_pcx_unit(3, 5, full), 0u);
  std::fclose(full);
}

// ---------------------------------------------------------------- save_pcx

class PcxWrite : public WorkerTest {
 protected:
  ScratchDir dir;

  // An 8-bit picture of width x height with index (x * 7 + y * 13) % 256
  // and palette entry i = (i, 255 - i, i / 2).
  void make_8bit(uint32_t width, uint32_t height) {
    // The geometry goes in first because the allocation takes no arguments and works on the shared
    // picture.
    set_picture_geometry(width, height, 8);
    ASSERT_TRUE(allocate_picture_pixels());
    std::memset(picture.pixels, 0xEE, size_t{picture.stride} * height);  // pad bytes must not be written
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) picture_row(y)[x] = static_cast<uint8_t>((x * 7 + y * 13) % 256);
    // RGB2 lists blue first, the reverse of the order in the file. Entry 255 is {127, 0, 255} here
    // and appears in the file as 255, 0, 127.
    for (int i = 0; i < 256; ++i)
      picture.info->argbColor[i] =
          RGB2{static_cast<BYTE>(i / 2), static_cast<BYTE>(255 - i), static_cast<BYTE>(i), 0};
  }
  // A 24-bit picture with long runs and single pixels.
  void make_24bit(uint32_t width, uint32_t height) {
    set_picture_geometry(width, height, 24);
    ASSERT_TRUE(allocate_picture_pixels());
    std::memset(picture.pixels, 0xEE, size_t{picture.stride} * height);
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        // Pixels are stored as three bytes, blue first, while the writer puts out a red, a green
        // and a blue line per row.
        uint8_t* p = picture_row(y) + size_t{3} * x;
        // The left half is one long blue run and the right half changes at every pixel. Red steps
        // every 70 pixels (1, 91, 181), so a full step is longer than one run can hold, and green
        // is constant along a row.
        p[0] = static_cast<uint8_t>(x < width / 2 ? 200 : x);  // blue
        p[1] = static_cast<uint8_t>(y * 40);                   // green
        p[2] = static_cast<uint8_t>((x / 70) * 90 + 1);        // red
      }
  }
  JobRequest out(const std::string& name) { return job(dir.file(name)); }
};

TEST_F(PcxWrite, EightBitFileHasHeaderDataAndPaletteBlock) {
  make_8bit(3, 2);
  // Three different values in entry 0 make a swap of red and blue visible.
  picture.info->argbColor[0] = RGB2{1, 2, 3, 0};
  ASSERT_EQ(save_pcx(out("a.pcx")), 1) << last_message();
  EXPECT_TRUE(fake_worker.messages.empty());
  const Bytes file = read_file(dir.file("a.pcx"));
  // The slices below count 769 bytes back from the end and 128 from the start, so a shorter file
  // must stop the test here.
  ASSERT_GT(file.size(), 128u + 769u);
  const PcxHeader h = parse_pcx_header(file.data());
  EXPECT_EQ(h.manufacturer, 0x0A);
  EXPECT_EQ(h.version, 5);
  EXPECT_EQ(h.encoding, 1);
  EXPECT_EQ(h.bits_per_pixel, 8);
  EXPECT_EQ(h.xmin, 0);
  EXPECT_EQ(h.ymin, 0);
  EXPECT_EQ(h.xmax, 2);
  EXPECT_EQ(h.ymax, 1);
  EXPECT_EQ(h.hres, 0);
  EXPECT_EQ(h.vres, 0);
  EXPECT_EQ(h.reserved, 0);
  EXPECT_EQ(h.planes, 1);
  EXPECT_EQ(h.bytes_per_line, 3);  // not rounded up to an even number
  EXPECT_EQ(h.palette_info, 1);
  for (size_t i = 70; i < 128; ++i) EXPECT_EQ(file[i], 0) << i;
  // Header palette: the picture's first 16 entries, red, green, blue.
  EXPECT_EQ(Bytes(file.begin() + 16, file.begin() + 22), (Bytes{3, 2, 1, 1, 254, 0}));
  // Entry 15 starts 45 bytes into the header palette, and its red equals its index.
  EXPECT_EQ(file[16 + 45], 15);
  // Rows top first: row 0 is 0 7 14, row 1 is 13 20 27.
  const Bytes data(file.begin() + 128, file.end() - 769);
  // These bytes are all below 0xC0 and no two neighbours are equal, so the encoded rows look just
  // like the raw pixels.
  EXPECT_EQ(data, (Bytes{0, 7, 14, 13, 20, 27}));
  // Block: marker and all 256 entries, used or not.
  const size_t b = file.size() - 769;
  EXPECT_EQ(file[b], 0x0C);
  EXPECT_EQ(Bytes(file.end() - 768, file.end() - 765), (Bytes{3, 2, 1}));
  EXPECT_EQ(Bytes(file.end() - 3, file.end()), (Bytes{255, 0, 127}));
}

TEST_F(PcxWrite, TwentyFourBitFileHasThreePlanesAndNoBlock) {
  set_picture_geometry(2, 1, 24);
  ASSERT_TRUE(allocate_picture_pixels());
  // Two pixels, (blue 1, green 2, red 3) and (4, 5, 6). Split into planes they give red 3 6, green
  // 2 5 and blue 1 4.
  const uint8_t bgr[] = {1, 2, 3, 4, 5, 6};
  std::memcpy(picture.pixels, bgr, sizeof bgr);
  ASSERT_EQ(save_pcx(out("b.pcx")), 1) << last_message();
  const Bytes file = read_file(dir.file("b.pcx"));
  const PcxHeader h = parse_pcx_header(file.data());
  EXPECT_EQ(h.planes, 3);
  EXPECT_EQ(h.bytes_per_line, 2);
  // A 24-bit picture has no palette of its own, so the header carries the default one.
  EXPECT_EQ(Bytes(h.palette, h.palette + 48), Bytes(pcx_default_palette, pcx_default_palette + 48));
  // Red line, green line, blue line; nothing after them.
  EXPECT_EQ(Bytes(file.begin() + 128, file.end()), (Bytes{3, 6, 2, 5, 1, 4}));
}

TEST_F(PcxWrite, SavedPicturesReadBackIdentically) {
  // The widths include a single pixel, odd sizes, and 64, one more than the longest run.
  for (uint32_t width : {1u, 3u, 64u, 77u, 200u}) {
    for (int bits : {8, 24}) {
      SCOPED_TRACE(std::to_string(width) + " wide, " + std::to_string(bits) + " bits");
      reset_picture();
      bits == 8 ? make_8bit(width, 9) : make_24bit(width, 9);
      const std::string path = dir.file("r.pcx");
      ASSERT_EQ(save_pcx(job(path)), 1) << last_message();
      // Pixels, palette and stride are copied out because the shared picture is reset and then
      // filled again by the loader.
      const Bytes pixels(picture.pixels, picture.pixels + size_t{picture.stride} * picture.height);
      std::vector<RGB2> palette(picture.info->argbColor, picture.info->argbColor + 256);
      const uint32_t stride = picture.stride;

      reset_picture();
      JobRequest req = job(path);
      req.eight_bit = false;
      ASSERT_EQ(load_pcx(req), 1) << last_message();
      ASSERT_EQ(picture.width, width);
      ASSERT_EQ(picture.height, 9u);
      ASSERT_EQ(picture.info->hdr.cBitCount, static_cast<USHORT>(bits));
      // Only the pixel bytes of a row are compared. The padding was filled with 0xEE and is not
      // saved, so it need not come back.
      const size_t row_bytes = bits == 8 ? width : 3 * width;
      for (uint32_t s = 0; s < 9; ++s)
        ASSERT_EQ(0, std::memcmp(picture.pixels + size_t{s} * picture.stride, pixels.data() + size_t{s} * stride,
                                 row_bytes))
            << "stored row " << s;
      if (bits == 8) {
        EXPECT_EQ(picture.info->hdr.cclrUsed, 256u);
        for (size_t i = 0; i < 256; ++i) {
          const RGB2& e = picture.info->argbColor[i];
          ASSERT_EQ((Rgb{e.bRed, e.bGreen, e.bBlue}), (Rgb{palette[i].bRed, palette[i].bGreen, palette[i].bBlue}));
        }
      }
    }
  }
}

// Runs a tool of another project on a saved file and reads its plain PPM.
bool tool_available(const std::string& name) {
  // The shell's command -v exits with 0 when it finds the name.
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

TEST_F(PcxWrite, OtherToolsReadSavedFilesAsThePicture) {
  struct Tool {
    const char* name;
    const char* command;  // %s: input, then output
  };
  const Tool tools[] = {
      {"pcxtoppm", "pcxtoppm '%s' 2>/dev/null | pnmtoplainpnm > '%s'"},
      {"convert-im6.q16", "convert-im6.q16 '%s' -compress none ppm:'%s'"},
  };
  for (const Tool& t : tools) {
    // A missing tool fails the test instead of skipping it, and the loop still goes on to the next
    // tool.
    if (!tool_available(t.name)) {
      ADD_FAILURE() << t.name << " missing (tools/setup.sh installs it)";
      continue;
    }
    for (int bits : {8, 24}) {
      SCOPED_TRACE(std::string(t.name) + ", " + std::to_string(bits) + " bits");
      reset_picture();
      // Both widths are odd. At 141 pixels the red value steps at 70 and again at 140, so the last
      // pixel of a row differs from its neighbour.
      bits == 8 ? make_8bit(77, 5) : make_24bit(141, 4);
      const std::string pcx = dir.file("t.pcx"), ppm = dir.file("t.ppm");
      ASSERT_EQ(save_pcx(job(pcx)), 1) << last_message();
      char command[1024];
      std::snprintf(command, sizeof command, t.command, pcx.c_str(), ppm.c_str());
      ASSERT_EQ(std::system(command), 0) << command;
      PnmImage img = read_plain_pnm(ppm);
      ASSERT_EQ(img.width, static_cast<int>(picture.width));
      ASSERT_EQ(img.height, static_cast<int>(picture.height));
      for (uint32_t y = 0; y < picture.height; ++y)
        for (uint32_t x = 0; x < picture.width; ++x) {
          const uint8_t* row = picture_row(y);
          Rgb want;
          if (bits == 24) {
            want = {row[size_t{3} * x + 2], row[size_t{3} * x + 1], row[size_t{3} * x]};
          } else {
            const RGB2& e = picture.info->argbColor[row[x]];
            want = {e.bRed, e.bGreen, e.bBlue};
          }
          ASSERT_EQ(img.at(int(x), int(y)), want) << x << "," << y;
        }
    }
  }
}

TEST_F(PcxWrite, PicturesBeyond65535PixelsAreRefusedAndNothingIsWritten) {
  // Each side is taken one past the limit on its own, so the check has to cover width and height
  // separately.
  for (auto [w, h] : {std::pair{65536u, 1u}, std::pair{1u, 65536u}}) {
    reset_picture();
    make_8bit(w, h);
    const std::string path = dir.file("big.pcx");
    EXPECT_EQ(save_pcx(job(path)), 0);
    EXPECT_EQ(last_message(), "Picture too large for a PCX file");
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  // 65535 is still described exactly.
  reset_picture();
  make_8bit(65535, 1);
  ASSERT_EQ(save_pcx(out("edge.pcx")), 1) << last_message();
  const Bytes file = read_file(dir.file("edge.pcx"));
  const PcxHeader h = parse_pcx_header(file.data());
  // Width is xmax - xmin + 1, and bytes_per_line is at the top of its 16-bit range.
  EXPECT_EQ(pcx_width(h), 65535u);
  EXPECT_EQ(h.bytes_per_line, 65535);
}

TEST_F(PcxWrite, FailuresAreReported) {
  make_8bit(4, 4);
  EXPECT_EQ(save_pcx(out("no/such/dir/x.pcx")), 0);
  EXPECT_EQ(last_message(), "Could not open output file!");
  // /dev/full opens normally and fails on writing, which separates this error from the failed open
  // above.
  if (std::filesystem::exists("/dev/full")) {
    for (int bits : {8, 24}) {
      reset_picture();
      bits == 8 ? make_8bit(300, 300) : make_24bit(300, 300);
      EXPECT_EQ(save_pcx(job("/dev/full")), 0);
      EXPECT_EQ(last_message(), "Output file write error");
      EXPECT_EQ(fake_worker.messages.back().style, WORKER_ERROR_STYLE);
    }
  }
  reset_picture();
  EXPECT_EQ(save_pcx(out("none.pcx")), 0);  // no picture
  EXPECT_FALSE(fake_worker.messages.empty());
}

TEST_F(PcxWrite, ProgressAfterEveryEighthRowAndCancel) {
  make_8bit(5, 1);
  ASSERT_EQ(save_pcx(out("one.pcx")), 1);
  EXPECT_EQ(fake_worker.percents, (std::vector<int>{100}));

  reset_picture();
  make_24bit(5, 20);
  ASSERT_EQ(save_pcx(out("twenty.pcx")), 1);
  // Storage rows 16, 8 and 0.
  EXPECT_EQ(fake_worker.percents, (std::vector<int>{20, 60, 100}));

  reset_picture();
  make_8bit(5, 20);
  // The cancel takes effect at the first report: the save returns 0, reports nothing further and
  // shows no message, since the user asked for it.
  fake_worker.cancel_after_reports = 1;
  EXPECT_EQ(save_pcx(out("cancelled.pcx")), 0);
  EXPECT_TRUE(fake_worker.messages.empty());
  EXPECT_EQ(fake_worker.percents.size(), 1u);
}

}  // namespace
