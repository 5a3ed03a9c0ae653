// WebP reader and writer: files of cwebp and PIL, lossy and lossless, with
// alpha, and an animation's first frame, against dwebp's pixels; the 8-bit
// option; short, damaged files and the header alone; cancel; the row module;
// saved files decoded by dwebp; the writer's refusals.
#include <gtest/gtest.h>

#include <string>

#include "formats/format.h"
#include "formats/pipeline.h"
#include "formats/webp/webp.h"
#include "tests/bytes.h"
#include "tests/made_cases.h"

namespace {

// Loads each made WebP file into the global picture and compares it with reference pixels, then
// saves pictures and has dwebp decode them, so neither the reader nor the writer is judged only by
// the other. Tests address the files by the names in kCases, whose tolerance is the largest
// difference a channel may show. The picture, load_missing_rows, load_failed and fake_worker are
// shared, so tests that load several times call reset_picture and zero load_missing_rows before
// each load.
struct Case {
  const char* name;
  int tolerance;  // lossy files may round a step differently; lossless ones are exact
};
const Case kCases[] = {
    {"cwebp_lossy", 1},
    {"cwebp_lossless", 0},
    {"cwebp_lossy_alpha", 1},
    {"cwebp_lossless_alpha", 0},
    {"cwebp_tall", 1},
    {"cwebp_tall_lossless", 0},
    {"pil_lossy", 1},
    {"pil_lossless", 0},
    {"pil_lossless_alpha", 0},
    {"pil_animated", 0},
    {"cwebp_smooth_lossless", 0},
};

class Webp : public MadeCases<Webp> {
 public:
  static constexpr const char* kScript = "tests/webp/make_webp_cases.py";
  static constexpr const char* kExtension = ".webp";

 protected:
  // The defaults give a plain 24-bit load. Dithering stays off in every request, so the 8-bit
  // errors compared below come from the choice of palette alone.
  JobRequest request(const std::string& path, bool eight_bit = false, bool two_pass = true) {
    JobRequest r = job(path);
    r.format = FMT_WEBP;
    r.eight_bit = eight_bit;
    r.two_pass = two_pass;
    r.dither = false;
    return r;
  }
  int load_bytes(const Bytes& bytes) {
    JobRequest r = request("memory.webp");
    // The span only borrows the bytes. That is enough here because load_webp returns before the
    // caller's buffer can go away.
    r.memory = std::span<const uint8_t>(bytes.data(), bytes.size());
    return load_webp(r);
  }
  int save(const std::string& path, bool lossless, int quality = 90) {
    JobRequest r = job(path);
    r.format = FMT_WEBP;
    r.lossless = lossless;
    r.quality = quality;
    return save_webp(r);
  }
  // dwebp's pixels of a file (none when it cannot decode it).
  static RgbImage dwebp_pixels(const std::string& path) {
    // The decoded PPM is written next to its source, so the directory must be writable. A failed
    // run returns an empty image, which fails the callers' comparisons of size or pixels.
    if (!run_tool("dwebp -quiet " + path + " -ppm -o " + path + ".ppm")) return {};
    return read_ppm(path + ".ppm");
  }
};

TEST_F(Webp, OtherProgramsFilesLoadAsDwebpDecodesThem) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    reset_picture();
    // Zeroed by hand so that a count left by an earlier file cannot be taken for rows missing from
    // this one.
    load_missing_rows = 0;
    ASSERT_EQ(load_webp(request(file(c.name))), 1) << last_message();
    EXPECT_TRUE(fake_worker.messages.empty()) << last_message();
    // Files with alpha are in the list too, and they also have to arrive as 24 bits, without a
    // fourth channel.
    EXPECT_EQ(picture.info->hdr.cBitCount, 24);
    EXPECT_EQ(load_missing_rows, 0u);
    expect_picture_near(reference(c.name), c.tolerance);
  }
}

TEST_F(Webp, TheEightBitOptionQuantises) {
  for (const char* name : {"cwebp_tall", "cwebp_lossless_alpha", "pil_animated", "cwebp_smooth_lossless"}) {
    SCOPED_TRACE(name);
    const RgbImage want = reference(name);
    // Indexed by two_pass: error[0] is the fixed cube's mean difference from the reference,
    // error[1] that of the palette fitted to the picture.
    double error[2] = {};
    for (bool two_pass : {false, true}) {
      reset_picture();
      load_missing_rows = 0;
      ASSERT_EQ(load_webp(request(file(name), true, two_pass)), 1) << last_message();
      EXPECT_EQ(picture.info->hdr.cBitCount, 8);
      error[two_pass] = mean_difference(want);
    }
    // The palette fitted to the picture beats the fixed cube.
    EXPECT_LT(error[1], error[0]);
    // Only the cube needs an absolute limit, since the check above already holds the fitted
    // palette below it.
    EXPECT_LT(error[0], 20);
  }
}

TEST_F(Webp, ShortFilesKeepTheRowsTheyHold) {
  for (const char* name : {"cwebp_tall", "cwebp_tall_lossless"}) {
    SCOPED_TRACE(name);
    const Bytes whole = read_file(file(name));
    reset_picture();
    load_missing_rows = 0;
    // Keeps the first two thirds, so 2000 bytes of a 3000-byte file. The load still has to return
    // 1 without a message; the loss shows only in load_missing_rows.
    ASSERT_EQ(load_bytes(Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() * 2 / 3))), 1)
        << last_message();
    EXPECT_TRUE(fake_worker.messages.empty()) << last_message();
    const uint32_t missing = load_missing_rows;
    EXPECT_GT(missing, 0u);
    // Strictly fewer than the height, so at least one row was really decoded and an all-black
    // picture cannot pass.
    EXPECT_LT(missing, picture.height);
    // Rows past those decoded are black.
    for (uint32_t y = picture.height - missing; y < picture.height; ++y)
      for (uint32_t x = 0; x < picture.width; ++x) {
        uint8_t got[3];
        picture_rgb(x, y, got);
        // The OR of the three channels is 0 only when each of them is 0.
        ASSERT_EQ(got[0] | got[1] | got[2], 0) << x << "," << y;
      }
  }
}

TEST_F(Webp, BrokenFilesGiveTheirMessage) {
  const Bytes lossy = read_file(file("cwebp_lossy"));
  const Bytes lossless = read_file(file("cwebp_lossless"));
  Bytes bad_start = lossy;
  // The RIFF header takes 12 bytes and the first chunk's header 8, so the chunk's data begins at
  // byte 20 and the start code at byte 23. XOR with 0xFF changes a byte whatever its value, so the
  // code is sure to be wrong.
  bad_start[20 + 3] ^= 0xFF;  // the frame's start code, after its 3-byte tag
  Bytes bad_signature = lossless;
  bad_signature[20] = 0x00;  // the lossless stream's signature byte 0x2F
  struct Broken {
    const char* what;
    Bytes file;
    const char* message;
  };
  // The 16 bytes of the first case end just after the first chunk's four-letter tag, before its
  // size. The reader must call that premature, and reserve the damaged message for files of full
  // length with a wrong byte.
  const Broken cases[] = {
      {"only the RIFF header", Bytes(lossy.begin(), lossy.begin() + 16), "Premature end of WebP file"},
      {"a lossy frame without its start code", bad_start, "Damaged WebP file"},
      {"a lossless stream without its signature", bad_signature, "Damaged WebP file"},
  };
  for (const Broken& b : cases) {
    SCOPED_TRACE(b.what);
    reset_picture();
    load_missing_rows = 0;
    EXPECT_EQ(load_bytes(b.file), 0);
    EXPECT_TRUE(load_failed);
    ASSERT_EQ(fake_worker.messages.size(), 1u);
    EXPECT_EQ(last_message(), b.message);
  }
}

TEST_F(Webp, HeaderOnlyLoadsDecodeNoPixel) {
  for (const char* name : {"cwebp_lossy_alpha", "pil_animated", "cwebp_tall_lossless"}) {
    SCOPED_TRACE(name);
    reset_picture();
    load_missing_rows = 0;
    JobRequest r = request(file(name));
    r.header_only = true;
    ASSERT_EQ(load_webp(r), 1) << last_message();
    // The size is set although no pixel memory was allocated, so after such a load the picture has
    // dimensions but no rows to read.
    EXPECT_EQ(picture.pixels, nullptr);
    EXPECT_EQ(picture.width, reference(name).width);
    EXPECT_EQ(picture.height, reference(name).height);
  }
}

TEST_F(Webp, CancelStopsTheLoad) {
  fake_worker.cancel_after_reports = 1;
  EXPECT_EQ(load_webp(request(file("cwebp_tall"))), 0);
  // A cancelled load leaves the same return value and flag as a broken file; only the missing
  // message tells the two apart.
  EXPECT_TRUE(load_failed);
  EXPECT_TRUE(fake_worker.messages.empty()) << last_message();
}

TEST_F(Webp, TheRowModuleHandsOutTopRowFirstColours) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Takes the rows straight from the input module instead of the finished picture, so row order
    // and channel order are checked before anything is stored.
    const ModuleRows got = module_rows(file(c.name), select_webp_input);
    const RgbImage want = reference(c.name);
    EXPECT_EQ(got.space, COLOR_RGB);
    ASSERT_EQ(got.image.width, want.width);
    ASSERT_EQ(got.image.height, want.height);
    // Uses the largest single difference, not the mean, so one wrong pixel is enough to fail.
    EXPECT_LE(difference(got.image, want).largest, c.tolerance);
  }
}

TEST_F(Webp, SavedFilesDecodeWithDwebp) {
  ScratchDir out;
  // The mean difference lossy coding may leave: large in a picture of
  // single-pel colour noise, small in a smooth one.
  struct Source {
    const char* name;
    double lossy_mean;
  };
  for (const Source& src : {Source{"cwebp_lossless_alpha", 20}, Source{"cwebp_smooth_lossless", 3}}) {
    const char* name = src.name;
    for (bool eight_bit : {false, true}) {
      SCOPED_TRACE(testing::Message() << name << (eight_bit ? " 8-bit" : " 24-bit"));
      reset_picture();
      load_missing_rows = 0;
      ASSERT_EQ(load_webp(request(file(name), eight_bit)), 1);
      // What the saves are measured against is the picture as loaded. In the 8-bit pass it is
      // already quantised, so the lossless file must reproduce the palette's colours and not those
      // of the source file.
      const RgbImage shown = picture_image();
      // Depth and kind go into the name, as in cwebp_smooth_lossless8_ll.webp, so the files of the
      // different passes do not overwrite each other.
      const std::string lossless = out.file(std::string(name) + (eight_bit ? "8" : "24") + "_ll.webp");
      const std::string lossy = out.file(std::string(name) + (eight_bit ? "8" : "24") + "_lossy.webp");
      ASSERT_EQ(save(lossless, true), 1) << last_message();
      ASSERT_EQ(save(lossy, false), 1) << last_message();
      const RgbImage exact = dwebp_pixels(lossless);
      EXPECT_EQ(exact.rgb, shown.rgb) << "lossless";
      const RgbImage near = dwebp_pixels(lossy);
      ASSERT_EQ(near.width, shown.width);
      ASSERT_EQ(near.height, shown.height);
      EXPECT_LT(difference(near, shown).mean, src.lossy_mean) << "lossy";
      // And the reader decodes what dwebp decodes.
      reset_picture();
      load_missing_rows = 0;
      ASSERT_EQ(load_webp(request(lossy)), 1);
      // The yardstick is now dwebp's decoding of the same lossy file. The coding loss is therefore
      // in both images, and only the rounding of the two decoders may differ, by 1 at most.
      expect_picture_near(near, 1);
    }
  }
}

TEST_F(Webp, TheWriterRefusesWhatWebpCannotHold) {
  ScratchDir out;
  // One pixel wider than the limit, 16384, but a single row high, so the refusal is tested with a
  // very small buffer.
  set_picture_geometry(WEBP_MAX_SIDE + 1, 1, 8);
  ASSERT_TRUE(allocate_picture_pixels());
  std::memset(picture.pixels, 0, picture.stride);
  EXPECT_EQ(save(out.file("wide.webp"), false), 0);
  EXPECT_EQ(last_message(), "The picture is too large for a WebP file (at most 16383 x 16383 pixels).");
  // A picture of a permitted size replaces the wide one, so that the next save gets past the size
  // check and can fail only in writing.
  reset_picture();
  ASSERT_EQ(load_webp(request(file("cwebp_tall"))), 1);
  // Runs the check only where /dev/full exists. The device can be opened, but writes to it fail as
  // on a full disk.
  if (FILE* probe = std::fopen("/dev/full", "wb")) {
    std::fclose(probe);
    EXPECT_EQ(save("/dev/full", false), 0);
    EXPECT_EQ(last_message(), "Output file write error");
  }
}

}  // namespace
