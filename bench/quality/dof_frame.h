// Frames for the depth-of-field bounds, rendered in this process through the engine: a picture and a signed
// blur radius per pixel (negative in front of the focus), and the passes that render it (the product's model,
// its ladder made denser, or the ideal per-source spread).
#pragma once

#include <optional>
#include <string>

#include "bench/quality/image_planes.h"
#include "bench/quality/truth_scene.h"
#include "engine/api/render_settings.h"

namespace morix::quality {

struct DofFrame {
  std::string name;
  RgbImage image;                 // opaque, linear
  Plane signedRadius;             // full-resolution pixels, the engine's map view
  float radius = 0.0f;            // the render's full radius (BokehSettings::radius)
  std::optional<Plane> depth;     // a scene's planar depth, for the band around its depth edges
  float focus = 0.0f;             // with `depth`: the distance in focus
  std::optional<RgbImage> truth;  // a scene's path-traced depth of field at its own focus
};

// The picture at `path` (R, G, B) under a left-to-right ramp of signed radius, 0 at the left edge to `radius`
// at the right, all behind the focus. Throws std::runtime_error as ReadRgb.
DofFrame RampFrame(const std::string& path, float radius);

// A truth scene's pinhole under its own lens: the signed radius of its depth by the command line's rule
// (params/map_radius.h, a depth map focused at `focus` with full radius R), at `focus` or, unset, the scene's
// own distance.
DofFrame SceneFrame(const TruthScene& scene, std::optional<float> focus = std::nullopt);

// Which passes render the depth of field.
struct DofPasses {
  enum class Form {
    Model,  // the product's layered model (its fast form), ladder density `density`
    Ideal,  // the per-source spread that the layered model approximates
  };
  Form form = Form::Model;
  float density = 1.0f;
};

// `frame` rendered by the engine on the CPU with `settings` (its radius set to the frame's), edges repeated,
// through `passes` (the engine's depth-of-field testing seam); the RGB of the result (premultiplied, opaque
// frames: as is). Throws what RenderBokeh throws, and std::runtime_error when the render stops.
RgbImage RenderDof(const DofFrame& frame, BokehSettings settings, const DofPasses& passes = {});

}  // namespace morix::quality
