#include "gegl/bokeh_regions.h"

#include <algorithm>

#include "engine/kernel/bokeh_kernel.h"

namespace morix {
namespace {

// The kernel's reach around `rect`: the spill rule of ExpandForKernel with the edges not repeated, since a
// pixel reads its neighbours within the margin whether or not the edges repeat.
IntRect GrowByReach(const IntRect& rect, const IntRect& layer, const BokehSettings& settings) {
  BokehSettings spill = settings;
  spill.repeatEdgePixels = false;
  return ExpandForKernel(rect, spill, FrameOfLayer(layer));
}

}  // namespace

SourceFrame FrameOfLayer(const IntRect& layer) {
  SourceFrame frame;
  frame.frameWidth = std::max(layer.right - layer.left, 0);
  frame.frameHeight = std::max(layer.bottom - layer.top, 0);
  frame.sourceRect = layer;
  return frame;
}

IntRect Intersect(const IntRect& a, const IntRect& b) {
  const IntRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                  std::min(a.bottom, b.bottom)};
  return r.Empty() ? IntRect{} : r;
}

IntRect OutputBounds(const IntRect& layer, const BokehSettings& settings) {
  if (layer.Empty()) return {};
  return ExpandForKernel(layer, settings, FrameOfLayer(layer));
}

IntRect InputForOutput(const IntRect& roi, const IntRect& layer, const BokehSettings& settings) {
  if (roi.Empty()) return {};
  return Intersect(GrowByReach(roi, layer, settings), layer);
}

IntRect OutputOfChange(const IntRect& changed, const IntRect& layer, const BokehSettings& settings) {
  if (changed.Empty()) return {};
  return Intersect(GrowByReach(changed, layer, settings), OutputBounds(layer, settings));
}

}  // namespace morix
