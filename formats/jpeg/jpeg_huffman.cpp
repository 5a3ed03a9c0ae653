// The counting pass of optimised Huffman coding. libjpeg counts each block's
// symbols walking all 64 coefficients in zigzag order with a loop per
// magnitude; here each block's nonzero coefficients are found as one 64-bit
// mask in zigzag order and only those are visited. The counts, and so the
// tables the library makes of them and every byte of the file, are the same.
#include "formats/jpeg/jpeg_huffman.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <jerror.h>
#include <jpegint.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "formats/jpeg/jpeg_glue.h"

// Exported by the library (its tables from counts, as its own counting pass
// ends) but declared only in its private headers.
extern "C" void jpeg_gen_optimal_table(j_compress_ptr cinfo, JHUFF_TBL* htbl, long freq[]);

namespace {

// The largest magnitude category of a DC difference and of an AC value of
// 8-bit samples; beyond them the library's counting stops with an error.
constexpr int MAX_DC_BITS = 11;
constexpr int MAX_AC_BITS = 10;

// The zigzag position of each coefficient in natural (row by row) order.
constexpr std::array<uint8_t, DCTSIZE2> ZIGZAG = {0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42,
                                                  3,  8,  12, 17, 25, 30, 41, 43, 9,  11, 18, 24, 31, 40, 44, 53,
                                                  10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38, 46, 51, 55, 60,
                                                  21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63};

// The natural index of each zigzag position.
constexpr std::array<uint8_t, DCTSIZE2> NATURAL = [] {
  std::array<uint8_t, DCTSIZE2> n{};
  for (int i = 0; i < DCTSIZE2; ++i) n[ZIGZAG[static_cast<size_t>(i)]] = static_cast<uint8_t>(i);
  return n;
}();

// For the nonzero flags of one row of a block (bit t: column t), the same
// flags at their zigzag positions.
using RowMasks = std::array<std::array<uint64_t, 256>, DCTSIZE>;
constexpr RowMasks ZIGZAG_MASKS = [] {
  RowMasks m{};
  for (int row = 0; row < DCTSIZE; ++row)
    for (int flags = 0; flags < 256; ++flags) {
      uint64_t mask = 0;
      for (int t = 0; t < DCTSIZE; ++t)
        if (flags & (1 << t))
          mask |= uint64_t{1} << ZIGZAG[static_cast<size_t>(row) * DCTSIZE + static_cast<size_t>(t)];
      m[static_cast<size_t>(row)][static_cast<size_t>(flags)] = mask;
    }
  return m;
}();

// Bit k set when the coefficient at zigzag position k is not zero.
inline uint64_t nonzero_zigzag(const JCOEF* block) {
  uint64_t natural;
#if defined(__SSE2__)
  static_assert(sizeof(JCOEF) == 2);
  const __m128i zero = _mm_setzero_si128();
  uint64_t zeros = 0;
  for (ptrdiff_t i = 0; i < 4; ++i) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i + 8));
    const __m128i z = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
    zeros |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(z))) << (16 * i);
  }
  natural = ~zeros;
#else
  natural = 0;
  for (int i = 0; i < DCTSIZE2; ++i) natural |= static_cast<uint64_t>(block[i] != 0) << i;
#endif
  uint64_t zigzag = 0;
  for (size_t row = 0; row < DCTSIZE; ++row) zigzag |= ZIGZAG_MASKS[row][(natural >> (8 * row)) & 0xFF];
  return zigzag;
}

inline unsigned magnitude(int v) { return static_cast<unsigned>(v < 0 ? -v : v); }
// The magnitude category of a nonzero value's magnitude.
inline int category(unsigned a) { return 32 - __builtin_clz(a); }

HuffmanCounts& counts_of(j_compress_ptr cinfo) { return *static_cast<JpegGlue*>(cinfo->client_data)->huffman; }

// The symbols of one block, as the library's counting defines them: the DC
// difference's magnitude category; for every nonzero AC value its run of
// zeros before it (a ZRL for every 16) and its category; an end of block
// when the last values are zero.
void count_block(j_compress_ptr cinfo, const JCOEF* block, int last_dc, long* dc, long* ac) {
  const unsigned dc_magnitude = magnitude(block[0] - last_dc);
  if (dc_magnitude >> MAX_DC_BITS) ERREXIT(cinfo, JERR_BAD_DCT_COEF);
  dc[dc_magnitude ? category(dc_magnitude) : 0]++;
  uint64_t rest = nonzero_zigzag(block) & ~uint64_t{1};
  unsigned last = 0;
  unsigned all = 0;  // every AC magnitude ORed: out of range when any is
  while (rest) {
    const unsigned k = static_cast<unsigned>(__builtin_ctzll(rest));
    rest &= rest - 1;
    unsigned run = k - last - 1;
    last = k;
    if (run > 15) {
      ac[0xF0] += run >> 4;
      run &= 15;
    }
    const unsigned a = magnitude(block[NATURAL[k]]);
    all |= a;
    ac[(run << 4) + static_cast<unsigned>(category(a))]++;
  }
  if (all >> MAX_AC_BITS) ERREXIT(cinfo, JERR_BAD_DCT_COEF);
  if (last < DCTSIZE2 - 1) ac[0]++;
}

boolean count_mcu(j_compress_ptr cinfo, JBLOCKROW* mcu) {
  HuffmanCounts& c = counts_of(cinfo);
  if (cinfo->restart_interval) {
    if (c.restarts_to_go == 0) {
      for (int ci = 0; ci < cinfo->comps_in_scan; ++ci) c.last_dc[ci] = 0;
      c.restarts_to_go = cinfo->restart_interval;
    }
    c.restarts_to_go--;
  }
  for (int b = 0; b < cinfo->blocks_in_MCU; ++b) {
    const int ci = cinfo->MCU_membership[b];
    const jpeg_component_info* comp = cinfo->cur_comp_info[ci];
    const JCOEF* block = mcu[b][0];
    count_block(cinfo, block, c.last_dc[ci], c.dc[comp->dc_tbl_no], c.ac[comp->ac_tbl_no]);
    c.last_dc[ci] = block[0];
  }
  return TRUE;
}

// The end of the counting pass: each table the scan uses made once from its
// counts (making a table changes its counts).
void make_tables(j_compress_ptr cinfo) {
  HuffmanCounts& c = counts_of(cinfo);
  bool did_dc[NUM_HUFF_TBLS] = {};
  bool did_ac[NUM_HUFF_TBLS] = {};
  for (int ci = 0; ci < cinfo->comps_in_scan; ++ci) {
    const jpeg_component_info* comp = cinfo->cur_comp_info[ci];
    const int dc = comp->dc_tbl_no;
    const int ac = comp->ac_tbl_no;
    if (!did_dc[dc]) {
      JHUFF_TBL*& table = cinfo->dc_huff_tbl_ptrs[dc];
      if (!table) table = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(cinfo));
      jpeg_gen_optimal_table(cinfo, table, c.dc[dc]);
      did_dc[dc] = true;
    }
    if (!did_ac[ac]) {
      JHUFF_TBL*& table = cinfo->ac_huff_tbl_ptrs[ac];
      if (!table) table = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(cinfo));
      jpeg_gen_optimal_table(cinfo, table, c.ac[ac]);
      did_ac[ac] = true;
    }
  }
}

}  // namespace

void count_huffman_symbols(j_compress_ptr cinfo, HuffmanCounts& counts) {
  // The library's own counting pass runs only for this configuration: one
  // sequential Huffman scan, tables optimised. Its entropy module keeps the
  // method slots every libjpeg has; the second pass sets them again.
  if (!cinfo->optimize_coding || cinfo->arith_code || cinfo->progressive_mode || cinfo->num_scans != 1 ||
      !cinfo->entropy || cinfo->comps_in_scan > MAX_COMPS_IN_SCAN)
    return;
  for (int ci = 0; ci < cinfo->comps_in_scan; ++ci) {
    const jpeg_component_info* comp = cinfo->cur_comp_info[ci];
    if (comp->dc_tbl_no < 0 || comp->dc_tbl_no >= NUM_HUFF_TBLS || comp->ac_tbl_no < 0 ||
        comp->ac_tbl_no >= NUM_HUFF_TBLS)
      return;  // the library reports it
  }
  std::memset(&counts, 0, sizeof counts);
  counts.restarts_to_go = cinfo->restart_interval;
  static_cast<JpegGlue*>(cinfo->client_data)->huffman = &counts;
  cinfo->entropy->encode_mcu = count_mcu;
  cinfo->entropy->finish_pass = make_tables;
}
