#pragma once

// The banner picture, decoded once per process from the plug-in's own PNG resource (RCDATA 2001) through
// the Windows Imaging Component.

#include <windows.h>

#include <cstdint>
#include <vector>

#include "ui/banner_layout.h"

namespace morix {

inline constexpr int kBannerResourceId = 2001;
// Bytes of one banner row: four bytes a pixel, no gap between rows.
inline constexpr int32_t kBannerRowBytes = kBannerWidth * 4;

// The banner pixels: kBannerWidth x kBannerHeight, rows top to bottom, each pixel blue, green, red, alpha
// with straight alpha (always 255, the PNG has no alpha channel). Decodes on the first call; callers that
// arrive meanwhile wait, later callers get the same array at once. A failed decoding raises its
// std::runtime_error and caches nothing, so the next call tries again. Thread-safe; the array is read-only
// and lives until the module unloads.
const std::vector<uint8_t>& GetBannerPixels();

// Decodes the banner resource of the plug-in's own module into `pixels` (resized to 960 x 240 x 4 bytes).
// Raises std::runtime_error "Banner PNG resource is missing", "Unexpected banner dimensions" or
// "Banner PNG could not be decoded"; `pixels` is left unchanged then. COM is initialised for the calling
// thread for the length of the call (a thread already in another apartment is accepted and left as it was).
void DecodeBannerPng(std::vector<uint8_t>& pixels);

// DecodeBannerPng for the banner resource of `module`; `module` may be a module loaded as a data file.
void DecodeBannerFromModule(HMODULE module, std::vector<uint8_t>& pixels);

}  // namespace morix
