// Mapping the picture to a fixed palette: every pixel becomes the entry
// nearest to its colour. Runs on a worker: it reports progress every 8 rows
// and gives up there when the user cancels.
#pragma once

#include <cstddef>

#include "picture/picture.h"
#include "platform/core/pm.h"

// Where the mapping's buffers come from (checked_alloc; tests put a failing
// one here). Freed with std::free.
extern void* (*map_colors_alloc)(size_t bytes);

// Maps the 8- or 24-bit picture to the first `size` entries of `target`
// (nearest by squared RGB distance, the lowest index on a tie). 1 when the
// picture was replaced by the 8-bit one; 0 after a cancel (no message) or
// for lack of memory ("Insufficient memory"), the picture then unchanged.
int map_to_palette(Picture& pic, const RGB2* target, int size);

// The index a colour maps to (what map_to_palette gives each pixel).
int nearest_palette_index(const RGB2* target, int size, int red, int green, int blue);
