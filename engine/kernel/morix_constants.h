#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace morix {

inline constexpr int32_t kMaxTaps = 1000;
inline constexpr int32_t kMinTaps = 9;
inline constexpr int32_t kRingCount = 9;

// One sample of the kernel on the unit disc; x right, y down. `unused` pads to a 16-byte register.
struct Tap {
  float x = 0.0f;
  float y = 0.0f;
  float weight = 0.0f;
  float unused = 0.0f;
};

// The kernel record of one render. The compute shader reads these very bytes as its constant buffer, so
// the layout is fixed to the byte: twenty 4-byte scalars, then the taps on a 16-byte register boundary.
struct MorixConstants {
  uint32_t width = 0;  // working image size; only the shader reads these two
  uint32_t height = 0;
  uint32_t count = 0;  // taps in use, 9..1000
  uint32_t stage = 0;  // shader pass selector
  float radiusX = 0.0f;
  float radiusY = 0.0f;
  float sigmaX = 0.0f;  // final smoothing blur
  float sigmaY = 0.0f;
  float gain = 0.0f;
  float threshold = 0.0f;
  float softness = 0.0f;
  float spread = 0.0f;
  uint32_t tapsX = 0;  // half-width of the final blur; 0 means none
  uint32_t tapsY = 0;
  uint32_t tapsPreX = 0;  // half-width of the pre-blur, 0..3
  uint32_t tapsPreY = 0;
  float sigmaPreX = 0.0f;
  float sigmaPreY = 0.0f;
  float blurSigma = 0.0f;  // set per GPU blur dispatch
  uint32_t blurTaps = 0;
  Tap taps[kMaxTaps] = {};
};

static_assert(sizeof(Tap) == 16);
static_assert(std::is_trivially_copyable_v<MorixConstants> && std::is_standard_layout_v<MorixConstants>);
static_assert(sizeof(MorixConstants) == 16080, "the shader's constant buffer is exactly 16080 bytes");
static_assert(offsetof(MorixConstants, width) == 0);
static_assert(offsetof(MorixConstants, height) == 4);
static_assert(offsetof(MorixConstants, count) == 8);
static_assert(offsetof(MorixConstants, stage) == 12);
static_assert(offsetof(MorixConstants, radiusX) == 16);
static_assert(offsetof(MorixConstants, radiusY) == 20);
static_assert(offsetof(MorixConstants, sigmaX) == 24);
static_assert(offsetof(MorixConstants, sigmaY) == 28);
static_assert(offsetof(MorixConstants, gain) == 32);
static_assert(offsetof(MorixConstants, threshold) == 36);
static_assert(offsetof(MorixConstants, softness) == 40);
static_assert(offsetof(MorixConstants, spread) == 44);
static_assert(offsetof(MorixConstants, tapsX) == 48);
static_assert(offsetof(MorixConstants, tapsY) == 52);
static_assert(offsetof(MorixConstants, tapsPreX) == 56);
static_assert(offsetof(MorixConstants, tapsPreY) == 60);
static_assert(offsetof(MorixConstants, sigmaPreX) == 64);
static_assert(offsetof(MorixConstants, sigmaPreY) == 68);
static_assert(offsetof(MorixConstants, blurSigma) == 72);
static_assert(offsetof(MorixConstants, blurTaps) == 76);
static_assert(offsetof(MorixConstants, taps) == 80);

}  // namespace morix
