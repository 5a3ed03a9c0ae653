// Mapping the picture to a fixed palette. Each distinct source colour is
// searched once: a table over all 2^24 colours remembers the answers (the
// run searches every pixel when it cannot have one). Large 24-bit pictures
// are mapped by several threads in blocks of rows; progress and cancel are
// looked at after the block for every eighth row, in order.
#include "work/map_palette.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "codec/services.h"
#include "picture/memory.h"

void* (*map_colors_alloc)(size_t bytes) = checked_alloc;

namespace {

constexpr size_t CACHE_ENTRIES = size_t{1} << 24;
constexpr int32_t START_DISTANCE = 2000000000;
// Entries past the palette's size sit far outside the colour cube: their
// distance (about 1.2e9) is above any real one and below the start value.
constexpr int32_t FAR_AWAY = 20000;

struct TargetTable {
  alignas(32) int32_t r[256];
  alignas(32) int32_t g[256];
  alignas(32) int32_t b[256];
  int size = 0;
};

TargetTable make_table(const RGB2* target, int size) {
  TargetTable t;
  t.size = std::clamp(size, 0, 256);
  for (int i = 0; i < 256; ++i) {
    bool real = i < t.size;
    t.r[i] = real ? target[i].bRed : FAR_AWAY;
    t.g[i] = real ? target[i].bGreen : FAR_AWAY;
    t.b[i] = real ? target[i].bBlue : FAR_AWAY;
  }
  return t;
}

// The smallest squared distance, replaced only by a strictly smaller one, so
// the lowest index wins a tie. Fixed-length loops the compiler vectorises.
__attribute__((target_clones("avx2", "default"))) int search(const TargetTable& t, int32_t r, int32_t g,
                                                             int32_t b) {
  if (t.size <= 0) return 0;
  alignas(32) int32_t d[256];
  for (int i = 0; i < 256; ++i) {
    int32_t dr = r - t.r[i], dg = g - t.g[i], db = b - t.b[i];
    d[i] = dr * dr + dg * dg + db * db;
  }
  int32_t best = START_DISTANCE;
  for (int i = 0; i < 256; ++i) best = d[i] < best ? d[i] : best;
  for (int i = 0; i < 256; ++i)
    if (d[i] == best) return i;
  return 0;
}

// The source colour of pixel x of a stored row, as the key 0x00RRGGBB.
inline uint32_t key_24(const uint8_t* row, uint32_t x) {
  const uint8_t* p = row + size_t{3} * x;
  return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

// One stored row of a 24-bit picture: the row's keys into the working row,
// then each pixel's index from the cache or a search (even rows from the
// left, odd ones from the right).
void map_row_24(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t y, int32_t* keys, uint16_t* cache,
                const TargetTable& t) {
  for (uint32_t x = 0; x < width; ++x) keys[x + 1] = static_cast<int32_t>(key_24(src, x));
  for (uint32_t i = 0; i < width; ++i) {
    uint32_t x = y % 2 ? width - 1 - i : i;
    auto key = static_cast<uint32_t>(keys[x + 1]);
    int index;
    if (cache) {
      std::atomic_ref<uint16_t> slot(cache[key]);
      uint16_t known = slot.load(std::memory_order_relaxed);
      if (known) {
        index = known - 1;
      } else {
        index = search(t, static_cast<int32_t>(key >> 16), static_cast<int32_t>(key >> 8 & 0xFF),
                       static_cast<int32_t>(key & 0xFF));
        // Threads that race here store the same answer.
        slot.store(static_cast<uint16_t>(index + 1), std::memory_order_relaxed);
      }
    } else {
      index = search(t, static_cast<int32_t>(key >> 16), static_cast<int32_t>(key >> 8 & 0xFF),
                     static_cast<int32_t>(key & 0xFF));
    }
    dst[x] = static_cast<uint8_t>(index);
  }
}

// Palette pictures: the index of each pixel of a stored row (1, 4 or 8 bits).
inline uint32_t source_index(const uint8_t* row, uint32_t x, uint32_t bits) {
  if (bits == 8) return row[x];
  if (bits == 4) return row[x / 2] >> (x % 2 ? 0 : 4) & 0x0F;
  return row[x / 8] >> (7 - x % 8) & 1;
}

struct Buffers {
  uint8_t* pixels = nullptr;
  uint16_t* cache = nullptr;
  std::vector<int32_t*> rows;
  void free_all(bool keep_pixels) {
    if (!keep_pixels) std::free(pixels);
    std::free(cache);
    for (int32_t* r : rows) std::free(r);
    pixels = nullptr;
    cache = nullptr;
    rows.clear();
  }
};

void insufficient_memory() { worker_message_box("Insufficient memory", WORKER_ERROR_STYLE); }

}  // namespace

int nearest_palette_index(const RGB2* target, int size, int red, int green, int blue) {
  TargetTable t = make_table(target, size);
  return search(t, red, green, blue);
}

int map_to_palette(Picture& pic, const RGB2* target, int size) {
  BITMAPINFOHEADER2& hdr = pic.info->hdr;
  const uint32_t bits = hdr.cBitCount;
  const uint32_t width = hdr.cx, height = hdr.cy;
  if ((bits != 1 && bits != 4 && bits != 8 && bits != 24) || width == 0 || height == 0 || !pic.pixels) return 0;
  const uint32_t new_stride = picture_stride(width, 8);
  const uint32_t old_stride = pic.stride;
  if (old_stride == 0 || old_stride < picture_stride(width, bits)) return 0;
  auto new_bytes = checked_size(new_stride, height);
  Buffers buf;
  if (new_stride == 0 || !new_bytes || !(buf.pixels = static_cast<uint8_t*>(map_colors_alloc(*new_bytes)))) {
    insufficient_memory();
    return 0;
  }
  const bool rgb = bits == 24;
  // The cache: optional, the run searches every pixel without it.
  if (rgb) {
    buf.cache = static_cast<uint16_t*>(map_colors_alloc(CACHE_ENTRIES * sizeof(uint16_t)));
    if (buf.cache) std::memset(buf.cache, 0, CACHE_ENTRIES * sizeof(uint16_t));
  }
  const bool parallel = rgb && uint64_t{width} * height >= (uint64_t{1} << 16) && height >= 16;
  const unsigned threads = parallel ? std::clamp(std::thread::hardware_concurrency(), 1u, 8u) : 1u;
  auto row_bytes = checked_size(size_t{width} + 2, sizeof(int32_t));
  for (unsigned i = 0; i < threads; ++i) {
    auto* r = row_bytes ? static_cast<int32_t*>(map_colors_alloc(*row_bytes)) : nullptr;
    if (!r) {
      buf.free_all(false);
      insufficient_memory();
      return 0;
    }
    buf.rows.push_back(r);
  }
  const TargetTable table = make_table(target, size);

  // Palette pictures: each palette entry is searched once.
  uint8_t lookup[256] = {};
  if (!rgb)
    for (int i = 0; i < 256; ++i) {
      const RGB2& c = pic.info->argbColor[i];
      lookup[i] = static_cast<uint8_t>(search(table, c.bRed, c.bGreen, c.bBlue));
    }
  auto map_row = [&](uint32_t y, int32_t* keys) {
    const uint8_t* src = pic.pixels + size_t{y} * old_stride;
    uint8_t* dst = buf.pixels + size_t{y} * new_stride;
    if (rgb) {
      map_row_24(src, dst, width, y, keys, buf.cache, table);
      return;
    }
    for (uint32_t x = 0; x < width; ++x) dst[x] = lookup[source_index(src, x, bits)];
  };

  // Blocks of rows; within a block thread k maps the groups of 8 rows whose
  // number is k modulo the thread count.
  const uint32_t block_rows = 8 * threads * 4;
  for (uint32_t y0 = 0; y0 < height;) {
    const uint32_t y1 = height - y0 < block_rows ? height : y0 + block_rows;
    if (threads == 1) {
      for (uint32_t y = y0; y < y1; ++y) map_row(y, buf.rows[0]);
    } else {
      std::vector<std::thread> pool;
      for (unsigned k = 0; k < threads; ++k)
        pool.emplace_back([&, k] {
          for (uint32_t y = y0; y < y1; ++y)
            if ((y - y0) / 8 % threads == k) map_row(y, buf.rows[k]);
        });
      for (std::thread& t : pool) t.join();
    }
    for (uint32_t y = y0; y < y1; ++y) {
      if (y % 8 != 0) continue;
      report_percent(static_cast<int>((uint64_t{y} + 1) * 100 / height));
      if (cancel_requested()) {
        buf.free_all(false);
        return 0;
      }
    }
    y0 = y1;
  }

  uint8_t* mapped = buf.pixels;
  buf.free_all(true);
  if (pic.pixels_owned) std::free(pic.pixels);
  pic.pixels = mapped;
  pic.pixels_owned = true;
  std::memset(pic.info->argbColor, 0, sizeof pic.info->argbColor);
  for (int i = 0; i < table.size; ++i)
    pic.info->argbColor[i] = RGB2{target[i].bBlue, target[i].bGreen, target[i].bRed, 0};
  hdr.cBitCount = 8;
  // All 256 entries count from now on, whatever table the file had.
  hdr.cclrUsed = 0;
  hdr.cclrImportant = 0;
  pic.color_count = 256;
  pic.stride = new_stride;
  hdr.cbImage = *new_bytes <= 0xFFFFFFFFu ? static_cast<ULONG>(*new_bytes) : 0;
  return 1;
}
