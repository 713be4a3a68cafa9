#pragma once

#include <cstdint>
#include <type_traits>

#include "host/api/host_api.h"
#include "engine/image_types.h"
#include "engine/render_settings.h"

namespace morix {

// What SMART_PRE_RENDER works out for one frame and SMART_RENDER uses; owned by the host once handed over
// and freed through DeletePreRenderData. The settings are frozen at pre-render time.
struct PreRenderData {
  BokehSettings settings{};
  int32_t sourceWidth = 0;  // the source layer, full-resolution pixels
  int32_t sourceHeight = 0;
  IntRect sourceRect{};  // the source region checked out and rendered, layer coordinates
};
static_assert(std::is_trivially_copyable_v<PreRenderData>);

// PF_Cmd_SMART_PRE_RENDER: reads the settings by checkout, checks the input layer out twice (id 1 for
// nothing, to learn its extent; id 0 for the region that SMART_RENDER reads), and tells the host the
// output's extent: `max_result_rect` is the source region grown by the kernel's reach, `result_rect` that
// intersected with the request (all zeros when they do not meet). Hands a PreRenderData to the host.
// A failed parameter or layer checkout returns or raises that host error, and the data is freed.
// A missing record or callback raises 515.
PF_Err SmartPreRender(const PF_InData* in_data, PF_PreRenderExtra* extra);

// PF_Cmd_SMART_RENDER: renders the input checked out at pre-render into the output buffer at the depth of
// `bitdepth` (32 float, 16, otherwise 8). Returns 512 without pre-render data, a checkout's error, 0, or 517
// (PF_Interrupt_CANCEL) when the host asked the render to stop. Once the input is checked out it is checked
// in again on every path, engine errors included (those raise on to the entry point).
PF_Err SmartRender(const PF_InData* in_data, PF_SmartRenderExtra* extra);

// Frees a PreRenderData; the host calls it through the pointer SMART_PRE_RENDER handed over. Null is fine.
void DeletePreRenderData(void* pre_render_data);

}  // namespace morix
