#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "params/map_radius.h"
#include "params/param_values.h"
#include "tools/sequence/frame_sequence.h"

namespace morix {

struct RenderOptions;

// The depth-of-field map of `morix render`, from --blur-map or --depth-map and the options that go with
// them, checked against each other.
struct DefocusPlan {
  MapKind kind = MapKind::Blur;
  std::string option;                   // "--blur-map" or "--depth-map", for messages
  std::string path;                     // as typed: a still map, or a frame pattern under --frames
  std::optional<FramePattern> pattern;  // set when the map follows the frames of a sequence
  std::string channel;                  // --map-channel; empty: the file's own choice
  bool invert = false;                  // --invert-map
  std::optional<float> focus;           // --focus-value (0 by default) or --focus-distance
  std::optional<PixelPoint> focusAt;    // --focus-at: the focus from each frame's map at this pixel
  std::optional<ThinLens> lens;         // --focal-length and --f-stop: the blur of a lens, not --radius

  // The map file of frame `frame` (any frame for a still map).
  std::string PathOf(int32_t frame) const;
};

// The plan of `options`, or nullopt when they give no map. Throws a usage error (exit code 2) for both
// maps at once, a depth map without
// --focus-distance or --focus-at, a distance of 0, a focus given twice (a value or distance with
// --focus-at), an option that belongs to the other kind of map (--focus-value or --invert-map with a depth
// map, --focus-distance with a blur map), a depth-of-field option or --radius-out without any map, and
// --radius-out under --frames without a frame pattern; and for the lens: --focal-length or --f-stop without
// the other, with a blur map or with --radius, --sensor-width or --depth-unit without them, and a typed
// focus distance that is not beyond the focal length. Pure: touches no file.
std::optional<DefocusPlan> PlanDefocus(const RenderOptions& options);

}  // namespace morix
