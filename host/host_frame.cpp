#include "host/host_frame.h"

namespace morix {
namespace {

double Ratio(const PF_RationalScale& scale) {
  return scale.den == 0 ? 1.0 : static_cast<double>(scale.num) / static_cast<double>(scale.den);
}

}  // namespace

bool HostAbortCheck(void* in_data) {
  const auto* in = static_cast<const PF_InData*>(in_data);
  return in != nullptr && in->inter.abort != nullptr && in->inter.abort(in->effect_ref) != PF_Err_NONE;
}

SourceFrame MakeSourceFrame(const PF_InData& in_data) {
  SourceFrame frame;
  frame.frameWidth = in_data.width;
  frame.frameHeight = in_data.height;
  frame.scaleX = Ratio(in_data.downsample_x);
  frame.scaleY = Ratio(in_data.downsample_y);
  frame.pixelAspect = Ratio(in_data.pixel_aspect_ratio);
  frame.abortCheck = &HostAbortCheck;
  // The engine only reads through it; the void* is the engine's opaque abort data.
  frame.abortData = const_cast<PF_InData*>(&in_data);
  frame.sourceRect = {};
  return frame;
}

ImageView ViewOfWorld(const PF_EffectWorld* world, int32_t originX, int32_t originY, PixelDepth depth) {
  ImageView view;
  if (world == nullptr) return view;
  // PF_PixelPtr names 8-bit pixels (or an opaque type); the bytes are of the depth given.
  view.data = reinterpret_cast<std::byte*>(world->data);
  view.width = world->width;
  view.height = world->height;
  view.rowBytes = static_cast<int64_t>(world->rowbytes);
  view.originX = originX;
  view.originY = originY;
  view.depth = depth;
  return view;
}

IntRect ToIntRect(const PF_LRect& r) {
  return {r.left, r.top, r.right, r.bottom};
}

PF_LRect ToLRect(const IntRect& r) {
  PF_LRect out;
  out.left = r.left;
  out.top = r.top;
  out.right = r.right;
  out.bottom = r.bottom;
  return out;
}

}  // namespace morix
