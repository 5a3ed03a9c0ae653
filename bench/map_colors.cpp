// Map to System Colors as a whole command, for timing beside ImageMagick's
// -remap: reads a binary PPM, maps it to the display's colour table (entries
// 0-254 of the real colours, 255 black) and writes an 8-bit BMP.
//   map_colors IN.ppm OUT.bmp      the timed command
//   map_colors --palette OUT.ppm   the same 256 colours as a 256x1 PPM (for -remap)
//   map_colors --check IN.ppm      every pixel against a plain nearest search
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/gpi.h"
#include "work/map_palette.h"

namespace {

// Reads a PPM into the global picture as 24-bit pixels, has map_to_palette turn that same picture
// into 8-bit indexes, and writes it out or compares it with a full search. All modes take their
// colours from one table built here, so the palette written for the other program matches the one
// used for mapping. The mapping replaces the picture's pixels, so the check copies them first.
std::vector<RGB2> target_palette() {
  std::vector<RGB2> t(256, RGB2{0, 0, 0, 0});
  for (int i = 0; i < 255; ++i) {
    uint32_t c = gpi_real_color(i);
    t[static_cast<size_t>(i)] =
        RGB2{static_cast<BYTE>(c), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c >> 16), 0};
  }
  return t;
}

int fail(const char* why) {
  std::fprintf(stderr, "map_colors: %s\n", why);
  return 1;
}

// A P6 file with maxval 255 into the picture as bottom-up BGR rows.
bool read_ppm(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  unsigned w = 0, h = 0, maxval = 0;
  // The single fgetc takes the one whitespace byte that ends the header, leaving the file at the
  // first pixel. A header with comment lines does not match the pattern and is refused.
  bool ok = std::fscanf(f, "P6 %u %u %u", &w, &h, &maxval) == 3 && maxval == 255 && w && h && w <= 65535 &&
            h <= 65535 && std::fgetc(f) != EOF;
  if (ok) {
    static BITMAPINFO2 info;
    picture.info = &info;
    set_picture_geometry(w, h, 24);
    ok = allocate_picture_pixels();
  }
  std::vector<uint8_t> row(size_t{w} * 3);
  // The file stores rows from the top, and picture_row gives the place of each one in the picture.
  // A short read clears `ok`, which ends the loop and is returned as failure.
  for (unsigned y = 0; ok && y < h; ++y) {
    ok = std::fread(row.data(), 1, row.size(), f) == row.size();
    uint8_t* dst = picture_row(y);
    for (size_t x = 0; ok && x < w; ++x) {
      dst[3 * x] = row[3 * x + 2];
      dst[3 * x + 1] = row[3 * x + 1];
      dst[3 * x + 2] = row[3 * x];
    }
  }
  std::fclose(f);
  return ok;
}

// Writes the low byte first whatever the machine's own order, as BMP needs: 0x1234 goes out as 34
// 12. put32 sends its low half first for the same reason.
void put16(FILE* f, uint32_t v) {
  std::fputc(static_cast<int>(v & 0xFF), f);
  std::fputc(static_cast<int>(v >> 8 & 0xFF), f);
}
void put32(FILE* f, uint32_t v) {
  put16(f, v & 0xFFFF);
  put16(f, v >> 16);
}

bool write_bmp(const char* path) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  // The pixels start at 1078, after the 14-byte file header, the 40-byte info header and 256
  // colours of 4 bytes. The stride is read after mapping, so it is that of the 8-bit rows.
  const uint32_t data = picture.stride * picture.height, offset = 14 + 40 + 1024;
  std::fputs("BM", f);
  put32(f, offset + data);
  put32(f, 0);
  put32(f, offset);
  put32(f, 40);
  put32(f, picture.width);
  put32(f, picture.height);
  put16(f, 1);
  put16(f, 8);
  put32(f, 0);
  put32(f, data);
  put32(f, 2835);
  put32(f, 2835);
  put32(f, 256);
  put32(f, 0);
  for (const RGB2& c : picture.info->argbColor) {
    std::fputc(c.bBlue, f);
    std::fputc(c.bGreen, f);
    std::fputc(c.bRed, f);
    std::fputc(0, f);
  }
  bool ok = std::fwrite(picture.pixels, 1, data, f) == data;
  // fclose is called first so the file is closed even after a short write, and its result catches
  // buffered data that could not be stored.
  return std::fclose(f) == 0 && ok;
}

bool write_palette(const char* path) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n256 1\n255\n");
  for (const RGB2& c : target_palette()) {
    std::fputc(c.bRed, f);
    std::fputc(c.bGreen, f);
    std::fputc(c.bBlue, f);
  }
  return std::fclose(f) == 0;
}

int check(const char* path) {
  if (!read_ppm(path)) return fail("cannot read the picture");
  std::vector<uint8_t> source(picture.pixels, picture.pixels + size_t{picture.stride} * picture.height);
  // Kept because the mapping changes picture.stride: 4000 pixels take 12000 bytes before it and
  // 4000 after.
  const uint32_t stride24 = picture.stride;
  const std::vector<RGB2> t = target_palette();
  if (map_to_palette(picture, t.data(), 256) != 1) return fail("the mapping failed");
  uint64_t wrong = 0;
  for (uint32_t y = 0; y < picture.height; ++y)
    for (uint32_t x = 0; x < picture.width; ++x) {
      const uint8_t* p = source.data() + size_t{y} * stride24 + 3 * size_t{x};
      int best = 0;
      int64_t best_d = INT64_MAX;
      for (int i = 0; i < 256; ++i) {
        const RGB2& e = t[static_cast<size_t>(i)];
        int64_t dr = p[2] - e.bRed, dg = p[1] - e.bGreen, db = p[0] - e.bBlue;
        int64_t d = dr * dr + dg * dg + db * db;
        // The strict comparison keeps the lowest index on a tie. If entries 3 and 9 hold the same
        // colour, 3 is expected, and a mapping that answers 9 is counted as different.
        if (d < best_d) best_d = d, best = i;
      }
      wrong += picture.pixels[size_t{y} * picture.stride + x] != best;
    }
  std::printf("%u x %u pixels, %llu differ from a plain nearest search\n", picture.width, picture.height,
              static_cast<unsigned long long>(wrong));
  return wrong ? 1 : 0;
}

}  // namespace

// The two options are tested before the plain form because all three have argc 3; otherwise
// --palette would be opened as an input file.
int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--palette") == 0)
    return write_palette(argv[2]) ? 0 : fail("cannot write");
  if (argc == 3 && std::strcmp(argv[1], "--check") == 0) return check(argv[2]);
  if (argc != 3) return fail("usage: map_colors IN.ppm OUT.bmp | --palette OUT.ppm | --check IN.ppm");
  if (!read_ppm(argv[1])) return fail("cannot read the picture");
  const std::vector<RGB2> t = target_palette();
  if (map_to_palette(picture, t.data(), 256) != 1) return fail("the mapping failed");
  return write_bmp(argv[2]) ? 0 : fail("cannot write the output");
}
