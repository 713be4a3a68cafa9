// The layered model against the ideal it approximates, the per-source spread, our depth of field before the
// layered model (each source spreads its own scaled kernel, occlusion pixel against pixel): tone-mapped PSNR
// (x / (1 + x) per channel, peak 1) of the model against the ideal over the whole frame, away from depth
// edges and in the band of +-R px around them (a scene's band as the truth table's; the street's ramp has no
// depth edges). On a path-traced scene both are also measured against its truth, which decides near the
// edges.
//
// Usage: morix_ideal_gap [--street PATH | --no-street] [--radii 20,60] [--truth FOLDER] [--scenes a,b]
//                        [--gains 0]
// Exit code 0 when every frame was measured, 1 on a failure, 2 for a bad option.
#include <cstdio>
#include <stdexcept>

#include "bench/quality/bounds_options.h"
#include "bench/quality/image_error.h"

namespace morix::quality {
namespace {

int Run(int argc, char** argv) {
  const std::optional<BoundsOptions> options = ParseBoundsOptions(argc, argv, MORIX_STREET_PATH, {0.0f});
  if (!options) {
    std::fprintf(stderr, "usage: morix_ideal_gap %s\n", kBoundsUsage);
    return 2;
  }
  try {
    std::printf("# The model against the ideal spread (tone-mapped PSNR, dB)\n\n");
    std::printf(
        "| frame | gain | whole | away from edges | band | model vs truth, whole / band | ideal vs truth, "
        "whole / "
        "band |\n|---|---|---|---|---|---|---|\n");
    const std::vector<DofFrame> frames = DofCases(options->cases);
    for (const DofFrame& frame : frames) {
      const PixelMask band = FrameBand(frame);
      const PixelMask rest = band.empty() ? PixelMask{} : Without(PixelMask(band.size(), 1), band);
      for (const float gain : options->gains) {
        BokehSettings settings;
        settings.highlightGain = gain;
        const RgbImage model = RenderDof(frame, settings, {DofPasses::Form::Model, 1.0f});
        const RgbImage ideal = RenderDof(frame, settings, {DofPasses::Form::Ideal, 1.0f});
        std::printf("| %s | %g | %.1f | %.1f |", frame.name.c_str(), static_cast<double>(gain),
                    Psnr(model, ideal, Tone::Mapped), Psnr(model, ideal, Tone::Mapped, rest));
        if (band.empty() || !frame.truth) {
          std::printf(" - | - | - |\n");
        } else {
          const RgbImage& truth = *frame.truth;
          std::printf(" %.1f | %.1f / %.1f | %.1f / %.1f |\n", Psnr(model, ideal, Tone::Mapped, band),
                      Psnr(model, truth, Tone::Mapped), Psnr(model, truth, Tone::Mapped, band),
                      Psnr(ideal, truth, Tone::Mapped), Psnr(ideal, truth, Tone::Mapped, band));
        }
        std::fflush(stdout);
      }
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "morix_ideal_gap: %s\n", e.what());
    return 1;
  }
}

}  // namespace
}  // namespace morix::quality

int main(int argc, char** argv) {
  return morix::quality::Run(argc, argv);
}
