// GIF reader: files of other tools against giflib's reading of them, the
// interlace order, LZW edge cases, broken files and their messages,
// progress and cancel, the RGB module and spilled interlaced images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "codec/source.h"
#include "formats/format.h"
#include "formats/gif/gif.h"
#include "formats/pipeline.h"
#include "tests/formats/fake_worker.h"
#include "tests/gif/gif_test_util.h"
#include "work/worker.h"

namespace {

const std::string kFixtures = std::string(LUMIVU_FIXTURES) + "/gif/";

const std::vector<DumpColor> kFour = {{10, 20, 30}, {200, 0, 0}, {0, 200, 0}, {0, 0, 200}};

// A whole file: header with the four-colour global table, one image whose
// data are the given codes in sub-blocks, and the trailer.
Bytes file_with_codes(unsigned width, unsigned height, const std::vector<Code>& codes, int min_code_size = 2,
                      size_t block_size = 255, uint8_t flags = 0) {
  Bytes f = gif_header(width, height, kFour, 1);
  gif_image_descriptor(f, width, height, flags);
  f.push_back(static_cast<uint8_t>(min_code_size));
  gif_sub_blocks(f, pack_codes(codes), block_size);
  f.push_back(0x3B);
  return f;
}

Bytes file_with_pixels(unsigned width, unsigned height, const std::vector<uint8_t>& pixels, int min_code_size = 2,
                       uint8_t flags = 0) {
  return file_with_codes(width, height, reference_lzw(pixels, min_code_size, true), min_code_size, 255, flags);
}

std::vector<uint8_t> picture_indexes() {
  std::vector<uint8_t> v;
  for (uint32_t y = 0; y < picture.height; ++y) {
    const uint8_t* row = picture_row(y);
    v.insert(v.end(), row, row + picture.width);
  }
  return v;
}

DumpColor palette(int i) {
  const RGB2& e = picture.info->argbColor[i];
  return {e.bRed, e.bGreen, e.bBlue};
}

class GifRead : public WorkerTest {
 protected:
  Bytes file_;
  // Loads bytes from memory, as the reader would parse the file.
  // An empty input is an empty file (an empty memory span means "read the file").
  void load(const Bytes& bytes) {
    file_ = bytes;
    if (bytes.empty()) {
      const std::string path = (std::filesystem::temp_directory_path() / "lumivu_empty.gif").string();
      std::fclose(std::fopen(path.c_str(), "wb"));
      load_gif(job(path));
      std::filesystem::remove(path);
      return;
    }
    JobRequest req = job("<memory>");
    req.memory = std::span<const uint8_t>(file_.data(), file_.size());
    load_gif(req);
  }
  bool loaded() const { return !load_failed && picture.pixels != nullptr; }
};

// ---------------------------------------------------------------- fixtures

struct FixtureCase {
  const char* name;
  bool has_local_table;
  bool interlaced;
};

constexpr FixtureCase kFixtureCases[] = {
    {"im_two", false, false},  // 2 colours, minimum code size 2, GIF89a
    {"im_16", false, false},          {"im_256", false, false},
    {"im_interlaced10", false, true}, {"im_interlaced", false, true},  // 37 rows: every interlace pass uneven
    {"im_anim", false, false},                                         // three frames: the first is shown
    {"im_transparent", false, false},                                  // graphic control and comment extensions
    {"gb_local", true, false},                                         // local table over a larger global one
    {"gb_local_only", true, false},   {"gb_small", false, false},      // 5 x 3 image on a 20 x 16 screen
    {"gb_codesize2", false, false},   {"gb_interlaced", false, true},
};

TEST_F(GifRead, FilesOfOtherToolsLoadAsGiflibReadsThem) {
  for (const FixtureCase& c : kFixtureCases) {
    SCOPED_TRACE(c.name);
    reset_picture();
    GifDump dump = read_gif_dump(kFixtures + c.name + ".dump");
    ASSERT_GT(dump.width, 0);
    ASSERT_EQ(dump.interlaced, c.interlaced);
    ASSERT_EQ(!dump.image_map.empty(), c.has_local_table);
    load_gif(job(kFixtures + c.name + ".gif"));
    ASSERT_TRUE(loaded()) << last_message();
    EXPECT_TRUE(fake_worker.messages.empty()) << last_message();
    EXPECT_EQ(picture.info->hdr.cBitCount, 8);
    EXPECT_EQ(picture.color_count, 256u);
    ASSERT_EQ(picture.width, static_cast<uint32_t>(dump.width));
    ASSERT_EQ(picture.height, static_cast<uint32_t>(dump.height));
    EXPECT_EQ(picture_indexes(), dump.indexes);
    // The merged map: the local table over the first entries of the global.
    const size_t entries = std::max(dump.screen_map.size(), dump.image_map.size());
    for (size_t i = 0; i < entries; ++i) {
      DumpColor want = i < dump.image_map.size() ? dump.image_map[i] : dump.screen_map[i];
      EXPECT_EQ(palette(static_cast<int>(i)), want) << "entry " << i;
    }
  }
}

TEST_F(GifRead, LocalTableKeepsTheGlobalEntriesBeyondIt) {
  load_gif(job(kFixtures + "gb_local.gif"));
  ASSERT_TRUE(loaded());
  EXPECT_EQ(palette(0), (DumpColor{255, 0, 0}));      // local
  EXPECT_EQ(palette(3), (DumpColor{255, 255, 0}));    // local
  EXPECT_EQ(palette(4), (DumpColor{130, 140, 150}));  // global
  EXPECT_EQ(palette(7), (DumpColor{220, 230, 240}));  // global
}

TEST_F(GifRead, LoaderMakesAnEightBitPictureWhateverTheSetting) {
  JobRequest req = job(kFixtures + "im_16.gif");
  req.format = FMT_GIF;
  req.eight_bit = false;
  EXPECT_EQ(load_dispatch(req), 1);
  ASSERT_NE(picture.pixels, nullptr);
  EXPECT_EQ(picture.info->hdr.cBitCount, 8);
}

// ---------------------------------------------------------------- interlace

TEST_F(GifRead, InterlacedRowsComeInPassOrder) {
  // File row f holds the value f; display row d must show the file row that
  // the four passes put there: display 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
  std::vector<uint8_t> file_rows;
  for (uint8_t f = 0; f < 10; ++f) file_rows.insert(file_rows.end(), 3, f);
  load(file_with_pixels(3, 10, file_rows, 4, 0x40));
  ASSERT_TRUE(loaded()) << last_message();
  const int display_of_file[10] = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9};
  for (int f = 0; f < 10; ++f)
    EXPECT_EQ(picture_row(static_cast<uint32_t>(display_of_file[f]))[0], f) << "file row " << f;
}

TEST_F(GifRead, InterlacedImageSpillsToTemporaryFiles) {
  // A memory limit far below the image sends the whole-image array to a
  // temporary file; the picture is the same and the file is gone after.
  const unsigned w = 300, h = 203;
  std::mt19937 rng(5);
  std::vector<uint8_t> pixels(w * h);
  for (auto& p : pixels) p = static_cast<uint8_t>(rng() % 4);
  Bytes interlaced = file_with_pixels(w, h, pixels, 2, 0x40);
  load(interlaced);
  ASSERT_TRUE(loaded());
  std::vector<uint8_t> in_memory = picture_indexes();

  std::filesystem::path dir = std::filesystem::temp_directory_path() / "lumivu_gif_spill";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  options.temp_dir = dir.string();
  bool (*saved_query)(size_t*) = system_memory_query;
  system_memory_query = [](size_t*) { return false; };
  setenv("JPEGMEM", "20", 1);  // 20,000 bytes
  reset_picture();
  const int names_before = temp_file_counter;
  load(interlaced);
  EXPECT_GT(temp_file_counter, names_before);  // a temporary file was made
  unsetenv("JPEGMEM");
  system_memory_query = saved_query;
  ASSERT_TRUE(loaded()) << last_message();
  EXPECT_EQ(picture_indexes(), in_memory);
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  std::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------- LZW

TEST_F(GifRead, TableThatFillsWithoutAClearKeepsDecodingAtTwelveBits) {
  const unsigned w = 400, h = 300;
  std::mt19937 rng(11);
  std::vector<uint8_t> pixels(w * h);
  for (auto& p : pixels) p = static_cast<uint8_t>(rng() % 4);
  std::vector<Code> codes = reference_lzw(pixels, 2, false);
  // The stream really outgrows the table: many 12-bit codes after it
  // filled, the last entry (4095) among them.
  size_t after_full = 0, last_entry_uses = 0;
  for (size_t i = 4096 - 6 + 1; i < codes.size(); ++i) {
    after_full += codes[i].width == 12;
    last_entry_uses += codes[i].code == 4095;
  }
  ASSERT_GT(after_full, 10000u);
  ASSERT_GT(last_entry_uses, 0u);
  load(file_with_codes(w, h, codes));
  ASSERT_TRUE(loaded()) << last_message();
  EXPECT_TRUE(fake_worker.messages.empty()) << last_message();
  EXPECT_EQ(picture_indexes(), pixels);
}

TEST_F(GifRead, CodesSpanningOneByteSubBlocksDecode) {
  const unsigned w = 23, h = 17;
  std::mt19937 rng(3);
  std::vector<uint8_t> pixels(w * h);
  for (auto& p : pixels) p = static_cast<uint8_t>(rng() % 256);
  // 256 colours: codes of 9 to 12 bits, each across two or three blocks.
  Bytes f = gif_header(w, h, kFour, 7);
  gif_image_descriptor(f, w, h, 0);
  f.push_back(8);
  gif_sub_blocks(f, pack_codes(reference_lzw(pixels, 8, true)), 1);
  f.push_back(0x3B);
  load(f);
  ASSERT_TRUE(loaded()) << last_message();
  EXPECT_TRUE(fake_worker.messages.empty()) << last_message();
  EXPECT_EQ(picture_indexes(), pixels);
}

TEST_F(GifRead, EveryMinimumCodeSizeDecodes) {
  for (int m = 2; m <= 8; ++m) {
    SCOPED_TRACE(m);
    reset_picture();
    const unsigned w = 61, h = 47;
    std::mt19937 rng(static_cast<unsigned>(m));
    std::vector<uint8_t> pixels(w * h);
    // Runs of a few equal pixels, so strings of every length occur.
    for (size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<uint8_t>((i % 7 == 0 ? rng() : pixels[i ? i - 1 : 0]) % (1u << m));
    load(file_with_pixels(w, h, pixels, m));
    ASSERT_TRUE(loaded()) << last_message();
    EXPECT_EQ(picture_indexes(), pixels);
  }
}

// The decoder writes strings of up to seven bytes as one word while a word
// of the row is left and the code's bits are in the sub-block, and leaves
// the rest (longer strings, a code naming the entry being made, clears, a
// string that runs past the row's end, a sub-block's last bytes) to the
// byte path. Contents that make each of those, at widths around the word,
// in one-byte and full sub-blocks, interlaced or not, decode to the pixels.
TEST_F(GifRead, StringsOfEveryLengthDecodeAtEveryRowAndSubBlockEdge) {
  struct Content {
    const char* what;
    int min_code_size;
    uint8_t (*pixel)(size_t i, std::mt19937& rng);
  };
  const Content contents[] = {
      // Short strings, 12-bit codes and a clear each time the table fills.
      {"noise of 256 colours", 8, [](size_t, std::mt19937& rng) { return static_cast<uint8_t>(rng()); }},
      // Strings growing by one byte up to hundreds: every length, and codes
      // naming the entry being made.
      {"long runs", 2, [](size_t i, std::mt19937&) { return static_cast<uint8_t>(i / 700 % 4); }},
      // A period of seven, then eight: strings cross the word's size.
      {"period of 7 and 8", 4,
       [](size_t i, std::mt19937&) { return static_cast<uint8_t>(i < 3000 ? i % 7 : i % 8 + 7); }},
      // Runs of 1 to 12 equal pixels.
      {"mixed runs", 3,
       [](size_t i, std::mt19937& rng) { return static_cast<uint8_t>(i % 13 < rng() % 12 ? 1 : rng() % 8); }},
  };
  const unsigned widths[] = {1, 3, 7, 8, 9, 15, 17, 255, 1000};
  for (const Content& c : contents)
    for (unsigned w : widths)
      for (size_t block : {size_t{1}, size_t{7}, size_t{255}})
        for (uint8_t flags : {uint8_t{0}, uint8_t{0x40}}) {
          SCOPED_TRACE(testing::Message() << c.what << ", width " << w << ", sub-blocks of " << block
                                          << (flags ? ", interlaced" : ""));
          reset_picture();
          const unsigned h = std::max(2u, 6000u / w);
          std::mt19937 rng(w);
          std::vector<uint8_t> file_rows(static_cast<size_t>(w) * h);
          for (size_t i = 0; i < file_rows.size(); ++i) file_rows[i] = c.pixel(i, rng);
          load(file_with_codes(w, h, reference_lzw(file_rows, c.min_code_size, true), c.min_code_size, block,
                               flags));
          ASSERT_TRUE(loaded()) << last_message();
          EXPECT_TRUE(fake_worker.messages.empty()) << last_message();
          // Interlaced files hold rows 0, 8, ... then 4, 12, ..., 2, 6, ... and the odd ones.
          std::vector<uint32_t> display_of_file;
          if (flags)
            for (auto [first, step] : {std::pair{0u, 8u}, {4u, 8u}, {2u, 4u}, {1u, 2u}})
              for (uint32_t y = first; y < h; y += step) display_of_file.push_back(y);
          bool same = true;
          for (uint32_t f = 0; f < h && same; ++f) {
            const uint8_t* row = picture_row(flags ? display_of_file[f] : f);
            same = std::equal(row, row + w, file_rows.begin() + static_cast<long>(f) * w);
            EXPECT_TRUE(same) << "file row " << f;
          }
        }
}

TEST_F(GifRead, MinimumCodeSizeOutsideTwoToElevenIsRefused) {
  for (int m : {0, 1, 12, 255}) {
    SCOPED_TRACE(m);
    reset_picture();
    load(file_with_codes(2, 2, {{4, 3}, {0, 3}, {5, 3}}, m));
    EXPECT_TRUE(load_failed);
    ASSERT_EQ(fake_worker.messages.size(), 1u);
    EXPECT_EQ(last_message(), "Bogus codesize " + std::to_string(m));
    EXPECT_EQ(fake_worker.messages[0].style, WORKER_WARNING_STYLE);
  }
}

// ---------------------------------------------------------------- broken files

struct BrokenCase {
  const char* what;
  Bytes file;
  const char* first_message;
  bool question;  // the first message asks whether to continue
};

Bytes screen_only() { return gif_header(4, 4, kFour, 1); }

Bytes with_image_start(unsigned w, unsigned h) {
  Bytes f = screen_only();
  gif_image_descriptor(f, w, h, 0);
  f.push_back(2);
  return f;
}

std::vector<BrokenCase> broken_cases() {
  std::vector<BrokenCase> v;
  v.push_back({"not a GIF", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0}, "Not a GIF file", false});
  v.push_back({"five bytes", Bytes{'G', 'I', 'F', '8', '9'}, "Not a GIF file", false});
  v.push_back({"empty", Bytes{}, "Not a GIF file", false});
  {
    Bytes f{'G', 'I', 'F', '8', '9', 'a', 4, 0, 4};
    v.push_back({"short screen descriptor", f, "Premature EOF in GIF file", false});
  }
  {
    Bytes f = screen_only();
    f.resize(f.size() - 5);
    v.push_back({"end inside the global table", f, "Premature EOF in GIF file", true});
  }
  v.push_back({"no block after the screen", screen_only(), "Premature EOF in GIF file", false});
  {
    Bytes f = screen_only();
    f.push_back(0x3B);
    v.push_back({"trailer before any image", f, "Too few images in GIF file", false});
  }
  {
    Bytes f = screen_only();
    f.insert(f.end(), {0x21, 0xFE, 5, 'a', 'b'});
    v.push_back({"end inside an extension", f, "Premature EOF in GIF file", true});
  }
  {
    Bytes f = screen_only();
    f.insert(f.end(), {0x2C, 0, 0, 0, 0, 4});
    v.push_back({"short image descriptor", f, "Premature EOF in GIF file", false});
  }
  {
    Bytes f = screen_only();
    gif_image_descriptor(f, 4, 4, 0);
    v.push_back({"end before the code size", f, "Premature EOF in GIF file", true});
  }
  {
    Bytes f = with_image_start(4, 4);
    f.insert(f.end(), {10, 0x84, 0x1D});  // a sub-block of 10 bytes holding 2
    v.push_back({"end inside a data sub-block", f, "Premature EOF in GIF file", true});
  }
  {
    Bytes f = with_image_start(4, 4);
    Bytes data = pack_codes({{4, 3}, {1, 3}, {2, 3}});
    f.push_back(static_cast<uint8_t>(data.size()));
    f.insert(f.end(), data.begin(), data.end());
    v.push_back({"end after a data sub-block", f, "Premature EOF in GIF file", true});
  }
  {
    Bytes f = with_image_start(4, 4);
    gif_sub_blocks(f, pack_codes({{4, 3}, {1, 3}, {2, 3}}));
    f.push_back(0x3B);
    v.push_back({"data ends before the image", f, "Premature end of GIF image", true});
  }
  {
    Bytes f = with_image_start(4, 4);
    gif_sub_blocks(f, pack_codes({{4, 3}, {1, 3}, {5, 3}, {0, 3}}));
    f.push_back(0x3B);
    v.push_back({"early end code", f, "Premature end of GIF image", true});
  }
  {
    // 1, then code 7 while the next free code is 6.
    Bytes f = with_image_start(4, 4);
    gif_sub_blocks(f, pack_codes({{4, 3}, {1, 3}, {7, 3}, {5, 3}}));
    f.push_back(0x3B);
    v.push_back({"code beyond the table", f, "Corrupt data in GIF file", true});
  }
  {
    Bytes f = with_image_start(4, 4);
    gif_sub_blocks(f, pack_codes({{4, 3}, {5, 3}}));
    f.push_back(0x3B);
    v.push_back({"end code right after the clear", f, "Corrupt data in GIF file", true});
  }
  {
    Bytes f = with_image_start(0, 4);
    gif_sub_blocks(f, pack_codes({{4, 3}, {5, 3}}));
    v.push_back({"zero width", f, "The GIF image has no pixels", false});
  }
  {
    Bytes f = with_image_start(65535, 65535);
    gif_sub_blocks(f, pack_codes({{4, 3}, {5, 3}}));
    v.push_back({"huge size claimed", f, "The image is too large to load.", false});
  }
  return v;
}

TEST_F(GifRead, BrokenFilesGiveTheirMessageAndNoCrash) {
  for (const BrokenCase& c : broken_cases()) {
    SCOPED_TRACE(c.what);
    for (uint16_t answer : std::initializer_list<uint16_t>{MBID_YES, MBID_NO}) {
      reset_picture();
      fake_worker.answer = answer;
      load(c.file);
      ASSERT_FALSE(fake_worker.messages.empty());
      const FakeMessage& first = fake_worker.messages[0];
      if (c.question) {
        EXPECT_EQ(first.text, std::string(c.first_message) + ".  Do you want to continue?");
        EXPECT_EQ(first.style, WORKER_QUESTION_STYLE);
        // Only the first warning of a load is shown; a No ends the load.
        for (size_t i = 1; i < fake_worker.messages.size(); ++i)
          EXPECT_NE(fake_worker.messages[i].style, WORKER_QUESTION_STYLE);
        if (answer == MBID_NO) {
          EXPECT_EQ(fake_worker.messages.size(), 1u);
          EXPECT_TRUE(load_failed);
        }
      } else {
        EXPECT_EQ(first.text, c.first_message);
        EXPECT_EQ(first.style, WORKER_WARNING_STYLE);
        EXPECT_EQ(fake_worker.messages.size(), 1u);
        EXPECT_TRUE(load_failed);
      }
    }
  }
}

TEST_F(GifRead, MissingPixelsAreIndexZeroAfterYes) {
  // Six pixels, then the data ends without an end code: the other ten
  // pixels are index 0.
  std::vector<Code> codes = reference_lzw({1, 2, 3, 3, 2, 1}, 2, true);
  codes.pop_back();
  Bytes f = with_image_start(4, 4);
  gif_sub_blocks(f, pack_codes(codes));
  f.push_back(0x3B);
  load(f);
  ASSERT_TRUE(loaded());
  std::vector<uint8_t> want = {1, 2, 3, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(picture_indexes(), want);
  ASSERT_EQ(fake_worker.messages.size(), 1u);
  EXPECT_EQ(last_message(), "Premature end of GIF image.  Do you want to continue?");
}

TEST_F(GifRead, CorruptCodeBecomesIndexZero) {
  // 1, then 7 while 6 is the next free code, then 0. The corrupt code
  // repeats the previous string's first byte; as the previous code of the
  // next entry it counts as 0.
  Bytes f = with_image_start(4, 1);
  gif_sub_blocks(f, pack_codes({{4, 3}, {1, 3}, {7, 3}, {0, 3}, {5, 4}}));
  f.push_back(0x3B);
  load(f);
  ASSERT_TRUE(loaded());
  const uint8_t* row = picture_row(0);
  EXPECT_EQ(std::vector<uint8_t>(row, row + 4), (std::vector<uint8_t>{1, 1, 1, 0}));
  ASSERT_EQ(fake_worker.messages.size(), 1u);
  EXPECT_EQ(last_message(), "Corrupt data in GIF file.  Do you want to continue?");
}

// The decoder's first call acts as if a clear code had been read, so a code
// stream that starts with a pixel (or with several clears) decodes the same;
// the table grows from the first pixel on either way.
TEST_F(GifRead, StreamsWithoutOrWithRepeatedLeadingClearsDecodeAlike) {
  struct Case {
    const char* what;
    std::vector<Code> codes;
  };
  // Pixels 1, 2, then code 6 = "1 2" (the first entry); entry 7 fills the
  // 3-bit codes, so 0 and the end code 5 take 4 bits.
  for (const Case& c : {Case{"one clear", {{4, 3}, {1, 3}, {2, 3}, {6, 3}, {0, 4}, {5, 4}}},
                        Case{"no clear", {{1, 3}, {2, 3}, {6, 3}, {0, 4}, {5, 4}}},
                        Case{"three clears", {{4, 3}, {4, 3}, {4, 3}, {1, 3}, {2, 3}, {6, 3}, {0, 4}, {5, 4}}}}) {
    SCOPED_TRACE(c.what);
    reset_picture();
    Bytes f = with_image_start(5, 1);
    gif_sub_blocks(f, pack_codes(c.codes));
    f.push_back(0x3B);
    load(f);
    ASSERT_TRUE(loaded()) << last_message();
    EXPECT_TRUE(fake_worker.messages.empty()) << last_message();
    const uint8_t* row = picture_row(0);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 5), (std::vector<uint8_t>{1, 2, 1, 2, 0}));
  }
}

TEST_F(GifRead, UnknownBytesAndEveryExtensionBeforeTheImageAreSkipped) {
  std::vector<uint8_t> pixels = {0, 1, 2, 3, 3, 2};
  Bytes f = gif_header(3, 2, kFour, 1);
  f.insert(f.end(), {0x00, 0x99});                                                          // stray bytes
  f.insert(f.end(), {0x21, 0xF9, 4, 1, 0, 0, 2, 0});                                        // graphic control
  f.insert(f.end(), {0x21, 0x01, 12, 0, 0, 0, 0, 3, 0, 2, 0, 8, 8, 0, 0, 2, 'h', 'i', 0});  // plain text
  f.insert(f.end(), {0x21, 0x2C, 3, 0x2C, 0x3B, 0x21, 0});  // unknown label, separators inside
  Bytes rest = file_with_pixels(3, 2, pixels);
  f.insert(f.end(), rest.begin() + static_cast<long>(gif_header(3, 2, kFour, 1).size()), rest.end());
  load(f);
  ASSERT_TRUE(loaded()) << last_message();
  EXPECT_TRUE(fake_worker.messages.empty());
  EXPECT_EQ(picture_indexes(), pixels);
}

TEST_F(GifRead, CannotOpenIsAnErrorBox) {
  load_gif(job("/nonexistent/dir/none.gif"));
  EXPECT_TRUE(load_failed);
  ASSERT_EQ(fake_worker.messages.size(), 1u);
  EXPECT_EQ(last_message(), "Can't open input file!");
  EXPECT_EQ(fake_worker.messages[0].style, WORKER_ERROR_STYLE);
}

// ---------------------------------------------------------------- progress

TEST_F(GifRead, ProgressEveryEightRowsAndCancel) {
  std::vector<uint8_t> pixels(4 * 20, 1);
  Bytes f = file_with_pixels(4, 20, pixels);
  load(f);
  ASSERT_TRUE(loaded());
  EXPECT_EQ(fake_worker.percents, (std::vector<int>{0, 40, 80}));

  reset_picture();
  fake_worker.cancel_after_reports = 2;
  load(f);
  EXPECT_TRUE(load_failed);
  EXPECT_TRUE(fake_worker.messages.empty());
  EXPECT_EQ(fake_worker.percents.size(), 2u);
}

// ---------------------------------------------------------------- RGB rows

class GifRgb : public GifRead {
 protected:
  // Runs the RGB module over a file; rows as red, green, blue bytes.
  bool read_all(const Bytes& bytes, std::vector<uint8_t>* rgb) {
    file_ = bytes;
    JobRequest req = job("<memory>");
    req.memory = std::span<const uint8_t>(file_.data(), file_.size());
    ByteSource source;
    EXPECT_TRUE(source.open(req));
    CodecContext ctx;
    codec_context_init(ctx);
    InputModule in;
    in.context = &ctx;
    in.source = &source;
    in.report_progress = no_progress;
    select_gif_rgb_input(&in);
    bool ok = true;
    try {
      in.begin_input(&in);
      EXPECT_EQ(in.components, 3);
      EXPECT_EQ(in.color_space, COLOR_RGB);
      SampleArray rows = alloc_sample_rows(ctx, static_cast<uint32_t>(in.image_width), 3);
      for (int y = 0; y < in.image_height; ++y) {
        in.read_row(&in, rows);
        for (int x = 0; x < in.image_width; ++x)
          for (int c = 0; c < 3; ++c) rgb->push_back(rows[c][x]);
      }
      in.end_input(&in);
    } catch (const CodecAbort&) {
      ok = false;
    }
    release_all(ctx);
    return ok;
  }
};

TEST_F(GifRgb, RowsAreTheMergedMapsColours) {
  for (const char* name : {"gb_local", "im_interlaced", "im_256"}) {
    SCOPED_TRACE(name);
    fake_worker.messages.clear();
    GifDump dump = read_gif_dump(kFixtures + name + ".dump");
    std::vector<uint8_t> rgb, want;
    ASSERT_TRUE(read_all(read_file(kFixtures + name + ".gif"), &rgb)) << last_message();
    for (uint8_t i : dump.indexes) {
      DumpColor c = i < dump.image_map.size() ? dump.image_map[i] : dump.screen_map[i];
      want.insert(want.end(), {static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.b)});
    }
    EXPECT_EQ(rgb, want);
    EXPECT_TRUE(fake_worker.messages.empty());
  }
}

TEST_F(GifRgb, EndOfFileIsFatalAndEarlyEndOfDataWarns) {
  std::vector<uint8_t> rgb;
  Bytes cut = screen_only();
  cut.resize(cut.size() - 5);
  EXPECT_FALSE(read_all(cut, &rgb));
  ASSERT_EQ(fake_worker.messages.size(), 1u);
  EXPECT_EQ(last_message(), "Premature EOF in GIF file");
  EXPECT_EQ(fake_worker.messages[0].style, WORKER_WARNING_STYLE);

  fake_worker.messages.clear();
  Bytes f = with_image_start(4, 4);
  gif_sub_blocks(f, pack_codes({{4, 3}, {1, 3}, {2, 3}}));
  f.push_back(0x3B);
  rgb.clear();
  EXPECT_TRUE(read_all(f, &rgb));
  ASSERT_FALSE(fake_worker.messages.empty());
  EXPECT_EQ(fake_worker.messages[0].text, "Ran out of GIF bits.  Do you want to continue?");
  EXPECT_EQ(rgb.size(), 4u * 4u * 3u);
}

}  // namespace
