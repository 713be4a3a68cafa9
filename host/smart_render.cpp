/*
 * Renders one frame in two host commands. The first reads the settings, learns how far the input
 * and an optional map layer reach, asks the host for the regions needed and reports the output's
 * extent. What it worked out travels to the second in a PreRenderData, which the host carries and
 * later frees. The second fetches the pixels under the same checkout ids, wraps them in views,
 * turns a map layer into defocus planes and hands everything to the engine. No state is kept
 * outside that record.
 */
#include "host/smart_render.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "engine/api/defocus_map.h"
#include "engine/api/render_bokeh.h"
#include "engine/kernel/bokeh_kernel.h"
#include "host/host_error.h"
#include "host/host_frame.h"
#include "host/map_layer.h"
#include "host/param_table.h"
#include "host/read_settings.h"

namespace morix {
namespace {

// Checkout ids: the input's (the one read; the other learns its extent) and the map layer's.
constexpr A_long kInputCheckout = 0;
constexpr A_long kInputExtentCheckout = 1;
constexpr A_long kMapExtentCheckout = 2;
// This id and kInputCheckout are used by both commands: the pixels fetched at render are those
// requested under the same id at pre-render, so the pairs must stay in step.
constexpr A_long kMapCheckout = 3;

// The pixels of a layer checked out at pre-render under `id`, checked in again when the holder goes out of
// scope, whatever happened.
class CheckedOutLayer {
 public:
  // A failed checkout does not raise here. The error is kept for the caller to test before it uses
  // world(). The holder keeps references to `in` and `cb`, so both must outlive it.
  CheckedOutLayer(const PF_InData& in, const PF_SmartRenderCallbacks& cb, A_long id)
      : in_(in), cb_(cb), id_(id) {
    error_ = cb.checkout_layer_pixels(in.effect_ref, id, &world_);
    checkedOut_ = error_ == PF_Err_NONE;
  }
  ~CheckedOutLayer() {
    // Only a checkout that succeeded is balanced by a check-in, even if it yielded a null world.
    if (checkedOut_) cb_.checkin_layer_pixels(in_.effect_ref, id_);
  }
  // A copy would check the same id in twice.
  CheckedOutLayer(const CheckedOutLayer&) = delete;
  CheckedOutLayer& operator=(const CheckedOutLayer&) = delete;

  PF_Err error() const { return error_; }
  const PF_EffectWorld* world() const { return world_; }

 private:
  const PF_InData& in_;
  const PF_SmartRenderCallbacks& cb_;
  A_long id_;
  PF_EffectWorld* world_ = nullptr;
  PF_Err error_ = PF_Err_NONE;
  bool checkedOut_ = false;
};

// The host's rectangles are 32-bit: an edge beyond them saturates. Truncating first and saturating then
// gives what truncating the saturated value gives, since the limits are whole numbers.
int32_t SaturateToInt32(int64_t v) {
  // For example, 3000000000 becomes 2147483647, where a plain cast would change the sign.
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Any value other than 32 or 16 is taken as 8 bits.
PixelDepth DepthOfBits(A_short bitdepth) {
  if (bitdepth == 32) return PixelDepth::Float32;
  if (bitdepth == 16) return PixelDepth::Bits16;
  return PixelDepth::Bits8;
}

}  // namespace

PF_Err SmartPreRender(const PF_InData* in_data, PF_PreRenderExtra* extra) {
  const PF_InData& in = RequireInData(in_data);
  if (extra == nullptr || extra->input == nullptr || extra->output == nullptr || extra->cb == nullptr ||
      extra->cb->checkout_layer == nullptr) {
    RaiseHostError(PF_Err_INVALID_CALLBACK);
  }
  // Until the release at the end, this pointer frees the record on every early return and on every
  // raised error.
  auto pre = std::make_unique<PreRenderData>();
  pre->settings = ReadSettings(in_data, nullptr);
  pre->sourceWidth = in.width;
  pre->sourceHeight = in.height;
  const SourceFrame frame = MakeSourceFrame(in);

  // Starts from the host's own request so that the fields not overwritten below stay as asked. All
  // four channels are requested, whatever the host's mask.
  PF_RenderRequest request = extra->input->output_request;
  std::memset(&request.rect, 0, sizeof request.rect);
  request.channel_mask = PF_ChannelMask_ARGB;
  request.preserve_rgb_of_zero_alpha = 0;

  PF_CheckoutResult result;
  std::memset(&result, 0, sizeof result);
  if (const PF_Err err = extra->cb->checkout_layer(in.effect_ref, kParamInput, kInputExtentCheckout, &request,
                                                   in.current_time, in.time_step, in.time_scale, &result);
      err != PF_Err_NONE) {
    return err;
  }
  // A reference size that is not positive in both directions leaves the size from `in` standing.
  if (result.ref_width > 0 && result.ref_height > 0) {
    pre->sourceWidth = result.ref_width;
    pre->sourceHeight = result.ref_height;
  }

  const LayerRect scaled = ScaledFrameRect(pre->sourceWidth, pre->sourceHeight, frame.scaleX, frame.scaleY);
  const IntRect full{0, 0, SaturateToInt32(scaled.right), SaturateToInt32(scaled.bottom)};
  const PF_LRect& m = result.max_result_rect;
  // An empty maximum rectangle says nothing about the reach, so the frame itself is used.
  const IntRect reach = m.right > m.left && m.bottom > m.top ? ToIntRect(m) : full;
  // The union of the frame, its corner at 0,0 and the layer's reach. With a frame of 0,0,960,540
  // and a reach of -10,0,900,540 it is -10,0,960,540, so the region never becomes smaller than the
  // frame.
  pre->sourceRect = {std::min(reach.left, 0), std::min(reach.top, 0), std::max(full.right, reach.right),
                     std::max(full.bottom, reach.bottom)};

  request.rect = ToLRect(pre->sourceRect);
  if (const PF_Err err = extra->cb->checkout_layer(in.effect_ref, kParamInput, kInputCheckout, &request,
                                                   in.current_time, in.time_step, in.time_scale, &result);
      err != PF_Err_NONE) {
    return err;
  }

  // A map layer checked out as "None" has no size and gives no pixels: the render is the uniform one.
  std::memset(&request.rect, 0, sizeof request.rect);
  // A record separate from the input's, cleared so that a size the host leaves unset reads as 0,
  // meaning no map.
  PF_CheckoutResult map;
  std::memset(&map, 0, sizeof map);
  if (const PF_Err err =
          extra->cb->checkout_layer(in.effect_ref, kParamMapLayer, kMapExtentCheckout, &request,
                                    in.current_time, in.time_step, in.time_scale, &map);
      err != PF_Err_NONE) {
    return err;
  }
  // Without a map, its settings are not read and mapLayer stays false, which is what SmartRender
  // tests before it fetches any map pixels.
  if (map.ref_width > 0 && map.ref_height > 0) {
    pre->map = ReadMapSettings(in_data, nullptr);
    pre->mapLayer = true;
    // The size is stored before the second checkout, which overwrites `map`.
    pre->mapWidth = map.ref_width;
    pre->mapHeight = map.ref_height;
    const LayerRect mapFrame = ScaledFrameRect(map.ref_width, map.ref_height, frame.scaleX, frame.scaleY);
    request.rect = ToLRect({0, 0, SaturateToInt32(mapFrame.right), SaturateToInt32(mapFrame.bottom)});
    if (const PF_Err err = extra->cb->checkout_layer(in.effect_ref, kParamMapLayer, kMapCheckout, &request,
                                                     in.current_time, in.time_step, in.time_scale, &map);
        err != PF_Err_NONE) {
      return err;
    }
  }

  const IntRect e = ExpandForKernel(pre->sourceRect, pre->settings, frame);
  const PF_LRect& asked = extra->input->output_request.rect;
  // The maximum of the left and top edges and the minimum of the right and bottom ones. An output
  // of -20 to 980 asked for 0 to 960 gives 0 to 960.
  IntRect visible{std::max(e.left, asked.left), std::max(e.top, asked.top), std::min(e.right, asked.right),
                  std::min(e.bottom, asked.bottom)};
  // Rectangles that lie apart give crossed edges: an output ending at 100 and a request starting
  // at 200 give left 200, right 100. Such a result becomes all zeros.
  if (visible.right < visible.left || visible.bottom < visible.top) visible = {};
  extra->output->max_result_rect = ToLRect(e);
  extra->output->result_rect = ToLRect(visible);
  // Ownership passes to the host only here, after the last step that can fail, together with the
  // function that frees it.
  extra->output->pre_render_data = pre.release();
  extra->output->delete_pre_render_data_func = &DeletePreRenderData;
  return PF_Err_NONE;
}

PF_Err SmartRender(const PF_InData* in_data, PF_SmartRenderExtra* extra) {
  const PF_InData& in = RequireInData(in_data);
  if (extra == nullptr || extra->input == nullptr) RaiseHostError(PF_Err_INVALID_CALLBACK);
  const auto* pre = static_cast<const PreRenderData*>(extra->input->pre_render_data);
  if (pre == nullptr) return PF_Err_INTERNAL_STRUCT_DAMAGED;
  const PF_SmartRenderCallbacks* cb = extra->cb;
  if (cb == nullptr || cb->checkout_layer_pixels == nullptr || cb->checkin_layer_pixels == nullptr ||
      cb->checkout_output == nullptr) {
    RaiseHostError(PF_Err_INVALID_CALLBACK);
  }

  // Declared before the views and the map so that it is destroyed after them: the map is checked
  // in first, then the input, and both only after the engine has returned.
  const CheckedOutLayer input(in, *cb, kInputCheckout);
  if (input.error() != PF_Err_NONE) return input.error();
  std::optional<CheckedOutLayer> mapLayer;
  if (pre->mapLayer) {
    // Built in place because the holder cannot be copied. An empty optional means no map for the
    // rest of the function.
    mapLayer.emplace(in, *cb, kMapCheckout);
    if (mapLayer->error() != PF_Err_NONE) return mapLayer->error();
  }
  PF_EffectWorld* output = nullptr;
  if (const PF_Err err = cb->checkout_output(in.effect_ref, &output); err != PF_Err_NONE) return err;

  const PixelDepth depth = DepthOfBits(extra->input->bitdepth);
  const PF_EffectWorld* inputWorld = input.world();
  // A null world gets the origin 0,0 here instead of being dereferenced; ViewOfWorld receives the
  // null pointer itself. The same goes for the input.
  const ImageView destination =
      ViewOfWorld(output, output ? output->origin_x : 0, output ? output->origin_y : 0, depth);
  const ImageView source = ViewOfWorld(inputWorld, inputWorld ? inputWorld->origin_x : 0,
                                       inputWorld ? inputWorld->origin_y : 0, depth);

  // The scales come from the current call, but the size and region come from pre-render, so the
  // engine works on the region that was really checked out.
  SourceFrame frame = MakeSourceFrame(in);
  frame.frameWidth = pre->sourceWidth;
  frame.frameHeight = pre->sourceHeight;
  frame.sourceRect = pre->sourceRect;
  // Declared outside the block because its view is taken, and used by the engine, after the block
  // ends.
  std::optional<MapPlanes> defocus;
  if (mapLayer) {
    const PF_EffectWorld* mapWorld = mapLayer->world();
    // The same calculation as at pre-render, so with unchanged scales the map's frame matches the
    // rectangle requested for it. The input's frame is computed alongside, since the two layers
    // may differ in size.
    const LayerRect mapFrame = ScaledFrameRect(pre->mapWidth, pre->mapHeight, frame.scaleX, frame.scaleY);
    const LayerRect inputFrame =
        ScaledFrameRect(pre->sourceWidth, pre->sourceHeight, frame.scaleX, frame.scaleY);
    MapLayerPixels pixels;
    pixels.world = mapWorld;
    pixels.originX = mapWorld != nullptr ? mapWorld->origin_x : 0;
    pixels.originY = mapWorld != nullptr ? mapWorld->origin_y : 0;
    pixels.depth = depth;
    pixels.frameWidth = SaturateToInt32(mapFrame.right);
    pixels.frameHeight = SaturateToInt32(mapFrame.bottom);
    defocus = DefocusOfLayer(pixels, pre->map, pre->settings.radius, SaturateToInt32(inputFrame.right),
                             SaturateToInt32(inputFrame.bottom));
  }
  const DefocusMap map = defocus ? defocus->View() : DefocusMap{};
  // An incomplete render is reported as a cancel, not as a failure.
  return RenderBokeh(source, destination, pre->settings, frame, map).complete ? PF_Err_NONE
                                                                              : PF_Interrupt_CANCEL;
}

void DeletePreRenderData(void* pre_render_data) {
  // The cast restores the type that SmartPreRender allocated; deleting through a void pointer
  // would be undefined.
  delete static_cast<PreRenderData*>(pre_render_data);
}

}  // namespace morix
