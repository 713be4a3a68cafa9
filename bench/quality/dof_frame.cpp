/*
 * Builds frames that pair a picture with a signed blur radius per pixel, and renders them through
 * the engine. RampFrame computes the radius from the column and SceneFrame derives it from depth;
 * RenderDof then treats both alike, copying the picture into a float buffer, rendering on the CPU
 * and copying RGB back out.
 */
#include "bench/quality/dof_frame.h"

#include <stdexcept>

#include "bench/bench_layer.h"
#include "engine/api/defocus_map.h"
#include "engine/depth_of_field/testing.h"
#include "engine/transfer/pixel_transfer.h"
#include "params/map_radius.h"

namespace morix::quality {

DofFrame RampFrame(const std::string& path, float radius) {
  DofFrame frame;
  frame.name = path;
  frame.image = ReadRgb(path);
  frame.radius = radius;
  frame.signedRadius = {frame.image.width, frame.image.height, std::vector<float>(frame.image.Pixels())};
  for (size_t i = 0; i < frame.image.Pixels(); ++i) {
    const auto x = static_cast<float>(i % static_cast<size_t>(frame.image.width));
    // Dividing by width - 1 puts the full radius on the last column: width 5 and radius 20 give 0,
    // 5, 10, 15, 20. The picture needs two columns or more.
    frame.signedRadius.values[i] = radius * x / static_cast<float>(frame.image.width - 1);
  }
  return frame;
}

DofFrame SceneFrame(const TruthScene& scene, std::optional<float> focus) {
  DofFrame frame;
  frame.name = scene.name;
  frame.image = scene.pinhole;
  frame.radius = scene.radius;
  frame.depth = scene.depth;
  frame.focus = focus.value_or(scene.focusDistance);
  // With no focus given the value is a copy of the scene's own, so the exact comparison holds. At
  // any other distance the truth shows a different blur and stays unset.
  if (frame.focus == scene.focusDistance) frame.truth = scene.truth;
  const MapRule rule{MapKind::Depth, scene.radius, frame.focus, false};
  frame.signedRadius = {
      scene.depth.width, scene.depth.height,
      MakeMapPlanes(scene.depth.values, scene.depth.width, scene.depth.height, rule).radius};
  return frame;
}

RgbImage RenderDof(const DofFrame& frame, BokehSettings settings, const DofPasses& passes) {
  const int32_t w = frame.image.width;
  const int32_t h = frame.image.height;
  HostBuffer source = MakeBuffer({0, 0, w, h}, PixelDepth::Float32);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const float* p =
          &frame.image.rgb[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3];
      // Alpha 1 makes straight and premultiplied colour the same, so RGB goes in unchanged.
      WritePixel(source.view, x, y, {p[0], p[1], p[2], 1.0f});
    }
  }
  HostBuffer destination = MakeBuffer({0, 0, w, h}, PixelDepth::Float32);
  // settings came by value, so these overrides don't reach the caller. The radius is the one
  // signedRadius was built from.
  settings.radius = frame.radius;
  settings.processing = ProcessingMode::Cpu;
  settings.repeatEdgePixels = true;
  SourceFrame sourceFrame;
  sourceFrame.frameWidth = w;
  sourceFrame.frameHeight = h;
  // The map points into the frame's own values, so signedRadius must hold w by h of them.
  const DefocusMap map{frame.signedRadius.values.data(), w, h, w, 0, 0};
  DefocusPasses seam;
  seam.form = passes.form == DofPasses::Form::Ideal ? DefocusForm::IdealFast : DefocusForm::Fast;
  seam.ladderDensity = passes.density;
  const bool done =
      detail::RenderBokehWithPasses(source.view, destination.view, settings, sourceFrame, map, seam);
  if (!done) throw std::runtime_error("the render stopped");
  RgbImage out{w, h, std::vector<float>(frame.image.Pixels() * 3)};
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const RgbaF p = ReadPixel(destination.view, x, y);
      float* q = &out.rgb[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3];
      q[0] = p.r;
      q[1] = p.g;
      q[2] = p.b;
    }
  }
  return out;
}

}  // namespace morix::quality
