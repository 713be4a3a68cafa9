#pragma once

#include <cstdint>

namespace morix {

// A rectangle in layer coordinates held in 64 bits, so that growing a host rectangle by the kernel's margin
// cannot overflow; right and bottom are exclusive.
struct LayerRect {
  int64_t left = 0;
  int64_t top = 0;
  int64_t right = 0;
  int64_t bottom = 0;
};

}  // namespace morix
