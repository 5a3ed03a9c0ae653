// The colour count of a 2-Pass load's first decode, on several threads:
// each decodes one band of rows of the file held in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

// Adds the cells (jpeg_quantize.h) of every pixel of the single-scan JPEG in
// file, decoded to red, green, blue as width x height, into counts. Bands
// start on multiples of align rows. Warnings are not reported (the second
// decode reports them). While the bands run, the calling thread runs
// meanwhile, then asks cancelled() every 10 ms and stops them at a yes.
// False when a band could not be decoded or they were stopped; counts is
// then unchanged.
bool count_jpeg_bands(std::span<const uint8_t> file, uint32_t width, uint32_t height, uint32_t align,
                      uint32_t* counts, bool (*cancelled)(), const std::function<void()>& meanwhile);
