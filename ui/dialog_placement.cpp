#include "ui/dialog_placement.h"

#include <algorithm>

namespace morix {

namespace {

// The upper bound never drops below the lower one, so a window larger than the work area keeps its
// left or top edge inside it rather than its right or bottom edge.
int32_t ClampInto(int32_t wanted, int32_t low, int32_t high, int32_t size) {
  return std::clamp(wanted, low, std::max(low, high - size));
}

}  // namespace

ScreenPoint CentreOnOwner(const ScreenRect& owner, int32_t width, int32_t height,
                          const ScreenRect& workArea) {
  const int32_t x = (owner.left + owner.right - width) / 2;
  const int32_t y = (owner.top + owner.bottom - height) / 2;
  return {ClampInto(x, workArea.left, workArea.right, width),
          ClampInto(y, workArea.top, workArea.bottom, height)};
}

}  // namespace morix
