// The ladder against itself: the layered model at the product's ladder against the same model with its rungs
// eight times as dense (its converged form), on the bundled street under left-to-right ramps and on the
// path-traced scenes under their own lenses, at highlight gain 0 and 20 (where a quarter-pixel change of
// radius alone moves bright discs visibly). Figures: tone-mapped PSNR (x / (1 + x) per channel, peak 1) of
// densities 1, 2 and 4 against 8, and how much halving the spacing shrinks the error (the RMS error of
// density 1 over that of density 2, both against 8; 2 or more halves it). The bound: 45 dB or more at gain 0.
//
// Usage: morix_ladder_bound [--street PATH | --no-street] [--radii 20,60] [--truth FOLDER] [--scenes a,b]
//                           [--gains 0,20] [--keep DIR]
// --keep writes every render there (NAME_gG_dD.exr, the frame's name made a file name).
// Exit code 0 when every frame was measured, 1 on a failure, 2 for a bad option.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "bench/quality/bounds_options.h"
#include "bench/quality/image_error.h"

namespace morix::quality {
namespace {

// `name` with every character but letters and digits made '_'.
std::string FileName(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return out;
}

double Rms(const RgbImage& a, const RgbImage& b) {
  const double psnr = Psnr(a, b, Tone::Mapped);
  return std::pow(10.0, -psnr / 20.0);
}

int Run(int argc, char** argv) {
  const std::optional<BoundsOptions> options =
      ParseBoundsOptions(argc, argv, MORIX_STREET_PATH, {0.0f, 20.0f});
  if (!options) {
    std::fprintf(stderr, "usage: morix_ladder_bound %s\n", kBoundsUsage);
    return 2;
  }
  try {
    std::printf("# The ladder against itself: density 1, 2, 4 against 8 (tone-mapped PSNR, dB)\n\n");
    std::printf("| frame | gain | 1 vs 8 | 2 vs 8 | 4 vs 8 | RMS(1) / RMS(2) |\n|---|---|---|---|---|---|\n");
    for (const DofFrame& frame : DofCases(options->cases)) {
      for (const float gain : options->gains) {
        BokehSettings settings;
        settings.highlightGain = gain;
        const RgbImage converged = RenderDof(frame, settings, {DofPasses::Form::Model, 8.0f});
        const RgbImage d1 = RenderDof(frame, settings, {DofPasses::Form::Model, 1.0f});
        const RgbImage d2 = RenderDof(frame, settings, {DofPasses::Form::Model, 2.0f});
        const RgbImage d4 = RenderDof(frame, settings, {DofPasses::Form::Model, 4.0f});
        if (!options->keep.empty()) {
          std::filesystem::create_directories(options->keep);
          const std::pair<const RgbImage*, int> renders[] = {{&d1, 1}, {&d2, 2}, {&d4, 4}, {&converged, 8}};
          for (const auto& [image, density] : renders) {
            const std::string file = FileName(frame.name) + "_g" + std::to_string(static_cast<int>(gain)) +
                                     "_d" + std::to_string(density) + ".exr";
            WriteRgb((std::filesystem::path(options->keep) / file).string(), *image);
          }
        }
        std::printf("| %s | %g | %.1f | %.1f | %.1f | %.2f |\n", frame.name.c_str(),
                    static_cast<double>(gain), Psnr(d1, converged, Tone::Mapped),
                    Psnr(d2, converged, Tone::Mapped), Psnr(d4, converged, Tone::Mapped),
                    Rms(d1, converged) / Rms(d2, converged));
        std::fflush(stdout);
      }
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "morix_ladder_bound: %s\n", e.what());
    return 1;
  }
}

}  // namespace
}  // namespace morix::quality

int main(int argc, char** argv) {
  return morix::quality::Run(argc, argv);
}
