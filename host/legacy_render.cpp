/*
 * Sizes and fills the output for a host that passes its parameters as an array. FrameSetup grows
 * the input rectangle by the kernel's reach and announces size and origin; LegacyRender places the
 * output by the origin found in the call record, turns an optional map layer into a radius per
 * pixel and hands everything to the engine. Both take their settings from the same reader.
 */
#include "host/legacy_render.h"

#include <cstring>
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

const PF_LayerDef& InputLayer(PF_ParamDef* params[]) {
  if (params == nullptr || params[kParamInput] == nullptr) RaiseHostError(PF_Err_INVALID_CALLBACK);
  return params[kParamInput]->u.ld;
}

// The "Depth Map" layer, checked out as a parameter for the length of the render and checked in again on
// every path. A host without the checkout callbacks offers no map layer.
class CheckedOutMapLayer {
 public:
  explicit CheckedOutMapLayer(const PF_InData& in) : in_(in) {
    std::memset(&def_, 0, sizeof def_);
    if (in.inter.checkout_param == nullptr || in.inter.checkin_param == nullptr) return;
    if (const PF_Err err = in.inter.checkout_param(in.effect_ref, kParamMapLayer, in.current_time,
                                                   in.time_step, in.time_scale, &def_);
        err != PF_Err_NONE) {
      // checkedOut_ is still false here, and a constructor that throws runs no destructor, so a
      // refused checkout is not checked in.
      RaiseHostError(err);
    }
    checkedOut_ = true;
  }
  ~CheckedOutMapLayer() {
    // A successful checkout of "None" is checked in too: the flag follows the call's result, not
    // the presence of pixels.
    if (checkedOut_) in_.inter.checkin_param(in_.effect_ref, &def_);
  }
  CheckedOutMapLayer(const CheckedOutMapLayer&) = delete;
  CheckedOutMapLayer& operator=(const CheckedOutMapLayer&) = delete;

  // The layer's pixels, or null for "None".
  const PF_LayerDef* layer() const {
    const PF_LayerDef& ld = def_.u.ld;
    return checkedOut_ && ld.data != nullptr && ld.width > 0 && ld.height > 0 ? &ld : nullptr;
  }

 private:
  const PF_InData& in_;
  PF_ParamDef def_;
  bool checkedOut_ = false;
};

}  // namespace

PF_Err FrameSetup(const PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[]) {
  const PF_InData& in = RequireInData(in_data);
  const PF_LayerDef& input = InputLayer(params);
  const SourceFrame frame = MakeSourceFrame(in);
  const BokehSettings settings = ReadSettings(in_data, params);
  // With a 100 x 50 input and a reach of 10, e is {-10, -10, 110, 60}: the output is 120 x 70 and
  // the origin (10, 10).
  const IntRect e = ExpandForKernel({0, 0, input.width, input.height}, settings, frame);
  if (out_data != nullptr) {
    out_data->width = e.right - e.left;
    out_data->height = e.bottom - e.top;
    out_data->origin.h = -e.left;
    out_data->origin.v = -e.top;
  }
  return PF_Err_NONE;
}

PF_Err LegacyRender(const PF_InData* in_data, PF_ParamDef* params[], PF_LayerDef* output) {
  const PF_InData& in = RequireInData(in_data);
  const PF_LayerDef& input = InputLayer(params);
  const PixelDepth depth = output != nullptr && (output->world_flags & PF_WorldFlag_DEEP) != 0
                               ? PixelDepth::Bits16
                               : PixelDepth::Bits8;
  // The host's origin is the layer's place in the output, the view's is the output's place in the
  // layer, hence the sign: an origin of 10 puts column 0 at layer x -10.
  const ImageView destination = ViewOfWorld(output, -in.output_origin_x, -in.output_origin_y, depth);
  SourceFrame frame = MakeSourceFrame(in);
  frame.sourceRect = {0, 0, input.width, input.height};
  const BokehSettings settings = ReadSettings(in_data, params);
  const ImageView source = ViewOfWorld(&input, 0, 0, depth);

  // Lives until the function returns, because the map's pixels are read through the checked-out
  // record.
  const CheckedOutMapLayer mapLayer(in);
  std::optional<MapPlanes> defocus;
  if (const PF_LayerDef* map = mapLayer.layer(); map != nullptr) {
    MapLayerPixels pixels;
    pixels.world = map;
    // The map's depth comes from its own flags, since it may differ from the output's.
    pixels.depth = (map->world_flags & PF_WorldFlag_DEEP) != 0 ? PixelDepth::Bits16 : PixelDepth::Bits8;
    pixels.frameWidth = map->width;
    pixels.frameHeight = map->height;
    defocus =
        DefocusOfLayer(pixels, ReadMapSettings(in_data, params), settings.radius, input.width, input.height);
  }
  const DefocusMap map = defocus ? defocus->View() : DefocusMap{};
  return RenderBokeh(source, destination, settings, frame, map).complete ? PF_Err_NONE : PF_Interrupt_CANCEL;
}

}  // namespace morix
