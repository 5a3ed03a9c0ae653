// JPEG writer: the file's markers and tables for the quality, entropy and
// smoothing settings, the low-quality caution, gray input, round trips,
// failures and cancel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "formats/format.h"
#include "formats/jpeg/jpeg.h"
#include "formats/pipeline.h"
#include "tests/formats/fake_worker.h"
#include "tests/jpeg/jpeg_support.h"
#include "work/worker.h"

namespace {

// Saves are made from the global picture by save_jpeg, or from a hand-built InputModule by
// compress_jpeg_rows, and the tests then look at the bytes as marker segments, quantisation tables
// or a decoded image. SetUp puts the photo into the picture, and decode, which loads over it, puts
// the photo back so that the next save starts from the same pixels. A module states its size and
// colour in begin_input, then hands out one row a call, with its position kept in module_state.
// The fake worker supplies scripted answers and cancels and gathers messages and percentages, so
// its lists are cleared before a fresh count.
class JpegWrite : public WorkerTest {
 protected:
  void SetUp() override {
    WorkerTest::SetUp();
    photo = read_pnm(kJpegFixtures + "src_photo.ppm");
    ASSERT_GT(photo.width, 0);
    set_picture_24(photo);
  }
  JobRequest request(const std::string& name, int quality, bool optimize = true, int smoothing = 0) {
    JobRequest r = job(temp.file(name));
    r.format = FMT_JPEG;
    r.quality = quality;
    r.optimize = optimize;
    r.smoothing = smoothing;
    r.temp_dir = temp.path.string();
    return r;
  }
  // Saves with the settings and returns the file's bytes (empty on failure).
  Bytes save(const std::string& name, int quality, bool optimize = true, int smoothing = 0) {
    if (save_jpeg(request(name, quality, optimize, smoothing)) != 1) return {};
    return read_all(temp.file(name));
  }
  // Encodes the rows of a module with the request's settings into its file
  // and returns the file's bytes (empty when the encode failed).
  Bytes encode_module(const JobRequest& req, InputModule& in) {
    FILE* out = std::fopen(req.path.c_str(), "wb");
    if (!out) return {};
    const int ok = compress_jpeg_rows(req, &in, out);
    // Closed before reading back, since stdio may still hold the last bytes in its buffer. The
    // stream is opened and closed here, not by the encoder.
    std::fclose(out);
    return ok == 1 ? read_all(req.path) : Bytes{};
  }
  // Loads a saved file back as a 24-bit picture into an image; the picture
  // itself is put back afterwards.
  RgbImage decode(const std::string& name) {
    JobRequest r = job(temp.file(name));
    r.eight_bit = false;
    if (load_jpeg(r) != 1) return {};
    // The image is copied out before the photo goes back, because both use the one global picture.
    RgbImage img = picture_image();
    set_picture_24(photo);
    return img;
  }
  TempDir temp;
  RgbImage photo;
};

TEST_F(JpegWrite, FileHoldsTheJfifMarkersInOrder) {
  for (bool optimize : {false, true}) {
    SCOPED_TRACE(optimize ? "optimised" : "standard tables");
    Bytes f = save("m.jpg", 75, optimize);
    ASSERT_FALSE(f.empty());
    // Repeats of a marker are folded into one, so the list is the same however many quantisation
    // or Huffman segments stand in a row.
    std::vector<uint8_t> kinds;
    for (const Segment& s : jpeg_segments(f))
      if (kinds.empty() || kinds.back() != s.marker) kinds.push_back(s.marker);
    EXPECT_EQ(kinds, (std::vector<uint8_t>{0xD8, 0xE0, 0xDB, 0xC0, 0xC4, 0xDA, 0xD9}));
    const std::vector<Segment> segs = jpeg_segments(f);
    // The second segment, after the start marker. Its body begins past the length field: five
    // bytes of identifier, two of version, then the density unit at index 7.
    const Bytes& app0 = segs[1].body;
    ASSERT_GE(app0.size(), 12u);
    EXPECT_EQ(std::memcmp(app0.data(), "JFIF\0", 5), 0);
    EXPECT_EQ(app0[7], 0);                   // density unit: aspect ratio only
    EXPECT_EQ(app0[8] << 8 | app0[9], 1);    // horizontal density
    EXPECT_EQ(app0[10] << 8 | app0[11], 1);  // vertical density
    for (const Segment& s : segs) {
      if (s.marker == 0xC0) {
        // 8 bits, height, width, 3 components: id, sampling, table.
        ASSERT_EQ(s.body.size(), 15u);
        EXPECT_EQ(s.body[0], 8);
        // Sizes are stored high byte first, and the shift binds tighter than the or: bytes 1 and
        // 44 would give 256 + 44 = 300.
        EXPECT_EQ(s.body[1] << 8 | s.body[2], photo.height);
        EXPECT_EQ(s.body[3] << 8 | s.body[4], photo.width);
        EXPECT_EQ(s.body[5], 3);
        // The sampling byte holds the horizontal factor in its high half and the vertical in its
        // low half. So luma is 2x2 with table 0, and both chroma components are 1x1 with table 1.
        const uint8_t want[9] = {1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
        EXPECT_EQ(std::memcmp(&s.body[6], want, 9), 0);
      }
      if (s.marker == 0xDA) {
        EXPECT_EQ(s.body[0], 3);  // one interleaved scan
      }
      EXPECT_NE(s.marker, 0xDD);  // no restart interval
    }
  }
}

// Gray blocks that are each one DCT basis pattern, (u, v) = (7, 4) and
// (5, 6) in turn: one AC value after a run of more than 32 zeros.
RgbImage basis_patterns() {
  RgbImage img;
  img.width = 48;
  img.height = 32;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      // Blocks alternate like a chessboard, so neighbours in a row always differ in pattern.
      const bool first = (x / 8 + y / 8) % 2 == 0;
      const double u = first ? 7 : 5, v = first ? 4 : 6, pi = 3.14159265358979;
      // The product of cosines is the basis function itself, centred on 128 so that the DC term is
      // about zero. For the first pixel, u = 7 and v = 4 give 128 + 100 * 0.195 * 0.707 = 141.8,
      // stored as 142. The values stay within 28 to 228, so nothing is clipped and the pattern
      // stays pure.
      const double g =
          128 + 100 * std::cos((2 * (x % 8) + 1) * u * pi / 16) * std::cos((2 * (y % 8) + 1) * v * pi / 16);
      const auto level = static_cast<uint8_t>(std::lround(std::clamp(g, 0.0, 255.0)));
      img.rgb.insert(img.rgb.end(), {level, level, level});
    }
  return img;
}

TEST_F(JpegWrite, FileIsTheOneCjpegMakesOfTheSamePixels) {
  // The same settings as cjpeg's defaults (2x2 chroma, integer DCT, JFIF
  // density 1:1): the same bytes, the optimised Huffman tables included;
  // the patterns have zero runs of every length, the photo at quality 100
  // blocks that end one value before the last.
  const std::string patterns_ppm = temp.file("patterns.ppm");
  const RgbImage patterns = basis_patterns();
  Bytes ppm;
  // The size in this header has to match basis_patterns, because cjpeg reads the pixels by it.
  const std::string header = "P6\n48 32\n255\n";
  ppm.insert(ppm.end(), header.begin(), header.end());
  ppm.insert(ppm.end(), patterns.rgb.begin(), patterns.rgb.end());
  write_all(patterns_ppm, ppm);
  // Each input is paired with its file: our encoder takes the pixels from memory, cjpeg from the
  // disk, and both must be the same image.
  const std::pair<const RgbImage*, std::string> inputs[] = {{&photo, kJpegFixtures + "src_photo.ppm"},
                                                            {&patterns, patterns_ppm}};
  for (const auto& [image, ppm_path] : inputs) {
    set_picture_24(*image);
    // All of these lie above the quality at which the coarse-table question appears, so no answer
    // has to be set.
    for (int quality : {30, 75, 95, 100})
      for (bool optimize : {true, false}) {
        SCOPED_TRACE(testing::Message() << ppm_path << ", quality " << quality << (optimize ? ", optimised" : ""));
        const Bytes ours = save("ours.jpg", quality, optimize);
        ASSERT_FALSE(ours.empty());
        const std::string ref = temp.file("cjpeg.jpg");
        std::string command = "cjpeg -quality " + std::to_string(quality) + (optimize ? " -optimize " : " ");
        command.append(ppm_path).append(" > ").append(ref);
        // A nonzero status means that cjpeg failed or was not found, and the test stops before
        // comparing with a missing or partial file.
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(ours, read_all(ref));
      }
  }
}

TEST_F(JpegWrite, QualityHundredGivesAllOneTables) {
  Bytes f = save("q100.jpg", 100);
  auto tables = quant_tables(f);
  ASSERT_EQ(tables.size(), 2u);
  // At quality 100 the scale is 200 - 2 * 100 = 0, so each entry comes out as 0 and is raised to
  // 1, the smallest divisor allowed.
  for (const auto& t : tables) EXPECT_TRUE(std::all_of(t.begin(), t.end(), [](int v) { return v == 1; }));
}

TEST_F(JpegWrite, QualityZeroEncodesLikeOne) {
  // Both qualities are low enough to bring up the coarse-table question; without Yes the saves
  // would stop and return nothing.
  fake_worker.answer = MBID_YES;
  Bytes zero = save("q0.jpg", 0);
  Bytes one = save("q1.jpg", 1);
  ASSERT_FALSE(zero.empty());
  EXPECT_EQ(zero, one);
  // Quality 1: scale 5000, the luminance DC entry 16 * 50 = 800, kept above 255.
  auto tables = quant_tables(one);
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0][0], 800);
}

TEST_F(JpegWrite, QualityTwentyThreeAsksYesWritesSixteenBitTablesNoStops) {
  fake_worker.answer = MBID_YES;
  Bytes f = save("q23.jpg", 23);
  ASSERT_FALSE(f.empty());
  ASSERT_EQ(fake_worker.messages.size(), 1u);
  EXPECT_EQ(fake_worker.messages[0].text,
            "Caution: quantization tables are too coarse for baseline JPEG.  Do you want to continue?");
  EXPECT_EQ(fake_worker.messages[0].style, WORKER_QUESTION_STYLE);
  bool extended = false;
  // Baseline allows only 8-bit table entries, so a file with larger ones must announce itself as
  // extended sequential, marker 0xC1.
  for (const Segment& s : jpeg_segments(f)) extended |= s.marker == 0xC1;
  EXPECT_TRUE(extended);
  const std::vector<int> luminance = quant_tables(f)[0];
  // The largest luminance entry is 121 before scaling. Quality 23 scales by 5000 / 23 = 217
  // percent, giving 263, which needs 16 bits. Quality 24 scales by 208 percent, giving 252, which
  // still fits a byte, so that save below asks nothing.
  EXPECT_GT(*std::max_element(luminance.begin(), luminance.end()), 255);

  fake_worker.messages.clear();
  fake_worker.answer = MBID_NO;
  // Called directly and not through save, to see the return value itself.
  EXPECT_EQ(save_jpeg(request("q23no.jpg", 23)), 0);
  EXPECT_EQ(fake_worker.messages.size(), 1u);

  fake_worker.messages.clear();
  // The answer is still No here, so a question at this quality would also make the save fail.
  ASSERT_FALSE(save("q24.jpg", 24).empty());
  EXPECT_TRUE(fake_worker.messages.empty());
}

TEST_F(JpegWrite, OptimisedCodingIsNoLargerWithTheSameQuantisation) {
  for (int q : {50, 75, 95}) {
    SCOPED_TRACE(q);
    Bytes standard = save("s.jpg", q, false);
    Bytes optimised = save("o.jpg", q, true);
    ASSERT_FALSE(standard.empty());
    ASSERT_FALSE(optimised.empty());
    EXPECT_LE(optimised.size(), standard.size());
    // Differing bytes prove that the optimised tables were really used; a flag that was ignored
    // would pass the size check with equal files.
    EXPECT_NE(optimised, standard);
    EXPECT_EQ(quant_tables(optimised), quant_tables(standard));
  }
}

TEST_F(JpegWrite, SavedPhotoDecodesBackClose) {
  ASSERT_FALSE(save("rt.jpg", 75).empty());
  RgbImage back = decode("rt.jpg");
  // Asserted before psnr, which is meant for two images of one size.
  ASSERT_EQ(back.width, photo.width);
  EXPECT_GT(psnr(back, photo), 30.0);
  // Progress covered the range over the two passes of optimised coding.
  ASSERT_FALSE(fake_worker.percents.empty());
}

TEST_F(JpegWrite, ProgressRisesOverOnePassOrSharesTheRangeBetweenTwo) {
  for (bool optimize : {false, true}) {
    SCOPED_TRACE(optimize ? "optimised" : "standard tables");
    fake_worker.percents.clear();
    ASSERT_FALSE(save("p.jpg", 75, optimize).empty());
    const std::vector<int>& p = fake_worker.percents;
    ASSERT_GT(p.size(), 2u);
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
    EXPECT_EQ(p.front(), 0);
    EXPECT_LE(p.back(), 100);
    // One pass spans the range; two share it, each taking a half.
    EXPECT_GE(p.back(), 50);
    // Values below 50 belong to the first pass when there are two. The optimised save needs at
    // least three reports on each side, so neither pass may stay silent or jump over its half.
    const auto first_half = std::count_if(p.begin(), p.end(), [](int v) { return v < 50; });
    if (optimize) {
      EXPECT_GE(first_half, 3);
    }
    if (optimize) {
      // count_if gives a signed number, so the size is made signed too before the subtraction.
      EXPECT_GE(static_cast<long>(p.size()) - first_half, 3);
    }
  }
}

TEST_F(JpegWrite, SmoothingChangesTheCodedImage) {
  Bytes plain = save("p.jpg", 75, true, 0);
  Bytes smooth = save("sm.jpg", 75, true, 60);
  ASSERT_FALSE(smooth.empty());
  EXPECT_NE(plain, smooth);
  // The bar is lower than the 30 of the plain round trip because smoothing blurs detail on
  // purpose.
  EXPECT_GT(psnr(decode("sm.jpg"), photo), 20.0);
}

TEST_F(JpegWrite, EightBitPictureIsWrittenInFullColourOfItsPalette) {
  free_picture_pixels();
  // allocate_picture_pixels takes no arguments, so the size and depth have to be set before it,
  // and the photo's pixels are freed before both.
  set_picture_geometry(5, 3, 8);
  allocate_picture_pixels();
  // Every other entry is black, so a pixel looked up under a wrong index would miss the expected
  // colour by far.
  for (int i = 0; i < 256; ++i) picture.info->argbColor[i] = RGB2{0, 0, 0, 0};
  picture.info->argbColor[7] = RGB2{0x20, 0x40, 0xE0, 0};  // blue, green, red
  for (uint32_t y = 0; y < 3; ++y) std::memset(picture_row(y), 7, 5);
  ASSERT_EQ(save_jpeg(request("pal.jpg", 100)), 1);
  Bytes f = read_all(temp.file("pal.jpg"));
  for (const Segment& s : jpeg_segments(f))
    if (s.marker == 0xC0) {
      EXPECT_EQ(s.body[5], 3);
    }
  JobRequest r = job(temp.file("pal.jpg"));
  r.eight_bit = false;
  ASSERT_EQ(load_jpeg(r), 1);
  uint8_t px[3];
  picture_rgb(2, 1, px);
  // picture_rgb gives red first, the reverse of the palette entry's order. The margin of 3 allows
  // for rounding in the colour conversion and the transform.
  EXPECT_NEAR(px[0], 0xE0, 3);
  EXPECT_NEAR(px[1], 0x40, 3);
  EXPECT_NEAR(px[2], 0x20, 3);
}

// A gray row reader, as batch compression has for gray files.
struct GrayState {
  int row;
};
void gray_begin(InputModule* m) {
  m->image_width = 16;
  m->image_height = 9;
  m->components = 1;
  m->color_space = COLOR_GRAYSCALE;
  // The row count restarts here, so the state object need not be fresh for each encode.
  static_cast<GrayState*>(m->module_state)->row = 0;
}
void gray_row(InputModule* m, SampleArray rows) {
  int& r = static_cast<GrayState*>(m->module_state)->row;
  // The largest value is 15 * 16 + 8 = 248, so the ramp never wraps within a byte.
  for (int x = 0; x < 16; ++x) rows[0][x] = static_cast<uint8_t>(x * 16 + r);
  ++r;
}
void gray_end(InputModule*) {}

TEST_F(JpegWrite, GrayInputMakesAOneComponentFile) {
  GrayState state{};
  InputModule in;
  in.module_state = &state;
  in.begin_input = gray_begin;
  in.read_row = gray_row;
  in.end_input = gray_end;
  in.report_progress = input_encode_progress;
  Bytes f = encode_module(request("gray.jpg", 100), in);
  ASSERT_FALSE(f.empty());
  // The request optimises its tables, which takes two coding passes, yet the nine rows are read
  // just once: the reader is not rewound.
  EXPECT_EQ(state.row, 9);
  bool seen = false;
  for (const Segment& s : jpeg_segments(f))
    if (s.marker == 0xC0) {
      seen = true;
      // Six fixed bytes and three for the one component, against fifteen for a colour file.
      ASSERT_EQ(s.body.size(), 9u);
      EXPECT_EQ(s.body[5], 1);
      EXPECT_EQ(s.body[7], 0x11);
      EXPECT_EQ(s.body[8], 0);
    }
  EXPECT_TRUE(seen);
  EXPECT_EQ(quant_tables(f).size(), 1u);
  JobRequest r = job(temp.file("gray.jpg"));
  r.eight_bit = true;
  ASSERT_EQ(load_jpeg(r), 1);
  // Column 3 of row 4 went in as 3 * 16 + 4 = 52. Quality 100 still rounds, hence the margin of 2.
  EXPECT_NEAR(picture_row(4)[3], 3 * 16 + 4, 2);
}

// A colour-mapped reader: random indexes into a random map of 256 colours,
// as RGB rows and, when offered, as the indexes themselves.
struct MappedState {
  int width = 0, height = 0, row = 0;
  bool offer_indexes = true;
  uint8_t map_bytes[3][256] = {};
  // These point into this object's own map_bytes, so a copied state would still refer to the
  // original's colours. Pass the state by pointer or reference.
  SampleRow map[3] = {map_bytes[0], map_bytes[1], map_bytes[2]};
  std::vector<uint8_t> indexes;
};
MappedState& mapped(InputModule* m) { return *static_cast<MappedState*>(m->module_state); }
void mapped_indexes(InputModule* m, uint8_t* row) {
  MappedState& s = mapped(m);
  // The row moves on after the copy. mapped_row fetches through this function as well, so either
  // way of reading advances by exactly one row a call.
  std::memcpy(row, &s.indexes[static_cast<size_t>(s.row++) * static_cast<size_t>(s.width)],
              static_cast<size_t>(s.width));
}
void mapped_row(InputModule* m, SampleArray rows) {
  MappedState& s = mapped(m);
  std::vector<uint8_t> idx(static_cast<size_t>(s.width));
  mapped_indexes(m, idx.data());
  for (size_t x = 0; x < idx.size(); ++x)
    for (int c = 0; c < 3; ++c) rows[c][x] = s.map_bytes[c][idx[x]];
}
void mapped_begin(InputModule* m) {
  MappedState& s = mapped(m);
  m->image_width = s.width;
  m->image_height = s.height;
  m->components = 3;
  m->color_space = COLOR_RGB;
  // The same state serves two encodes in turn, so the position must go back to the top.
  s.row = 0;
  // read_row stays set beside these, so an encoder that needs RGB rows, as for smoothing, can
  // still have them.
  if (s.offer_indexes) {
    m->read_index_row = mapped_indexes;
    m->index_map = s.map;
  }
}

TEST_F(JpegWrite, IndexRowsOfAColourMappedReaderEncodeAsItsRgbRowsDo) {
  // The index rows are made into YCbCr by the encoder itself: every edge
  // the blocks and the 2x2 chroma leave (widths and heights around 8 and
  // 16, odd ones), with and without optimised tables, 16-bit tables, and
  // smoothing (which takes the RGB rows).
  const std::pair<int, int> sizes[] = {{1, 1},   {2, 2},  {7, 5},   {8, 8},   {9, 17},  {15, 16}, {16, 15},
                                       {17, 33}, {31, 2}, {33, 47}, {100, 1}, {1, 100}, {64, 48}};
  struct Setting {
    int quality;
    bool optimize;
    int smoothing;
  };
  const Setting settings[] = {{75, true, 0}, {75, false, 0}, {100, true, 0}, {20, true, 0}, {75, true, 30}};
  // The quality 20 setting brings up the coarse-table question, and only Yes lets it produce a
  // file.
  fake_worker.answer = MBID_YES;
  uint32_t seed = 1;
  // A fixed seed makes each run the same. The byte is taken from bits 16 to 23 because the low
  // bits of such a generator repeat after a short cycle.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, static_cast<uint8_t>(seed >> 16); };
  for (const auto& [w, h] : sizes)
    for (const Setting& st : settings) {
      SCOPED_TRACE(testing::Message() << w << " x " << h << ", quality " << st.quality
                                      << (st.optimize ? ", optimised" : "") << ", smoothing " << st.smoothing);
      MappedState state;
      state.width = w;
      state.height = h;
      for (auto& channel : state.map_bytes)
        for (uint8_t& v : channel) v = next();
      // Written over the random fill, so that black and white, the ends of the conversion's range,
      // are in every map.
      state.map_bytes[0][0] = state.map_bytes[1][0] = state.map_bytes[2][0] = 0;
      state.map_bytes[0][1] = state.map_bytes[1][1] = state.map_bytes[2][1] = 255;
      state.indexes.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
      for (uint8_t& i : state.indexes) i = next();
      Bytes files[2];
      for (int offer = 0; offer < 2; ++offer) {
        state.offer_indexes = offer == 1;
        // A new module each time, so the index callbacks set in one round cannot linger into
        // another.
        InputModule in;
        in.module_state = &state;
        in.begin_input = mapped_begin;
        in.read_row = mapped_row;
        in.end_input = gray_end;
        files[offer] = encode_module(request("mapped.jpg", st.quality, st.optimize, st.smoothing), in);
        // Whichever callback the encoder chose, it must have taken each row once; a mixture that
        // read too many or too few would show here.
        EXPECT_EQ(state.row, h);
      }
      // Two failed encodes would both be empty and so compare equal, which is why this is asserted
      // first.
      ASSERT_FALSE(files[0].empty());
      EXPECT_EQ(files[1], files[0]);
    }
}

TEST_F(JpegWrite, UncreatableFileReportsCouldNotOpen) {
  JobRequest r = request("x.jpg", 75);
  // The directory does not exist, so the file cannot be created whatever the user's rights.
  r.path = temp.file("missing/x.jpg");
  EXPECT_EQ(save_jpeg(r), 0);
  ASSERT_EQ(fake_worker.messages.size(), 1u);
  EXPECT_EQ(fake_worker.messages[0].text, "Could not open file!");
  EXPECT_EQ(fake_worker.messages[0].style, WORKER_ERROR_STYLE);
}

TEST_F(JpegWrite, FullDiskIsAFailureWithTheLibrarysMessage) {
  JobRequest r = request("x.jpg", 75);
  // On Linux this device opens normally but refuses each write as if the disk were full, so the
  // failure comes from writing and not from opening.
  r.path = "/dev/full";
  EXPECT_EQ(save_jpeg(r), 0);
  ASSERT_EQ(fake_worker.messages.size(), 1u);
  EXPECT_EQ(fake_worker.messages[0].text, "Output file write error --- out of disk space?");
}

TEST_F(JpegWrite, CancelStopsTheSaveAndLeavesTheLoadFlag) {
  for (bool optimize : {false, true}) {
    fake_worker.percents.clear();
    fake_worker.cancel_after_reports = 1;
    // Lowered first, so the check below shows that a cancelled save leaves the load's flag alone.
    load_failed = false;
    EXPECT_EQ(save_jpeg(request("c.jpg", 75, optimize)), 0);
    EXPECT_FALSE(load_failed);
    EXPECT_TRUE(fake_worker.messages.empty());
  }
}

TEST_F(JpegWrite, DispatchOfCode40SavesJpeg) {
  JobRequest r = request("d.jpg", 75);
  EXPECT_EQ(save_dispatch(r), 1);
  Bytes f = read_all(temp.file("d.jpg"));
  ASSERT_GE(f.size(), 4u);
  EXPECT_EQ(f[0], 0xFF);
  EXPECT_EQ(f[1], 0xD8);
}

TEST_F(JpegWrite, OptimisedSaveSpillsItsCoefficientsUnderALowLimit) {
  Bytes in_memory = save("a.jpg", 75, true);
  // The counter is compared, not the directory, because the spill files should be gone by the time
  // the save returns.
  const int before = temp_file_counter;
  // libjpeg's convention reads this variable as a memory limit in thousands of bytes, so 1 leaves
  // far too little for a photo's coefficients.
  setenv("JPEGMEM", "1", 1);
  Bytes spilled = save("b.jpg", 75, true);
  // The environment belongs to the whole process, so the limit is lifted before any later test can
  // meet it.
  unsetenv("JPEGMEM");
  // Without this check the comparison below would also pass if nothing had been spilled at all.
  EXPECT_GT(temp_file_counter, before);
  EXPECT_EQ(spilled, in_memory);
  for (const std::string& e : temp.entries()) EXPECT_EQ(e.find(".TMP"), std::string::npos) << e;
}

}  // namespace
