// The largest picture the program accepts, and the most a load may hold
// beside it, checked before a load allocates anything, so a small file
// claiming a huge size is refused at once.
#pragma once

#include <cstdint>

// 2^28 pixels (a 16384 x 16384 picture) by default; fuzz builds lower it to
// 2^12, so each input runs in microseconds and no run stops at the malloc limit.
extern uint64_t picture_max_pixels;

// Bytes of working buffers whose sizes come from header fields other than
// the picture's own width and height (a tile, whole-image coefficient
// arrays): 2^28 in every build, fuzz builds included, so
// fuzzing meets the same accounting as the program.
extern uint64_t load_max_working_bytes;

enum SizeVerdict { SIZE_OK, SIZE_TOO_LARGE, SIZE_NO_MEMORY };

// A picture of width x height at bit_count (8 or 24) bits, plus
// working_bytes the load holds beside it (row buffers, tiles, coefficient
// arrays ...) and copy_bytes of whole-image copies of the picture itself
// (a pipeline's rows of the whole image, a quantiser's image buffer), which
// the pixel cap already bounds: SIZE_TOO_LARGE past picture_max_pixels,
// past load_max_working_bytes or when a size overflows; SIZE_NO_MEMORY when
// it all exceeds the memory the system has available now.
SizeVerdict check_picture_size(uint64_t width, uint64_t height, uint32_t bit_count, uint64_t working_bytes = 0,
                               uint64_t copy_bytes = 0);

// The text for a refusal: the reader's own out-of-memory message, or one
// that says the size is beyond what the program accepts.
constexpr const char* MSG_PICTURE_TOO_LARGE = "The image is too large to load.";
inline const char* picture_size_message(SizeVerdict v, const char* no_memory_message) {
  return v == SIZE_TOO_LARGE ? MSG_PICTURE_TOO_LARGE : no_memory_message;
}
