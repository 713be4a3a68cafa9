#include "engine/depth_of_field/ideal/fast_sources.h"

#include "engine/depth_of_field/ideal/varying_blur.h"
#include "engine/reference/prefilter_pass.h"
#include "engine/runtime/parallel_rows.h"

namespace morix {
namespace {

void PreBlur(WorkImage& plane, const DefocusField& field, const MorixConstants& k) {
  PixelVector scratch;
  VaryingBlurAxis(plane, field.scale, k, BlurKind::Pre, Axis::X, scratch);
  VaryingBlurAxis(plane, field.scale, k, BlurKind::Pre, Axis::Y, scratch);
}

// Copies `channels` channels of `plane` (r, g, b, then a) to floats [first, first + channels) of each pixel,
// then releases the plane.
void Pack(WorkImage& plane, int first, int channels, DefocusSources& out) {
  const int32_t width = plane.width;
  ParallelRows(plane.height, [&](int32_t y) {
    const RgbaF* row = plane.Row(y);
    float* v = out.values.data() + WorkImage::Index(0, y, width) * out.stride + first;
    for (int32_t x = 0; x < width; ++x, v += out.stride) {
      const float p[4] = {row[x].r, row[x].g, row[x].b, row[x].a};
      for (int c = 0; c < channels; ++c) v[c] = p[c];
    }
  });
  plane = WorkImage();
}

}  // namespace

DefocusSources MakeDefocusSources(WorkImage& input, const DefocusField& field, const MorixConstants& k) {
  PlaneSet planes = Prefilter(input, k);
  input = WorkImage();
  DefocusSources out;
  out.width = field.width;
  out.height = field.height;
  out.masked = k.threshold > 0.0f;
  out.stride = out.masked ? 10 : 7;
  if (!out.masked) planes.planeC = WorkImage();
  // The packed values come after the first blur, whose scratch is then free again.
  PreBlur(planes.planeA, field, k);
  out.values.resize(static_cast<size_t>(int64_t{field.width} * field.height * out.stride));
  Pack(planes.planeA, DefocusSources::kColour, 4, out);  // colour, then alpha
  PreBlur(planes.planeB, field, k);
  Pack(planes.planeB, DefocusSources::kWeight, 3, out);
  if (out.masked) {
    PreBlur(planes.planeC, field, k);
    Pack(planes.planeC, DefocusSources::kHighlight, 3, out);
  }
  return out;
}

}  // namespace morix
