#pragma once

#include <bit>
#include <cstdint>

namespace morix {

// True when the exponent bits of `v` are all ones (a NaN or an infinity). Tested on the bits so that the
// answer holds whatever floating-point flags the host's compiler used.
inline bool IsNonFinite(float v) {
  return (std::bit_cast<uint32_t>(v) & 0x7f800000u) == 0x7f800000u;
}

}  // namespace morix
