// Rotate, the flips, resize, crop and grayscale on row buffers: round trips
// over odd widths, wide and multi-threaded pictures, strides and padding,
// and the pixel mappings against plain references.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "edit/edit.h"
#include "edit/pixels.h"
#include "picture/picture.h"

namespace {

struct Buffer {
  uint32_t w, h, bits;
  uint8_t* pixels;  // malloc'd: rotate_picture releases what it replaces
  uint32_t stride() const { return picture_stride(w, bits); }
  size_t size() const { return size_t{stride()} * h; }
  uint8_t* at(uint32_t x, uint32_t y) const {
    return pixels + size_t{y} * stride() + size_t{x} * pixel_bytes(bits);
  }
};

// Every byte different where it can be, padding included (so a pass that
// writes padding it should leave shows).
Buffer make(uint32_t w, uint32_t h, uint32_t bits) {
  Buffer b{w, h, bits, nullptr};
  b.pixels = static_cast<uint8_t*>(std::malloc(b.size()));
  for (size_t i = 0; i < b.size(); ++i) b.pixels[i] = static_cast<uint8_t>(i * 31 + (i >> 8) * 7 + 1);
  return b;
}

std::vector<uint8_t> bytes(const Buffer& b) { return std::vector<uint8_t>(b.pixels, b.pixels + b.size()); }

bool same_pixel(const Buffer& a, uint32_t ax, uint32_t ay, const Buffer& b, uint32_t bx, uint32_t by) {
  return std::memcmp(a.at(ax, ay), b.at(bx, by), pixel_bytes(a.bits)) == 0;
}

BITMAPINFOHEADER2 header_of(uint32_t bits) {
  BITMAPINFOHEADER2 h{};
  h.cBitCount = static_cast<USHORT>(bits);
  return h;
}

TEST(Pixels, FourRotationsAndTwoFlipsGiveTheStartingBytes) {
  struct Size {
    uint32_t w, h;
  };
  // Odd widths and heights, a picture wider than 16 bits count, and one
  // large enough to be split over threads.
  const Size sizes[] = {{1, 1}, {2, 3}, {3, 2}, {5, 4}, {1, 7}, {70001, 2}, {1600, 1000}};
  for (uint32_t bits : {8u, 24u})
    for (const Size& s : sizes) {
      SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + "x" + std::to_string(bits));
      Buffer b = make(s.w, s.h, bits);
      // Row padding is zero after a rotation, so compare with that.
      for (uint32_t y = 0; y < b.h; ++y)
        std::memset(b.at(0, y) + size_t{b.w} * pixel_bytes(bits), 0, b.stride() - size_t{b.w} * pixel_bytes(bits));
      const std::vector<uint8_t> start = bytes(b);
      uint32_t stride = b.stride();
      for (int turn = 0; turn < 4; ++turn) {
        ASSERT_EQ(rotate_picture(b.pixels, b.w, b.h, stride, bits), 1);
        ASSERT_EQ(stride, b.stride());
      }
      ASSERT_EQ(b.w, s.w);
      EXPECT_TRUE(bytes(b) == start);
      for (bool vertical : {false, true}) {
        flip_picture(b.pixels, header_of(bits), b.w, b.h, stride, vertical);
        flip_picture(b.pixels, header_of(bits), b.w, b.h, stride, vertical);
        EXPECT_TRUE(bytes(b) == start) << (vertical ? "vertical" : "horizontal");
      }
      std::free(b.pixels);
    }
}

TEST(Pixels, RotateTurnsClockwiseWithNewStridesAndZeroPadding) {
  for (uint32_t bits : {8u, 24u}) {
    Buffer old = make(7, 5, bits);
    Buffer b = make(7, 5, bits);
    std::memcpy(b.pixels, old.pixels, old.size());
    uint32_t stride = b.stride();
    ASSERT_EQ(rotate_picture(b.pixels, b.w, b.h, stride, bits), 1);
    ASSERT_EQ(b.w, 5u);
    ASSERT_EQ(b.h, 7u);
    EXPECT_EQ(stride, bits == 8 ? 8u : 16u);
    // Source (x, y) is new row w-1-x, column y: the old bottom-left corner
    // is the new top-left one.
    for (uint32_t y = 0; y < 5; ++y)
      for (uint32_t x = 0; x < 7; ++x) ASSERT_TRUE(same_pixel(old, x, y, b, y, 6 - x)) << x << "," << y;
    for (uint32_t r = 0; r < 7; ++r)
      for (uint32_t i = 5 * pixel_bytes(bits); i < stride; ++i) EXPECT_EQ(b.pixels[size_t{r} * stride + i], 0);
    std::free(old.pixels);
    std::free(b.pixels);
  }
  // The Part's own cases: 8-bit 5 x 3 (stride 8) becomes 3 x 5 with stride
  // 4; 24-bit 3 x 2 (stride 12) becomes 2 x 3 with stride 8; 1 x 1 keeps 4.
  struct Case {
    uint32_t w, h, bits, stride, new_stride;
  };
  for (const Case& c : {Case{5, 3, 8, 8, 4}, Case{3, 2, 24, 12, 8}, Case{1, 1, 8, 4, 4}, Case{1, 1, 24, 4, 4}}) {
    Buffer b = make(c.w, c.h, c.bits);
    uint32_t stride = b.stride();
    EXPECT_EQ(stride, c.stride);
    const Buffer old = make(c.w, c.h, c.bits);
    ASSERT_EQ(rotate_picture(b.pixels, b.w, b.h, stride, c.bits), 1);
    EXPECT_EQ(stride, c.new_stride);
    EXPECT_TRUE(same_pixel(old, 0, 0, b, 0, c.w - 1)) << "bottom-left to top-left";
    std::free(old.pixels);
    std::free(b.pixels);
  }
}

TEST(Pixels, FlipsMirrorAndLeaveTheMiddleAndThePaddingAlone) {
  for (uint32_t bits : {8u, 24u}) {
    const Buffer old = make(5, 3, bits);
    Buffer b = make(5, 3, bits);
    flip_picture(b.pixels, header_of(bits), 5, 3, b.stride(), false);
    for (uint32_t y = 0; y < 3; ++y)
      for (uint32_t x = 0; x < 5; ++x) ASSERT_TRUE(same_pixel(old, 4 - x, y, b, x, y));
    flip_picture(b.pixels, header_of(bits), 5, 3, b.stride(), false);
    flip_picture(b.pixels, header_of(bits), 5, 3, b.stride(), true);
    for (uint32_t y = 0; y < 3; ++y) {
      for (uint32_t x = 0; x < 5; ++x) ASSERT_TRUE(same_pixel(old, x, 2 - y, b, x, y));
      // The padding of each row is its own, never the mirrored row's.
      const size_t used = size_t{5} * pixel_bytes(bits);
      EXPECT_EQ(std::memcmp(b.at(0, y) + used, old.at(0, y) + used, b.stride() - used), 0);
    }
    std::free(old.pixels);
    std::free(b.pixels);
  }
}

TEST(Pixels, ResizeSamplesNearestAtOrBeforeTheExactPosition) {
  for (uint32_t bits : {8u, 24u}) {
    SCOPED_TRACE(bits);
    const Buffer src = make(100, 50, bits);
    struct Case {
      uint32_t w, h;
    };
    for (const Case& c : {Case{200, 100}, Case{50, 25}, Case{5, 3}, Case{333, 7}}) {
      Buffer dst{c.w, c.h, bits, static_cast<uint8_t*>(std::malloc(size_t{picture_stride(c.w, bits)} * c.h))};
      std::memset(dst.pixels, 0xEE, dst.size());
      std::vector<uint32_t> columns(c.w);
      fill_column_table(columns.data(), 100, c.w);
      resize_pixels(src.pixels, 50, src.stride(), pixel_bytes(bits), dst.pixels, c.w, c.h, dst.stride(),
                    columns.data());
      for (uint32_t y = 0; y < c.h; ++y) {
        for (uint32_t x = 0; x < c.w; ++x)
          ASSERT_TRUE(same_pixel(src, x * 100 / c.w, y * 50 / c.h, dst, x, y))
              << c.w << "x" << c.h << " " << x << "," << y;
        for (uint32_t i = c.w * pixel_bytes(bits); i < dst.stride(); ++i)
          ASSERT_EQ(dst.at(0, y)[i], 0) << "padding";
      }
      if (c.w == 5) {
        EXPECT_EQ(dst.stride(), bits == 8 ? 8u : 16u);
      }
      std::free(dst.pixels);
    }
    std::free(src.pixels);
  }
  // The running sum never overflows, even for the widest pictures.
  std::vector<uint32_t> columns(3);
  fill_column_table(columns.data(), 1u << 28, 3);
  EXPECT_EQ(columns, (std::vector<uint32_t>{0, (1u << 28) / 3, (2u << 28) / 3}));
}

TEST(Pixels, CropCopiesTheRectangleWithZeroPadding) {
  const Buffer src = make(9, 6, 24);
  Buffer dst{3, 2, 24, static_cast<uint8_t*>(std::malloc(size_t{12} * 2))};
  std::memset(dst.pixels, 0xEE, dst.size());
  crop_pixels(src.pixels, src.stride(), 3, 4, 1, 3, 2, dst.pixels, dst.stride());
  for (uint32_t y = 0; y < 2; ++y) {
    for (uint32_t x = 0; x < 3; ++x) EXPECT_TRUE(same_pixel(src, 4 + x, 1 + y, dst, x, y));
    for (uint32_t i = 9; i < 12; ++i) EXPECT_EQ(dst.at(0, y)[i], 0);
  }
  std::free(src.pixels);
  std::free(dst.pixels);
}

TEST(Pixels, GrayscaleWeighsTheThreePrimaries) {
  struct Case {
    uint8_t r, g, b, y;
  };
  const Case cases[] = {{255, 0, 0, 76}, {0, 255, 0, 149}, {0, 0, 255, 29}, {255, 255, 255, 255}, {0, 0, 0, 0}};
  std::vector<uint8_t> row(3 * std::size(cases) + 1, 0xAB);
  for (size_t i = 0; i < std::size(cases); ++i) {
    row[3 * i] = cases[i].b;
    row[3 * i + 1] = cases[i].g;
    row[3 * i + 2] = cases[i].r;
  }
  grayscale_pixels(row.data(), static_cast<uint32_t>(std::size(cases)), 1, static_cast<uint32_t>(row.size()));
  for (size_t i = 0; i < std::size(cases); ++i)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(row[3 * i + static_cast<size_t>(c)], cases[i].y) << i;
  EXPECT_EQ(row.back(), 0xAB) << "padding untouched";
}

}  // namespace
