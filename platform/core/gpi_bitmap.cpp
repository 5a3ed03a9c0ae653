// Bitmaps: creation, selection, bits in and out with colour mapping to the
// bitmap's depth, and the access that backends and tests use.
#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <thread>
#include <vector>

#include "gpi_internal.h"

namespace gpi {

// ---------------------------------------------------------------- bitmap bits

uint64_t row_stride(uint32_t bits, uint32_t cx) { return (uint64_t{bits} * cx + 31) / 32 * 4; }

uint64_t memory_available() { return query_available_memory(); }

// A colour table at (BYTE*)info + cbFix; cbFix 16 .. 64 keeps it inside the
// BITMAPINFO2. Returns false for a header the bits cannot be read with.
bool info_format(const BITMAPINFO2* info, USHORT* bits, const RGB2** table, uint32_t* entries) {
  // Accepts the old 16-byte header and the longer forms alike, since the table is found by cbFix
  // and not by a fixed layout. The three outputs are set only on success. For 24-bit bits there is
  // no table, so entries is 0 and *table must not be read.
  if (!info) return false;
  ULONG cb = info->hdr.cbFix;
  if (cb < 16 || cb > sizeof(BITMAPINFOHEADER2)) return false;
  USHORT planes = info->hdr.cPlanes;
  USHORT b = info->hdr.cBitCount;
  if (planes > 1) return false;
  if (b != 1 && b != 4 && b != 8 && b != 24) return false;
  *bits = b;
  *table = reinterpret_cast<const RGB2*>(reinterpret_cast<const BYTE*>(info) + cb);
  *entries = b <= 8 ? 1u << b : 0;
  // cclrUsed is read only when the header is long enough to hold it, and it can only shorten the
  // table: with 8 bits, 16 gives 16 entries, while 0 or 300 leaves the full 256.
  if (b <= 8 && cb >= 40 && info->hdr.cclrUsed != 0 && info->hdr.cclrUsed < *entries)
    *entries = info->hdr.cclrUsed;
  return true;
}

uint32_t rgb_of(const RGB2& e) {
  return static_cast<uint32_t>(e.bRed) << 16 | static_cast<uint32_t>(e.bGreen) << 8 | e.bBlue;
}

// Linear search by squared RGB distance. The strict comparison lets the lowest index win a tie,
// and an empty table gives 0. With a table of black and white, 0x808080 is 3 * 128 * 128 = 49152
// from black and 3 * 127 * 127 = 48387 from white, so it becomes index 1.
uint32_t nearest_index(const std::vector<uint32_t>& table, uint32_t color) {
  uint32_t best = 0;
  int64_t best_d = INT64_MAX;
  int r = color >> 16 & 0xFF, g = color >> 8 & 0xFF, b = color & 0xFF;
  for (size_t i = 0; i < table.size(); ++i) {
    int dr = r - static_cast<int>(table[i] >> 16 & 0xFF);
    int dg = g - static_cast<int>(table[i] >> 8 & 0xFF);
    int db = b - static_cast<int>(table[i] & 0xFF);
    int64_t d = int64_t{dr} * dr + int64_t{dg} * dg + int64_t{db} * db;
    if (d < best_d) {
      best_d = d;
      best = static_cast<uint32_t>(i);
      if (d == 0) break;
    }
  }
  return best;
}

// The mono bitmap's two colours: its own table when it has one.
void mono_colors(const Bitmap& bm, uint32_t* zero, uint32_t* one) {
  *zero = 0x000000;
  *one = 0xFFFFFF;
  // A palette left by 4-bit or 8-bit data does not define the two colours, and neither does a
  // 1-bit table with a single entry; both fall back to black and white.
  if (bm.palette_depth == 1 && bm.palette.size() >= 2) {
    *zero = bm.palette[0];
    *one = bm.palette[1];
  }
}

// One row of 24-bit BGR pels to 0x00RRGGBB. Four pels are three 32-bit words
// on a little-endian machine, taken apart with shifts instead of byte by byte.
void bgr_row_to_pels(const BYTE* in, uint32_t* out, LONG cx) {
  LONG x = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; x + 4 <= cx; x += 4, in += 12, out += 4) {
      // In memory the words hold B0 G0 R0 B1, G1 R1 B2 G2 and R2 B3 G3 R3, so pels 1 and 2 each
      // straddle two words. memcpy is used because a row of 3-byte pels gives no 4-byte alignment.
      uint32_t w0, w1, w2;
      std::memcpy(&w0, in, 4);
      std::memcpy(&w1, in + 4, 4);
      std::memcpy(&w2, in + 8, 4);
      out[0] = w0 & 0xFFFFFF;
      out[1] = (w0 >> 24 | w1 << 8) & 0xFFFFFF;
      out[2] = (w1 >> 16 | w2 << 16) & 0xFFFFFF;
      out[3] = w2 >> 8;
    }
  }
  // Takes the 0 to 3 pels left after the groups of four, or the whole row on a big-endian machine.
  // For cx = 10 the words cover 8 pels and this loop 2, so nothing past the row's 3 * cx bytes is
  // read.
  for (; x < cx; ++x, in += 3)
    *out++ = static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[1]) << 8 | in[0];
}

// Runs convert(from, to) over rows [0, rows): a photo-sized conversion in
// bands on several threads (its stores fault in their pages side by side),
// anything smaller on this one.
template <typename Convert>
void convert_rows(LONG rows, size_t width, Convert convert) {
  const uint64_t pels = static_cast<uint64_t>(rows) * width;
  // The limit is 2097152 pels. hardware_concurrency() may return 0 when the count is unknown,
  // which the clamp turns into one band.
  const unsigned bands = pels < (uint64_t{1} << 21) ? 1u : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::vector<std::thread> helpers;
  // Band b starts where band b - 1 ends, so no row is skipped or converted twice: 1000 rows in 3
  // bands split at 0, 333, 666 and 1000. The product is taken in 64 bits because rows * b could
  // exceed a LONG.
  auto band = [&](unsigned b) { return static_cast<LONG>(static_cast<int64_t>(rows) * b / bands); };
  unsigned b = 1;
  try {
    for (; b < bands; ++b) helpers.emplace_back(convert, band(b), band(b + 1));
  } catch (const std::exception&) {
    // Fewer threads: this one converts the bands no helper took.
  }
  convert(band(0), band(1));
  // After a failed thread start b is the first band without a helper. With 8 bands and a failure
  // at b = 5, helpers do bands 1 to 4 and this thread does band 0 and then 5 to 7 in one call.
  // When all have started, b equals bands and nothing is left.
  if (b < bands) convert(band(b), rows);
  // The callers' lambdas capture their locals by reference, so every helper must end before this
  // returns. For the same reason convert must not throw: destroying a thread that was not joined
  // ends the process.
  for (std::thread& h : helpers) h.join();
}

// Stores rows of caller bits as 0x00RRGGBB pels, starting at bitmap row first. Returns the number
// of rows stored after cutting off those past the last one, or GPI_ALTERROR for bad arguments;
// first == cy is valid and stores 0 rows. The caller's buffer must hold a full stride for each
// stored row.
LONG set_bits(Bitmap& bm, LONG first, LONG rows, const BYTE* bits, const BITMAPINFO2* info) {
  USHORT depth;
  const RGB2* table;
  uint32_t entries;
  if (!bits || !info_format(info, &depth, &table, &entries)) return GPI_ALTERROR;
  if (first < 0 || rows < 0 || first > bm.cy) return GPI_ALTERROR;
  rows = std::min(rows, bm.cy - first);
  std::vector<uint32_t> pal(entries);
  for (uint32_t i = 0; i < entries; ++i) pal[i] = rgb_of(table[i]);
  // The table is kept so that query_bits can give back the same one at the same depth. This has to
  // come before mono_colors below, because a 1-bit table also sets the two colours a mono bitmap
  // stores.
  if (depth <= 8) {
    bm.palette_depth = depth;
    bm.palette = pal;
  }
  // Rows that cover the whole bitmap overwrite every pel: the store need not
  // be cleared first.
  if (first == 0 && rows == bm.cy) bm.written = true;
  uint32_t* pels = bm.pels();
  // Caller rows are padded to 4 bytes, while rows of the store are not padded. Five 24-bit pels
  // take 15 bytes but have a stride of (120 + 31) / 32 * 4 = 16.
  const size_t stride = static_cast<size_t>(row_stride(depth, static_cast<uint32_t>(bm.cx)));
  const size_t width = static_cast<size_t>(bm.cx);
  auto row_in = [&](LONG r) { return bits + static_cast<size_t>(r) * stride; };
  auto row_out = [&](LONG r) { return pels + static_cast<size_t>(first + r) * width; };
  // The common depths have a loop of their own, without a test per pel.
  if (bm.bit_count != 1 && depth == 24) {
    convert_rows(rows, width, [&](LONG from, LONG to) {
      for (LONG r = from; r < to; ++r) bgr_row_to_pels(row_in(r), row_out(r), bm.cx);
    });
    return rows;
  }
  if (bm.bit_count != 1 && depth == 8) {
    // The table has 256 slots whatever the palette's size, so a byte from the bits can index it
    // without a check.
    uint32_t lookup[256] = {};  // indexes past the table are black
    std::copy(pal.begin(), pal.end(), lookup);
    convert_rows(rows, width, [&](LONG from, LONG to) {
      for (LONG r = from; r < to; ++r) {
        const BYTE* in = row_in(r);
        uint32_t* out = row_out(r);
        for (size_t x = 0; x < width; ++x) out[x] = lookup[in[x]];
      }
    });
    return rows;
  }
  // The general path takes 1-bit and 4-bit data, and data of every depth when the bitmap is mono.
  uint32_t zero = 0, one = 0;
  if (bm.bit_count == 1) mono_colors(bm, &zero, &one);
  std::vector<uint32_t> two{zero, one};
  for (LONG r = 0; r < rows; ++r) {
    const BYTE* row = row_in(r);
    uint32_t* out = row_out(r);
    for (LONG x = 0; x < bm.cx; ++x) {
      uint32_t v;
      if (depth == 24) {
        const BYTE* p = row + 3 * static_cast<size_t>(x);
        v = static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
      } else {
        uint32_t index;
        // The leftmost pel sits in the highest bits of a byte. For x = 5, 4-bit data uses the low
        // half of byte 2 and 1-bit data uses bit 2 of byte 0.
        if (depth == 8) index = row[x];
        else if (depth == 4) index = row[x / 2] >> (x % 2 ? 0 : 4) & 0x0F;
        else index = row[x / 8] >> (7 - x % 8) & 1;
        v = index < entries ? pal[index] : 0;
      }
      // A mono bitmap stores full colours too, but only its two own ones, so each incoming colour
      // is replaced by the nearer of them.
      if (bm.bit_count == 1) v = nearest_index(two, v) ? one : zero;
      out[x] = v;
    }
  }
  return rows;
}

// The reverse of set_bits, with the same row limits and return value. For depths up to 8 it also
// fills in the colour table behind the caller's header, which is why info is not const.
LONG query_bits(Bitmap& bm, LONG first, LONG rows, BYTE* bits, BITMAPINFO2* info) {
  USHORT depth;
  const RGB2* ctable;
  uint32_t entries;
  if (!bits || !info_format(info, &depth, &ctable, &entries)) return GPI_ALTERROR;
  if (first < 0 || rows < 0 || first > bm.cy) return GPI_ALTERROR;
  rows = std::min(rows, bm.cy - first);
  std::vector<uint32_t> table;
  if (depth <= 8) {
    uint32_t full = 1u << depth;
    // The palette the bits came with is preferred, so data read at the depth it was set with keeps
    // its table. Next come a mono bitmap's two colours, and otherwise the device's real colours.
    if (bm.palette_depth == depth && !bm.palette.empty()) {
      table = bm.palette;
    } else if (depth == 1 && bm.bit_count == 1) {
      uint32_t zero, one;
      mono_colors(bm, &zero, &one);
      table = {zero, one};
    } else {
      // Real colour 1 is a blue, so a 1-bit table takes entry 15, white, as its second colour. The
      // 4-bit and 8-bit tables are the first 16 or all 256 real colours.
      table.resize(full);
      for (uint32_t i = 0; i < full; ++i)
        table[i] = gpi_real_color(static_cast<int>(i == 1 && depth == 1 ? 15 : i));
    }
    RGB2* out = reinterpret_cast<RGB2*>(reinterpret_cast<BYTE*>(info) + info->hdr.cbFix);
    for (uint32_t i = 0; i < full; ++i) {
      uint32_t v = i < table.size() ? table[i] : 0;
      out[i] = RGB2{static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16), 0};
    }
  }
  ColorMapper mapper(table);
  size_t stride = static_cast<size_t>(row_stride(depth, static_cast<uint32_t>(bm.cx)));
  for (LONG r = 0; r < rows; ++r) {
    BYTE* row = bits + static_cast<size_t>(r) * stride;
    // Pels of 1 and 4 bits are ORed into their bytes below, so the row must start at zero. This
    // also gives the padding bytes a defined value.
    std::memset(row, 0, stride);
    const uint32_t* in = bm.pels() + static_cast<size_t>(first + r) * static_cast<size_t>(bm.cx);
    for (LONG x = 0; x < bm.cx; ++x) {
      uint32_t v = in[x];
      if (depth == 24) {
        BYTE* p = row + 3 * static_cast<size_t>(x);
        p[0] = static_cast<BYTE>(v);
        p[1] = static_cast<BYTE>(v >> 8);
        p[2] = static_cast<BYTE>(v >> 16);
      } else {
        uint32_t index = mapper.map(v);
        if (depth == 8) row[x] = static_cast<BYTE>(index);
        else if (depth == 4) row[x / 2] |= static_cast<BYTE>(index << (x % 2 ? 0 : 4));
        else row[x / 8] |= static_cast<BYTE>(index << (7 - x % 8));
      }
    }
  }
  return rows;
}


// A bitmap's store, not cleared. A large one is laid on huge pages where the
// system has them: a display bitmap of a photo is tens of megabytes, and
// faulting it in 4 KiB pages costs more than filling it.
uint32_t* allocate_pels(size_t bytes) {
  constexpr size_t huge = size_t{2} << 20;
  if (bytes >= 2 * huge) {
    // The size is rounded up because aligned_alloc is specified for multiples of the alignment: 5
    // MiB becomes 6 MiB. If it fails, the plain malloc below is still tried.
    size_t rounded = (bytes + huge - 1) / huge * huge;
    if (void* p = std::aligned_alloc(huge, rounded)) {
      // Only a hint, so its result is ignored; without huge pages the memory works the same.
      // Memory from either branch is released with free.
      madvise(p, rounded, MADV_HUGEPAGE);
      return static_cast<uint32_t*>(p);
    }
  }
  return static_cast<uint32_t*>(std::malloc(bytes));
}

// The lock covers the lookup only. The shared pointer keeps the bitmap alive for the caller's
// conversion even if its handle is deleted meanwhile.
std::shared_ptr<Bitmap> selected_bitmap(HPS hps) {
  std::lock_guard<std::mutex> lock(g_lock);
  Ps* ps = find_ps(hps);
  return ps ? find_bitmap(ps->bitmap) : nullptr;
}


}  // namespace gpi

using namespace gpi;

// ---------------------------------------------------------------- bitmaps

HBITMAP GpiCreateBitmap(HPS hps, const BITMAPINFOHEADER2* hdr, ULONG options, const BYTE* bits,
                        const BITMAPINFO2* info) {
  if (!hdr || hdr->cbFix < 16 || hdr->cbFix > sizeof(BITMAPINFOHEADER2)) return NULLHANDLE;
  USHORT depth = hdr->cBitCount;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 32) return NULLHANDLE;
  if (hdr->cPlanes > 1) return NULLHANDLE;
  if (hdr->cx == 0 || hdr->cy == 0 || hdr->cx > static_cast<ULONG>(kMaxBitmapSide) ||
      hdr->cy > static_cast<ULONG>(kMaxBitmapSide))
    return NULLHANDLE;
  // Each pel takes 4 bytes whatever the bitmap's depth, so a mono bitmap of 1000 x 1000 needs
  // 4000000 bytes. The 64-bit product is checked before it is narrowed to size_t.
  uint64_t bytes = uint64_t{hdr->cx} * hdr->cy * sizeof(uint32_t);
  if (bytes > kMaxBitmapBytes || bytes > memory_available()) return NULLHANDLE;
  if ((options & CBM_INIT) && (!bits || !info)) return NULLHANDLE;
  {
    // Only checks that the space exists. The lock is released again so that a slow allocation and
    // conversion do not hold up other calls.
    std::lock_guard<std::mutex> lock(g_lock);
    if (!find_ps(hps)) return NULLHANDLE;
  }
  auto bm = std::make_shared<Bitmap>();
  bm->cx = static_cast<LONG>(hdr->cx);
  bm->cy = static_cast<LONG>(hdr->cy);
  bm->bit_count = depth;
  bm->count = static_cast<size_t>(bytes / sizeof(uint32_t));
  bm->store.reset(allocate_pels(static_cast<size_t>(bytes)));
  if (!bm->store) return NULLHANDLE;
  if (options & CBM_INIT) {
    if (depth == 1 && info->hdr.cBitCount == 1 && info->hdr.cbFix >= 16 && info->hdr.cbFix <= 64) {
      // A mono bitmap takes its two colours from the table it is made with.
      const RGB2* t = reinterpret_cast<const RGB2*>(reinterpret_cast<const BYTE*>(info) + info->hdr.cbFix);
      bm->palette_depth = 1;
      bm->palette = {rgb_of(t[0]), rgb_of(t[1])};
    }
    // On failure the bitmap has no handle yet, so dropping the shared pointer is all the cleanup
    // needed.
    if (set_bits(*bm, 0, bm->cy, bits, info) == GPI_ALTERROR) return NULLHANDLE;
  }
  // The handle is entered last, so no other thread can find a bitmap whose bits are still being
  // converted.
  std::lock_guard<std::mutex> lock(g_lock);
  HBITMAP h = new_handle();
  g_bitmaps[h] = bm;
  return h;
}

// Refuses a bitmap that is selected or owned by the clipboard. Erasing drops only the map's
// reference, so an operation that already holds the bitmap finishes on valid pels.
BOOL GpiDeleteBitmap(HBITMAP hbm) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto bm = find_bitmap(hbm);
  if (!bm || bm->selected_in || bm->clipboard_owned) return FALSE;
  g_bitmaps.erase(hbm);
  return TRUE;
}

// Returns the handle selected before, and a null hbm only deselects. All checks come before the
// first change, so HBM_ERROR leaves the old selection in place. A bitmap can be in one space at a
// time, but selecting it again into its own space is allowed.
HBITMAP GpiSetBitmap(HPS hps, HBITMAP hbm) {
  std::lock_guard<std::mutex> lock(g_lock);
  Ps* ps = find_ps(hps);
  if (!ps) return HBM_ERROR;
  std::shared_ptr<Bitmap> bm;
  if (hbm) {
    if (ps->kind != kPsMemory) return HBM_ERROR;
    bm = find_bitmap(hbm);
    if (!bm || (bm->selected_in && bm->selected_in != hps)) return HBM_ERROR;
  }
  HBITMAP old = ps->bitmap;
  // Deselecting must come before the new selection is recorded; in the other order, choosing the
  // bitmap that is already in this space would leave it deselected.
  deselect_bitmap(*ps);
  if (bm) {
    bm->selected_in = hps;
    ps->bitmap = hbm;
  }
  return old;
}

HBITMAP GpiQueryBitmapHandle(HPS hps, ULONG) {
  return query_ps(hps, HBM_ERROR, [](Ps& ps) { return ps.bitmap; });
}


LONG GpiSetBitmapBits(HPS hps, LONG first_row, LONG rows, const BYTE* bits, const BITMAPINFO2* info) {
  auto bm = selected_bitmap(hps);
  return bm ? set_bits(*bm, first_row, rows, bits, info) : GPI_ALTERROR;
}

LONG GpiQueryBitmapBits(HPS hps, LONG first_row, LONG rows, BYTE* bits, BITMAPINFO2* info) {
  auto bm = selected_bitmap(hps);
  return bm ? query_bits(*bm, first_row, rows, bits, info) : GPI_ALTERROR;
}

BOOL GpiQueryBitmapInfoHeader(HBITMAP hbm, BITMAPINFOHEADER2* hdr) {
  if (!hdr || hdr->cbFix < 16 || hdr->cbFix > sizeof(BITMAPINFOHEADER2)) return FALSE;
  std::lock_guard<std::mutex> lock(g_lock);
  auto bm = find_bitmap(hbm);
  if (!bm) return FALSE;
  // Built at full size and then cut to the length the caller asked for: 16 bytes carry the size,
  // planes and bit count, and any further fields are zero. cbFix is copied over so that the
  // caller's value survives.
  BITMAPINFOHEADER2 full{};
  full.cbFix = hdr->cbFix;
  full.cx = static_cast<ULONG>(bm->cx);
  full.cy = static_cast<ULONG>(bm->cy);
  full.cPlanes = 1;
  full.cBitCount = bm->bit_count;
  std::memcpy(hdr, &full, hdr->cbFix);
  return TRUE;
}

BOOL GpiQueryBitmapParameters(HBITMAP hbm, BITMAPINFOHEADER* hdr) {
  if (!hdr) return FALSE;
  std::lock_guard<std::mutex> lock(g_lock);
  auto bm = find_bitmap(hbm);
  if (!bm) return FALSE;
  hdr->cbFix = sizeof(BITMAPINFOHEADER);
  // This older header has 16-bit sizes, so a larger side is reported as 65535 instead of wrapping
  // round.
  hdr->cx = static_cast<USHORT>(std::min<LONG>(bm->cx, 0xFFFF));
  hdr->cy = static_cast<USHORT>(std::min<LONG>(bm->cy, 0xFFFF));
  hdr->cPlanes = 1;
  hdr->cBitCount = bm->bit_count;
  return TRUE;
}

// ---------------------------------------------------------------- for backends and tests

bool gpi_bitmap_pels(HBITMAP hbm, LONG* cx, LONG* cy, uint32_t* pels, size_t pel_capacity) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto bm = find_bitmap(hbm);
  if (!bm) return false;
  if (cx) *cx = bm->cx;
  if (cy) *cy = bm->cy;
  if (pels) {
    // The capacity is counted in pels, not bytes. cx and cy are already set here, so a caller
    // whose buffer is too small still learns the size; passing null pels asks for the size alone.
    if (pel_capacity < bm->count) return false;
    std::copy_n(bm->pels(), bm->count, pels);
  }
  return true;
}

bool gpi_bitmap_exists(HBITMAP hbm) {
  std::lock_guard<std::mutex> lock(g_lock);
  return find_bitmap(hbm) != nullptr;
}

// Taking ownership fails while the bitmap is selected, but giving it up does not depend on that.
// While the flag is set, GpiDeleteBitmap refuses the bitmap.
bool gpi_set_clipboard_owned(HBITMAP hbm, bool owned) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto bm = find_bitmap(hbm);
  if (!bm || (owned && bm->selected_in)) return false;
  bm->clipboard_owned = owned;
  return true;
}

// Deletes without the selected and clipboard tests of GpiDeleteBitmap. The space that has the
// bitmap selected is cleared first, so it does not keep a handle that no longer resolves.
void gpi_force_delete_bitmap(HBITMAP hbm) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto bm = find_bitmap(hbm);
  if (!bm) return;
  if (bm->selected_in)
    if (Ps* ps = find_ps(bm->selected_in)) ps->bitmap = NULLHANDLE;
  g_bitmaps.erase(hbm);
}
