#pragma once

#include "engine/api/image_types.h"
#include "host/api/host_api.h"

namespace morix {

// The host's stop query for the engine: asks `in_data`'s `abort` callback (given as the engine's opaque
// abort data) and answers true when it returns non-zero. No callback means never stop.
bool HostAbortCheck(void* in_data);

// The frame description of the current call: layer size, downsample factors and pixel aspect ratio
// (num / den in double; 1 when den is 0), the host's stop query, and an empty source rectangle.
SourceFrame MakeSourceFrame(const PF_InData& in_data);

// A view of a host pixel buffer at `depth`, placed at the given layer position of its column 0 and row 0.
// A null world gives a view with every field 0: an absent buffer.
ImageView ViewOfWorld(const PF_EffectWorld* world, int32_t originX, int32_t originY, PixelDepth depth);

// Layer rectangles between the host's and the engine's form.
IntRect ToIntRect(const PF_LRect& r);
PF_LRect ToLRect(const IntRect& r);

}  // namespace morix
