#pragma once

#include "host/api/host_api.h"

namespace morix {

// PF_Cmd_FRAME_SETUP: announces the output buffer's size and where the layer lies in it. The output is the
// input layer's buffer (params[0]) grown by the kernel's reach on every side, unless the settings leave the
// extent unchanged (edge pixels repeated, no mix or no radius); `origin` is how far the layer's top-left
// pixel lies into the output. Returns 0. Raises the host's error of a failed parameter read and 515 when the
// parameter array or its input layer entry is missing.
PF_Err FrameSetup(const PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[]);

// PF_Cmd_RENDER: renders the input layer (params[0], at layer position 0, 0) into `output` (placed at
// -output_origin_x, -output_origin_y), both at the output's depth: 16 bits when the output is deep,
// 8 otherwise. A null `output` is an absent buffer and nothing is written. Returns 0, or 517
// (PF_Interrupt_CANCEL) when the host asked the render to stop. Engine errors raise on to the entry point.
PF_Err LegacyRender(const PF_InData* in_data, PF_ParamDef* params[], PF_LayerDef* output);

}  // namespace morix
