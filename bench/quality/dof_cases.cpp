/*
 * Gathers the frames to measure and the mask around their depth edges. A source with an empty path
 * is skipped, so the list of frames can come back empty.
 */
#include "bench/quality/dof_cases.h"

#include <cmath>
#include <cstdlib>

namespace morix::quality {

std::vector<DofFrame> DofCases(const DofCasesOptions& options) {
  std::vector<DofFrame> frames;
  if (!options.street.empty()) {
    for (const float radius : options.streetRadii) {
      DofFrame frame = RampFrame(options.street, radius);
      // Only the label is rounded: a radius of 20.6 is named 21, but the ramp keeps 20.6.
      frame.name = "street, ramp 0.." + std::to_string(static_cast<int>(std::lround(radius))) + " px";
      frames.push_back(std::move(frame));
    }
  }
  if (!options.truthFolder.empty()) {
    const std::vector<std::string> names =
        options.scenes.empty() ? SceneNames(options.truthFolder) : options.scenes;
    for (const std::string& name : names)
      frames.push_back(SceneFrame(ReadTruthScene(options.truthFolder, name)));
  }
  return frames;
}

PixelMask FrameBand(const DofFrame& frame) {
  // The error figures read an empty mask as every pixel, so callers must test for it before using
  // it as a band.
  if (!frame.depth) return {};
  return EdgeBand(BlurRadius(*frame.depth, frame.focus, frame.radius), frame.radius);
}

bool ParseRadii(const std::string& text, std::vector<float>& radii) {
  radii.clear();
  for (const std::string& item : SplitList(text)) {
    char* end = nullptr;
    const float r = std::strtof(item.c_str(), &end);
    if (end == item.c_str() || *end != '\0' || !(r > 0.0f) || r > 900.0f) return false;
    radii.push_back(r);
  }
  return !radii.empty();
}

}  // namespace morix::quality
