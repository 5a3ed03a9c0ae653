// Tiny BMP files that claim huge pictures, broken offsets and cancel: the
// size policy refuses before anything is allocated, both load paths give one
// answer, and Cancel reaches the 24-bit preload and the writer's loop.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>

#include "formats/bmp/bmp.h"
#include "formats/pipeline.h"
#include "picture/size_policy.h"
#include "tests/formats/bmp_builder.h"
#include "tests/formats/fake_worker.h"

namespace {

long peak_rss_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

class BmpLimits : public WorkerTest {
 protected:
  ScratchDir dir;
};

// A header claiming width x height, followed by a few bytes of data.
Bytes claim(int32_t width, int32_t height, uint16_t bits, uint32_t compression = 0) {
  BmpSpec s;
  s.width = width;
  s.height = height;
  s.bits = bits;
  s.compression = compression;
  if (bits <= 8) s.palette = ramp_palette(bits == 8 ? 256 : 1 << bits, 4);
  s.data = Bytes(48, 0x11);
  return make_bmp(s);
}

TEST_F(BmpLimits, HugeClaimsAreRefusedAtOnceOnEveryPath) {
  struct Case {
    const char* name;
    Bytes file;
    bool eight_bit_module;  // through the 24-bit module (the --8bit path)
    const char* message;
  } cases[] = {
      // A row length that overflowed 32 bits once wrote far past its buffer.
      {"24-bit row of 4 GiB, module", claim(1431655765, 1, 24), true, MSG_PICTURE_TOO_LARGE},
      {"24-bit row of 4 GiB, direct", claim(1431655765, 1, 24), false, MSG_PICTURE_TOO_LARGE},
      {"1-bit 4 x 1,073,000,000", claim(4, 1073000000, 1), false, MSG_PICTURE_TOO_LARGE},
      {"RLE8 65536 x 65536", claim(65536, 65536, 8, 1), false, MSG_PICTURE_TOO_LARGE},
      {"RLE24 40000 x 40000, module", claim(40000, 40000, 24, 4), true, MSG_PICTURE_TOO_LARGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_picture();
    const std::string path = dir.write("huge.bmp", c.file);
    const long rss_before = peak_rss_kb();
    const auto start = std::chrono::steady_clock::now();
    JobRequest req = job(path);
    int result = c.eight_bit_module ? convert_file(req, 'b', CONVERT_LOAD, 1, 1) : load_bmp(req);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(last_message(), c.message);
    EXPECT_EQ(picture.pixels, nullptr);
    // A refusal, not a decode: no time spent and nothing large touched.
    EXPECT_LT(seconds, 1.0);
    EXPECT_LT(peak_rss_kb() - rss_before, 64 * 1024);
  }
}

// Very wide rows through the module, whose large loads quantise on helper
// threads: the rows they are handed must not add up to more than the picture.
TEST_F(BmpLimits, VeryWideModuleLoadsHoldLittleBesideThePicture) {
  const std::string path = dir.write("wide.bmp", claim(1 << 21, 2, 24));  // a 4 MiB picture
  // Undithered first: its ring is the smaller, so each case can fail.
  for (int dither : {0, 1}) {
    SCOPED_TRACE(dither);
    reset_picture();
    const long rss_before = peak_rss_kb();
    convert_file(job(path), 'b', CONVERT_LOAD, 1, dither);
    EXPECT_NE(picture.pixels, nullptr) << last_message();
    // A few rows' buffers (more under a sanitizer), far from the 384 MiB of
    // 64 rows of 6 MiB.
    EXPECT_LT(peak_rss_kb() - rss_before, 128 * 1024);
  }
}

TEST_F(BmpLimits, ThePixelCapIsThePolicysNotTheMemorys) {
  // 2^28 pixels is within the cap (whether memory allows it depends on the machine).
  EXPECT_NE(check_picture_size(16384, 16384, 8), SIZE_TOO_LARGE);
  EXPECT_EQ(check_picture_size(16385, 16384, 8), SIZE_TOO_LARGE);
  EXPECT_EQ(check_picture_size(UINT32_MAX, UINT32_MAX, 24), SIZE_TOO_LARGE);
  EXPECT_EQ(check_picture_size(100, 100, 24, UINT64_MAX), SIZE_TOO_LARGE);
  EXPECT_EQ(check_picture_size(100, 100, 24), SIZE_OK);
  // Buffers sized by other header fields have a cap of their own, whatever
  // the memory; copies of the picture count against the memory only.
  EXPECT_EQ(check_picture_size(16, 16, 8, load_max_working_bytes + 1), SIZE_TOO_LARGE);
  EXPECT_EQ(check_picture_size(16, 16, 8, 4096, 768), SIZE_OK);
  EXPECT_EQ(check_picture_size(16, 16, 8, 0, UINT64_MAX), SIZE_TOO_LARGE);
}

TEST_F(BmpLimits, DataOffsetPastTheEndIsAReadErrorOnBothPaths) {
  BmpSpec s;
  s.width = 4;
  s.height = 2;
  s.data = Bytes(32, 0x40);
  Bytes file = make_bmp(s);
  const uint32_t past = static_cast<uint32_t>(file.size() + 100);
  for (size_t k = 0; k < 4; ++k) file[10 + k] = static_cast<uint8_t>(past >> (8 * k));
  const std::string path = dir.write("offset.bmp", file);

  EXPECT_EQ(load_bmp(path.c_str()), 0);
  EXPECT_EQ(last_message(), "Error reading BMP file");
  reset_picture();
  EXPECT_EQ(convert_file(job(path), 'b', CONVERT_LOAD, 1, 0), 0);
  EXPECT_EQ(last_message(), "Error reading BMP file");
  EXPECT_TRUE(load_failed);
}

TEST_F(BmpLimits, CancelReachesTheRunLengthPreloadWithoutAMessage) {
  // A run-length file: its rows are decoded into the whole-image array
  // before the first one goes out.
  BmpSpec s;
  s.width = 64;
  s.height = 64;
  s.compression = 4;
  for (int y = 0; y < 64; ++y) s.data.insert(s.data.end(), {64, 0x10, 0x20, 0x30, 0, 0});
  s.data.insert(s.data.end(), {0, 1});
  const std::string path = dir.write("c.bmp", make_bmp(s));
  // Cancel is pressed once the output side has reported its first row, that
  // is while the reader preloads the whole file.
  static const WorkerServices cancel_in_preload{fake_message_box, fake_report_percent,
                                                [] { return ++fake_worker.cancel_checks >= 2; }, fake_message_box};
  worker_services = &cancel_in_preload;
  EXPECT_EQ(convert_file(job(path), 'b', CONVERT_LOAD, 1, 0), 0);
  worker_services = &fake_services;
  EXPECT_TRUE(load_failed);
  EXPECT_TRUE(fake_worker.messages.empty());
  EXPECT_EQ(fake_worker.cancel_checks, 2);  // the preload stopped at its first row
  EXPECT_EQ(fake_worker.percents, std::vector<int>{0});
}

TEST_F(BmpLimits, CancelStopsASaveBeforeItEnds) {
  BmpSpec s;
  s.width = 2000;
  s.height = 600;
  s.data = Bytes(size_t{6000} * 600, 0x22);
  ASSERT_EQ(load_bmp(dir.write("in.bmp", make_bmp(s)).c_str()), 1);
  for (int rle : {0, 1}) {
    SCOPED_TRACE(rle);
    fake_worker.cancel_after_reports = 0;
    fake_worker.cancel_checks = 0;
    EXPECT_EQ(save_bmp(dir.file("out.bmp").c_str(), bmp_variant(0, 1, rle)), 0);
    EXPECT_EQ(fake_worker.cancel_checks, 1);  // stopped at the first check
    EXPECT_TRUE(fake_worker.messages.empty());
  }
}

TEST_F(BmpLimits, TwentyFourBitOutputClaimsNoColours) {
  // Other tools reject a 24-bit file whose header counts colours it lacks.
  BmpSpec s;
  s.width = 2;
  s.height = 2;
  s.colors_used = 2;
  s.palette = Bytes(8, 0);
  s.data = Bytes(16, 0x55);
  ASSERT_EQ(load_bmp(dir.write("in.bmp", make_bmp(s)).c_str()), 1);
  for (int os2_2 : {0, 1}) {
    const std::string out = dir.file("out.bmp");
    ASSERT_EQ(save_bmp(out.c_str(), bmp_variant(0, os2_2, os2_2)), 1);
    EXPECT_EQ(get32(read_file(out), 46), 0u) << os2_2;
  }
}

TEST_F(BmpLimits, HeaderOnlyLoadsGiveTheGeometryAndNoPixels) {
  JobRequest req = job(dir.write("h.bmp", claim(300, 200, 8)));
  req.header_only = true;
  ASSERT_EQ(load_bmp(req), 1);
  EXPECT_EQ(picture.width, 300u);
  EXPECT_EQ(picture.height, 200u);
  EXPECT_EQ(picture.info->hdr.cBitCount, 8);
  EXPECT_EQ(picture.pixels, nullptr);
  EXPECT_EQ(picture.info->argbColor[1].bGreen, 5);
}

TEST_F(BmpLimits, ReadersTakeTheirBytesFromMemory) {
  const Bytes file = claim(4, 3, 8);
  JobRequest req;
  req.path = "/nonexistent/never-opened.bmp";
  req.memory = std::span<const uint8_t>(file.data(), file.size());
  EXPECT_EQ(classify_bmp(req), 8);
  ASSERT_EQ(load_bmp(req), 1);
  EXPECT_EQ(picture.width, 4u);
}

}  // namespace

namespace {

TEST_F(BmpLimits, ModuleRowsTheFileDoesNotHoldAreBlack) {
  // 4 x 3, bottom-up: only the bottom row is in the file. The 24-bit module
  // reads each row from its place, so the two top rows come out black.
  BmpSpec s;
  s.width = 4;
  s.height = 3;
  s.data = Bytes(12, 0xFF);  // one stored row of 4 x 3 bytes
  const std::string path = dir.write("short.bmp", make_bmp(s));
  ASSERT_EQ(convert_file(job(path), 'b', CONVERT_LOAD, 1, 0), 1) << last_message();
  ASSERT_EQ(picture.info->hdr.cBitCount, 8);
  for (uint32_t y = 0; y < 3; ++y) {
    const uint8_t* row = picture_row(y);
    for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(row[x], y == 2 ? 255 : 0) << x << "," << y;
  }
}

}  // namespace
