// Presentation spaces, bitmaps, blits, drawing, text, palettes, device caps,
// real colours and the clipboard store.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <thread>
#include <vector>

#include "platform/core/display.h"
#include "platform/core/gpi.h"
#include "platform/core/pm.h"
#include "platform/core/surface.h"
#include "platform/headless/driver.h"

namespace {

// Handle value for the calls that take an HAB. The plain Gpi tests never call WinInitialize, and
// the GpiWindow tests pass this value to GpiCreatePS too, although their fixture holds an HAB of
// its own.
constexpr HAB kHab = 1;

// Three handles that are made and freed together. There is no destructor and a copy shares the
// same handles, so a test must release them once, through free_memory_ps or by hand as
// SelectionRules does.
struct MemoryPs {
  HDC dc = NULLHANDLE;
  HPS ps = NULLHANDLE;
  HBITMAP bitmap = NULLHANDLE;
};

// Starts from a zeroed struct, so fields not set here, such as cclrUsed, are 0 (the whole table).
// cbFix claims the full header; tests of bad headers overwrite it afterwards.
BITMAPINFOHEADER2 header(ULONG cx, ULONG cy, USHORT bits) {
  BITMAPINFOHEADER2 h{};
  h.cbFix = sizeof(BITMAPINFOHEADER2);
  h.cx = cx;
  h.cy = cy;
  h.cPlanes = 1;
  h.cBitCount = bits;
  return h;
}

// A memory DC and PS with a bitmap of cx x cy selected, all black.
MemoryPs make_memory_ps(LONG cx, LONG cy) {
  MemoryPs m;
  m.dc = DevOpenDC(kHab, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
  SIZEL size{0, 0};
  m.ps = GpiCreatePS(kHab, m.dc, &size, PU_PELS | GPIA_ASSOC);
  // The bitmap is 24 bits deep whatever bits a test later sets or queries, so pels read back as
  // 0xRRGGBB without a palette in between.
  BITMAPINFOHEADER2 h = header(static_cast<ULONG>(cx), static_cast<ULONG>(cy), 24);
  m.bitmap = GpiCreateBitmap(m.ps, &h, 0, nullptr, nullptr);
  GpiSetBitmap(m.ps, m.bitmap);
  return m;
}

// The order matters: GpiDeleteBitmap refuses a bitmap that is still selected, so it is deselected
// first, and the PS goes before the DC it draws through. The handles in m are not cleared, so m
// must not be freed twice.
void free_memory_ps(MemoryPs& m) {
  GpiSetBitmap(m.ps, NULLHANDLE);
  GpiDeleteBitmap(m.bitmap);
  GpiDestroyPS(m.ps);
  DevCloseDC(m.dc);
}

// Reads in two steps: a call without a buffer gives the size, a second one fills a vector of
// exactly that size. Row 0 is the bottom row, and pel (x, y) is at index y * cx + x.
std::vector<uint32_t> pels_of(HBITMAP hbm) {
  LONG cx = 0, cy = 0;
  gpi_bitmap_pels(hbm, &cx, &cy, nullptr, 0);
  std::vector<uint32_t> v(static_cast<size_t>(cx) * static_cast<size_t>(cy));
  gpi_bitmap_pels(hbm, &cx, &cy, v.data(), v.size());
  return v;
}

// Copies the whole bitmap for one pel, which is affordable at these sizes. Coordinates are not
// checked: in a 4 x 3 bitmap, x = 4 in row 0 would read pel (0, 1).
uint32_t pel(HBITMAP hbm, LONG x, LONG y) {
  LONG cx = 0, cy = 0;
  gpi_bitmap_pels(hbm, &cx, &cy, nullptr, 0);
  return pels_of(hbm)[static_cast<size_t>(y) * static_cast<size_t>(cx) + static_cast<size_t>(x)];
}

// Fills a bitmap with a pattern where every pel differs.
void fill_pattern(MemoryPs& m, LONG cx, LONG cy) {
  // Rows are padded to a multiple of 4 bytes. For cx = 10 the 240 bits round up to 8 units of 32
  // bits, so a row takes 32 bytes, of which 30 carry pels.
  std::vector<BYTE> bits(static_cast<size_t>((24 * cx + 31) / 32 * 4) * static_cast<size_t>(cy));
  size_t stride = static_cast<size_t>((24 * cx + 31) / 32 * 4);
  for (LONG y = 0; y < cy; ++y)
    for (LONG x = 0; x < cx; ++x) {
      // Bytes go in the order blue, green, red. Pel (1, 1) gets 8, 13, 9 and reads back as
      // 0x090D08. Blue alone tells columns apart and green rows, and at the sizes used here no pel
      // is black, so black can stand for "not drawn".
      BYTE* p = &bits[static_cast<size_t>(y) * stride + 3 * static_cast<size_t>(x)];
      p[0] = static_cast<BYTE>(x * 7 + 1);
      p[1] = static_cast<BYTE>(y * 11 + 2);
      p[2] = static_cast<BYTE>(x + y * 3 + 5);
    }
  BITMAPINFO2 info{};
  info.hdr = header(static_cast<ULONG>(cx), static_cast<ULONG>(cy), 24);
  // A fatal assertion needs a void function and leaves just this helper, so the calling test
  // carries on after a failure here.
  ASSERT_EQ(GpiSetBitmapBits(m.ps, 0, cy, bits.data(), &info), cy);
}

// The display mode set by display_configure belongs to no handle and would outlive the test that
// changed it. Putting true colour back in TearDown also covers tests that stop early at a failed
// ASSERT.
class Gpi : public ::testing::Test {
 protected:
  void TearDown() override { display_configure(16777216, false); }
};

// ---------------------------------------------------------------- real colours, caps

TEST_F(Gpi, RealColorTableLayout) {
  MemoryPs m = make_memory_ps(1, 1);
  LONG colors[256];
  ASSERT_EQ(GpiQueryRealColors(m.ps, 0, 0, 256, colors), 256);
  EXPECT_EQ(colors[0], 0x000000);
  EXPECT_EQ(colors[15], 0xFFFFFF);
  EXPECT_EQ(colors[4], 0xAA0000);  // VGA red
  // The cube follows the 16 fixed colours, with blue changing fastest. For r = 1, g = 2, b = 3 the
  // index is 16 + 36 + 12 + 3 = 67 and the colour 0x336699; the last cube entry is 16 + 215 = 231.
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        EXPECT_EQ(colors[16 + 36 * r + 6 * g + b], (r * 51) << 16 | (g * 51) << 8 | b * 51);
  // The remaining 24 entries are grays: the three channels must be equal, and each must be
  // brighter than the one before. The comparison starts at 233 because entry 231 belongs to the
  // cube.
  for (int i = 232; i < 256; ++i) {
    LONG v = colors[i] & 0xFF;
    EXPECT_EQ(colors[i], v << 16 | v << 8 | v) << i;
    if (i > 232) {
      EXPECT_GT(v, colors[i - 1] & 0xFF);
    }
  }
  // A range past the end stops at the table's end; index pairs on request.
  EXPECT_EQ(GpiQueryRealColors(m.ps, 0, 250, 20, colors), 6);
  LONG pairs[4];
  // With LCOLOPT_INDEX the count of 4 means array elements, not pairs: index 15 with its colour,
  // then index 16 with its colour.
  ASSERT_EQ(GpiQueryRealColors(m.ps, LCOLOPT_INDEX, 15, 4, pairs), 4);
  EXPECT_EQ(pairs[0], 15);
  EXPECT_EQ(pairs[1], 0xFFFFFF);
  EXPECT_EQ(pairs[2], 16);
  free_memory_ps(m);
}

// The same DC and PS stay open across the change of display mode, so the answers must follow the
// current mode and not one remembered from when they were made.
TEST_F(Gpi, DeviceCapsTrueColorAndPaletteManaged) {
  HDC dc = DevOpenDC(kHab, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
  SIZEL size{0, 0};
  HPS ps = GpiCreatePS(kHab, dc, &size, PU_PELS | GPIA_ASSOC);
  auto has_24 = [&] {
    LONG formats[24];
    EXPECT_TRUE(GpiQueryDeviceBitmapFormats(ps, 24, formats));
    // The formats come as pairs of planes and bit count, so the bit count is at i + 1. A zero bit
    // count ends the list early; otherwise the last pair read is elements 22 and 23.
    for (int i = 0; i < 24 && formats[i + 1] != 0; i += 2) {
      if (formats[i + 1] == 24) return true;
    }
    return false;
  };
  LONG caps[2];
  ASSERT_TRUE(DevQueryCaps(dc, CAPS_COLORS, 1, caps));
  EXPECT_EQ(caps[0], 16777216);
  // 16777216 is 0x1000000, so its low 16 bits are zero and the cast gives 0.
  EXPECT_EQ(static_cast<USHORT>(caps[0]), 0);  // the 16-bit count the program keeps
  ASSERT_TRUE(DevQueryCaps(dc, CAPS_ADDITIONAL_GRAPHICS, 1, caps));
  EXPECT_EQ(caps[0] & CAPS_PALETTE_MANAGER, 0);
  EXPECT_TRUE(has_24());

  display_configure(256, true);
  ASSERT_TRUE(DevQueryCaps(dc, CAPS_COLORS, 1, caps));
  EXPECT_EQ(caps[0], 256);
  ASSERT_TRUE(DevQueryCaps(dc, CAPS_ADDITIONAL_GRAPHICS, 1, caps));
  EXPECT_EQ(caps[0] & CAPS_PALETTE_MANAGER, CAPS_PALETTE_MANAGER);
  EXPECT_FALSE(has_24());
  GpiDestroyPS(ps);
  DevCloseDC(dc);
}

// ---------------------------------------------------------------- bitmap bits

struct RoundTrip {
  USHORT bits;
  LONG cx;
};

class BitmapRoundTrip : public Gpi, public ::testing::WithParamInterface<RoundTrip> {};

// Makes a bitmap from rows and a colour table, then queries it at the same depth and expects the
// same bytes back. The whole buffer is compared, padding included, so the input padding has to be
// in a known state first.
TEST_P(BitmapRoundTrip, SetThenQueryGivesTheSameRowsAndTable) {
  const RoundTrip c = GetParam();
  const LONG cy = 3;
  const size_t stride = static_cast<size_t>((c.bits * c.cx + 31) / 32 * 4);
  // Depths up to 8 bits have a full table of 2, 16 or 256 entries; 24-bit rows carry their colours
  // themselves and have none.
  const uint32_t entries = c.bits <= 8 ? 1u << c.bits : 0;
  BITMAPINFO2 info{};
  info.hdr = header(static_cast<ULONG>(c.cx), cy, c.bits);
  for (uint32_t i = 0; i < entries; ++i)  // distinct colours
    info.argbColor[i] = RGB2{static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i * 3), 0};
  std::vector<BYTE> bits(stride * cy);
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<BYTE>(i * 37 + 11);
  // Pad bits of the last byte and pad bytes carry no meaning: clear them.
  size_t used_bits = static_cast<size_t>(c.bits) * static_cast<size_t>(c.cx);
  // Bits run from the high end of each byte. With 1 bit and 9 columns a row has 32 bits, so bits 9
  // to 31 are cleared: byte 1 keeps just its 0x80 bit and bytes 2 and 3 become 0.
  for (LONG y = 0; y < cy; ++y)
    for (size_t b = used_bits; b < stride * 8; ++b)
      bits[static_cast<size_t>(y) * stride + b / 8] &= static_cast<BYTE>(~(0x80 >> (b % 8)));

  MemoryPs m;
  m.dc = DevOpenDC(kHab, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
  SIZEL size{c.cx, cy};
  m.ps = GpiCreatePS(kHab, m.dc, &size, PU_PELS | GPIA_ASSOC);
  m.bitmap = GpiCreateBitmap(m.ps, &info.hdr, CBM_INIT, bits.data(), &info);
  ASSERT_NE(m.bitmap, NULLHANDLE);
  // GpiSetBitmap returns the bitmap that was selected before, so NULLHANDLE here means success on
  // a PS that had none, while HBM_ERROR would mean failure.
  ASSERT_EQ(GpiSetBitmap(m.ps, m.bitmap), NULLHANDLE);

  // Filled with 0xEE so that bytes the query leaves unwritten show up as differences. The expected
  // padding is zero, so the query has to write that as well.
  std::vector<BYTE> out(stride * cy, 0xEE);
  BITMAPINFO2 out_info{};
  out_info.hdr = header(static_cast<ULONG>(c.cx), cy, c.bits);
  ASSERT_EQ(GpiQueryBitmapBits(m.ps, 0, cy, out.data(), &out_info), cy);
  EXPECT_EQ(out, bits);
  for (uint32_t i = 0; i < entries; ++i) {
    EXPECT_EQ(out_info.argbColor[i].bBlue, info.argbColor[i].bBlue) << i;
    EXPECT_EQ(out_info.argbColor[i].bRed, info.argbColor[i].bRed) << i;
  }
  // A part of the rows: rows 1 .. 2 only.
  std::vector<BYTE> part(stride * 2);
  // Five rows are asked for from row 1 of a 3-row bitmap. The buffer holds just the two that
  // exist, so the count must be cut before rows are written, and the return value must tell the
  // cut count.
  ASSERT_EQ(GpiQueryBitmapBits(m.ps, 1, 5, part.data(), &out_info), 2);
  EXPECT_EQ(0, std::memcmp(part.data(), bits.data() + stride, stride * 2));
  free_memory_ps(m);
}

// The widths put row ends at awkward places. At 1 bit, 9 columns end inside a byte and 33 spill
// into a second 4-byte unit (stride 8); at 4 bits, odd widths end in half a byte; at 8 bits, 5
// columns leave 3 pad bytes.
INSTANTIATE_TEST_SUITE_P(Depths, BitmapRoundTrip,
                         ::testing::Values(RoundTrip{1, 1}, RoundTrip{1, 9}, RoundTrip{1, 33}, RoundTrip{4, 1},
                                           RoundTrip{4, 5}, RoundTrip{4, 9}, RoundTrip{8, 1}, RoundTrip{8, 5},
                                           RoundTrip{8, 6}, RoundTrip{24, 1}, RoundTrip{24, 2}, RoundTrip{24, 5}));

// Bits in to pels, row by row, against a plain conversion of each pel: the
// 24- and 8-bit rows have loops of their own that take several pels at a
// time, so widths that leave a remainder matter. Pad bytes hold noise.
struct BitsIn {
  USHORT bits;
  LONG cx;
  ULONG colors_used;  // 0: the whole table
};

class BitmapBitsIn : public Gpi, public ::testing::WithParamInterface<BitsIn> {};

// Each pel is compared with a slow conversion written out in the test, first for a bitmap created
// with the bits, then for rows set into an existing one, so both ways in are covered by the same
// expectation.
TEST_P(BitmapBitsIn, EveryPelIsItsColourWhateverTheWidth) {
  const BitsIn c = GetParam();
  const LONG cy = 4;
  const size_t stride = static_cast<size_t>((c.bits * c.cx + 31) / 32 * 4);
  BITMAPINFO2 info{};
  info.hdr = header(static_cast<ULONG>(c.cx), cy, c.bits);
  info.hdr.cclrUsed = c.colors_used;
  // The number of table entries that count. All 256 are filled below even when cclrUsed is
  // smaller, so code that ignored cclrUsed would yield a colour where black is expected.
  const uint32_t entries = c.bits == 24 ? 0 : (c.colors_used ? c.colors_used : 256u);
  for (uint32_t i = 0; i < 256; ++i)
    info.argbColor[i] =
        RGB2{static_cast<BYTE>(i * 5 + 3), static_cast<BYTE>(255 - i), static_cast<BYTE>(i * 3 + 1), 0};
  std::vector<BYTE> bits(stride * cy);
  uint32_t seed = 12345u + static_cast<uint32_t>(c.cx);
  for (BYTE& b : bits) {
    // A linear congruential step; the byte is taken from bits 16 to 23 because the low bits of
    // such a generator repeat after very few steps. The seed depends on the width alone, so a
    // failing case can be repeated exactly.
    seed = seed * 1103515245u + 12345u;
    b = static_cast<BYTE>(seed >> 16);
  }
  auto expected = [&](LONG x, LONG y) -> uint32_t {
    const BYTE* row = &bits[static_cast<size_t>(y) * stride];
    if (c.bits == 24) {
      const BYTE* p = row + 3 * static_cast<size_t>(x);
      return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
    }
    uint32_t index = row[x];
    // An index beyond the used entries means black. With colors_used = 17, indexes 0 to 16 take
    // their table colour and 17 to 255 give 0.
    if (index >= entries) return 0;
    const RGB2& e = info.argbColor[index];
    return static_cast<uint32_t>(e.bRed) << 16 | static_cast<uint32_t>(e.bGreen) << 8 | e.bBlue;
  };

  // Made with the bits (CBM_INIT): every row.
  MemoryPs m;
  m.dc = DevOpenDC(kHab, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
  SIZEL size{0, 0};
  m.ps = GpiCreatePS(kHab, m.dc, &size, PU_PELS | GPIA_ASSOC);
  // The bitmap's own header says 24 bits while info describes the incoming rows, which may have 8,
  // so the conversion takes place as the bits go in.
  BITMAPINFOHEADER2 h24 = header(static_cast<ULONG>(c.cx), cy, 24);
  m.bitmap = GpiCreateBitmap(m.ps, &h24, CBM_INIT, bits.data(), &info);
  ASSERT_NE(m.bitmap, NULLHANDLE);
  ASSERT_EQ(GpiSetBitmap(m.ps, m.bitmap), NULLHANDLE);
  std::vector<uint32_t> got = pels_of(m.bitmap);
  for (LONG y = 0; y < cy; ++y)
    for (LONG x = 0; x < c.cx; ++x)
      ASSERT_EQ(got[static_cast<size_t>(y * c.cx + x)], expected(x, y)) << "x " << x << " y " << y;
  free_memory_ps(m);

  // Set into a new bitmap, rows 1 .. 2 only: the others stay black.
  m = make_memory_ps(c.cx, cy);
  // The data pointer stands at the first row to be set, not at row 0 of the bitmap, hence the
  // offset of one stride for start row 1.
  ASSERT_EQ(GpiSetBitmapBits(m.ps, 1, 2, bits.data() + stride, &info), 2);
  got = pels_of(m.bitmap);
  for (LONG y = 0; y < cy; ++y)
    for (LONG x = 0; x < c.cx; ++x)
      ASSERT_EQ(got[static_cast<size_t>(y * c.cx + x)], y == 1 || y == 2 ? expected(x, y) : 0u)
          << "x " << x << " y " << y;
  free_memory_ps(m);
}

// The small 24-bit widths leave each remainder from 0 to 3 when divided by 4. Width 4001 makes a
// long row of 12003 bytes in a stride of 12004, and the last two cases shorten the colour table to
// 17 and 2 entries.
INSTANTIATE_TEST_SUITE_P(Widths, BitmapBitsIn,
                         ::testing::Values(BitsIn{24, 1, 0}, BitsIn{24, 2, 0}, BitsIn{24, 3, 0}, BitsIn{24, 4, 0},
                                           BitsIn{24, 5, 0}, BitsIn{24, 7, 0}, BitsIn{24, 9, 0}, BitsIn{24, 13, 0},
                                           BitsIn{24, 4001, 0}, BitsIn{8, 1, 0}, BitsIn{8, 3, 0}, BitsIn{8, 5, 0},
                                           BitsIn{8, 7, 0}, BitsIn{8, 9, 0}, BitsIn{8, 5, 17}, BitsIn{8, 13, 2}));

TEST_F(Gpi, IndexedBitsBecomeTheirColoursAndBgrRowsBottomUp) {
  // 2 x 2 8-bit: bottom row indexes 0 1, top row 2 3.
  BITMAPINFO2 info{};
  info.hdr = header(2, 2, 8);
  info.argbColor[0] = {0xFF, 0, 0, 0};  // blue
  info.argbColor[1] = {0, 0xFF, 0, 0};  // green
  info.argbColor[2] = {0, 0, 0xFF, 0};  // red
  info.argbColor[3] = {0x10, 0x20, 0x30, 0};
  // Each row is two index bytes and two pad bytes, and the bottom row comes first in memory.
  BYTE bits[8] = {0, 1, 0, 0, 2, 3, 0, 0};
  MemoryPs m = make_memory_ps(2, 2);
  ASSERT_EQ(GpiSetBitmapBits(m.ps, 0, 2, bits, &info), 2);
  EXPECT_EQ(pel(m.bitmap, 0, 0), 0x0000FFu);
  EXPECT_EQ(pel(m.bitmap, 1, 0), 0x00FF00u);
  EXPECT_EQ(pel(m.bitmap, 0, 1), 0xFF0000u);
  // The table entry is stored blue, green, red as 0x10, 0x20, 0x30, so as 0xRRGGBB it reads
  // 0x302010.
  EXPECT_EQ(pel(m.bitmap, 1, 1), 0x302010u);
  BITMAPINFO2 q{};
  q.hdr = header(2, 2, 24);
  // Two 24-bit pels take 6 bytes, padded to 8, so the two rows fill 16 bytes and the top row
  // starts at out + 8. The pad bytes are left out of the comparison.
  BYTE out[16];
  ASSERT_EQ(GpiQueryBitmapBits(m.ps, 0, 2, out, &q), 2);
  const BYTE expect_bottom[6] = {0xFF, 0, 0, 0, 0xFF, 0};
  const BYTE expect_top[6] = {0, 0, 0xFF, 0x10, 0x20, 0x30};
  EXPECT_EQ(0, std::memcmp(out, expect_bottom, 6));
  EXPECT_EQ(0, std::memcmp(out + 8, expect_top, 6));
  free_memory_ps(m);
}

TEST_F(Gpi, EightBitQueryOfTrueColourUsesTheRealColourTable) {
  MemoryPs m = make_memory_ps(3, 1);
  RECTL r{0, 0, 1, 1};
  // From here on colour arguments are RGB values. Without this call 0xFF0000 would be looked up as
  // a colour index.
  GpiCreateLogColorTable(m.ps, 0, LCOLF_RGB, 0, 0, nullptr);
  WinFillRect(m.ps, &r, 0xFF0000);
  r = {1, 0, 2, 1};
  WinFillRect(m.ps, &r, 0xFEFEFE);  // nearest: white
  r = {2, 0, 3, 1};
  WinFillRect(m.ps, &r, 0x333333);  // a cube gray (51)
  BITMAPINFO2 q{};
  q.hdr = header(3, 1, 8);
  BYTE out[4];
  ASSERT_EQ(GpiQueryBitmapBits(m.ps, 0, 1, out, &q), 1);
  // The query also writes the table that its indexes refer to, and that must be the real colour
  // table entry by entry, or the indexes in out would mean other colours.
  for (int i = 0; i < 256; ++i) {
    uint32_t rgb =
        uint32_t{q.argbColor[i].bRed} << 16 | uint32_t{q.argbColor[i].bGreen} << 8 | q.argbColor[i].bBlue;
    ASSERT_EQ(rgb, gpi_real_color(i)) << i;
  }
  EXPECT_EQ(gpi_real_color(out[0]), 0xFF0000u);
  // White is at 15 and again at the end of the cube, 16 + 180 + 30 + 5 = 231. 0xFEFEFE is equally
  // near to both, so the lower index has to win.
  EXPECT_EQ(out[1], 15);  // lowest index of the exact or nearest match
  EXPECT_EQ(gpi_real_color(out[2]), 0x333333u);
  free_memory_ps(m);
}

// ---------------------------------------------------------------- blits

TEST_F(Gpi, BitBltSourceCopyAndSourceInvert) {
  MemoryPs src = make_memory_ps(8, 6);
  MemoryPs dst = make_memory_ps(10, 10);
  fill_pattern(src, 8, 6);
  fill_pattern(dst, 10, 10);
  const std::vector<uint32_t> before = pels_of(dst.bitmap);
  // Source (1,1)-(5,4) onto target (3,2)-(7,5).
  POINTL pts[3] = {{3, 2}, {7, 5}, {1, 1}};
  // The points are the target's bottom left, the target's top right (exclusive) and the source's
  // bottom left. The size comes from the target: here 4 x 3 pels.
  ASSERT_EQ(GpiBitBlt(dst.ps, src.ps, 3, pts, ROP_SRCINVERT, BBO_IGNORE), GPI_OK);
  for (LONG y = 0; y < 10; ++y)
    for (LONG x = 0; x < 10; ++x) {
      uint32_t d = before[static_cast<size_t>(y * 10 + x)];
      bool inside = x >= 3 && x < 7 && y >= 2 && y < 5;
      // The target starts at (3, 2) and the source at (1, 1), so a target pel takes its source
      // from 2 columns to the left and 1 row down.
      uint32_t expect = inside ? d ^ pel(src.bitmap, x - 2, y - 1) : d;
      ASSERT_EQ(pel(dst.bitmap, x, y), expect) << x << "," << y;
    }
  // XOR with the same source a second time cancels the first, so the target must be back to its
  // old pels everywhere.
  ASSERT_EQ(GpiBitBlt(dst.ps, src.ps, 3, pts, ROP_SRCINVERT, BBO_IGNORE), GPI_OK);
  EXPECT_EQ(pels_of(dst.bitmap), before);

  ASSERT_EQ(GpiBitBlt(dst.ps, src.ps, 3, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
  EXPECT_EQ(pel(dst.bitmap, 3, 2), pel(src.bitmap, 1, 1));
  EXPECT_EQ(pel(dst.bitmap, 6, 4), pel(src.bitmap, 4, 3));
  EXPECT_EQ(pel(dst.bitmap, 7, 4), before[4 * 10 + 7]);  // right edge exclusive
  EXPECT_EQ(pel(dst.bitmap, 6, 5), before[5 * 10 + 6]);  // top edge exclusive

  // A blit within one bitmap whose rectangles overlap reads the old pels.
  const std::vector<uint32_t> s = pels_of(src.bitmap);
  // Moves the picture one column to the right within its own bitmap. A plain left-to-right copy
  // would read pels it had just written and smear column 0 along the row, so (7, 3) is checked
  // against the old (6, 3).
  POINTL self[3] = {{1, 0}, {8, 6}, {0, 0}};
  ASSERT_EQ(GpiBitBlt(src.ps, src.ps, 3, self, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
  EXPECT_EQ(pel(src.bitmap, 7, 3), s[3 * 8 + 6]);

  // 4 points stretch: a 2 x 1 source onto 4 x 2.
  POINTL st[4] = {{0, 0}, {4, 2}, {0, 0}, {2, 1}};
  ASSERT_EQ(GpiBitBlt(dst.ps, src.ps, 4, st, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
  EXPECT_EQ(pel(dst.bitmap, 1, 1), pel(src.bitmap, 0, 0));
  EXPECT_EQ(pel(dst.bitmap, 2, 0), pel(src.bitmap, 1, 0));

  // Pattern copy needs no source.
  GpiCreateLogColorTable(dst.ps, 0, LCOLF_RGB, 0, 0, nullptr);
  // ROP_PATCOPY paints with the colour of the target PS; the RGB table set just before makes
  // 0x123456 a colour and not an index.
  GpiSetColor(dst.ps, 0x123456);
  POINTL pat[2] = {{0, 9}, {10, 10}};
  ASSERT_EQ(GpiBitBlt(dst.ps, NULLHANDLE, 2, pat, ROP_PATCOPY, BBO_IGNORE), GPI_OK);
  EXPECT_EQ(pel(dst.bitmap, 9, 9), 0x123456u);
  free_memory_ps(src);
  free_memory_ps(dst);
}

// ---------------------------------------------------------------- boxes, fills

TEST_F(Gpi, InvertBoxOutlineTwiceRestores) {
  struct Case {
    POINTL a, b;
    int outline_pels;
  };
  // Both corners belong to the outline. From (2, 3) to (7, 8) it is 6 x 6 pels: two rows of 6 and
  // two columns of 4 between them, 20 in all. In the last case the bottom edge shows x 0 to 6 and
  // the right edge y 3 to 9, 7 each, with the shared corner counted once.
  const Case cases[] = {
      {{2, 3}, {7, 8}, 2 * 6 + 2 * 4},
      {{7, 8}, {2, 3}, 2 * 6 + 2 * 4},  // corners in either order
      {{4, 4}, {4, 9}, 6},              // one pel wide: each pel once
      {{1, 5}, {9, 5}, 9},
      {{5, 5}, {5, 5}, 1},
      {{-3, -3}, {20, 4}, 10},    // clipped: only the top edge is inside
      {{-3, 2}, {6, 12}, 7 + 7},  // clipped: the bottom and right edges are inside
  };
  for (const Case& c : cases) {
    MemoryPs m = make_memory_ps(10, 10);
    fill_pattern(m, 10, 10);
    const std::vector<uint32_t> before = pels_of(m.bitmap);
    ASSERT_TRUE(GpiSetMix(m.ps, FM_INVERT));
    GpiMove(m.ps, &c.a);
    ASSERT_EQ(GpiBox(m.ps, DRO_OUTLINE, &c.b, 0, 0), GPI_OK);
    const std::vector<uint32_t> once = pels_of(m.bitmap);
    // Counting matters because inversion undoes itself: a corner or a one-pel-wide side drawn
    // twice would return to its old colour and be missing from the count.
    int changed = 0;
    for (size_t i = 0; i < once.size(); ++i)
      if (once[i] != before[i]) {
        ++changed;
        EXPECT_EQ(once[i], ~before[i] & 0xFFFFFF);
      }
    EXPECT_EQ(changed, c.outline_pels) << c.a.x << "," << c.a.y;
    POINTL pos;
    GpiQueryCurrentPosition(m.ps, &pos);
    EXPECT_EQ(pos.x, c.a.x);                 // a box leaves the current position
    // The second box must cover exactly the pels of the first to restore them, so the thick line
    // width set here must not widen the outline.
    GpiSetLineWidth(m.ps, LINEWIDTH_THICK);  // as the crop box does after drawing
    GpiMove(m.ps, &c.a);
    GpiBox(m.ps, DRO_OUTLINE, &c.b, 0, 0);
    EXPECT_EQ(pels_of(m.bitmap), before);
    free_memory_ps(m);
  }
}

// Runs each colour through WinFillRect, whose right and top edges are exclusive, and through a
// filled GpiBox, which includes both corners, once with colour indexes and once with RGB values.
// CLR_WHITE has to stay white in both modes.
TEST_F(Gpi, FillColours) {
  struct Case {
    LONG color;
    bool rgb;
    uint32_t expect;
  };
  const Case cases[] = {
      {CLR_BLACK, false, 0x000000}, {CLR_WHITE, false, 0xFFFFFF},   {CLR_BACKGROUND, false, 0xFFFFFF},
      {CLR_BLUE, false, 0x0000FF},  {CLR_NEUTRAL, false, 0x000000}, {CLR_DARKGRAY, false, 0x808080},
      {0x00ABCDEF, true, 0xABCDEF}, {CLR_WHITE, true, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    MemoryPs m = make_memory_ps(6, 6);
    fill_pattern(m, 6, 6);
    const std::vector<uint32_t> before = pels_of(m.bitmap);
    // After this, 0x00ABCDEF is taken as a colour; the other cases keep the default table, where
    // the CLR_ constants are looked up.
    if (c.rgb) GpiCreateLogColorTable(m.ps, LCOL_RESET, LCOLF_RGB, 0, 0, nullptr);
    RECTL r{1, 2, 4, 5};
    ASSERT_TRUE(WinFillRect(m.ps, &r, c.color));
    for (LONG y = 0; y < 6; ++y)
      for (LONG x = 0; x < 6; ++x) {
        bool inside = x >= 1 && x < 4 && y >= 2 && y < 5;
        ASSERT_EQ(pel(m.bitmap, x, y), inside ? c.expect : before[static_cast<size_t>(y * 6 + x)]) << c.color;
      }
    // A filled box includes both corners.
    GpiSetColor(m.ps, c.color);
    POINTL a{0, 0}, b{1, 1};
    GpiMove(m.ps, &a);
    ASSERT_EQ(GpiBox(m.ps, DRO_FILL, &b, 0, 0), GPI_OK);
    EXPECT_EQ(pel(m.bitmap, 1, 1), c.expect);
    EXPECT_EQ(pel(m.bitmap, 2, 1), before[1 * 6 + 2]);
    free_memory_ps(m);
  }
  // GpiErase paints the background colour; a consecutive table entry replaces one.
  MemoryPs m = make_memory_ps(2, 2);
  ASSERT_TRUE(GpiErase(m.ps));
  EXPECT_EQ(pel(m.bitmap, 1, 1), 0xFFFFFFu);
  LONG entry = 0x00112233;
  // One consecutive entry starting at CLR_RED: that index now means 0x112233.
  ASSERT_TRUE(GpiCreateLogColorTable(m.ps, 0, LCOLF_CONSECRGB, CLR_RED, 1, &entry));
  RECTL r{0, 0, 2, 2};
  WinFillRect(m.ps, &r, CLR_RED);
  EXPECT_EQ(pel(m.bitmap, 0, 0), 0x112233u);
  free_memory_ps(m);
}

TEST_F(Gpi, LineIncludesBothEndsAndMovesThere) {
  MemoryPs m = make_memory_ps(10, 10);
  GpiSetColor(m.ps, CLR_WHITE);
  POINTL a{1, 1}, b{8, 4};
  GpiMove(m.ps, &a);
  ASSERT_EQ(GpiLine(m.ps, &b), GPI_OK);
  EXPECT_EQ(pel(m.bitmap, 1, 1), 0xFFFFFFu);
  EXPECT_EQ(pel(m.bitmap, 8, 4), 0xFFFFFFu);
  int lit = 0;
  // Counts lit pels. From (1, 1) to (8, 4) the line spans 8 columns but just 4 rows, so it must
  // light one pel in each column: 8, with no gaps or doubles.
  for (uint32_t v : pels_of(m.bitmap)) lit += v != 0;
  EXPECT_EQ(lit, 8);  // one pel per column
  POINTL pos;
  GpiQueryCurrentPosition(m.ps, &pos);
  EXPECT_EQ(pos.x, 8);
  EXPECT_EQ(pos.y, 4);
  // A line from far away is clipped, not walked pel by pel.
  POINTL far{-2000000000, -2000000000}, near{5, 5};
  GpiMove(m.ps, &far);
  // Both coordinates start equal and end equal, so the clipped line has to pass exactly through
  // (0, 0), which the first line left black. Stepping through two billion pels would stall the
  // test.
  ASSERT_EQ(GpiLine(m.ps, &near), GPI_OK);
  EXPECT_EQ(pel(m.bitmap, 0, 0), 0xFFFFFFu);
  free_memory_ps(m);
}

TEST_F(Gpi, ResetRestoresDefaultAttributesAndDropsThePalette) {
  MemoryPs m = make_memory_ps(2, 1);
  ULONG entry = 0x00FF8800;
  HPAL pal = GpiCreatePalette(kHab, 0, LCOLF_CONSECRGB, 1, &entry);
  ASSERT_NE(GpiSelectPalette(m.ps, pal), HPAL_ERROR);
  // With a palette selected, colour 0 means entry 0 of the palette, here 0xFF8800, and not a
  // standard colour.
  GpiSetColor(m.ps, 0);
  RECTL r{0, 0, 1, 1};
  POINTL a{0, 0};
  GpiMove(m.ps, &a);
  GpiBox(m.ps, DRO_FILL, &a, 0, 0);
  EXPECT_EQ(pel(m.bitmap, 0, 0), 0xFF8800u);  // index 0 of the palette
  // Gives the reset a mix other than the default to undo; otherwise the GpiQueryMix check below
  // would hold without any work by GpiResetPS.
  GpiSetMix(m.ps, FM_XOR);
  ASSERT_TRUE(GpiResetPS(m.ps, GRES_ALL));
  EXPECT_EQ(GpiQueryMix(m.ps), FM_DEFAULT);
  EXPECT_EQ(GpiQueryColor(m.ps), CLR_DEFAULT);
  EXPECT_EQ(GpiQueryPalette(m.ps), NULLHANDLE);
  EXPECT_TRUE(GpiDeletePalette(pal));  // no longer selected
  // The default foreground is black, CLR_BACKGROUND white again.
  WinFillRect(m.ps, &r, CLR_BACKGROUND);
  EXPECT_EQ(pel(m.bitmap, 0, 0), 0xFFFFFFu);
  GpiBox(m.ps, DRO_FILL, &a, 0, 0);
  EXPECT_EQ(pel(m.bitmap, 0, 0), 0x000000u);
  EXPECT_EQ(GpiQueryBitmapHandle(m.ps, 0), m.bitmap);  // the bitmap stays selected
  free_memory_ps(m);
}

// ---------------------------------------------------------------- text

TEST_F(Gpi, TextDrawsInItsColourInsideItsBox) {
  const char* label = "100x52";
  MemoryPs m = make_memory_ps(60, 20);
  POINTL box[TXTBOX_COUNT];
  // The box corners are offsets from the point where the text starts, so the checks below add them
  // to at.
  ASSERT_TRUE(GpiQueryTextBox(m.ps, 6, label, TXTBOX_COUNT, box));
  LONG tw = box[TXTBOX_BOTTOMRIGHT].x - box[TXTBOX_BOTTOMLEFT].x;
  LONG th = box[TXTBOX_TOPLEFT].y - box[TXTBOX_BOTTOMLEFT].y;
  EXPECT_EQ(tw, 6 * FONT_CELL_WIDTH);
  EXPECT_EQ(th, FONT_CELL_HEIGHT);
  GpiSetColor(m.ps, CLR_WHITE);
  POINTL at{5, 7};
  ASSERT_EQ(GpiCharStringAt(m.ps, &at, 6, label), GPI_OK);
  int lit = 0;
  for (LONG y = 0; y < 20; ++y)
    for (LONG x = 0; x < 60; ++x) {
      uint32_t v = pel(m.bitmap, x, y);
      bool in_box = x >= at.x + box[TXTBOX_BOTTOMLEFT].x && x < at.x + box[TXTBOX_BOTTOMRIGHT].x &&
                    y >= at.y + box[TXTBOX_BOTTOMLEFT].y && y < at.y + box[TXTBOX_TOPLEFT].y;
      if (v != 0) {
        ++lit;
        EXPECT_TRUE(in_box) << x << "," << y;
        EXPECT_EQ(v, 0xFFFFFFu);
      }
    }
  EXPECT_GT(lit, 6 * 8);  // every glyph has pels
  // Each glyph differs: "1" and "0" must not render alike.
  auto column_pels = [&](LONG cell) {
    std::vector<uint32_t> v;
    for (LONG y = 0; y < 20; ++y)
      for (LONG x = at.x + cell * FONT_CELL_WIDTH; x < at.x + (cell + 1) * FONT_CELL_WIDTH; ++x)
        v.push_back(pel(m.bitmap, x, y));
    return v;
  };
  EXPECT_NE(column_pels(0), column_pels(1));
  EXPECT_EQ(column_pels(1), column_pels(2));  // "0" twice
  POINTL pos;
  GpiQueryCurrentPosition(m.ps, &pos);
  // Drawing a string moves the current position to its end, so text drawn next without a new
  // position would follow on.
  EXPECT_EQ(pos.x, at.x + tw);

  // With an overpainting back mix the whole cell is painted.
  MemoryPs n = make_memory_ps(10, 10);
  // The text colour stays at its default, black, so white pels are background. More than 20 shows
  // the cell was painted, and fewer than a full cell shows the glyph was drawn over it.
  GpiSetBackColor(n.ps, CLR_WHITE);
  ASSERT_TRUE(GpiSetBackMix(n.ps, BM_OVERPAINT));
  POINTL o{0, 1};
  GpiCharStringAt(n.ps, &o, 1, "1");
  int white = 0;
  for (uint32_t v : pels_of(n.bitmap)) white += v == 0xFFFFFF;
  EXPECT_GT(white, 20);
  EXPECT_LT(white, FONT_CELL_WIDTH * FONT_CELL_HEIGHT);
  free_memory_ps(n);
  free_memory_ps(m);
}

// ---------------------------------------------------------------- windows

// Drawing into a real window of the core: a 40 x 30 child of the desktop,
// read back through its surface.
MRESULT plain_window_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Gives each test a queue and a 40 x 30 window of its own whose pels start out black. Tests draw
// through a PS and read back through the surface, so what they compare is what reached the window.
class GpiWindow : public Gpi {
 protected:
  void SetUp() override {
    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 64);
    ASSERT_NE(hmq, NULLHANDLE);
    WinRegisterClass(hab, "GpiPlain", plain_window_proc, 0, 0);
    win =
        WinCreateWindow(HWND_DESKTOP, "GpiPlain", "", 0, 0, 0, 40, 30, NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
    ASSERT_NE(win, NULLHANDLE);
    // window_pels returns an empty vector if the surface cannot be locked, so the size check
    // proves that reading works before wpel starts indexing into the result.
    ASSERT_EQ(window_pels().size(), size_t{40 * 30});
    // Discards the change left over from creating the window, so a later drv_take_changed_rect
    // reports what the test itself drew.
    drv_take_changed_rect(win);
  }
  // Also runs when SetUp stopped at a failed ASSERT, hence the checks for handles that were never
  // made. The window goes before its queue, and the base TearDown has to be called by name to
  // restore the display mode.
  void TearDown() override {
    if (win) WinDestroyWindow(win);
    if (hmq) WinDestroyMsgQueue(hmq);
    Gpi::TearDown();
  }
  // Copies the surface row by row while it is locked and unlocks before returning. No changed
  // rectangle is passed back, since reading must not add to what drv_take_changed_rect reports
  // after a draw.
  std::vector<uint32_t> window_pels() {
    SurfaceView v{};
    if (!core_lock_surface(win, &v)) return {};
    std::vector<uint32_t> out;  // bottom row first
    for (LONG y = 0; y < v.cy; ++y) out.insert(out.end(), v.row(y), v.row(y) + v.cx);
    core_unlock_surface(win, nullptr);
    return out;
  }
  // Relies on the fixed window width of 40 and copies the whole surface on each call.
  uint32_t wpel(LONG x, LONG y) { return window_pels()[static_cast<size_t>(y * 40 + x)]; }
  HAB hab = 0;
  HMQ hmq = 0;
  HWND win = 0;
};

TEST_F(GpiWindow, DrawBitmapPlacesBottomLeftAtTheDestination) {
  MemoryPs m = make_memory_ps(4, 3);
  fill_pattern(m, 4, 3);
  HDC wdc = WinOpenWindowDC(win);
  // Opening the window's DC again must give the same handle, not a second DC for the same window.
  ASSERT_EQ(WinOpenWindowDC(win), wdc);
  SIZEL page{40, 30};
  HPS wps = GpiCreatePS(kHab, wdc, &page, PU_PELS | GPIA_ASSOC);
  ASSERT_NE(wps, NULLHANDLE);
  EXPECT_EQ(gpi_ps_window(wps), win);
  POINTL at{10, 20};
  ASSERT_TRUE(WinDrawBitmap(wps, m.bitmap, nullptr, &at, CLR_BACKGROUND, CLR_BLUE, DBM_NORMAL));
  for (LONG y = 0; y < 3; ++y)
    for (LONG x = 0; x < 4; ++x) ASSERT_EQ(wpel(10 + x, 20 + y), pel(m.bitmap, x, y));
  EXPECT_EQ(wpel(9, 20), 0u);
  EXPECT_EQ(wpel(14, 20), 0u);
  EXPECT_EQ(wpel(10, 23), 0u);
  // The rectangle is half open like other RECTLs: a 4 x 3 bitmap at (10, 20) gives 10 to 14 and 20
  // to 23, exactly the pels written.
  const RECTL changed = drv_take_changed_rect(win);
  EXPECT_EQ(changed.xLeft, 10);
  EXPECT_EQ(changed.yBottom, 20);
  EXPECT_EQ(changed.xRight, 14);
  EXPECT_EQ(changed.yTop, 23);

  // A source part: columns 1 .. 2, row 2 at (0, 0).
  RECTL part{1, 2, 3, 3};
  POINTL origin{0, 0};
  ASSERT_TRUE(WinDrawBitmap(wps, m.bitmap, &part, &origin, 0, 0, DBM_NORMAL));
  EXPECT_EQ(wpel(0, 0), pel(m.bitmap, 1, 2));
  EXPECT_EQ(wpel(1, 0), pel(m.bitmap, 2, 2));
  EXPECT_EQ(wpel(2, 0), 0u);
  EXPECT_EQ(wpel(0, 1), 0u);

  // A source reaching left of and below the bitmap: only the pels it has.
  RECTL beyond{-2, -1, 2, 2};
  POINTL low{30, 10};
  // Source pel (sx, sy) lands at (32 + sx, 11 + sy), so bitmap pel (0, 0) goes to (32, 11). The
  // missing columns and row leave a gap at the target; they do not shift the picture.
  ASSERT_TRUE(WinDrawBitmap(wps, m.bitmap, &beyond, &low, 0, 0, DBM_NORMAL));
  EXPECT_EQ(wpel(32, 11), pel(m.bitmap, 0, 0));
  EXPECT_EQ(wpel(33, 12), pel(m.bitmap, 1, 1));
  EXPECT_EQ(wpel(31, 11), 0u);
  EXPECT_EQ(wpel(32, 10), 0u);

  // Stretched into a rectangle twice the size.
  RECTL dest{20, 0, 28, 6};
  // With DBM_STRETCH the point argument is read as a whole RECTL, hence the cast. Each pel covers
  // 2 x 2: window x 27 is 7 from the left edge and comes from column 3.
  ASSERT_TRUE(WinDrawBitmap(wps, m.bitmap, nullptr, reinterpret_cast<POINTL*>(&dest), 0, 0, DBM_STRETCH));
  EXPECT_EQ(wpel(21, 1), pel(m.bitmap, 0, 0));
  EXPECT_EQ(wpel(27, 5), pel(m.bitmap, 3, 2));

  // A paint PS clips to its rectangle.
  RECTL clip{0, 0, 5, 5};
  HPS paint = gpi_create_window_ps(win, &clip);
  RECTL all{0, 0, 40, 30};
  WinFillRect(paint, &all, CLR_WHITE);
  EXPECT_EQ(wpel(4, 4), 0xFFFFFFu);
  EXPECT_EQ(wpel(5, 4), 0u);
  EXPECT_FALSE(GpiDestroyPS(paint));  // released through the window code only
  gpi_destroy_window_ps(paint);
  EXPECT_EQ(gpi_ps_window(paint), NULLHANDLE);

  GpiDestroyPS(wps);
  DevCloseDC(wdc);
  free_memory_ps(m);
}

TEST_F(GpiWindow, OwnPsGivenToBeginPaintDrawsOnlyIntoTheUpdateRectangle) {
  HDC wdc = WinOpenWindowDC(win);
  SIZEL page{40, 30};
  HPS wps = GpiCreatePS(kHab, wdc, &page, PU_PELS | GPIA_ASSOC);
  ASSERT_NE(wps, NULLHANDLE);
  RECTL part{5, 6, 12, 9};
  // Clears whatever part of the new window is still waiting for a paint, so the update rectangle
  // below is exactly the part invalidated next.
  WinEndPaint(WinBeginPaint(win, NULLHANDLE, nullptr));  // nothing left invalid
  WinInvalidateRect(win, &part, FALSE);
  drv_take_changed_rect(win);
  RECTL update{};
  // WinBeginPaint hands back the PS it was given instead of making one, and restricts it to the
  // update rectangle until WinEndPaint.
  ASSERT_EQ(WinBeginPaint(win, wps, &update), wps);
  EXPECT_EQ(update.xLeft, 5);
  EXPECT_EQ(update.yTop, 9);
  RECTL all{0, 0, 40, 30};
  WinFillRect(wps, &all, CLR_WHITE);
  ASSERT_TRUE(WinEndPaint(wps));
  // The corners of what the paint drew, and the pels just outside it.
  struct Pel {
    LONG x, y;
    uint32_t want;
  };
  // The update rectangle covers x 5 to 11 and y 6 to 8. The fill asked for the whole window, so
  // white outside those ranges would mean the clip was not applied.
  for (const Pel& p :
       {Pel{5, 6, 0xFFFFFFu}, Pel{11, 8, 0xFFFFFFu}, Pel{4, 6, 0u}, Pel{12, 8, 0u}, Pel{5, 9, 0u}, Pel{5, 5, 0u}})
    EXPECT_EQ(wpel(p.x, p.y), p.want) << p.x << "," << p.y;
  const RECTL changed = drv_take_changed_rect(win);
  EXPECT_EQ(changed.xLeft, 5);
  EXPECT_EQ(changed.yBottom, 6);
  EXPECT_EQ(changed.xRight, 12);
  EXPECT_EQ(changed.yTop, 9);
  // After the paint the PS draws anywhere again.
  WinFillRect(wps, &all, CLR_WHITE);
  EXPECT_EQ(wpel(0, 0), 0xFFFFFFu);
  EXPECT_EQ(wpel(39, 29), 0xFFFFFFu);
  GpiDestroyPS(wps);
  DevCloseDC(wdc);
}

TEST_F(GpiWindow, BlitsBetweenWindowAndMemory) {
  MemoryPs m = make_memory_ps(6, 4);
  fill_pattern(m, 6, 4);
  HPS wps = gpi_create_window_ps(win, nullptr);
  POINTL to_window[3] = {{30, 25}, {36, 29}, {0, 0}};
  ASSERT_EQ(GpiBitBlt(wps, m.ps, 3, to_window, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
  EXPECT_EQ(wpel(30, 25), pel(m.bitmap, 0, 0));
  EXPECT_EQ(wpel(35, 28), pel(m.bitmap, 5, 3));
  // The crop label's way: an inverted copy, twice, restores the window.
  const std::vector<uint32_t> before = window_pels();
  // The area overlaps the picture just copied to (30, 25) but also takes in black window pels, so
  // both kinds have to be restored.
  POINTL inv[3] = {{28, 24}, {34, 28}, {0, 0}};
  GpiBitBlt(wps, m.ps, 3, inv, ROP_SRCINVERT, BBO_IGNORE);
  // Shows that the first inversion changed something; without it, a blit that did nothing would
  // pass the restore check.
  EXPECT_NE(window_pels(), before);
  GpiBitBlt(wps, m.ps, 3, inv, ROP_SRCINVERT, BBO_IGNORE);
  EXPECT_EQ(window_pels(), before);
  // Back from the window into memory; a source beyond the window is skipped.
  MemoryPs back = make_memory_ps(6, 4);
  POINTL from_window[3] = {{0, 0}, {6, 4}, {30, 25}};
  ASSERT_EQ(GpiBitBlt(back.ps, wps, 3, from_window, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
  EXPECT_EQ(pels_of(back.bitmap), pels_of(m.bitmap));
  // Of the 6 x 4 source, the window has just columns 38 and 39 and rows 28 and 29. So the target's
  // lower left 2 x 2 pels are overwritten, and (2, 2) keeps the picture from the blit before.
  POINTL outside[3] = {{0, 0}, {6, 4}, {38, 28}};
  ASSERT_EQ(GpiBitBlt(back.ps, wps, 3, outside, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
  EXPECT_EQ(pel(back.bitmap, 1, 1), wpel(39, 29));
  EXPECT_EQ(pel(back.bitmap, 2, 2), pel(m.bitmap, 2, 2));  // no source pel: unchanged
  gpi_destroy_window_ps(wps);
  free_memory_ps(back);
  free_memory_ps(m);
}

TEST_F(GpiWindow, MonochromeBitmapTakesTheGivenColours) {
  BITMAPINFO2 info{};
  info.hdr = header(2, 1, 1);
  info.argbColor[0] = {0, 0, 0, 0};
  info.argbColor[1] = {0xFF, 0xFF, 0xFF, 0};
  // The highest bit of a byte is the leftmost pel. Set bits take the first colour given to
  // WinDrawBitmap and clear bits the second, so the black and white of the bitmap's own table must
  // not appear.
  BYTE bits[4] = {0x80, 0, 0, 0};  // pel 0 set, pel 1 clear
  HPS wps = gpi_create_window_ps(win, nullptr);
  HBITMAP hbm = GpiCreateBitmap(wps, &info.hdr, CBM_INIT, bits, &info);
  ASSERT_NE(hbm, NULLHANDLE);
  POINTL at{0, 0};
  ASSERT_TRUE(WinDrawBitmap(wps, hbm, nullptr, &at, CLR_RED, CLR_BLUE, DBM_NORMAL));
  EXPECT_EQ(wpel(0, 0), 0xFF0000u);
  EXPECT_EQ(wpel(1, 0), 0x0000FFu);
  EXPECT_TRUE(GpiDeleteBitmap(hbm));
  gpi_destroy_window_ps(wps);
}

TEST_F(GpiWindow, PalettesSelectRealizeAndDelete) {
  HPS wps = gpi_create_window_ps(win, nullptr);
  ULONG table[16];
  // Entry i repeats the hex digit i six times, so entry 3 is 0x333333, the colour expected further
  // down.
  for (ULONG i = 0; i < 16; ++i) table[i] = i * 0x111111;
  HPAL pal = GpiCreatePalette(kHab, 0, LCOLF_CONSECRGB, 16, table);
  ASSERT_NE(pal, NULLHANDLE);
  ASSERT_EQ(GpiSelectPalette(wps, pal), NULLHANDLE);
  // True colour: nothing to realize.
  ULONG count = 0;
  // The return value counts the entries that had to be mapped, none in true colour, while count
  // still receives the size of the palette.
  EXPECT_EQ(WinRealizePalette(win, wps, &count), 0);
  EXPECT_EQ(count, 16u);

  display_configure(256, true);
  // With a palette-managed display the first realize maps the 16 entries; a second one without a
  // change in between has nothing left to do.
  EXPECT_EQ(WinRealizePalette(win, wps, nullptr), 16);
  EXPECT_EQ(WinRealizePalette(win, wps, nullptr), 0);  // already realized
  // Colour indexes of the PS now mean palette entries.
  RECTL r{0, 0, 1, 1};
  WinFillRect(wps, &r, 3);
  EXPECT_EQ(wpel(0, 0), 0x333333u);
  EXPECT_FALSE(GpiDeletePalette(pal));  // still selected
  // Selecting NULLHANDLE returns the palette that was in use and frees it for deletion, which was
  // refused one line earlier.
  EXPECT_EQ(GpiSelectPalette(wps, NULLHANDLE), pal);
  EXPECT_EQ(WinRealizePalette(win, NULLHANDLE, nullptr), 16);  // back to the default
  EXPECT_TRUE(GpiDeletePalette(pal));
  EXPECT_FALSE(GpiDeletePalette(pal));
  EXPECT_EQ(WinRealizePalette(0x7F00FFFF, wps, nullptr), PAL_ERROR);
  gpi_destroy_window_ps(wps);
}

// ---------------------------------------------------------------- handles and sizes

TEST_F(Gpi, BadHandlesFailWithoutHarm) {
  // Null, a small number, an arbitrary pattern and all bits set: handles that were never given
  // out. The other arguments are well formed, so the handle is what makes each call fail, and each
  // must report its own failure value.
  const LHANDLE bad[] = {0, 1, 0x12345678, static_cast<LHANDLE>(-1)};
  for (LHANDLE h : bad) {
    POINTL pts[4] = {{0, 0}, {1, 1}, {0, 0}, {1, 1}};
    RECTL r{0, 0, 1, 1};
    LONG v[4];
    BYTE bits[16];
    BITMAPINFO2 info{};
    info.hdr = header(1, 1, 24);
    BITMAPINFOHEADER2 hdr = header(1, 1, 24);
    EXPECT_FALSE(GpiDestroyPS(h));
    EXPECT_FALSE(GpiAssociate(h, NULLHANDLE));
    EXPECT_EQ(DevCloseDC(h), DEV_ERROR);
    EXPECT_FALSE(DevQueryCaps(h, 0, 4, v));
    EXPECT_FALSE(GpiSetColor(h, CLR_WHITE));
    EXPECT_FALSE(GpiSetMix(h, FM_INVERT));
    EXPECT_FALSE(GpiMove(h, pts));
    EXPECT_EQ(GpiLine(h, pts), GPI_ERROR);
    EXPECT_EQ(GpiBox(h, DRO_FILL, pts, 0, 0), GPI_ERROR);
    EXPECT_EQ(GpiCharStringAt(h, pts, 1, "a"), GPI_ERROR);
    EXPECT_FALSE(WinFillRect(h, &r, CLR_BLACK));
    EXPECT_FALSE(GpiErase(h));
    EXPECT_EQ(GpiBitBlt(h, h, 3, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_ERROR);
    EXPECT_FALSE(WinDrawBitmap(h, h, nullptr, pts, 0, 0, DBM_NORMAL));
    EXPECT_EQ(GpiCreateBitmap(h, &hdr, 0, nullptr, nullptr), NULLHANDLE);
    EXPECT_FALSE(GpiDeleteBitmap(h));
    EXPECT_EQ(GpiSetBitmap(h, h), HBM_ERROR);
    EXPECT_EQ(GpiSetBitmapBits(h, 0, 1, bits, &info), GPI_ALTERROR);
    EXPECT_EQ(GpiQueryBitmapBits(h, 0, 1, bits, &info), GPI_ALTERROR);
    EXPECT_FALSE(GpiQueryBitmapInfoHeader(h, &hdr));
    EXPECT_EQ(GpiQueryRealColors(h, 0, 0, 4, v), GPI_ALTERROR);
    EXPECT_FALSE(GpiQueryDeviceBitmapFormats(h, 4, v));
    EXPECT_FALSE(GpiDeletePalette(h));
    EXPECT_EQ(GpiSelectPalette(h, NULLHANDLE), HPAL_ERROR);
    EXPECT_FALSE(GpiCreateLogColorTable(h, LCOL_RESET, LCOLF_RGB, 0, 0, nullptr));
  }
  // A good PS with a bad bitmap or palette.
  MemoryPs m = make_memory_ps(2, 2);
  EXPECT_EQ(GpiSetBitmap(m.ps, 0x12345678), HBM_ERROR);
  // A refused call must leave the PS as it was: the bitmap selected earlier is still there after
  // the failed selection.
  EXPECT_EQ(GpiQueryBitmapHandle(m.ps, 0), m.bitmap);  // unchanged
  EXPECT_EQ(GpiSelectPalette(m.ps, 0x12345678), HPAL_ERROR);
  POINTL pts[3] = {{0, 0}, {1, 1}, {0, 0}};
  EXPECT_EQ(GpiBitBlt(m.ps, 0x12345678, 3, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_ERROR);
  // The handles are good but no blit takes 5 points. The array holds 3, so the count has to be
  // refused before the points are read.
  EXPECT_EQ(GpiBitBlt(m.ps, m.ps, 5, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_ERROR);
  free_memory_ps(m);
}

TEST_F(Gpi, BitmapHeadersAndSizesAreChecked) {
  MemoryPs m = make_memory_ps(1, 1);
  struct Case {
    ULONG cbFix, cx, cy;
    USHORT planes, bits;
  };
  // Each row breaks one rule: a zero side, a side or an area too large, an unknown depth, too many
  // planes, or a header size that is too small or too large. 60000 x 60000 is 3.6 billion pels,
  // more than a signed 32-bit number holds, so the size check must not use 32-bit products.
  const Case refused[] = {
      {64, 0, 10, 1, 24},           {64, 10, 0, 1, 24},
      {64, 1u << 20 | 1, 1, 1, 24}, {64, 1u << 20, 1u << 20, 1, 24},  // 4 TiB of pels: refused like no memory
      {64, 60000, 60000, 1, 8},     {64, 10, 10, 1, 7},
      {64, 10, 10, 1, 0},           {64, 10, 10, 3, 8},
      {8, 10, 10, 1, 24},           {200, 10, 10, 1, 24},
  };
  for (const Case& c : refused) {
    BITMAPINFOHEADER2 h = header(c.cx, c.cy, c.bits);
    // Overrides what header() filled in, since that helper gives just valid values for the header
    // size and planes.
    h.cbFix = c.cbFix;
    h.cPlanes = c.planes;
    EXPECT_EQ(GpiCreateBitmap(m.ps, &h, 0, nullptr, nullptr), NULLHANDLE) << c.cx << "x" << c.cy;
  }
  // CBM_INIT without bits, and bits with a header that cannot describe them.
  BITMAPINFOHEADER2 h = header(4, 4, 24);
  EXPECT_EQ(GpiCreateBitmap(m.ps, &h, CBM_INIT, nullptr, nullptr), NULLHANDLE);
  BITMAPINFO2 info{};
  info.hdr = header(4, 4, 24);
  info.hdr.cbFix = 500;
  BYTE bits[64] = {};
  EXPECT_EQ(GpiCreateBitmap(m.ps, &h, CBM_INIT, bits, &info), NULLHANDLE);
  EXPECT_EQ(GpiSetBitmapBits(m.ps, 0, 1, bits, &info), GPI_ALTERROR);
  info.hdr = header(4, 4, 16);
  EXPECT_EQ(GpiSetBitmapBits(m.ps, 0, 1, bits, &info), GPI_ALTERROR);
  info.hdr = header(4, 4, 24);
  EXPECT_EQ(GpiSetBitmapBits(m.ps, -1, 1, bits, &info), GPI_ALTERROR);
  // Nine rows are offered from a 4 x 4 source to a 1 x 1 bitmap. The answer is 1 because the
  // bitmap has one row; the other rows must not be read, as bits holds 64 bytes.
  EXPECT_EQ(GpiSetBitmapBits(m.ps, 0, 9, bits, &info), 1);  // only the bitmap's rows
  // The header comes back with the size and depth it was made with.
  BITMAPINFOHEADER2 q{};
  q.cbFix = 64;
  ASSERT_TRUE(GpiQueryBitmapInfoHeader(m.bitmap, &q));
  EXPECT_EQ(q.cx, 1u);
  EXPECT_EQ(q.cBitCount, 24);
  // 16 bytes cover cbFix, cx, cy, cPlanes and cBitCount. cclrUsed lies further on, so the query
  // must not write to it for a caller with the short header.
  q.cbFix = 16;
  q.cclrUsed = 77;  // beyond cbFix: untouched
  ASSERT_TRUE(GpiQueryBitmapInfoHeader(m.bitmap, &q));
  EXPECT_EQ(q.cclrUsed, 77u);
  free_memory_ps(m);
}

TEST_F(Gpi, SelectionRules) {
  MemoryPs a = make_memory_ps(2, 2);
  HDC dc = DevOpenDC(kHab, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
  SIZEL size{0, 0};
  HPS b = GpiCreatePS(kHab, dc, &size, PU_PELS | GPIA_ASSOC);
  EXPECT_EQ(GpiCreatePS(kHab, dc, &size, PU_PELS | GPIA_ASSOC), NULLHANDLE);  // one PS per DC
  EXPECT_EQ(GpiSetBitmap(b, a.bitmap), HBM_ERROR);                            // selected in a.ps
  EXPECT_FALSE(GpiDeleteBitmap(a.bitmap));
  // Deselecting returns the old bitmap and lifts both refusals above: a bitmap may be selected in
  // one PS at a time, and can be deleted when selected in none.
  ASSERT_EQ(GpiSetBitmap(a.ps, NULLHANDLE), a.bitmap);
  EXPECT_EQ(GpiSetBitmap(b, a.bitmap), NULLHANDLE);
  // Destroying the PS releases its bitmap; closing a DC leaves its PS unable to draw.
  EXPECT_TRUE(GpiDestroyPS(b));
  EXPECT_TRUE(GpiDeleteBitmap(a.bitmap));
  EXPECT_EQ(DevCloseDC(a.dc), DEV_OK);
  RECTL r{0, 0, 1, 1};
  // The PS handle still exists after its DC is closed, so drawing fails but destroying it
  // afterwards works.
  EXPECT_FALSE(WinFillRect(a.ps, &r, CLR_BLACK));
  EXPECT_TRUE(GpiDestroyPS(a.ps));
  EXPECT_EQ(DevCloseDC(dc), DEV_OK);
  EXPECT_EQ(DevOpenDC(kHab, OD_QUEUED, "*", 0, nullptr, NULLHANDLE), NULLHANDLE);
}

// ---------------------------------------------------------------- clipboard

HBITMAP make_bitmap(LONG cx, LONG cy) {
  MemoryPs m = make_memory_ps(cx, cy);
  HBITMAP hbm = m.bitmap;
  // Takes the bitmap out of the PS before both PS and DC go, leaving a handle that is selected
  // nowhere. The caller owns it until it is deleted or given to the clipboard.
  GpiSetBitmap(m.ps, NULLHANDLE);
  GpiDestroyPS(m.ps);
  DevCloseDC(m.dc);
  return hbm;
}

TEST_F(Gpi, ClipboardOwnsItsBitmap) {
  ULONG info = 0;
  ASSERT_TRUE(WinOpenClipbrd(kHab));
  // The clipboard store is shared by the whole process, so it is emptied first to start from a
  // known state.
  ASSERT_TRUE(WinEmptyClipbrd(kHab));
  EXPECT_FALSE(WinQueryClipbrdFmtInfo(kHab, CF_BITMAP, &info));
  HBITMAP first = make_bitmap(3, 2);
  ASSERT_TRUE(WinSetClipbrdData(kHab, static_cast<ULONG>(first), CF_BITMAP, CFI_HANDLE));
  EXPECT_FALSE(GpiDeleteBitmap(first));  // the clipboard's now
  EXPECT_EQ(WinQueryClipbrdData(kHab, CF_BITMAP), static_cast<ULONG>(first));
  EXPECT_EQ(WinQueryClipbrdData(kHab, 1), 0u);
  ASSERT_TRUE(WinCloseClipbrd(kHab));
  // Asking whether a format is present works with the clipboard closed; reading the data, as the
  // next checks show, does not.
  EXPECT_TRUE(WinQueryClipbrdFmtInfo(kHab, CF_BITMAP, &info));
  EXPECT_EQ(info, static_cast<ULONG>(CFI_HANDLE));
  // Closed: no data, no changes.
  EXPECT_EQ(WinQueryClipbrdData(kHab, CF_BITMAP), 0u);
  EXPECT_FALSE(WinEmptyClipbrd(kHab));
  EXPECT_FALSE(WinCloseClipbrd(kHab));

  // Paste's way: select the clipboard's bitmap, read it, deselect.
  ASSERT_TRUE(WinOpenClipbrd(kHab));
  HBITMAP held = static_cast<HBITMAP>(WinQueryClipbrdData(kHab, CF_BITMAP));
  HDC dc = DevOpenDC(kHab, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
  SIZEL size{3, 2};
  HPS ps = GpiCreatePS(kHab, dc, &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
  EXPECT_EQ(GpiSetBitmap(ps, held), NULLHANDLE);
  BITMAPINFOHEADER2 q{};
  q.cbFix = 64;
  ASSERT_TRUE(GpiQueryBitmapInfoHeader(held, &q));
  EXPECT_EQ(q.cx, 3u);
  // The borrowed bitmap is deselected but not deleted, as it still belongs to the clipboard, which
  // deletes it when it is replaced below.
  GpiSetBitmap(ps, NULLHANDLE);
  GpiDestroyPS(ps);
  DevCloseDC(dc);

  // Replacing deletes the old bitmap; bad and selected handles are refused.
  HBITMAP second = make_bitmap(1, 1);
  ASSERT_TRUE(WinSetClipbrdData(kHab, static_cast<ULONG>(second), CF_BITMAP, CFI_HANDLE));
  EXPECT_FALSE(gpi_bitmap_exists(first));
  EXPECT_FALSE(WinSetClipbrdData(kHab, 0x12345678, CF_BITMAP, CFI_HANDLE));
  MemoryPs busy = make_memory_ps(1, 1);
  EXPECT_FALSE(WinSetClipbrdData(kHab, static_cast<ULONG>(busy.bitmap), CF_BITMAP, CFI_HANDLE));
  // Both refused calls must leave the earlier content in place, not empty the clipboard before
  // finding the new handle unusable.
  EXPECT_EQ(WinQueryClipbrdData(kHab, CF_BITMAP), static_cast<ULONG>(second));
  free_memory_ps(busy);
  EXPECT_TRUE(gpi_bitmap_exists(second));
  ASSERT_TRUE(WinEmptyClipbrd(kHab));
  EXPECT_FALSE(gpi_bitmap_exists(second));
  ASSERT_TRUE(WinCloseClipbrd(kHab));
}

// Both threads use the same kHab, so the clipboard has to tell them apart by thread and not by
// handle.
TEST_F(Gpi, ClipboardOpensForOneThreadAtATime) {
  ASSERT_TRUE(WinOpenClipbrd(kHab));
  std::atomic<bool> closed_by_main{false};
  std::atomic<bool> saw_closed{false};
  std::atomic<bool> other_query_failed{false};
  std::thread other([&] {
    // Not opened by this thread: no access to the data.
    other_query_failed = !WinEmptyClipbrd(kHab);
    WinOpenClipbrd(kHab);  // waits for the main thread's close
    saw_closed = closed_by_main.load();
    WinCloseClipbrd(kHab);
  });
  // Gives the other thread time to reach its blocking open. The result does not depend on it: a
  // late thread finds the clipboard closed, where WinEmptyClipbrd fails too, and opens it after
  // the flag is set.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Set before the close, because the other thread may get the clipboard the moment it is released
  // and reads the flag right after that.
  closed_by_main = true;
  ASSERT_TRUE(WinCloseClipbrd(kHab));
  other.join();
  EXPECT_TRUE(saw_closed);
  EXPECT_TRUE(other_query_failed);
  // Free again for this thread.
  ASSERT_TRUE(WinOpenClipbrd(kHab));
  ASSERT_TRUE(WinCloseClipbrd(kHab));
}

}  // namespace
