// Pictures as the quality programs compare them: planes of floats read from image files by channel name, and
// the colour of a picture as interleaved red, green, blue floats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morix::quality {

// Interleaved R, G, B floats, rows packed, `width` x `height` pixels.
struct RgbImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<float> rgb;

  size_t Pixels() const { return size_t{static_cast<size_t>(width)} * static_cast<size_t>(height); }
};

// One channel, rows packed.
struct Plane {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<float> values;
};

// The channels `names` of the image file `path`, each as a plane over the file's display window (pixels of
// the data window outside it are left out, display pixels outside the data window read 0). Throws
// std::runtime_error naming the file when it cannot be read or lacks a channel.
std::vector<Plane> ReadPlanes(const std::string& path, const std::vector<std::string>& names);

// R, G and B of `path` over its display window (ReadPlanes).
RgbImage ReadRgb(const std::string& path);

// `plane` resampled to `width` x `height` by the nearest pixel (pixel centres matched), so that a depth plane
// keeps one depth or the other at an edge and never a mix.
Plane ScaleNearest(const Plane& plane, int32_t width, int32_t height);

// Writes `image` to `path` as a three-channel float image (EXR by the name). Throws std::runtime_error.
void WriteRgb(const std::string& path, const RgbImage& image);

}  // namespace morix::quality
