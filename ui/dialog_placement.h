#pragma once

#include <cstdint>

namespace morix {

// A screen rectangle in pixels; right and bottom are exclusive, as in Win32.
struct ScreenRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

struct ScreenPoint {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// Top-left corner for a `width` x `height` window centred on `owner` (integer division truncating toward
// zero), then clamped into `workArea`: at least the work area's left/top, at most its right/bottom minus the
// window's size, and the left/top edge wins when the window is larger than the work area. Pure.
ScreenPoint CentreOnOwner(const ScreenRect& owner, int32_t width, int32_t height, const ScreenRect& workArea);

}  // namespace morix
