// GIF writer: exact bytes of the smallest file, the code stream (clear at a
// full table, 255-byte sub-blocks), round trips through the reader and
// through giflib, the 24-bit path through the cube, and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "formats/format.h"
#include "formats/gif/gif.h"
#include "tests/formats/bmp_builder.h"
#include "tests/formats/fake_worker.h"
#include "tests/gif/gif_test_util.h"
#include "work/worker.h"

namespace {

namespace fs = std::filesystem;

// Thirteen bytes of signature and screen descriptor, then 256 table entries of 3 bytes, put the
// image descriptor at 781. The offset holds only for a file with a full global table and no block
// between the table and the image.
constexpr size_t DESCRIPTOR_AT = 13 + 768;

// An 8-bit picture with the given row-major indexes and a palette whose
// entries all differ.
void make_picture(uint32_t width, uint32_t height, const std::vector<uint8_t>& indexes) {
  // Geometry comes before allocation, and picture_row is used only after both. The ASSERT here
  // returns from this helper alone, so a calling test carries on after a failed allocation.
  clear_picture();
  set_picture_geometry(width, height, 8);
  ASSERT_TRUE(allocate_picture_pixels());
  // Rows are copied one at a time through picture_row, so packed test data needs to know nothing
  // of the stride or the order of rows in memory. The vector must hold at least width * height
  // indexes.
  for (uint32_t y = 0; y < height; ++y)
    std::memcpy(picture_row(y), indexes.data() + static_cast<size_t>(y) * width, width);
  // Red alone equals the entry number, so any shifted or swapped entry shows up. Blue wraps modulo
  // 256: entry 200 gets 1400 - 5 * 256 = 120.
  for (int i = 0; i < 256; ++i) {
    RGB2& e = picture.info->argbColor[i];
    e.bRed = static_cast<BYTE>(i);
    e.bGreen = static_cast<BYTE>(255 - i);
    e.bBlue = static_cast<BYTE>(i * 7);
  }
}

// A new value is drawn at each multiple of run and repeated in between, so run 3 draws at
// positions 0, 3 and 6. Runs go on across row ends, and two equal draws in a row make a longer
// one. Both colors and run must be nonzero, as each is a divisor, and colors above 256 would be
// cut by the cast to a byte.
std::vector<uint8_t> random_indexes(size_t n, unsigned colors, unsigned seed, int run = 1) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = (i % static_cast<size_t>(run) == 0 || i == 0) ? static_cast<uint8_t>(rng() % colors) : v[i - 1];
  return v;
}

// Takes width bytes from each row and leaves out any padding, so the result compares directly with
// the vector given to make_picture. It reads one byte per pixel and so fits 8-bit pictures only.
std::vector<uint8_t> picture_indexes() {
  std::vector<uint8_t> v;
  for (uint32_t y = 0; y < picture.height; ++y) {
    const uint8_t* row = picture_row(y);
    v.insert(v.end(), row, row + picture.width);
  }
  return v;
}

// save() calls the GIF writer directly, while tests that depend on the format or dither setting
// fill a JobRequest and go through save_dispatch. GoogleTest builds a new fixture object for each
// test, so file names can be reused between tests.
class GifWrite : public WorkerTest {
 protected:
  std::string path(const std::string& name) const { return scratch.file(name); }
  int save(const std::string& name) { return save_gif(job(path(name))); }
  ScratchDir scratch;
};

TEST_F(GifWrite, OnePixelPictureBytes) {
  make_picture(1, 1, {5});
  ASSERT_EQ(save("one.gif"), 1) << last_message();
  // 0xF7 has the global table flag 0x80 and size code 7 in its low three bits, which means 2 << 7
  // = 256 entries.
  Bytes want = {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0xF7, 0, 0};
  for (int i = 0; i < 256; ++i)
    want.insert(want.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)});
  want.insert(want.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x00, 8});
  // Clear (256), the pixel (5) and the end code (257) in 9 bits each.
  want.insert(want.end(), {4, 0x00, 0x0B, 0x04, 0x04, 0x00, 0x3B});
  // The three codes make 27 bits: 256 + (5 << 9) + (257 << 18) = 0x04040B00. Sent low byte first
  // this is 00 0B 04 04, hence a sub-block count of 4, followed by the terminator and the trailer.
  EXPECT_EQ(read_file(path("one.gif")), want);
  EXPECT_TRUE(fake_worker.messages.empty());
}

TEST_F(GifWrite, FullTableIsClearedAtTwelveBitsAndRestartsAtNine) {
  const uint32_t w = 300, h = 200;
  // Random pairs of 256 colours seldom repeat, so most codes cover a single pixel and 60000 pixels
  // fill the table many times over.
  std::vector<uint8_t> pixels = random_indexes(w * h, 256, 1);
  make_picture(w, h, pixels);
  ASSERT_EQ(save("full.gif"), 1);
  Bytes f = read_file(path("full.gif"));
  ImageData d = image_data(f, DESCRIPTOR_AT);
  EXPECT_EQ(d.min_code_size, 8);
  // read_codes widens by the decoder's rule, so a writer that changed width one code early or late
  // would put every later code out of step and fail the checks below. After a clear, 255 codes are
  // read at 9 bits: the first adds no entry, and the next 254 take the count from 258 to 512.
  std::vector<Code> codes = read_codes(d.data, 8);
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.front().code, 256);
  EXPECT_EQ(codes.back().code, 257);
  // A clear after the first: at 12 bits, the next code at 9, and exactly
  // 4096 - 258 codes (one per new entry) plus the first since the last clear.
  size_t clears = 0, last_clear = 0;
  // The loop starts at 1 because code 0 is the opening clear, which is sent at 9 bits and would
  // fail the width check. With last_clear at 0, the next clear must stand at position 3840, giving
  // 3840 - 0 - 1 = 3839 codes between them.
  for (size_t i = 1; i < codes.size(); ++i) {
    if (codes[i].code != 256) continue;
    EXPECT_EQ(codes[i].width, 12);
    ASSERT_LT(i + 1, codes.size());
    EXPECT_EQ(codes[i + 1].width, 9);
    EXPECT_EQ(i - last_clear - 1, static_cast<size_t>(4096 - 258 + 1));
    last_clear = i;
    ++clears;
  }
  EXPECT_GE(clears, 2u);
  load_gif(job(path("full.gif")));
  ASSERT_FALSE(load_failed);
  EXPECT_EQ(picture_indexes(), pixels);
}

TEST_F(GifWrite, DataSubBlocksHold255BytesButTheLast) {
  make_picture(97, 61, random_indexes(97 * 61, 200, 2));
  ASSERT_EQ(save("blocks.gif"), 1);
  Bytes f = read_file(path("blocks.gif"));
  ImageData d = image_data(f, DESCRIPTOR_AT);
  ASSERT_GT(d.block_counts.size(), 3u);
  // Writing the bound as i + 1 < size leaves out the last block, which may be short, or exactly
  // 255 bytes when the data divides evenly.
  for (size_t i = 0; i + 1 < d.block_counts.size(); ++i) EXPECT_EQ(d.block_counts[i], 255);
  EXPECT_GT(d.block_counts.back(), 0);
  EXPECT_LE(d.block_counts.back(), 255);
  // Terminator and trailer end the file.
  EXPECT_EQ(d.end + 1, f.size());
  EXPECT_EQ(f.back(), 0x3B);
}

struct RoundTripCase {
  uint32_t width, height;
  unsigned colors;
  int run;
};

// The 64x64 case with one colour makes strings of 1, 2, 3 and more pixels, where a decoder meets
// codes for entries it has not finished defining: 90 codes cover 4095 pixels and one more covers
// the last. Long runs and plain noise test the other extremes of string length.
constexpr RoundTripCase kRoundTrips[] = {
    {1, 1, 1, 1},      {2, 3, 2, 1},       {7, 5, 16, 2},     {64, 64, 1, 1},
    {333, 97, 256, 1}, {513, 40, 256, 40}, {1000, 300, 5, 3}, {17, 1000, 256, 7},
};

TEST_F(GifWrite, SavedPicturesReadBackIdentically) {
  for (const RoundTripCase& c : kRoundTrips) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    std::vector<uint8_t> pixels = random_indexes(c.width * c.height, c.colors, c.width, c.run);
    make_picture(c.width, c.height, pixels);
    // The colour table is copied by value, since picture.info describes the loaded file after the
    // reset and the load. Comparing through the pointer would set the loaded table against itself.
    BITMAPINFO2 saved_info = *picture.info;
    ASSERT_EQ(save("rt.gif"), 1);
    reset_picture();
    load_gif(job(path("rt.gif")));
    ASSERT_FALSE(load_failed) << last_message();
    EXPECT_TRUE(fake_worker.messages.empty()) << last_message();
    ASSERT_EQ(picture.width, c.width);
    ASSERT_EQ(picture.height, c.height);
    EXPECT_EQ(picture_indexes(), pixels);
    for (int i = 0; i < 256; ++i) {
      EXPECT_EQ(picture.info->argbColor[i].bRed, saved_info.argbColor[i].bRed);
      EXPECT_EQ(picture.info->argbColor[i].bGreen, saved_info.argbColor[i].bGreen);
      EXPECT_EQ(picture.info->argbColor[i].bBlue, saved_info.argbColor[i].bBlue);
    }
  }
}

// Pictures for the exact-bytes check, made from a seed so they never change.
enum class Kind { photo, flat, noise, mixed };

std::vector<uint8_t> kind_indexes(Kind kind, uint32_t w, uint32_t h) {
  // The size is the seed and draws are taken in row order, so changing a case's size, the loop
  // order or the number of draws per pixel changes the pixels and with them the stored hash.
  std::mt19937 rng(w * 31 + h);
  std::vector<uint8_t> v(static_cast<size_t>(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      int i = 0;
      switch (kind) {
        case Kind::photo:  // a smooth ramp under a few levels of dither noise
          // The cast to int comes before the subtraction, so the first pixel can reach -4 and be
          // clamped to 0 instead of wrapping. In the 1x3000 case every row from 389 on is 255,
          // since 2 * 389 / 3 - 4 is already 255, which leaves a long flat tail.
          i = std::clamp(static_cast<int>((x + 2 * y) / 3 + rng() % 9) - 4, 0, 255);
          break;
        case Kind::flat:  // rectangles of 12 colours
          // Each band of 23 rows moves the colour on by 5, so stacked rectangles differ: (40, 25)
          // gives 1 + 5 = 6, and the one above it gives 1.
          i = static_cast<int>((x / 37 + (y / 23) * 5) % 12);
          break;
        case Kind::noise:  // every string ends after a pixel or two
          i = static_cast<int>(rng() % 256);
          break;
        case Kind::mixed:  // flat rows between noisy ones
          // Rows 0 to 3 are flat, 4 to 7 noisy, and so on, so the encoder moves between long and
          // short strings within one table.
          i = (y / 4) % 2 ? static_cast<int>(rng() % 200) : static_cast<int>(y % 7);
          break;
      }
      v[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(i);
    }
  return v;
}

// 64-bit FNV-1a: each byte is XORed in before the multiplication, and the product is meant to wrap
// modulo 2^64. The result depends on byte order as well as byte values.
uint64_t fnv1a(const Bytes& b) {
  uint64_t h = 14695981039346656037ull;
  for (uint8_t c : b) h = (h ^ c) * 1099511628211ull;
  return h;
}

struct ExactCase {
  const char* name;
  Kind kind;
  uint32_t width, height;
  uint64_t hash;  // of the file the encoder wrote when these cases were made
};

// Each hash covers the whole file, so the palette set by make_picture counts as much as the
// pixels. A mismatch prints the new value in hex, in the form used here.
constexpr ExactCase kExactCases[] = {
    {"one pixel", Kind::noise, 1, 1, 0x78f4860414301205},
    {"photo-like", Kind::photo, 320, 240, 0xeb1aafe6115f404b},
    {"flat areas", Kind::flat, 300, 200, 0x876f25ea644279e6},
    {"noise filling the table many times", Kind::noise, 256, 256, 0xa9294cc552bae07e},
    {"flat and noisy rows", Kind::mixed, 401, 96, 0x5844e90ca8981fda},
    {"one column", Kind::photo, 1, 3000, 0xe7e49426344a76a7},
};

// The file must be exactly the header, the colour map and the code stream
// of the plain reference encoder in 255-byte sub-blocks, and the same bytes
// the encoder wrote before (the hash), so a faster table changes nothing.
TEST_F(GifWrite, EncodedBytesAreThoseOfTheReferenceEncoder) {
  for (const ExactCase& c : kExactCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> pixels = kind_indexes(c.kind, c.width, c.height);
    make_picture(c.width, c.height, pixels);
    ASSERT_EQ(save("exact.gif"), 1) << last_message();
    Bytes f = read_file(path("exact.gif"));
    ASSERT_GT(f.size(), DESCRIPTOR_AT + 11);
    // The first 792 bytes, up to and including the minimum code size, are copied from the saved
    // file, so the comparison with want tests only the code stream, its sub-blocks and the
    // trailer. The hash covers the copied part. The size check above keeps this slice within the
    // file.
    Bytes want(f.begin(), f.begin() + static_cast<long>(DESCRIPTOR_AT + 11));
    gif_sub_blocks(want, pack_codes(reference_lzw(pixels, 8, true)));
    want.push_back(0x3B);
    EXPECT_EQ(f, want);
    EXPECT_EQ(fnv1a(f), c.hash) << std::hex << "0x" << fnv1a(f);
  }
}

TEST_F(GifWrite, GiflibReadsTheSavedFileAlike) {
  if (std::system("command -v gifbuild >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "gifbuild (giflib-tools) is not installed";
  const uint32_t w = 211, h = 77;
  std::vector<uint8_t> pixels = random_indexes(w * h, 256, 9, 3);
  make_picture(w, h, pixels);
  ASSERT_EQ(save("peer.gif"), 1);
  // The single quotes keep the shell from splitting a scratch path that contains spaces.
  const std::string cmd = "gifbuild -d '" + path("peer.gif") + "' > '" + path("peer.dump") + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  GifDump dump = read_gif_dump(path("peer.dump"));
  EXPECT_EQ(dump.width, static_cast<int>(w));
  EXPECT_EQ(dump.height, static_cast<int>(h));
  EXPECT_EQ(dump.indexes, pixels);
  // This is an ASSERT because the loop below indexes all 256 entries. The expected blue is masked
  // with 255 since DumpColor holds ints and does not wrap as the BYTE in the palette does.
  ASSERT_EQ(dump.screen_map.size(), 256u);
  for (int i = 0; i < 256; ++i)
    EXPECT_EQ(dump.screen_map[static_cast<size_t>(i)], (DumpColor{i, 255 - i, (i * 7) & 255}));
}

TEST_F(GifWrite, SixteenColourPictureStillWritesTheWholeTable) {
  // Only indexes below 16 occur, yet the table must keep 256 entries and the minimum code size
  // must stay 8 rather than shrink to 4.
  make_picture(8, 8, random_indexes(64, 16, 4));
  ASSERT_EQ(save("16.gif"), 1);
  Bytes f = read_file(path("16.gif"));
  EXPECT_EQ(std::string(f.begin(), f.begin() + 6), "GIF87a");
  EXPECT_EQ(f[10], 0xF7);
  EXPECT_EQ(f[DESCRIPTOR_AT], 0x2C);
  EXPECT_EQ(f[DESCRIPTOR_AT + 9], 0x00);
  EXPECT_EQ(f[DESCRIPTOR_AT + 10], 8);
  // Entry 255 is the picture's, unused or not.
  EXPECT_EQ(f[13 + 3 * 255], 255);
  EXPECT_EQ(f[13 + 3 * 255 + 1], 0);
}

TEST_F(GifWrite, ProgressAfterEveryEighthRow) {
  make_picture(3, 20, random_indexes(60, 4, 5));
  ASSERT_EQ(save("p.gif"), 1);
  // These are rows 1, 9 and 17 of 20: 100 / 20 = 5, 900 / 20 = 45 and 1700 / 20 = 85. No closing
  // 100 is expected.
  EXPECT_EQ(fake_worker.percents, (std::vector<int>{5, 45, 85}));
}

// ---------------------------------------------------------------- 24-bit path

void make_rgb_picture(uint32_t width, uint32_t height) {
  clear_picture();
  set_picture_geometry(width, height, 24);
  ASSERT_TRUE(allocate_picture_pixels());
  // Left half pure red, right half pure blue (stored blue, green, red).
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = picture_row(y) + 3 * x;
      // For an odd width the division rounds down and the middle column is blue.
      bool red = x < width / 2;
      p[0] = red ? 0 : 255;
      p[1] = 0;
      p[2] = red ? 255 : 0;
    }
}

TEST_F(GifWrite, TwentyFourBitPictureSavesThroughTheCube) {
  make_rgb_picture(10, 4);
  JobRequest req = job(path("cube.gif"));
  req.format = FMT_GIF;
  req.dither = false;
  ASSERT_EQ(save_dispatch(req), 1) << last_message();
  // The picture in memory stays 24-bit.
  EXPECT_EQ(picture.info->hdr.cBitCount, 24);
  Bytes f = read_file(path("cube.gif"));
  EXPECT_EQ(std::string(f.begin(), f.begin() + 6), "GIF87a");
  reset_picture();
  load_gif(job(path("cube.gif")));
  ASSERT_FALSE(load_failed);
  // The cube index is red * 32 + green * 4 + blue, with 8 red, 8 green and 4 blue levels: 7 * 32 =
  // 224 for red, and 3 * 32 + 3 * 4 + 1 = 109 for the gray below. Level 3 of 7 is 109 and level 1
  // of 3 is 85.
  EXPECT_EQ(picture_row(0)[0], 224);  // (255, 0, 0): levels 7, 0, 0
  EXPECT_EQ(picture_row(3)[9], 3);    // (0, 0, 255): levels 0, 0, 3
  const RGB2& red = picture.info->argbColor[224];
  EXPECT_EQ(red.bRed, 255);
  EXPECT_EQ(red.bGreen, 0);
  EXPECT_EQ(red.bBlue, 0);
  const RGB2& gray = picture.info->argbColor[109];  // levels 3, 3, 1
  EXPECT_EQ(gray.bRed, 109);
  EXPECT_EQ(gray.bGreen, 109);
  EXPECT_EQ(gray.bBlue, 85);
}

TEST_F(GifWrite, DitheringSettingReachesTheTwentyFourBitPath) {
  // A uniform gray of 128 has no cube colour of its own (109 and 146 are the
  // nearest red and green levels, 85 and 170 the blue ones).
  auto save_gray = [&](bool dither, const std::string& name) {
    clear_picture();
    set_picture_geometry(32, 32, 24);
    ASSERT_TRUE(allocate_picture_pixels());
    std::memset(picture.pixels, 128, static_cast<size_t>(picture.stride) * picture.height);
    JobRequest req = job(path(name));
    req.format = FMT_GIF;
    req.dither = dither;
    ASSERT_EQ(save_dispatch(req), 1);
  };
  // The results come back through pointers because ASSERT macros can be used only in functions
  // that return void.
  auto mean_red_and_colours = [&](const std::string& name, double* mean, size_t* colours) {
    reset_picture();
    load_gif(job(path(name)));
    ASSERT_FALSE(load_failed);
    std::vector<bool> used(256);
    double sum = 0;
    for (uint8_t i : picture_indexes()) {
      used[i] = true;
      sum += picture.info->argbColor[i].bRed;
    }
    *mean = sum / (32.0 * 32.0);
    *colours = static_cast<size_t>(std::count(used.begin(), used.end(), true));
  };
  double mean;
  size_t colours;
  save_gray(false, "plain.gif");
  mean_red_and_colours("plain.gif", &mean, &colours);
  EXPECT_EQ(colours, 1u);
  // Without dithering the lower level is expected, although 146 lies 18 from 128 and 109 lies 19,
  // so a change to nearest-level rounding would show here. The exact comparison works because the
  // sum is a whole number and 1024 is a power of two.
  EXPECT_EQ(mean, 109.0);
  save_gray(true, "dithered.gif");
  mean_red_and_colours("dithered.gif", &mean, &colours);
  EXPECT_GT(colours, 1u);
  EXPECT_NEAR(mean, 128.0, 2.0);
}

TEST_F(GifWrite, EightBitPictureSavesItsOwnPaletteThroughTheSaver) {
  std::vector<uint8_t> pixels = random_indexes(12 * 9, 256, 6);
  make_picture(12, 9, pixels);
  JobRequest req = job(path("own.gif"));
  req.format = FMT_GIF;
  ASSERT_EQ(save_dispatch(req), 1);
  reset_picture();
  load_gif(job(path("own.gif")));
  EXPECT_EQ(picture_indexes(), pixels);
  EXPECT_EQ(picture.info->argbColor[200].bBlue, static_cast<BYTE>(200 * 7));
}

// ---------------------------------------------------------------- refusals

TEST_F(GifWrite, PicturesBeyondSixteenBitSizesAreRefusedAndNothingIsWritten) {
  struct Case {
    uint32_t width, height, bits;
  };
  // The file's size fields have 16 bits, so 65536 would be stored as 0 and 70000 as 4464. Width
  // and height are each tried at both depths. The pixels are left unset, as the refusal must
  // depend on the size alone.
  for (Case c : {Case{65536, 1, 8}, Case{1, 65536, 8}, Case{65536, 1, 24}, Case{2, 70000, 24}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.bits));
    fake_worker.messages.clear();
    free_picture_pixels();
    set_picture_geometry(c.width, c.height, c.bits);
    ASSERT_TRUE(allocate_picture_pixels());
    JobRequest req = job(path("big.gif"));
    req.format = FMT_GIF;
    EXPECT_EQ(save_dispatch(req), 0);
    ASSERT_EQ(fake_worker.messages.size(), 1u);
    EXPECT_EQ(last_message(), MSG_GIF_TOO_LARGE);
    // All cases share one file name, so a file left by an earlier case would also fail the later
    // ones.
    EXPECT_FALSE(fs::exists(path("big.gif")));
  }
  // 65535 is the largest size that fits.
  make_picture(65535, 1, std::vector<uint8_t>(65535, 3));
  fake_worker.messages.clear();
  ASSERT_EQ(save("edge.gif"), 1) << last_message();
  reset_picture();
  load_gif(job(path("edge.gif")));
  ASSERT_FALSE(load_failed);
  EXPECT_EQ(picture.width, 65535u);
}

TEST_F(GifWrite, FailuresToOpenAndToWriteAreReported) {
  make_picture(50, 50, random_indexes(2500, 256, 8));
  EXPECT_EQ(save_gif(job(path("no/such/dir.gif"))), 0);
  ASSERT_EQ(fake_worker.messages.size(), 1u);
  EXPECT_EQ(last_message(), "Could not open file!");
  EXPECT_EQ(fake_worker.messages[0].style, WORKER_ERROR_STYLE);

  // /dev/full opens normally but fails writes for lack of space, which gets past the open check
  // above to the write error. Skipping here also leaves out the 24-bit part below.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  fake_worker.messages.clear();
  EXPECT_EQ(save_gif(job("/dev/full")), 0);
  ASSERT_EQ(fake_worker.messages.size(), 1u);
  EXPECT_EQ(last_message(), "Output file write error");

  // The same through the 24-bit path.
  make_rgb_picture(40, 40);
  fake_worker.messages.clear();
  JobRequest req = job("/dev/full");
  req.format = FMT_GIF;
  EXPECT_EQ(save_dispatch(req), 0);
  ASSERT_FALSE(fake_worker.messages.empty());
  EXPECT_EQ(last_message(), "Output file write error");
}

// A picture of a million pixels and more: a write error or a cancel part way
// through its rows ends the save with the usual report and nothing else.
TEST_F(GifWrite, LargeTwentyFourBitSavesFailAndCancelCleanly) {
  make_rgb_picture(1100, 1000);
  for (bool dither : {false, true}) {
    SCOPED_TRACE(dither ? "dithered" : "not dithered");
    // A plain condition is used instead of GTEST_SKIP so that the cancel cases still run where the
    // device does not exist.
    if (fs::exists("/dev/full")) {
      fake_worker.messages.clear();
      JobRequest req = job("/dev/full");
      req.format = FMT_GIF;
      req.dither = dither;
      EXPECT_EQ(save_dispatch(req), 0);
      ASSERT_EQ(fake_worker.messages.size(), 1u);
      EXPECT_EQ(last_message(), "Output file write error");
    }
    // One stops at the first progress report and 50 well into the rows. Both must stay below the
    // number of reports a full save makes, or the save would finish and return 1.
    for (int after : {1, 50}) {
      SCOPED_TRACE(after);
      fake_worker.messages.clear();
      fake_worker.percents.clear();
      fake_worker.cancel_after_reports = after;
      JobRequest req = job(path("cancelled.gif"));
      req.format = FMT_GIF;
      req.dither = dither;
      EXPECT_EQ(save_dispatch(req), 0);
      // A cancel returns 0 just as an error does; the lack of any message is what tells them
      // apart.
      EXPECT_TRUE(fake_worker.messages.empty());
      // Put back to -1 so the cancel setting does not carry over into the next round's /dev/full
      // save, which must end with a write error.
      fake_worker.cancel_after_reports = -1;
    }
  }
}

}  // namespace
