// The peer's depth of field for the quality tables: GEGL's `gegl:lens-blur` with a blur map on its aux pad
// (linear mask values: the share of the radius per pixel), in this process, its output clipped to the input.
#pragma once

#include "bench/quality/image_planes.h"

namespace morix::quality {

// GEGL for the life of the object (gegl_init / gegl_exit), with `threads` worker threads and no OpenCL.
// One at a time in a process.
class GeglSession {
 public:
  explicit GeglSession(int threads);
  ~GeglSession();
  GeglSession(const GeglSession&) = delete;
  GeglSession& operator=(const GeglSession&) = delete;
};

// `image` (opaque, linear) blurred by gegl:lens-blur at `radius` with `share` (radius per pixel / `radius`,
// 0..1) on its aux pad. Needs a live GeglSession. Throws std::runtime_error when GEGL lacks the operation.
RgbImage RenderPeerLensBlur(const RgbImage& image, const Plane& share, float radius);

}  // namespace morix::quality
