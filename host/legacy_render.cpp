/*
 * Serves the host's non-smart render path in two commands: FrameSetup sizes and places the output,
 * LegacyRender then fills it. Both derive settings and frame description from the same call record
 * and parameter array, and the origin announced by the first comes back to the second as the
 * output origin.
 */
#include "host/legacy_render.h"

#include "engine/bokeh_kernel.h"
#include "host/host_error.h"
#include "host/host_frame.h"
#include "host/param_table.h"
#include "host/read_settings.h"
#include "engine/render_bokeh.h"

namespace morix {
namespace {

const PF_LayerDef& InputLayer(PF_ParamDef* params[]) {
  if (params == nullptr || params[kParamInput] == nullptr) RaiseHostError(PF_Err_INVALID_CALLBACK);
  return params[kParamInput]->u.ld;
}

}  // namespace

PF_Err FrameSetup(const PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[]) {
  const PF_InData& in = RequireInData(in_data);
  const PF_LayerDef& input = InputLayer(params);
  const SourceFrame frame = MakeSourceFrame(in);
  const BokehSettings settings = ReadSettings(in_data, params);
  // With a 100 x 50 input and a reach of 10, e is {-10, -10, 110, 60}: the output is 120 x 70 with
  // origin 10, 10.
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
  // Output pixel 0, 0 lies left of and above the layer, hence the negation: an output origin of 10
  // puts column 0 at layer position -10.
  const ImageView destination = ViewOfWorld(output, -in.output_origin_x, -in.output_origin_y, depth);
  SourceFrame frame = MakeSourceFrame(in);
  frame.sourceRect = {0, 0, input.width, input.height};
  const BokehSettings settings = ReadSettings(in_data, params);
  const ImageView source = ViewOfWorld(&input, 0, 0, depth);
  return RenderBokeh(source, destination, settings, frame) ? PF_Err_NONE : PF_Interrupt_CANCEL;
}

}  // namespace morix
