// How far one picture lies from another: PSNR with peak 1 over a set of pixels, on linear values or after the
// tone map x / (1 + x) per channel (which keeps a few bright cores from deciding the score), and the mean
// absolute error.
#pragma once

#include <cstdint>
#include <vector>

#include "bench/quality/image_planes.h"

namespace morix::quality {

enum class Tone {
  Linear,
  Mapped,  // x / (1 + x) per channel; negative values count as 0
};

// Which pixels a figure covers: one byte a pixel, nonzero counts. Empty covers every pixel.
using PixelMask = std::vector<uint8_t>;

// The per-channel value that the figures compare.
float ToneOf(float value, Tone tone);

// PSNR in dB (peak 1) of `test` against `reference` over the R, G and B of the pixels `mask` selects; +inf
// where they are equal, NaN where the mask selects nothing. Throws std::invalid_argument for images of
// different sizes or a mask of another size.
double Psnr(const RgbImage& test, const RgbImage& reference, Tone tone, const PixelMask& mask = {});

// The mean absolute difference over R, G and B of the selected pixels; NaN where the mask selects nothing.
// Throws as Psnr.
double MeanAbsoluteError(const RgbImage& test, const RgbImage& reference, Tone tone,
                         const PixelMask& mask = {});

// The mean of channel `channel` (0 R, 1 G, 2 B) over the selected pixels, linear; NaN where none.
double ChannelMean(const RgbImage& image, int channel, const PixelMask& mask);

// The number of pixels `mask` selects.
int64_t Count(const PixelMask& mask);

// Pixels that `a` selects and `b` does not (`b` empty: none).
PixelMask Without(const PixelMask& a, const PixelMask& b);

}  // namespace morix::quality
