// A focus pull's smoothness: one path-traced scene rendered over N frames (48 by default) while the focus
// distance moves smoothly across the scene's depth range, from its nearest surface to its farthest below the
// world (geometrically, eased in and out: D = near (far / near)^s, s = 3t^2 - 2t^3 for t = i / (N - 1)), the
// full radius staying the scene's R. Figures: the mean absolute change of the tone-mapped frame
// (x / (1 + x) per channel) from each frame to the next, and every frame whose change exceeds twice the mean
// of its two neighbours' (a spike: a level appearing or vanishing abruptly); none should.
//
// Usage: morix_focus_pull --truth FOLDER [--scenes occluder] [--frames 48] [--gains 0] [--ideal] [--keep DIR]
// --ideal pulls through the ideal per-source spread as well, for comparison. --keep writes the frames there.
// Exit code 0 when the pull was measured (whether or not it spiked), 1 on a failure, 2 for a bad option.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "bench/quality/bounds_options.h"
#include "bench/quality/image_error.h"

namespace morix::quality {
namespace {

namespace fs = std::filesystem;

// The scene's depth range: its nearest surface and its farthest one short of the world (1e10 in the scenes;
// anything beyond 1e6 counts as the world).
std::pair<float, float> DepthRange(const Plane& depth) {
  float nearest = INFINITY;
  float farthest = 0.0f;
  for (const float z : depth.values) {
    if (!(z > 0.0f) || z > 1e6f) continue;
    nearest = std::min(nearest, z);
    farthest = std::max(farthest, z);
  }
  if (!(farthest > nearest)) throw std::runtime_error("the scene has no depth range");
  return {nearest, farthest};
}

double MeanChange(const RgbImage& a, const RgbImage& b) {
  return MeanAbsoluteError(a, b, Tone::Mapped);
}

void Pull(const TruthScene& scene, int frames, float gain, const DofPasses& passes, const char* label,
          const std::string& keep) {
  const auto [nearest, farthest] = DepthRange(scene.depth);
  BokehSettings settings;
  settings.highlightGain = gain;
  std::vector<RgbImage> renders;
  std::vector<float> focus;
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / (frames - 1);
    const double s = t * t * (3.0 - 2.0 * t);
    focus.push_back(static_cast<float>(nearest * std::pow(farthest / nearest, s)));
    renders.push_back(RenderDof(SceneFrame(scene, focus.back()), settings, passes));
    if (!keep.empty()) {
      char name[64];
      std::snprintf(name, sizeof name, "%s_%s_%02d.exr", scene.name.c_str(), label, i);
      WriteRgb((fs::path(keep) / name).string(), renders.back());
    }
  }
  std::vector<double> change(static_cast<size_t>(frames), 0.0);  // change[i]: from frame i - 1 to i
  double sum = 0.0;
  for (int i = 1; i < frames; ++i) {
    change[static_cast<size_t>(i)] =
        MeanChange(renders[static_cast<size_t>(i)], renders[static_cast<size_t>(i) - 1]);
    sum += change[static_cast<size_t>(i)];
  }
  std::printf("## %s, %s, gain %g: focus %.3g to %.3g over %d frames (R %.4g px)\n\n", scene.name.c_str(),
              label, static_cast<double>(gain), static_cast<double>(nearest), static_cast<double>(farthest),
              frames, static_cast<double>(scene.radius));
  std::printf("mean change a frame %.5f; largest %.5f; per frame (x1e3):", sum / (frames - 1),
              *std::max_element(change.begin() + 1, change.end()));
  for (int i = 1; i < frames; ++i) std::printf(" %.2f", 1e3 * change[static_cast<size_t>(i)]);
  std::printf("\n");
  int spikes = 0;
  double worst = 0.0;
  for (int i = 2; i + 1 < frames; ++i) {
    const double neighbours = 0.5 * (change[static_cast<size_t>(i) - 1] + change[static_cast<size_t>(i) + 1]);
    worst = std::max(worst, change[static_cast<size_t>(i)] / neighbours);
    if (change[static_cast<size_t>(i)] > 2.0 * neighbours) {
      std::printf("spike: frame %d (focus %.4g) changes %.5f, its neighbours %.5f and %.5f\n", i,
                  static_cast<double>(focus[static_cast<size_t>(i)]), change[static_cast<size_t>(i)],
                  change[static_cast<size_t>(i) - 1], change[static_cast<size_t>(i) + 1]);
      ++spikes;
    }
  }
  std::printf(
      "spikes (a change above twice its neighbours' mean): %d; the largest change over its neighbours' mean: "
      "%.2f\n\n",
      spikes, worst);
  std::fflush(stdout);
}

int Run(int argc, char** argv) {
  const std::optional<BoundsOptions> options = ParseBoundsOptions(argc, argv, "", {0.0f});
  if (!options || options->cases.truthFolder.empty()) {
    std::fprintf(
        stderr,
        "usage: morix_focus_pull --truth FOLDER [--scenes occluder] [--frames 48] [--gains 0] [--ideal] "
        "[--keep DIR]\n");
    return 2;
  }
  try {
    if (!options->keep.empty()) fs::create_directories(options->keep);
    const std::vector<std::string> scenes =
        options->cases.scenes.empty() ? std::vector<std::string>{"occluder"} : options->cases.scenes;
    std::printf("# A focus pull's smoothness (mean absolute change of the tone-mapped frame)\n\n");
    for (const std::string& name : scenes) {
      const TruthScene scene = ReadTruthScene(options->cases.truthFolder, name);
      for (const float gain : options->gains) {
        Pull(scene, options->frames, gain, {DofPasses::Form::Model, 1.0f}, "model", options->keep);
        if (options->ideal)
          Pull(scene, options->frames, gain, {DofPasses::Form::Ideal, 1.0f}, "ideal", options->keep);
      }
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "morix_focus_pull: %s\n", e.what());
    return 1;
  }
}

}  // namespace
}  // namespace morix::quality

int main(int argc, char** argv) {
  return morix::quality::Run(argc, argv);
}
