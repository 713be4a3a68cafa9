/*
 * Builds the kernel for a radius of 15 on a 1 x 1 frame and prints its sizes, margins and a sample
 * of its taps.
 */
#include <cstdio>

#include "bokeh_kernel.h"

int main() {
  morix::BokehSettings settings;
  settings.radius = 15.0f;  // the effect's default radius
  const morix::MorixConstants k = morix::BuildMorixConstants(1, 1, settings, morix::SourceFrame{});
  const morix::KernelMargins margin = morix::KernelMargin(k);
  std::printf("radius %.3f x %.3f, spread %.4f, %u taps\n", k.radiusX, k.radiusY, k.spread, k.count);
  std::printf("pre-blur sigma %.3f (half-width %u), final blur sigma %.3f (half-width %u)\n", k.sigmaPreX,
              k.tapsPreX, k.sigmaX, k.tapsX);
  std::printf("margin %d x %d\n", margin.x, margin.y);
  // Steps by 20 taps a ring, so index 40 is printed as the first tap of ring 3.
  for (unsigned i = 0; i < k.count; i += 20) {
    std::printf("ring %u: first tap (%+.5f, %+.5f) weight %.3f\n", i / 20 + 1, k.taps[i].x, k.taps[i].y,
                k.taps[i].weight);
  }
  return 0;
}
