// Codec memory: the JPEGMEM limit, the available-memory answer, whole-image
// arrays in memory and spilled to JPGnnn.TMP files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "codec/codec.h"
#include "tests/formats/bmp_builder.h"
#include "tests/formats/fake_worker.h"

namespace {

// Checks how the codec accounts for memory and where it puts whole-image arrays. A limit, taken
// from JPEGMEM or set by the test, decides whether an array stays in memory or spills to a
// numbered file, and rows are reached through access_image_rows in both cases. The memory query
// and the file counter are globals, so the fixture resets or restores them around each test.
// Spilled files go to a scratch directory of the test's own.
bool failing_query(size_t*) { return false; }
// A fixed answer keeps the expected figures independent of the machine running the test.
bool small_query(size_t* bytes) {
  *bytes = 50000;
  return true;
}

class CodecMemoryTest : public WorkerTest {
 protected:
  ScratchDir dir;
  CodecContext ctx;
  bool (*saved_query_)(size_t*) = nullptr;
  void SetUp() override {
    WorkerTest::SetUp();
    saved_query_ = system_memory_query;
    codec_context_init(ctx);
    ctx.memory.temp_dir = dir.path.string();
    // The counter is shared by the whole process. Starting from 0 makes the first name JPG001.TMP,
    // which the tests below rely on.
    temp_file_counter = 0;
  }
  void TearDown() override {
    // Some tests have already released the context by this point, so release_all has to accept a
    // second call.
    release_all(ctx);
    system_memory_query = saved_query_;
    WorkerTest::TearDown();
  }
  // Sets the limit as if JPEGMEM had supplied it, so that it caps the system's own figure.
  void small_limit(size_t limit) {
    ctx.memory.limit = limit;
    ctx.memory.limit_from_env = true;
  }
  // Fills every row of a (width x rows) array with a pattern, then reads
  // the rows back in reverse order.
  void fill_and_check(ImageArray* a, uint32_t width, uint32_t rows, uint32_t unit) {
    // Steps through whole bands of unit rows, so rows should be a multiple of unit or the tail
    // goes unchecked. Neighbouring rows start 7 apart in value, which exposes a band fetched from
    // the wrong place.
    for (uint32_t r = 0; r + unit <= rows; r += unit) {
      SampleArray s = access_image_rows(ctx, a, r, true);
      for (uint32_t k = 0; k < unit; ++k)
        for (uint32_t x = 0; x < width; ++x) s[k][x] = static_cast<uint8_t>((r + k) * 7 + x);
    }
    // The test happens before the decrement, so the unsigned counter ends cleanly after 0. With 30
    // rows and a unit of 3 the body first sees 27, and the next line skips values that do not
    // start a band.
    for (uint32_t r = rows - unit + 1; r-- > 0;) {
      if (r % unit) continue;
      SampleArray s = access_image_rows(ctx, a, r, false);
      for (uint32_t k = 0; k < unit; ++k)
        for (uint32_t x = 0; x < width; ++x)
          ASSERT_EQ(s[k][x], static_cast<uint8_t>((r + k) * 7 + x)) << "row " << r + k;
    }
  }
};

// Figures are in decimal thousands, with or without a k, and an M multiplies by a further
// thousand: 2048 gives 2,048,000 and 4M gives 4,000,000.
TEST(Jpegmem, Parsing) {
  struct Case {
    const char* text;
    bool ok;
    size_t limit;
  } cases[] = {
      {"4M", true, 4000000}, {"4m", true, 4000000}, {"2048", true, 2048000},
      {"16k", true, 16000},  {"x12", false, 0},     {"", false, 0},
  };
  for (const Case& c : cases) {
    size_t limit = 0;
    EXPECT_EQ(parse_jpegmem(c.text, &limit), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(limit, c.limit) << c.text;
    }
  }
}

TEST_F(CodecMemoryTest, AvailableMemory) {
  system_memory_query = failing_query;
  codec_alloc_small(ctx, 1000);
  // When the query fails, the answer is the default limit of 1,000,000 less the 1000 bytes already
  // allocated.
  EXPECT_EQ(codec_available_memory(ctx.memory, 0, 0), 1000000u - 1000);
  system_memory_query = small_query;
  // A working query is passed on as it is, without subtracting the allocated bytes.
  EXPECT_EQ(codec_available_memory(ctx.memory, 1, 2), 50000u);
  small_limit(20000);
  EXPECT_EQ(codec_available_memory(ctx.memory, 0, 0), 19000u);  // the JPEGMEM cap
}

TEST_F(CodecMemoryTest, JpegmemIsReadAtSetUp) {
  setenv("JPEGMEM", "3m", 1);
  CodecContext c;
  codec_context_init(c);
  // Removed straight after set-up so that the setting cannot leak into other tests.
  unsetenv("JPEGMEM");
  EXPECT_EQ(c.memory.limit, 3000000u);
  EXPECT_TRUE(c.memory.limit_from_env);
  setenv("JPEGMEM", "lots", 1);
  // The same context is set up again, so the default must replace the 3,000,000 left from before.
  codec_context_init(c);
  unsetenv("JPEGMEM");
  EXPECT_EQ(c.memory.limit, 1000000u);
}

TEST_F(CodecMemoryTest, ArraysThatFitStayInMemory) {
  ImageArray* a = request_image_array(ctx, 10, 30, 3);
  fill_and_check(a, 10, 30, 3);
  EXPECT_EQ(temp_file_counter, 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

TEST_F(CodecMemoryTest, LargeArraySpillsToATemporaryFileThatIsRemoved) {
  small_limit(5000);
  ImageArray* a = request_image_array(ctx, 100, 300, 3);  // 30,000 bytes
  // The file must exist once the first band has been accessed. At 100 bytes a row, the 5000-byte
  // limit has room for at most 50 of the 300 rows.
  SampleArray first = access_image_rows(ctx, a, 0, true);
  first[0][0] = 1;
  const auto file = dir.path / "JPG001.TMP";
  ASSERT_TRUE(std::filesystem::exists(file));
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The owner alone may read or write the picture data on disk.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  fill_and_check(a, 100, 300, 3);
  EXPECT_EQ(std::filesystem::file_size(file), 30000u);
  release_all(ctx);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(CodecMemoryTest, ATakenNameMovesOnToTheNextNumber) {
  small_limit(5000);
  const std::string taken = (dir.path / "JPG001.TMP").string();
  dir.write("JPG001.TMP", Bytes{'k', 'e', 'e', 'p'});
  ImageArray* a = request_image_array(ctx, 100, 300, 3);
  access_image_rows(ctx, a, 0, true);
  EXPECT_TRUE(std::filesystem::exists(dir.path / "JPG002.TMP"));
  fill_and_check(a, 100, 300, 3);
  release_all(ctx);
  EXPECT_FALSE(std::filesystem::exists(dir.path / "JPG002.TMP"));
  // The file that already held the name must be neither overwritten nor removed by the release.
  EXPECT_EQ(read_file(taken), (Bytes{'k', 'e', 'e', 'p'}));
}

TEST_F(CodecMemoryTest, NamesKeepRisingAndSeparatorsAreNotDoubled) {
  EXPECT_EQ(next_temp_file_name("/tmp/x/"), "/tmp/x/JPG001.TMP");
  EXPECT_EQ(next_temp_file_name("/tmp/x"), "/tmp/x/JPG002.TMP");
  EXPECT_EQ(next_temp_file_name("."), "./JPG003.TMP");
  EXPECT_EQ(next_temp_file_name(""), "JPG004.TMP");
}

TEST_F(CodecMemoryTest, UncreatableTemporaryFileIsFatal) {
  small_limit(5000);
  ctx.memory.temp_dir = dir.file("no-such-dir");
  // The request itself succeeds; the failure surfaces at the first access, when the file is
  // needed.
  ImageArray* a = request_image_array(ctx, 100, 300, 3);
  EXPECT_THROW(access_image_rows(ctx, a, 0, true), CodecAbort);
  EXPECT_EQ(last_message(), "Failed to create temporary file");
  EXPECT_TRUE(load_failed);
}

TEST_F(CodecMemoryTest, AccessOutsideTheArrayIsFatal) {
  ImageArray* a = request_image_array(ctx, 4, 6, 3);
  // Row 4 exists, but a band of 3 from there would need rows 4 to 6 and the last row is 5.
  EXPECT_THROW(access_image_rows(ctx, a, 4, false), CodecAbort);
}

TEST_F(CodecMemoryTest, SampleRowsAreZeroedAndCounted) {
  SampleArray rows = alloc_sample_rows(ctx, 7, 3);
  for (int r = 0; r < 3; ++r)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(rows[r][x], 0);
  // The samples take 7 x 3 = 21 bytes. A lower bound leaves room for row pointers or padding in
  // the count.
  EXPECT_GE(ctx.memory.allocated, 21u);
  EXPECT_THROW(alloc_sample_rows(ctx, 0xFFFFFFFFu, 0xFFFFFFFFu), CodecAbort);
  EXPECT_EQ(last_message(), "Insufficient memory");
}

// Buffers kept between contexts: the next context's arrays get them back,
// read as zeros again, and two arrays alive at once never share one.
TEST_F(CodecMemoryTest, KeptBuffersAreReusedClearedAndNeverShared) {
  constexpr uint32_t WIDTH = 1200, ROWS = 1000;  // 1.2 MB: whole huge pages
  struct Case {
    uint32_t width;
    const char* what;
  } cases[] = {{WIDTH, "huge pages"}, {500, "heap"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeptArrayBuffers keep;
    uint8_t* first_buffer = nullptr;
    {
      // No explicit release follows: leaving this block ends the context, and its buffer must then
      // pass to keep.
      CodecContext first;
      codec_context_init(first);
      ImageArray* a = request_image_array(first, c.width, ROWS, 8);
      SampleArray rows = access_image_rows(first, a, 0, true);
      first_buffer = rows[0];
      // Dirties the first row, and below the last one (992 + 7 = 999), so a buffer reused without
      // clearing is caught at either end.
      std::memset(rows[0], 0xAB, c.width);
      rows = access_image_rows(first, a, ROWS - 8, true);
      std::memset(rows[7], 0xCD, c.width);
    }
    ImageArray* a = request_image_array(ctx, c.width, ROWS, 8);
    ImageArray* b = request_image_array(ctx, c.width, ROWS, 8);
    SampleArray ra = access_image_rows(ctx, a, 0, false);
    SampleArray rb = access_image_rows(ctx, b, 0, false);
    // Either array may receive the kept buffer; the order of handing out is not fixed here.
    EXPECT_TRUE(ra[0] == first_buffer || rb[0] == first_buffer);
    EXPECT_NE(ra[0], rb[0]);
    for (uint32_t r : {0u, ROWS - 1}) {
      // Rounds down to the start of the band: row 999 lies in the band at 992, at index 7.
      SampleArray s = access_image_rows(ctx, a, r / 8 * 8, false);
      SampleArray t = access_image_rows(ctx, b, r / 8 * 8, false);
      for (uint32_t x = 0; x < c.width; ++x) {
        ASSERT_EQ(s[r % 8][x], 0) << "row " << r;
        ASSERT_EQ(t[r % 8][x], 0) << "row " << r;
      }
    }
    fill_and_check(a, c.width, ROWS, 8);
    fill_and_check(b, c.width, ROWS, 8);
    // The fixture's context outlives keep, so its arrays are released while keep still exists.
    release_all(ctx);
  }
}

// A kept buffer also serves an array that spills to a file.
TEST_F(CodecMemoryTest, SpilledArrayWorksWithKeptBuffers) {
  KeptArrayBuffers keep;
  small_limit(5000);
  ImageArray* a = request_image_array(ctx, 100, 300, 3);
  fill_and_check(a, 100, 300, 3);
  EXPECT_TRUE(std::filesystem::exists(dir.path / "JPG001.TMP"));
  release_all(ctx);
  EXPECT_FALSE(std::filesystem::exists(dir.path / "JPG001.TMP"));
}

}  // namespace
