#pragma once

#include <cstdint>
#include <vector>

#include "engine/api/image_types.h"
#include "engine/api/render_settings.h"
#include "engine/kernel/iris.h"
#include "engine/kernel/morix_constants.h"

namespace morix {

// The 9..1000 taps of the kernel on nine rings of the unit disc, ring 1 first. `sampleCount` is clamped to
// [9, 1000], `jitter` to [0, 1]; the rotation (degrees, counter-clockwise on screen) is reduced modulo 360.
// Deterministic: the jitter comes from a hash of the tap's ring and index, not from random state.
std::vector<Tap> GenerateTaps(int32_t sampleCount, float rotationDegrees, float jitter);

// The same taps drawn in to `iris`: each tap, once turned and jittered, moves toward the centre to
// IrisReach at its own angle times its distance, so the outer ring touches the outline, and its weight
// follows the area it now stands for (times IrisReach squared), the weights scaled together so that they
// sum as the disc's do. Count, order and rings stay. `iris` is as IrisOf makes it; the disc (fewer than 3
// blades) gives the taps above to the bit.
// `disc` lights the disc: the rim disc's rings weigh i^2 each, so its light grows toward the edge; the even
// disc's rings stand on the middles of their annuli (drawn in to 0.98 of the radius), each weighing its
// annulus's area, so every part of the disc gets the same light, and the weights total the rim disc's.
// Neither has a tap at the centre: the rim disc's point light dips inside a tenth of its radius, while the
// even disc's first ring stands where the smoothing fills the centre (from a radius of about 16 pixels, where
// the final blur takes over from the fixed pre-blur).
std::vector<Tap> GenerateTaps(int32_t sampleCount, float rotationDegrees, float jitter, const IrisShape& iris,
                              DiscProfile disc = DiscProfile::Rim);

// The complete kernel record for `settings` at the frame's downsample factors and pixel aspect ratio.
// `width` and `height` are stored unchanged. Every setting is clamped (the iris as IrisOf does); nothing is
// reported. Computed in double precision and stored as float. Throws std::bad_alloc only.
MorixConstants BuildMorixConstants(int32_t width, int32_t height, const BokehSettings& settings,
                                   const SourceFrame& frame);

// The highlight fields of the kernel record as BuildMorixConstants clamps them: the gain to [0, 10000], the
// threshold to [0, 10], the softness to [0, 1]. The pass without a bokeh (radius 0) takes them from here too.
struct HighlightLimits {
  float gain = 0.0f;
  float threshold = 0.0f;
  float softness = 0.0f;
};
HighlightLimits ClampedHighlight(const BokehSettings& settings);

// The sample count of a quality preset (0..3), or the clamped custom count for any other value.
int32_t SampleCountFor(int32_t quality, int32_t customSamples);

struct KernelMargins {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const KernelMargins&, const KernelMargins&) = default;
};

// How far, in working pixels, the kernel carries a pixel's light: the chroma-spread disc, the pre-blur, the
// final blur and two pixels for the bilinear footprint.
KernelMargins KernelMargin(const MorixConstants& k);

// `rect` grown by KernelMargin when the output spills past the layer, i.e. unless edge pixels are repeated,
// the mix is not above 0, the radius is not above 0, or radius, aspect or chroma offset is not finite.
IntRect ExpandForKernel(const IntRect& rect, const BokehSettings& settings, const SourceFrame& frame);

}  // namespace morix
