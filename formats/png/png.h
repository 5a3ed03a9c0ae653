// PNG reader and writer on libpng: load_png into the Picture, the reader as
// a row module for batch compression, and save_png of the Picture.
#pragma once

#include "codec/request.h"

struct InputModule;

// The file's first image into the Picture. Palette files (1, 2, 4 or 8 bits)
// become 8-bit pictures with their palette whatever req.eight_bit says; gray
// and truecolour ones 24-bit, or 8-bit when req.eight_bit is set (gray as
// gray levels, colour through the one- or two-pass quantiser). 16-bit
// samples are reduced to 8 and alpha is composed over black. A file that
// ends early keeps the rows it had (the rest black); a damaged one is
// refused with its reason. 1, or 0 with load_failed set.
int load_png(const JobRequest& req);

// The reader as an InputModule: red, green and blue rows (gray rows for a
// gray file), top row first.
void select_png_input(InputModule* m);

// Writes the Picture: 8-bit pictures as palette files of the fewest bits
// their indexes need, 24-bit ones as RGB. 1 when the file was written
// completely, 0 after a message.
int save_png(const JobRequest& req);
