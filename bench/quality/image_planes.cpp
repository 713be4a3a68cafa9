/*
 * Turns image files into float planes and back through OpenImageIO. ReadPlanes does the reading
 * for every named channel, and ReadRgb interleaves three of its planes into one picture. Planes
 * cover the display window, so planes from one file share a size and index whatever their data
 * window. ScaleNearest works on memory alone, and WriteRgb hands the picture's own floats to the
 * library.
 */
#include "bench/quality/image_planes.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <stdexcept>

namespace morix::quality {

std::vector<Plane> ReadPlanes(const std::string& path, const std::vector<std::string>& names) {
  OIIO::ImageBuf file(path);
  // Forces an immediate read of the first subimage at full resolution, converted to float, so a
  // bad file fails here.
  if (!file.read(0, 0, true, OIIO::TypeDesc::FLOAT)) {
    throw std::runtime_error(path + ": cannot read: " + file.geterror());
  }
  const OIIO::ImageSpec& spec = file.spec();
  // ROI ends are exclusive. The window may start away from 0, and its first pixel becomes index 0
  // of the plane.
  const OIIO::ROI display(spec.full_x, spec.full_x + spec.full_width, spec.full_y,
                          spec.full_y + spec.full_height, 0, 1, 0, 1);
  std::vector<Plane> planes;
  for (const std::string& name : names) {
    const int channel = spec.channelindex(name);
    if (channel < 0) throw std::runtime_error(path + ": has no channel '" + name + "'");
    Plane plane{display.width(), display.height(), {}};
    plane.values.assign(size_t{static_cast<size_t>(display.width())} * static_cast<size_t>(display.height()),
                        0.0f);
    // Narrowing the channel range to one makes get_pixels write exactly one float per pixel, which
    // is the size of `values`.
    OIIO::ROI roi = display;
    roi.chbegin = channel;
    roi.chend = channel + 1;
    // get_pixels fills what lies outside the data window with zeros.
    if (!file.get_pixels(roi, OIIO::TypeDesc::FLOAT, plane.values.data())) {
      throw std::runtime_error(path + ": cannot read channel '" + name + "': " + file.geterror());
    }
    planes.push_back(std::move(plane));
  }
  return planes;
}

RgbImage ReadRgb(const std::string& path) {
  const std::vector<Plane> planes = ReadPlanes(path, {"R", "G", "B"});
  RgbImage image{planes[0].width, planes[0].height, {}};
  image.rgb.resize(image.Pixels() * 3);
  for (size_t i = 0; i < image.Pixels(); ++i) {
    for (size_t c = 0; c < 3; ++c) image.rgb[i * 3 + c] = planes[c].values[i];
  }
  return image;
}

Plane ScaleNearest(const Plane& plane, int32_t width, int32_t height) {
  Plane out{width, height,
            std::vector<float>(size_t{static_cast<size_t>(width)} * static_cast<size_t>(height))};
  for (int32_t y = 0; y < height; ++y) {
    // Adding 0.5 samples at pixel centres and keeps the index below plane.height: going from 2
    // rows to 4, y = 0..3 gives 0.25, 0.75, 1.25, 1.75, hence rows 0, 0, 1, 1.
    const auto sy = static_cast<int32_t>((static_cast<double>(y) + 0.5) * plane.height / height);
    for (int32_t x = 0; x < width; ++x) {
      const auto sx = static_cast<int32_t>((static_cast<double>(x) + 0.5) * plane.width / width);
      out.values[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          plane.values[static_cast<size_t>(sy) * static_cast<size_t>(plane.width) + static_cast<size_t>(sx)];
    }
  }
  return out;
}

void WriteRgb(const std::string& path, const RgbImage& image) {
  const OIIO::ImageSpec spec(image.width, image.height, 3, OIIO::TypeDesc::FLOAT);
  // The buffer wraps the caller's floats without copying, so `image` must outlive it. The cast
  // only satisfies the constructor, as writing the file just reads them.
  OIIO::ImageBuf buffer(spec, const_cast<float*>(image.rgb.data()));
  if (!buffer.write(path)) throw std::runtime_error(path + ": cannot write: " + buffer.geterror());
}

}  // namespace morix::quality
