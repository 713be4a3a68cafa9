/*
 * Reads a map of signed radii into the values the blur works from: a share of the kernel radius
 * and a clamped signed depth for each working pixel. The range query goes through the same
 * clamping helpers as the field builder, so its two ends bound the depths that the builder stores
 * for the same rectangle. Neither tests the map, so it needs a radius plane with at least one
 * pixel.
 */
#include "engine/depth_of_field/field.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "engine/runtime/parallel_rows.h"

namespace morix {
namespace {

float KernelRadius(const BokehSettings& settings) {
  // Must come out above 0, because BuildDefocusField divides by it.
  return std::min(settings.radius, 900.0f);
}

// A map radius's size clamped to [0, limit]; NaN gives 0.
float ClampedRadius(float radius, float limit) {
  const float size = std::fabs(radius);
  // NaN fails this comparison and so becomes 0; std::min alone would let it through.
  return size > 0.0f ? std::min(size, limit) : 0.0f;
}

// The signed radius clamped to [-limit, limit]; NaN gives 0.
float ClampedSigned(float radius, float limit) {
  return radius < 0.0f ? -ClampedRadius(radius, limit) : ClampedRadius(radius, limit);
}

}  // namespace

void CheckDefocusMap(const DefocusMap& map) {
  // A map without a radius plane passes, whatever its sizes.
  if (map.radius == nullptr) return;
  if (map.width < 1 || map.height < 1 || map.stride < map.width)
    throw std::invalid_argument("Defocus map without pixels or with a short stride");
}

float LargestMapRadius(const DefocusMap& map, const BokehSettings& settings) {
  // Not capped at 900 as KernelRadius is; a negative setting gives 0.
  const float limit = std::max(settings.radius, 0.0f);
  float largest = 0.0f;
  for (int32_t j = 0; j < map.height; ++j) {
    const float* row = map.radius + int64_t{j} * map.stride;
    for (int32_t i = 0; i < map.width; ++i) largest = std::max(largest, ClampedRadius(row[i], limit));
  }
  return largest;
}

SignedRange MapRangeOver(const DefocusMap& map, const LayerRect& workRect, const BokehSettings& settings) {
  const float limit = KernelRadius(settings);
  auto column = [&](int64_t x) { return std::clamp<int64_t>(x - map.originX, 0, map.width - 1); };
  auto row = [&](int64_t y) { return std::clamp<int64_t>(y - map.originY, 0, map.height - 1); };
  SignedRange range{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  // Right and bottom are exclusive, hence the minus one. A rectangle wholly outside still reads
  // the nearest edge: with origin 0 and width 100, columns 120 to 149 all clamp to 99.
  for (int64_t j = row(workRect.top); j <= row(workRect.bottom - 1); ++j) {
    for (int64_t i = column(workRect.left); i <= column(workRect.right - 1); ++i) {
      const float r = ClampedSigned(map.radius[j * map.stride + i], limit);
      range.nearest = std::min(range.nearest, r);
      range.farthest = std::max(range.farthest, r);
    }
  }
  return range;
}

DefocusField BuildDefocusField(const DefocusMap& map, const LayerRect& workRect, int32_t width,
                               int32_t height, const BokehSettings& settings) {
  DefocusField field;
  field.width = width;
  field.height = height;
  const size_t size = static_cast<size_t>(int64_t{width} * height);
  field.scale.resize(size);
  field.depth.resize(size);
  const float limit = KernelRadius(settings);
  // Row by row on the workers: a frame's field is millions of pixels, each its own.
  ParallelRows(height, [&](int32_t y) {
    const int64_t my = std::clamp<int64_t>(workRect.top + y - map.originY, 0, map.height - 1);
    for (int32_t x = 0; x < width; ++x) {
      const int64_t mx = std::clamp<int64_t>(workRect.left + x - map.originX, 0, map.width - 1);
      const int64_t m = my * map.stride + mx;
      const auto i = static_cast<size_t>(field.Index(x, y));
      // With a limit of 40, a map radius of -30 gives share 0.75 and depth -30: the share drops
      // the sign, the depth keeps it for ordering.
      field.scale[i] = ClampedRadius(map.radius[m], limit) / limit;
      field.depth[i] = ClampedSigned(map.radius[m], limit);
    }
  });
  return field;
}

}  // namespace morix
