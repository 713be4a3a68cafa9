/*
 * Prepares and renders one frame in two host calls. The first reads the settings, asks the host
 * how far the input layer reaches, requests the needed region under checkout id 0 and reports the
 * output extent; the second fetches the pixels of that same id and renders them. A heap record
 * carries the settings, source size and source region from one to the other, so both work from the
 * same geometry.
 */
#include "host/smart_render.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/bokeh_kernel.h"
#include "host/host_error.h"
#include "host/host_frame.h"
#include "host/param_table.h"
#include "host/read_settings.h"
#include "engine/render_bokeh.h"

namespace morix {
namespace {

// The input under checkout id 0, checked in again when the holder goes out of scope, whatever happened.
class CheckedOutInput {
 public:
  // Keeps the host's code instead of raising it, so that SmartRender can return it unchanged; only
  // a checkout that succeeded is paired with a check-in.
  CheckedOutInput(const PF_InData& in, const PF_SmartRenderCallbacks& cb) : in_(in), cb_(cb) {
    error_ = cb.checkout_layer_pixels(in.effect_ref, 0, &world_);
    checkedOut_ = error_ == PF_Err_NONE;
  }
  ~CheckedOutInput() {
    if (checkedOut_) cb_.checkin_layer_pixels(in_.effect_ref, 0);
  }
  CheckedOutInput(const CheckedOutInput&) = delete;
  CheckedOutInput& operator=(const CheckedOutInput&) = delete;

  PF_Err error() const { return error_; }
  const PF_EffectWorld* world() const { return world_; }

 private:
  // Both are references to the caller's records, which must outlive this holder because its
  // destructor calls through them.
  const PF_InData& in_;
  const PF_SmartRenderCallbacks& cb_;
  PF_EffectWorld* world_ = nullptr;
  PF_Err error_ = PF_Err_NONE;
  bool checkedOut_ = false;
};

// The host's rectangles are 32-bit: an edge beyond them saturates. Truncating first and saturating then
// gives what truncating the saturated value gives, since the limits are whole numbers.
int32_t SaturateToInt32(int64_t v) {
  // For example, 3000000000 becomes 2147483647; a plain cast would not keep even the sign.
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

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
  // Held by a unique_ptr until release() below, so each early return or exception on the way frees
  // it.
  auto pre = std::make_unique<PreRenderData>();
  pre->settings = ReadSettings(in_data, nullptr);
  pre->sourceWidth = in.width;
  pre->sourceHeight = in.height;
  const SourceFrame frame = MakeSourceFrame(in);

  PF_RenderRequest request = extra->input->output_request;
  // The request starts as a copy of the host's; an empty rectangle makes this first checkout ask
  // for no pixels, only for the extent in `result`.
  std::memset(&request.rect, 0, sizeof request.rect);
  request.channel_mask = PF_ChannelMask_ARGB;
  request.preserve_rgb_of_zero_alpha = 0;

  PF_CheckoutResult result;
  std::memset(&result, 0, sizeof result);
  if (const PF_Err err = extra->cb->checkout_layer(in.effect_ref, kParamInput, 1, &request, in.current_time,
                                                   in.time_step, in.time_scale, &result);
      err != PF_Err_NONE) {
    return err;
  }
  // The host's reference size wins only when both sides are positive; otherwise the size from
  // in_data stays, as it does when the zeroed result is left unfilled.
  if (result.ref_width > 0 && result.ref_height > 0) {
    pre->sourceWidth = result.ref_width;
    pre->sourceHeight = result.ref_height;
  }

  const LayerRect scaled = ScaledFrameRect(pre->sourceWidth, pre->sourceHeight, frame.scaleX, frame.scaleY);
  const IntRect full{0, 0, SaturateToInt32(scaled.right), SaturateToInt32(scaled.bottom)};
  const PF_LRect& m = result.max_result_rect;
  const IntRect reach = m.right > m.left && m.bottom > m.top ? ToIntRect(m) : full;
  // The union of the scaled frame and the reach, always including the origin. A frame of 100 by 80
  // with a reach from (-20, 10) to (90, 95) gives (-20, 0) to (100, 95).
  pre->sourceRect = {std::min(reach.left, 0), std::min(reach.top, 0), std::max(full.right, reach.right),
                     std::max(full.bottom, reach.bottom)};

  request.rect = ToLRect(pre->sourceRect);
  // Id 0 is the one CheckedOutInput names at render time, so this checkout decides which pixels
  // SmartRender gets.
  if (const PF_Err err = extra->cb->checkout_layer(in.effect_ref, kParamInput, 0, &request, in.current_time,
                                                   in.time_step, in.time_scale, &result);
      err != PF_Err_NONE) {
    return err;
  }

  const IntRect e = ExpandForKernel(pre->sourceRect, pre->settings, frame);
  const PF_LRect& asked = extra->input->output_request.rect;
  IntRect visible{std::max(e.left, asked.left), std::max(e.top, asked.top), std::min(e.right, asked.right),
                  std::min(e.bottom, asked.bottom)};
  // Without overlap the edges cross: an extent of 0 to 100 and a request of 150 to 200 give left
  // 150 and right 100, which is replaced by zeros.
  if (visible.right < visible.left || visible.bottom < visible.top) visible = {};
  extra->output->max_result_rect = ToLRect(e);
  extra->output->result_rect = ToLRect(visible);
  // Ownership passes to the host only here, after the last step that can fail.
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

  // Must stay in scope until RenderBokeh returns, since the source view is made from the world
  // that this checkout holds.
  const CheckedOutInput input(in, *cb);
  if (input.error() != PF_Err_NONE) return input.error();
  PF_EffectWorld* output = nullptr;
  if (const PF_Err err = cb->checkout_output(in.effect_ref, &output); err != PF_Err_NONE) return err;

  const PixelDepth depth = DepthOfBits(extra->input->bitdepth);
  const PF_EffectWorld* inputWorld = input.world();
  // The null tests protect only the reads of the origin; a null world itself is passed on to
  // ViewOfWorld.
  const ImageView destination =
      ViewOfWorld(output, output ? output->origin_x : 0, output ? output->origin_y : 0, depth);
  const ImageView source = ViewOfWorld(inputWorld, inputWorld ? inputWorld->origin_x : 0,
                                       inputWorld ? inputWorld->origin_y : 0, depth);

  // Size and region come from the pre-render record rather than from this call's in_data, so that
  // they describe what was actually checked out.
  SourceFrame frame = MakeSourceFrame(in);
  frame.frameWidth = pre->sourceWidth;
  frame.frameHeight = pre->sourceHeight;
  frame.sourceRect = pre->sourceRect;
  return RenderBokeh(source, destination, pre->settings, frame) ? PF_Err_NONE : PF_Interrupt_CANCEL;
}

void DeletePreRenderData(void* pre_render_data) {
  delete static_cast<PreRenderData*>(pre_render_data);
}

}  // namespace morix
