// The module pipeline and convert_file: a 24-bit BMP into an 8-bit cube
// picture, progress and cancel, the Picture's source and sink modules.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "codec/quantize.h"
#include "formats/bmp/bmp.h"
#include "formats/pipeline.h"
#include "picture/size_policy.h"
#include "tests/formats/bmp_builder.h"
#include "tests/formats/fake_worker.h"

namespace {

// Cube levels by the input ranges of the 8 x 8 x 4 table.
int level8(int v) {
  // Highest input of each level: 128 still gives level 3 and 129 gives level 4. The last bound,
  // 255, is what ends the search, so v must not exceed it.
  constexpr int upper[] = {18, 55, 91, 128, 164, 200, 237, 255};
  int j = 0;
  while (v > upper[j]) ++j;
  return j;
}
int level4(int v) {
  // The same search with four levels, used for blue: 128 gives level 1, 129 gives level 2.
  constexpr int upper[] = {43, 128, 213, 255};
  int j = 0;
  while (v > upper[j]) ++j;
  return j;
}
// Red counts in steps of 32, green in steps of 4 and blue in steps of 1, so the indexes run from 0
// to 7 * 32 + 7 * 4 + 3 = 255. Gray 128 has the levels 3, 3, 1 and becomes 96 + 12 + 1 = 109.
int cube_index(int r, int g, int b) { return level8(r) * 32 + level8(g) * 4 + level4(b); }

// A 24-bit BMP of w x h with random pixels (bottom row first, as stored).
Bytes random_bmp24(int32_t w, int32_t h, uint32_t seed, Bytes* stored = nullptr) {
  // A fixed seed gives the same pixels on each run, so a failure can be repeated.
  std::mt19937 rng(seed);
  // Rows are padded to a multiple of 4 bytes: 13 pixels take 39 bytes and are stored in 40. The
  // loops below write only the pixel bytes, so the padding stays 0.
  const size_t stride = (static_cast<size_t>(w) * 3 + 3) / 4 * 4;
  Bytes data(stride * static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y)
    for (size_t i = 0; i < static_cast<size_t>(w) * 3; ++i)
      data[static_cast<size_t>(y) * stride + i] = rng() & 0xFF;
  // Hands the caller the rows as they lie in the file, padding included, to compare a loaded
  // picture with.
  if (stored) *stored = data;
  return make_bmp({.width = w, .height = h, .bits = 24, .data = data});
}

// The same kind of picture run-length encoded (OS/2 2.0 RLE24): its rows have
// no fixed place in the file, so the 24-bit module decodes them into a
// whole-image array first.
Bytes random_rle24_bmp(int32_t w, int32_t h, uint32_t seed) {
  // Only the raw rows are wanted from this call; the uncompressed file it returns is dropped.
  Bytes raw;
  random_bmp24(w, h, seed, &raw);
  Bytes encoded(rle_buffer_size(static_cast<uint32_t>(h), (static_cast<size_t>(w) * 3 + 3) / 4 * 4));
  // The buffer is allocated first at the size rle_buffer_size() gives, then cut to the length the
  // encoder returns, so that no unused bytes end up in the file.
  encoded.resize(encode_rle24(static_cast<uint32_t>(h), static_cast<uint32_t>(w), raw.data(), encoded));
  return make_bmp({.width = w, .height = h, .bits = 24, .compression = 4, .data = encoded});
}

class Pipeline : public WorkerTest {
 protected:
  ScratchDir dir;
};

TEST_F(Pipeline, TwentyFourBitBmpBecomesACubePicture) {
  Bytes stored;
  const std::string path = dir.write("c.bmp", random_bmp24(13, 9, 7, &stored));
  // job() copies the options into the request, so this has to be set before the call.
  options.eight_bit = 1;
  ASSERT_EQ(convert_file(job(path.c_str()), 'b', CONVERT_LOAD, 1, 0), 1) << last_message();
  EXPECT_TRUE(fake_worker.messages.empty());
  EXPECT_FALSE(load_failed);
  ASSERT_EQ(picture.info->hdr.cBitCount, 8);
  EXPECT_EQ(picture.width, 13u);
  EXPECT_EQ(picture.height, 9u);
  // One index byte per pixel, with rows again padded to 4 bytes: 13 becomes 16.
  EXPECT_EQ(picture.stride, 16u);
  EXPECT_EQ(picture.color_count, 256u);
  // Palette: the cube.
  const int values8[] = {0, 36, 73, 109, 146, 182, 219, 255};
  const int values4[] = {0, 85, 170, 255};
  // Takes cube_index() apart again: entry 109 is red level 3, green level 3 and blue level 1, that
  // is 109, 109, 85.
  for (int i = 0; i < 256; ++i) {
    const RGB2& e = picture.info->argbColor[i];
    ASSERT_EQ(e.bRed, values8[i / 32]);
    ASSERT_EQ(e.bGreen, values8[(i / 4) % 8]);
    ASSERT_EQ(e.bBlue, values4[i % 4]);
  }
  // Pixels: bottom-up like the file, each the cube index of its colour.
  const size_t file_stride = 40;
  for (uint32_t y = 0; y < 9; ++y)
    for (uint32_t x = 0; x < 13; ++x) {
      // The file holds blue, green, red, which is why the arguments below run from p[2] down to
      // p[0].
      const uint8_t* p = &stored[y * file_stride + size_t{3} * x];
      ASSERT_EQ(picture.pixels[y * picture.stride + x], cube_index(p[2], p[1], p[0])) << x << "," << y;
    }
}

TEST_F(Pipeline, Rle24FileGivesTheSamePictureAsUncompressed) {
  // Row 0 a run of 3 blue-ish pixels, row 1 an absolute run.
  Bytes rle{3, 200, 10, 30, 0, 0, 0, 3, 1, 2, 3, 90, 100, 110, 250, 250, 250, 0, 0, 0, 0, 1};
  // The same two rows unpacked, each 9 pixel bytes and 3 of padding. In the encoded form, 0, 0
  // ends a row, 0, 3 starts three literal pixels, the 0 after their 9 bytes pads them to an even
  // count, and 0, 1 ends the picture.
  Bytes raw{200, 10, 30, 200, 10, 30, 200, 10, 30, 0, 0, 0, 1, 2, 3, 90, 100, 110, 250, 250, 250, 0, 0, 0};
  options.eight_bit = 1;
  const std::string a =
      dir.write("rle.bmp", make_bmp({.width = 3, .height = 2, .bits = 24, .compression = 4, .data = rle}));
  const std::string b = dir.write("raw.bmp", make_bmp({.width = 3, .height = 2, .bits = 24, .data = raw}));
  ASSERT_EQ(convert_file(job(a.c_str()), 'b', CONVERT_LOAD, 1, 0), 1) << last_message();
  // Copied out because the reset clears the picture. 8 bytes are two rows of 3 indexes and 1
  // padding byte, so the padding has to agree as well.
  Bytes first(picture.pixels, picture.pixels + 8);
  reset_picture();
  ASSERT_EQ(convert_file(job(b.c_str()), 'b', CONVERT_LOAD, 1, 0), 1);
  EXPECT_EQ(Bytes(picture.pixels, picture.pixels + 8), first);
  EXPECT_EQ(first[0], cube_index(30, 10, 200));
  // Offset 5 is row 1, column 1: the second literal pixel, stored as blue 90, green 100, red 110.
  EXPECT_EQ(first[5], cube_index(110, 100, 90));
}

TEST_F(Pipeline, DitheringKeepsTheAverageColour) {
  // A uniform (128, 60, 200) picture: dithered, the palette colours average out.
  Bytes data;
  // 32 pixels take 96 bytes, a multiple of 4, so the rows need no padding and can simply be strung
  // together.
  for (int i = 0; i < 32 * 32; ++i) data.insert(data.end(), {200, 60, 128});
  options.eight_bit = 1;
  const std::string path = dir.write("u.bmp", make_bmp({.width = 32, .height = 32, .bits = 24, .data = data}));
  // The last argument turns dithering on. Without it each pixel would become the one cube colour
  // 109, 73, 170, far outside the tolerance of 2 below.
  ASSERT_EQ(convert_file(job(path.c_str()), 'b', CONVERT_LOAD, 1, 1), 1);
  double sum[3] = {};
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 32; ++x) {
      const RGB2& e = picture.info->argbColor[picture.pixels[y * picture.stride + x]];
      sum[0] += e.bRed;
      sum[1] += e.bGreen;
      sum[2] += e.bBlue;
    }
  // 1024 is the number of pixels, 32 * 32.
  EXPECT_NEAR(sum[0] / 1024, 128, 2.0);
  EXPECT_NEAR(sum[1] / 1024, 60, 2.0);
  EXPECT_NEAR(sum[2] / 1024, 200, 2.0);
}

TEST_F(Pipeline, ProgressIsReportedOnEveryWholePercentAtMost100Times) {
  options.eight_bit = 1;
  // Fewer rows than 100, more than 100, and a height that does not divide 100 evenly.
  for (int32_t height : {50, 250, 7}) {
    SCOPED_TRACE(height);
    reset_picture();
    const std::string path = dir.write("p.bmp", random_bmp24(2, height, 1));
    ASSERT_EQ(convert_file(job(path.c_str()), 'b', CONVERT_LOAD, 1, 0), 1);
    std::vector<int> expected;
    // Starting at -1 makes row 0 count as a change, so 0 percent is expected too. With 7 rows the
    // list is 0, 14, 28, 42, 57, 71, 85; 100 does not occur because r stays below height.
    int last = -1;
    for (int r = 0; r < height; ++r)
      if (r * 100 / height != last) expected.push_back(last = r * 100 / height);
    EXPECT_EQ(fake_worker.percents, expected);
    EXPECT_LE(fake_worker.percents.size(), 100u);
  }
}

TEST_F(Pipeline, CancelAbandonsWithoutAMessage) {
  options.eight_bit = 1;
  const std::string path = dir.write("p.bmp", random_bmp24(4, 40, 2));
  // The fake service asks for a cancel once three percents are recorded; with 40 rows these are 0,
  // 2 and 5.
  fake_worker.cancel_after_reports = 3;
  EXPECT_EQ(convert_file(job(path.c_str()), 'b', CONVERT_LOAD, 1, 0), 0);
  EXPECT_TRUE(load_failed);
  EXPECT_TRUE(fake_worker.messages.empty());
  // Exactly three: the cancel was noticed before a fourth percent went out.
  EXPECT_EQ(fake_worker.percents.size(), 3u);
}

TEST_F(Pipeline, FailuresAreReported) {
  options.eight_bit = 1;
  struct Case {
    const char* name;
    std::string path;
    const char* message;
    ULONG style;
  } cases[] = {
      {"missing file", dir.file("missing.bmp"), "Could not open file!", WORKER_ERROR_STYLE},
      {"not a BMP", dir.write("n.bmp", Bytes{'G', 'I', 'F', '8', '9', 'a'}), "Not a BMP file!",
       WORKER_WARNING_STYLE},
      {"huffman", dir.write("h.bmp", make_bmp({.bits = 24, .compression = 3, .data = Bytes(4)})),
       "Huffman encoded BMP format not supported", WORKER_WARNING_STYLE},
      {"huge",
       dir.write("g.bmp", make_bmp({.width = 0x7FFFFFFF, .height = 0x2FFFFFFF, .bits = 24, .data = Bytes(4)})),
       MSG_PICTURE_TOO_LARGE, WORKER_WARNING_STYLE},
  };
  // The reset in each pass drops the message and the load_failed flag of the case before, so the
  // count of one message below belongs to this case alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_picture();
    EXPECT_EQ(convert_file(job(c.path.c_str()), 'b', CONVERT_LOAD, 1, 0), 0);
    EXPECT_TRUE(load_failed);
    ASSERT_EQ(fake_worker.messages.size(), 1u);
    EXPECT_EQ(fake_worker.messages[0].text, c.message);
    EXPECT_EQ(fake_worker.messages[0].style, c.style);
  }
  reset_picture();
  // No file of this name exists either, so this message shows that an unknown format letter is
  // refused before the file is opened.
  EXPECT_EQ(convert_file(job(dir.file("x").c_str()), 'x', CONVERT_LOAD, 1, 0), 0);
  EXPECT_EQ(last_message(), "Format not supported yet.");
}

TEST_F(Pipeline, WithoutTheEightBitOptionTheSinkStays24Bit) {
  // The sink cannot take index rows into a 24-bit picture: quantize is off.
  Bytes stored;
  const std::string path = dir.write("c.bmp", random_bmp24(5, 3, 9, &stored));
  options.eight_bit = 0;
  // Dithering is asked for here as well and must have no effect on a 24-bit picture.
  ASSERT_EQ(convert_file(job(path.c_str()), 'b', CONVERT_LOAD, 1, 1), 1);
  ASSERT_EQ(picture.info->hdr.cBitCount, 24);
  EXPECT_EQ(picture.color_count, COLORS_24_BIT);
  // A row is 5 * 3 = 15 pixel bytes stored in 16; the comparison leaves out the padding byte.
  for (uint32_t y = 0; y < 3; ++y)
    EXPECT_TRUE(std::equal(stored.begin() + static_cast<long>(y) * 16,
                           stored.begin() + static_cast<long>(y) * 16 + 15,
                           picture.pixels + size_t{y} * picture.stride));
}

TEST_F(Pipeline, LargeImageSpillsToTemporaryFilesAndCleansUp) {
  options.eight_bit = 1;
  options.temp_dir = dir.path.string() + "/";
  // The input lives in a directory of its own, so that the one for temporary files can be checked
  // for being empty afterwards.
  ScratchDir files;
  const std::string path = files.write("big.bmp", random_rle24_bmp(200, 150, 3));
  // The rows are run-length encoded because that is what makes the module build a whole-image
  // array: 600 bytes * 150 rows.
  setenv("JPEGMEM", "20", 1);  // 20,000 bytes; the whole-image array needs 90,000
  temp_file_counter = 0;
  int result = convert_file(job(path.c_str()), 'b', CONVERT_LOAD, 1, 0);
  // Removed before the checks, so the second load below and later tests run without the limit.
  unsetenv("JPEGMEM");
  EXPECT_EQ(result, 1) << last_message();
  EXPECT_EQ(temp_file_counter, 1);  // one backing store was opened
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));
  // Same picture as without a limit.
  Bytes spilled(picture.pixels, picture.pixels + size_t{picture.stride} * picture.height);
  reset_picture();
  ASSERT_EQ(convert_file(job(path.c_str()), 'b', CONVERT_LOAD, 1, 0), 1);
  EXPECT_EQ(Bytes(picture.pixels, picture.pixels + size_t{picture.stride} * picture.height), spilled);
}

// ---- the picture modules and the row loop with modules of the test's own

struct Recorder {
  std::vector<std::string> calls;
  std::vector<Bytes> rows;  // component 0 (or the index row) of each put_rows
  int width = 0;
};
// Global because the callbacks are plain functions that are handed only the module; a test has to
// clear it before each run whose calls it counts.
Recorder recorder;

void rec_begin_output(OutputModule*) { recorder.calls.push_back("begin_output"); }
void rec_put_colormap(OutputModule*, int, SampleArray) { recorder.calls.push_back("colormap"); }
void rec_put_rows(OutputModule* m, int count, SampleArray rows) {
  recorder.calls.push_back("put_rows");
  EXPECT_EQ(count, 1);
  Bytes row;
  // Quantized and gray rows arrive as one array, colour rows as three.
  const int components = (m->quantize || m->color_space == COLOR_GRAYSCALE) ? 1 : 3;
  // The arrays are joined one after the other, not pixel by pixel: a row of one red pixel is
  // recorded as 255, 0, 0.
  for (int c = 0; c < components; ++c) row.insert(row.end(), rows[c], rows[c] + m->image_width);
  recorder.rows.push_back(row);
}
void rec_end_output(OutputModule*) { recorder.calls.push_back("end_output"); }
void rec_progress(OutputModule*, long, long) {}

// Fills in the whole set of output callbacks, replacing the progress function that SetUp()
// installed.
void select_recorder(OutputModule* m) {
  m->report_progress = rec_progress;
  m->begin_output = rec_begin_output;
  m->put_colormap = rec_put_colormap;
  m->put_rows = rec_put_rows;
  m->end_output = rec_end_output;
}

// An input module of constant gray or RGB rows: value = row * 10 + column.
int gen_reads = 0;
void gen_begin(InputModule* m) {
  m->image_width = 3;
  m->image_height = 2;
  m->precision = 8;
}
void gen_read(InputModule* m, SampleArray rows) {
  // gen_reads serves as the row number, so it has to be 0 when a run starts. The first gray row is
  // 0, 1, 2 and the second 10, 11, 12.
  for (int c = 0; c < m->components; ++c)
    for (int x = 0; x < m->image_width; ++x) rows[c][x] = static_cast<uint8_t>(gen_reads * 10 + x + c * 100);
  ++gen_reads;
}
void gen_end(InputModule*) {}

// Wires an input and an output module by hand, each with its own context, so that the Picture's
// source or sink can be run against a module of the test.
class PictureModules : public WorkerTest {
 protected:
  CodecContext in_ctx, out_ctx;
  InputModule in;
  OutputModule out;
  void SetUp() override {
    // The base class comes first: it provides the info block and worker services that the picture
    // calls in the tests rely on.
    WorkerTest::SetUp();
    recorder = Recorder{};
    gen_reads = 0;
    codec_context_init(in_ctx);
    codec_context_init(out_ctx);
    in.context = &in_ctx;
    in.report_progress = no_progress;
    out.context = &out_ctx;
    out.report_progress = output_decode_progress;
  }
  void TearDown() override {
    release_all(in_ctx);
    release_all(out_ctx);
    WorkerTest::TearDown();
  }
  // Puts the generated rows in place of the Picture as source, for tests of the sink.
  void gray_input() {
    in.begin_input = gen_begin;
    in.read_row = gen_read;
    in.end_input = gen_end;
    in.components = 1;
    in.color_space = COLOR_GRAYSCALE;
  }
};

TEST_F(PictureModules, SourceHandsOutTheTopRowFirst) {
  for (uint32_t bits : {24u, 8u}) {
    SCOPED_TRACE(bits);
    recorder = Recorder{};
    // At both depths a row of one pixel takes 4 bytes, so the bottom row starts at offset 0 and
    // the top row at offset 4.
    set_picture_geometry(1, 2, bits);
    ASSERT_TRUE(allocate_picture_pixels());
    // Top row red, bottom row blue; stored bottom row first.
    if (bits == 24) {
      const uint8_t px[] = {255, 0, 0, 0, 0, 0, 255, 0};
      std::memcpy(picture.pixels, px, sizeof px);
    } else {
      picture.pixels[0] = 1;
      picture.pixels[4] = 2;
      // Colour entries start with blue, so entry 1 is blue and entry 2 is red, matching the 24-bit
      // case.
      picture.info->argbColor[1] = {255, 0, 0, 0};
      picture.info->argbColor[2] = {0, 0, 255, 0};
    }
    select_picture_source(&in);
    select_recorder(&out);
    run_module_pipeline(&in, &out);
    ASSERT_EQ(recorder.rows.size(), 2u);
    EXPECT_EQ(recorder.rows[0], (Bytes{255, 0, 0}));  // red, green, blue arrays
    EXPECT_EQ(recorder.rows[1], (Bytes{0, 0, 255}));
    // The next pass allocates again; TearDown() would free only the last pixels.
    free_picture_pixels();
  }
}

TEST_F(PictureModules, ColormapArrivesBeforeTheFirstRow) {
  set_picture_geometry(2, 2, 24);
  ASSERT_TRUE(allocate_picture_pixels());
  std::memset(picture.pixels, 128, size_t{picture.stride} * 2);
  select_picture_source(&in);
  select_recorder(&out);
  out.quantize = true;
  out.desired_colors = 256;
  run_module_pipeline(&in, &out);
  EXPECT_EQ(recorder.calls,
            (std::vector<std::string>{"begin_output", "colormap", "put_rows", "put_rows", "end_output"}));
  EXPECT_EQ(recorder.rows[0], (Bytes{109, 109}));  // gray 128 -> levels 3, 3, 1
}

TEST_F(PictureModules, OneByOneImagePassesWithOneReadAndOnePut) {
  set_picture_geometry(1, 1, 24);
  // The pixels are left unset, since only the calls are counted.
  ASSERT_TRUE(allocate_picture_pixels());
  select_picture_source(&in);
  select_recorder(&out);
  run_module_pipeline(&in, &out);
  EXPECT_EQ(std::count(recorder.calls.begin(), recorder.calls.end(), "put_rows"), 1);
}

TEST_F(PictureModules, GrayscaleSourceIntoTheSink) {
  for (int eight : {1, 0}) {
    SCOPED_TRACE(eight);
    reset_picture();
    gen_reads = 0;
    out.eight_bit = eight != 0;
    gray_input();
    out.color_space = COLOR_GRAYSCALE;
    // Set on purpose: the sink has to switch it off, because gray rows need no quantizing. They
    // are stored directly as indexes into a gray palette, or repeated three times per pixel at 24
    // bits.
    out.quantize = true;
    select_picture_sink(&out);
    EXPECT_FALSE(out.quantize);
    run_module_pipeline(&in, &out);
    // Row 0 (top) is stored last.
    const uint8_t* top = picture.pixels + picture.stride;
    if (eight) {
      ASSERT_EQ(picture.info->hdr.cBitCount, 8);
      EXPECT_EQ(Bytes(top, top + 3), (Bytes{0, 1, 2}));
      EXPECT_EQ(Bytes(picture.pixels, picture.pixels + 3), (Bytes{10, 11, 12}));
      for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(picture.info->argbColor[i].bRed, i);
        ASSERT_EQ(picture.info->argbColor[i].bBlue, i);
      }
    } else {
      ASSERT_EQ(picture.info->hdr.cBitCount, 24);
      EXPECT_EQ(Bytes(top, top + 9), (Bytes{0, 0, 0, 1, 1, 1, 2, 2, 2}));
    }
  }
}

}  // namespace

namespace {

// Large pictures are quantised on helper threads (dithered: one per colour
// component): the indexes must be those of the one-pass quantiser run row
// after row, and a cancel part way must leave cleanly.
TEST_F(Pipeline, LargePictureOnHelperThreadsGivesTheRowByRowIndexes) {
  constexpr int32_t w = 1100, h = 1000;  // past the size that starts helpers
  constexpr size_t width = w;
  Bytes stored;
  const std::string path = dir.write("large.bmp", random_bmp24(w, h, 11, &stored));
  const size_t file_stride = (size_t{w} * 3 + 3) / 4 * 4;
  options.eight_bit = 1;
  for (int dither : {1, 0}) {
    SCOPED_TRACE(dither ? "dithered" : "not dithered");
    reset_picture();
    ASSERT_EQ(convert_file(job(path.c_str()), 'b', CONVERT_LOAD, 1, dither), 1) << last_message();
    // A fresh quantizer for each pass serves as reference. Dithering carries errors from one row
    // into the next, so it must be fed the rows in picture order, starting at the top.
    OnePassQuantizer q;
    ASSERT_TRUE(quantizer_start(q, w, 3, 256, dither != 0));
    std::vector<uint8_t> r(width), g(width), b(width), want(width);
    SampleRow planes[3] = {r.data(), g.data(), b.data()};
    for (int32_t y = 0; y < h; ++y) {  // top row first; stored bottom-up
      // Turns the picture row into the stored one: row 0 is stored row 999. The loaded picture is
      // bottom-up too, so the same number serves for both.
      const size_t at = static_cast<size_t>(h - 1 - y);
      const uint8_t* p = &stored[at * file_stride];
      for (size_t x = 0; x < width; ++x) b[x] = p[3 * x], g[x] = p[3 * x + 1], r[x] = p[3 * x + 2];
      quantizer_row(q, planes, want.data());
      const uint8_t* got = picture.pixels + at * picture.stride;
      for (size_t x = 0; x < width; ++x) ASSERT_EQ(got[x], want[x]) << "x " << x << " y " << y;
    }
  }
  // One cancel right after the first percent and one about half way, both with dithering on.
  for (int after : {1, 50}) {
    SCOPED_TRACE(after);
    reset_picture();
    fake_worker.percents.clear();
    fake_worker.cancel_after_reports = after;
    load_failed = false;
    EXPECT_EQ(convert_file(job(path.c_str()), 'b', CONVERT_LOAD, 1, 1), 0);
    EXPECT_TRUE(load_failed);
    EXPECT_TRUE(fake_worker.messages.empty());
  }
}

}  // namespace
