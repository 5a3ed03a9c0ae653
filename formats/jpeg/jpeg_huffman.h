// The symbol counts of optimised Huffman coding, taken by this program in
// the library's first pass: the same counts and the same tables as the
// library's own counting, in a fraction of its time.
#pragma once

#include <cstdio>

#include <jpeglib.h>

// How often each DC and AC symbol of every table occurs, and the DC values
// the differences are taken from.
struct HuffmanCounts {
  long dc[NUM_HUFF_TBLS][257];
  long ac[NUM_HUFF_TBLS][257];
  int last_dc[MAX_COMPS_IN_SCAN];
  unsigned restarts_to_go;
};

// Right after jpeg_start_compress of a one-scan Huffman encode with
// optimize_coding on (the library is in its counting pass then): the
// counting of that pass and the making of its tables go through counts,
// which must live until the first pass has ended. Does nothing for any other
// encode. The library finds counts through the JpegGlue of cinfo.
void count_huffman_symbols(j_compress_ptr cinfo, HuffmanCounts& counts);
