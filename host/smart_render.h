#pragma once

#include <cstdint>
#include <type_traits>

#include "engine/api/image_types.h"
#include "engine/api/render_settings.h"
#include "host/api/host_api.h"
#include "host/read_settings.h"

namespace morix {

// What SMART_PRE_RENDER works out for one frame and SMART_RENDER uses; owned by the host once handed over
// and freed through DeletePreRenderData. The settings are frozen at pre-render time.
struct PreRenderData {
  BokehSettings settings{};
  int32_t sourceWidth = 0;  // the source layer, full-resolution pixels
  int32_t sourceHeight = 0;
  IntRect sourceRect{};  // the source region checked out and rendered, layer coordinates
  // The "Depth Map" layer, when one is chosen: its size (full-resolution pixels), checked out whole, and the
  // group's settings for it.
  bool mapLayer = false;
  int32_t mapWidth = 0;
  int32_t mapHeight = 0;
  MapSettings map{};
};
static_assert(std::is_trivially_copyable_v<PreRenderData>);

// PF_Cmd_SMART_PRE_RENDER: reads the settings by checkout, checks the input layer out twice (id 1 for
// nothing, to learn its extent; id 0 for the region that SMART_RENDER reads), then the "Depth Map" layer
// (id 2 for nothing, to learn whether one is chosen and its size; when it is, the group's settings by
// checkout and id 3 for the layer's whole frame, which is the input's extent for a map of the input's
// size), and tells the host the output's extent: `max_result_rect` is the source region grown by the
// kernel's reach, `result_rect` that intersected with the request (all zeros when they do not meet). Hands
// a PreRenderData to the host.
// A failed parameter or layer checkout returns or raises that host error, and the data is freed.
// A missing record or callback raises 515.
PF_Err SmartPreRender(const PF_InData* in_data, PF_PreRenderExtra* extra);

// PF_Cmd_SMART_RENDER: renders the input checked out at pre-render into the output buffer at the depth of
// `bitdepth` (32 float, 16, otherwise 8); with a map layer, defocused by it (map_layer.h) through the
// engine's depth-of-field entry. Returns 512 without pre-render data, a checkout's error, 0, or 517
// (PF_Interrupt_CANCEL) when the host asked the render to stop. Once the input or the map is checked out it
// is checked in again on every path, engine errors included (those raise on to the entry point).
PF_Err SmartRender(const PF_InData* in_data, PF_SmartRenderExtra* extra);

// Frees a PreRenderData; the host calls it through the pointer SMART_PRE_RENDER handed over. Null is fine.
void DeletePreRenderData(void* pre_render_data);

}  // namespace morix
