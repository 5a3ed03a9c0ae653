// Map to System Colors: every pixel the nearest palette entry (checked
// against a search of its own), ties to the lower index, progress every 8
// rows, cancel and memory failures leaving the picture as it was; in the
// viewer the job, its title, its display, a cancel, and the colour table
// count a mapped picture keeps.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <random>

#include "../formats/fake_worker.h"
#include "picture/memory.h"
#include "platform/core/gpi.h"
#include "viewer_fixture.h"
#include "work/map_palette.h"

namespace {

// Checks map_to_palette twice over: called directly with a fake worker, then as a menu job in the
// running viewer. The direct tests fill the global picture, keep its colours or bytes, run the
// mapping and compare, because a successful run replaces both the pixels and the colour table.
// Expected indexes come from brute_nearest, mostly over system_palette, which takes 255 entries
// from gpi_real_color and leaves the last one black. Memory failures are made by swapping the
// shared map_colors_alloc hook, which has to be put back before other code allocates through it.
std::vector<RGB2> system_palette() {
  std::vector<RGB2> t(256, RGB2{0, 0, 0, 0});
  for (int i = 0; i < 255; ++i) {
    uint32_t c = gpi_real_color(i);
    t[static_cast<size_t>(i)] =
        RGB2{static_cast<BYTE>(c), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c >> 16), 0};
  }
  return t;
}

// The nearest entry by a plain search: squared distance, first of equals.
int brute_nearest(const std::vector<RGB2>& t, int size, int r, int g, int b) {
  int best = 0;
  int64_t best_d = INT64_MAX;
  for (int i = 0; i < size; ++i) {
    const RGB2& e = t[static_cast<size_t>(i)];
    int64_t dr = r - e.bRed, dg = g - e.bGreen, db = b - e.bBlue;
    int64_t d = dr * dr + dg * dg + db * db;
    // The strict comparison keeps the earlier index on a tie, the same rule the mapping is held
    // to.
    if (d < best_d) best_d = d, best = i;
  }
  return best;
}

// A picture of random colours (24 bits) or random indexes into a random
// palette with repeated entries (8 bits), in the picture singleton.
void make_picture(uint32_t w, uint32_t h, uint32_t bits, uint32_t seed) {
  std::mt19937 rng(seed);  // 32-bit results
  // The geometry comes first: the allocation takes no size of its own, and the fill below relies
  // on the stride.
  set_picture_geometry(w, h, bits);
  ASSERT_TRUE(allocate_picture_pixels());
  for (int i = 0; i < 256; ++i) {
    auto c = static_cast<uint32_t>(rng());
    // Indexes 5, 22, 39 and so on up to 243 share one grey, so different source indexes can stand
    // for the same colour.
    if (i % 17 == 5) c = 0x808080;  // the same colour at several indexes
    picture.info->argbColor[i] =
        RGB2{static_cast<BYTE>(c), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c >> 16), 0};
  }
  // Fills whole rows, padding included, so a later snapshot would also show a change in the
  // padding.
  for (size_t i = 0; i < size_t{picture.stride} * h; ++i) picture.pixels[i] = static_cast<uint8_t>(rng());
}

// Must be called before a mapping, while the pixels and table still hold the source. An 8-bit
// pixel goes through the colour table; a 24-bit one is stored blue, green, red, the order in which
// RGB2 is filled here.
RGB2 source_color(uint32_t x, uint32_t y, uint32_t bits) {
  const uint8_t* row = picture.pixels + size_t{y} * picture.stride;
  if (bits == 8) return picture.info->argbColor[row[x]];
  return RGB2{row[3 * x], row[3 * x + 1], row[3 * x + 2], 0};
}

class MapToPalette : public WorkerTest {
 protected:
  // Puts the allocator back even when a failed ASSERT left the test early.
  void TearDown() override {
    map_colors_alloc = checked_alloc;
    WorkerTest::TearDown();
  }
  // The colours before the run, to compare with the indexes after it.
  std::vector<RGB2> colors_before(uint32_t bits) {
    std::vector<RGB2> c;
    for (uint32_t y = 0; y < picture.height; ++y)
      for (uint32_t x = 0; x < picture.width; ++x) c.push_back(source_color(x, y, bits));
    return c;
  }
  void expect_nearest(const std::vector<RGB2>& before, const std::vector<RGB2>& target, int size) {
    ASSERT_EQ(picture.info->hdr.cBitCount, 8);
    // i runs on across the rows without padding, in the order colors_before stored them, so the
    // picture must still have the same width and height. Each mismatch is counted, but just the
    // first four are named, which keeps a broken mapping from flooding the log.
    size_t i = 0, wrong = 0;
    for (uint32_t y = 0; y < picture.height; ++y)
      for (uint32_t x = 0; x < picture.width; ++x, ++i) {
        const RGB2& c = before[i];
        int want = brute_nearest(target, size, c.bRed, c.bGreen, c.bBlue);
        if (picture.pixels[size_t{y} * picture.stride + x] != want && ++wrong < 5)
          ADD_FAILURE() << "pixel " << x << "," << y;
      }
    EXPECT_EQ(wrong, 0u);
  }
  // Joins the info structure and the pixel rows in one byte vector, so a single comparison covers
  // both. The stride, the colour count and the buffer's address are not part of it and need checks
  // of their own.
  std::vector<uint8_t> snapshot() const {
    std::vector<uint8_t> s(reinterpret_cast<uint8_t*>(picture.info),
                           reinterpret_cast<uint8_t*>(picture.info) + sizeof(BITMAPINFO2));
    s.insert(s.end(), picture.pixels, picture.pixels + size_t{picture.stride} * picture.height);
    return s;
  }
};

TEST_F(MapToPalette, EveryPixelBecomesTheNearestEntry) {
  struct Case {
    uint32_t w, h, bits;
  };
  // Small pictures map on one thread, the large one on several.
  const Case cases[] = {{61, 37, 24}, {61, 37, 8}, {320, 208, 24}, {7, 3, 24}};
  const std::vector<RGB2> target = system_palette();
  for (const Case& c : cases) {
    reset_picture();
    make_picture(c.w, c.h, c.bits, c.w * 7 + c.bits);
    // The 8-bit source starts with a count of 200 although its pixels use indexes up to 255. This
    // gives the check for 0 below something to catch.
    picture.info->hdr.cclrUsed = c.bits == 8 ? 200 : 0;
    const std::vector<RGB2> before = colors_before(c.bits);
    ASSERT_EQ(map_to_palette(picture, target.data(), 256), 1);
    expect_nearest(before, target, 256);
    EXPECT_EQ(picture.color_count, 256u);
    // Rows are padded to a multiple of 4 bytes: 61 pixels take (61 + 3) / 4 * 4 = 64 bytes, 7
    // pixels take 8.
    EXPECT_EQ(picture.stride, (c.w + 3) / 4 * 4);
    EXPECT_EQ(picture.info->hdr.cbImage, picture.stride * c.h);
    EXPECT_EQ(picture.info->hdr.cclrUsed, 0u) << "all 256 entries count after a mapping";
    // 1024 bytes are 256 entries of 4 bytes.
    EXPECT_EQ(std::memcmp(picture.info->argbColor, target.data(), 1024), 0);
    EXPECT_TRUE(fake_worker.messages.empty());
  }
}

TEST_F(MapToPalette, EqualDistancesGoToTheLowerIndex) {
  // 5 and 15 lie halfway between two entries; 128 is on two equal entries.
  const std::vector<RGB2> target = {{0, 0, 10, 0}, {0, 0, 0, 0}, {0, 0, 20, 0}, {0, 0, 128, 0}, {0, 0, 128, 0}};
  const uint8_t reds[] = {5, 15, 0, 128, 127, 200};
  // Red 5 is 5 away from entry 0 (red 10) and from entry 1 (red 0), 25 squared for both, so index
  // 0 wins; red 15 ties between entries 0 and 2 in the same way. Red 200 lies beyond the last
  // entries and takes 3, the lower of the two equal ones.
  const int want[] = {0, 0, 1, 3, 3, 3};
  set_picture_geometry(6, 1, 24);
  ASSERT_TRUE(allocate_picture_pixels());
  std::memset(picture.pixels, 0, picture.stride);
  // Red is the third byte of a pixel; blue and green stay 0 from the memset, so red alone decides.
  for (int x = 0; x < 6; ++x) picture.pixels[3 * x + 2] = reds[x];
  // The size passed is the length of this short palette, which bounds the search.
  ASSERT_EQ(map_to_palette(picture, target.data(), 5), 1);
  for (int x = 0; x < 6; ++x) EXPECT_EQ(picture.pixels[x], want[x]) << "red " << int(reds[x]);
  EXPECT_EQ(nearest_palette_index(target.data(), 5, 5, 0, 0), 0);
}

TEST_F(MapToPalette, ProgressAfterEveryEighthRow) {
  struct Case {
    uint32_t w, h;
    std::vector<int> percents;
  };
  // Reports come at rows 0, 8, 16 and so on, each with (row + 1) * 100 / height rounded down. With
  // 9 rows that is 100 / 9 = 11 and 900 / 9 = 100; with 20 rows it is 5, 45 and 85, so the last
  // report need not be 100.
  const Case cases[] = {
      {4, 1, {100}},     {4, 5, {20}},         {4, 8, {12}},
      {4, 9, {11, 100}}, {4, 20, {5, 45, 85}}, {400, 170, {}},  // several threads: the same points, in order
  };
  const std::vector<RGB2> target = system_palette();
  for (const Case& c : cases) {
    reset_picture();
    make_picture(c.w, c.h, 24, 1);
    ASSERT_EQ(map_to_palette(picture, target.data(), 256), 1);
    std::vector<int> want = c.percents;
    // An empty list stands for a computed one: 170 rows give 22 reports, from 0 up to 16900 / 170
    // = 99.
    if (want.empty()) {
      for (uint32_t y = 0; y < c.h; y += 8) want.push_back(static_cast<int>((y + 1) * 100 / c.h));
    }
    EXPECT_EQ(fake_worker.percents, want) << c.w << "x" << c.h;
  }
}

TEST_F(MapToPalette, CancelLeavesThePictureAsItWas) {
  struct Case {
    uint32_t w, h, bits;
    int cancel_after;
  };
  // At the first progress point (the only one of a picture under 8 rows) and later.
  const Case cases[] = {{30, 20, 24, 1}, {30, 20, 24, 3}, {30, 20, 8, 1},
                        {30, 20, 8, 2},  {30, 5, 24, 1},  {320, 208, 24, 4}};
  const std::vector<RGB2> target = system_palette();
  for (const Case& c : cases) {
    reset_picture();
    make_picture(c.w, c.h, c.bits, 3);
    fake_worker.cancel_after_reports = c.cancel_after;
    const std::vector<uint8_t> before = snapshot();
    // The address is kept as well as the bytes: after a cancel the old buffer itself must still be
    // in place, not an equal copy.
    const uint8_t* pixels = picture.pixels;
    const uint32_t stride = picture.stride, colors = picture.color_count;
    EXPECT_EQ(map_to_palette(picture, target.data(), 256), 0);
    EXPECT_EQ(picture.pixels, pixels);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(picture.stride, stride);
    EXPECT_EQ(picture.color_count, colors);
    // No report may follow the one that cancelled, also when several threads share the work.
    EXPECT_EQ(static_cast<int>(fake_worker.percents.size()), c.cancel_after);
    EXPECT_TRUE(fake_worker.messages.empty()) << "a cancel is silent";
  }
}

int g_alloc_calls, g_fail_call;
// Calls count from 1 because the counter is raised before the comparison; a g_fail_call of 0 would
// fail none. Reset g_alloc_calls before each run, or the count goes on from the run before.
void* failing_alloc(size_t n) { return ++g_alloc_calls == g_fail_call ? nullptr : checked_alloc(n); }

TEST_F(MapToPalette, MemoryFailures) {
  struct Case {
    uint32_t bits;
    int fail;
    bool message;
  };
  const Case cases[] = {
      {24, 1, true},   // the new pixel buffer
      {24, 2, false},  // the colour cache: the run searches every pixel instead
      {24, 3, true},   // a working row
      {8, 1, true},   {8, 2, true},
  };
  const std::vector<RGB2> target = system_palette();
  for (const Case& c : cases) {
    reset_picture();
    make_picture(17, 9, c.bits, 5);
    // Both records are needed because a case can end either way: with the old bytes untouched, or
    // with the nearest entry for each old colour.
    const std::vector<RGB2> colors = colors_before(c.bits);
    const std::vector<uint8_t> before = snapshot();
    g_alloc_calls = 0;
    g_fail_call = c.fail;
    map_colors_alloc = failing_alloc;
    int result = map_to_palette(picture, target.data(), 256);
    map_colors_alloc = checked_alloc;
    if (c.message) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(snapshot(), before);
      ASSERT_EQ(fake_worker.messages.size(), 1u);
      EXPECT_EQ(fake_worker.messages[0].text, "Insufficient memory");
      EXPECT_EQ(fake_worker.messages[0].style, WORKER_ERROR_STYLE);
    } else {
      EXPECT_EQ(result, 1);
      EXPECT_TRUE(fake_worker.messages.empty());
      expect_nearest(colors, target, 256);
    }
  }
}

// ---------------------------------------------------------------- in the viewer

class MapViewer : public Viewer {
 protected:
  void SetUp() override {
    Viewer::SetUp();
    ASSERT_TRUE(drv_menu_command(IDM_EIGHT_BIT));  // true-colour pictures stay 24-bit
  }
  void TearDown() override {
    // The hook is restored before the program is told to exit, so shutdown does not run with a
    // failing allocator. The tests of this class leave exit_program to this method.
    map_colors_alloc = checked_alloc;
    exit_program();
    Viewer::TearDown();
  }
  static std::vector<uint32_t> client_pixels() {
    SIZEL s = drv_client_size();
    std::vector<uint32_t> out;
    // Takes every third pixel in both directions, enough to notice a repaint at less cost. Two
    // samples compare equal only if the client size is also unchanged.
    for (LONG y = 0; y < s.cy; y += 3)
      for (LONG x = 0; x < s.cx; x += 3) out.push_back(drv_client_pixel(x, y));
    return out;
  }
  void map_and_wait() {
    ASSERT_TRUE(drv_menu_command(IDM_MAP_COLORS));
    ASSERT_TRUE(drv_wait_until([] { return !job_running; }, WAIT_MS));
    // The end of the job is not enough: the title and the display are read next, so pending window
    // work has to finish too.
    ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  }
};

TEST_F(MapViewer, APictureTakesTheSystemColoursAndShowsThem) {
  struct Case {
    const char* name;
    TestImage img;
  };
  TestImage eight = make_pattern(50, 30, 8);
  const Case cases[] = {{"true.bmp", pattern_image(70, 40)}, {"eight.bmp", eight}};
  const std::vector<RGB2> target = system_palette();
  for (const Case& c : cases) {
    const TestImage& img = c.img;
    show_file(write_picture(c.name, img));
    map_and_wait();
    wait_title("LUMIVU - " + std::string(c.name) + "  " + std::to_string(img.width) + "x" +
               std::to_string(img.height) + "x256");
    EXPECT_EQ(progress_caption, "Dithering");
    ASSERT_EQ(picture.info->hdr.cBitCount, 8);
    const SIZEL size = drv_client_size();
    for (int y = 0; y < img.height; y += 7)
      for (int x = 0; x < img.width; x += 5) {
        uint32_t v = img.pixels[static_cast<size_t>(y * img.width + x)];
        // For an 8-bit image v is a palette index, otherwise it is the colour itself with red in
        // the top byte of the three.
        uint32_t rgb = img.bits == 8 ? img.palette[v] : v;
        int want = brute_nearest(target, 256, rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
        ASSERT_EQ(picture_row(static_cast<uint32_t>(y))[x], want) << c.name << " " << x << "," << y;
        // Image rows count from the top and client lines from the bottom, so row 0 is found at
        // line size.cy - 1.
        ASSERT_EQ(drv_client_pixel(x, size.cy - 1 - y), gpi_real_color(want)) << c.name << " " << x << "," << y;
      }
  }
}

TEST_F(MapViewer, ACancelledMapChangesNeitherThePictureNorTheDisplay) {
  show_file(write_picture("p.bmp", pattern_image(60, 50)));
  const std::string title = drv_frame_title();
  const std::vector<uint8_t> pixels(picture.pixels, picture.pixels + size_t{picture.stride} * picture.height);
  const std::vector<uint32_t> shown = client_pixels();
  // The user's Cancel, seen at the first progress point.
  static const WorkerServices* real;
  real = worker_services;
  // Just the cancel query is replaced; the other services stay the real ones. Being static, the
  // table outlives the test body, and it is filled when control first gets here, after real has
  // been set.
  static const WorkerServices cancelling{real->message_box, real->report_percent, [] { return true; },
                                         real->main_window_box};
  worker_services = &cancelling;
  map_and_wait();
  // Swapped back only after map_and_wait, when the job that uses the replacement is over.
  worker_services = real;
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  EXPECT_EQ(drv_frame_title(), title);
  EXPECT_EQ(picture.info->hdr.cBitCount, 24);
  EXPECT_EQ(std::vector<uint8_t>(picture.pixels, picture.pixels + pixels.size()), pixels);
  EXPECT_EQ(client_pixels(), shown);
}

TEST_F(MapViewer, NoMemoryForTheTargetPaletteIsSaid) {
  show_file(write_picture("p.bmp", pattern_image(20, 10)));
  const std::string title = drv_frame_title();
  g_alloc_calls = 0;
  g_fail_call = 1;
  map_colors_alloc = failing_alloc;
  ASSERT_TRUE(drv_menu_command(IDM_MAP_COLORS));
  // The box has to be answered before the job can end, so this test cannot use map_and_wait and
  // waits for the job afterwards.
  expect_box("Insufficient memory", "LUMIVU", WORKER_ERROR_STYLE, MBID_OK);
  ASSERT_TRUE(drv_wait_until([] { return !job_running; }, WAIT_MS));
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  EXPECT_EQ(drv_frame_title(), title);
  EXPECT_EQ(picture.info->hdr.cBitCount, 24);
}

TEST_F(MapViewer, AMappedPictureCountsAll256Entries) {
  // A two-colour file keeps its two-entry count while loaded; once mapped,
  // its 256 indexes need the whole table, and a BMP save writes it all.
  TestImage two;
  two.width = 16;
  two.height = 4;
  two.bits = 1;
  two.palette = {0x102030, 0xF0E0D0};
  // Runs of three equal pixels: 0, 0, 0, 1, 1, 1 and so on. As 16 is no multiple of 6, the pattern
  // shifts from row to row, and a mix-up of rows would show.
  for (int i = 0; i < 64; ++i) two.pixels.push_back(static_cast<uint32_t>(i / 3 % 2));
  show_file(write_picture("two.bmp", two));
  ASSERT_EQ(picture.info->hdr.cclrUsed, 2u);
  map_and_wait();
  wait_title("LUMIVU - two.bmp  16x4x256");
  EXPECT_EQ(picture.info->hdr.cclrUsed, 0u);
  post_save_job(path("out.bmp"), FMT_BMP);
  ASSERT_TRUE(drv_wait_until([] { return job_returned.load(); }, WAIT_MS));
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  TestImage saved;
  ASSERT_TRUE(decode_bmp(read_file(path("out.bmp")), saved));
  ASSERT_EQ(saved.palette.size(), 256u);
  for (int i = 0; i < 64; ++i) {
    uint32_t src = two.palette[two.pixels[static_cast<size_t>(i)]];
    uint32_t want = gpi_real_color(brute_nearest(system_palette(), 256, static_cast<int>(src >> 16),
                                                 static_cast<int>(src >> 8 & 0xFF), static_cast<int>(src & 0xFF)));
    // Looks the saved index up in the saved palette, so the file's pixels and its table are proved
    // together.
    EXPECT_EQ(saved.palette[saved.pixels[static_cast<size_t>(i)]], want) << i;
  }
}

}  // namespace
