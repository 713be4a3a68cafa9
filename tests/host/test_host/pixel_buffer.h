#pragma once

#include <cstdint>
#include <vector>

#include "host/api/host_api.h"

namespace morix::testhost {

// Bits per channel of a host pixel buffer; also the `bitdepth` of the smart render records.
enum class Depth : int16_t { Bits8 = 8, Bits16 = 16, Float32 = 32 };

// A host-owned pixel buffer (four channels, alpha red green blue) with any layer origin and row padding,
// as the host hands it to the plug-in through a PF_EffectWorld. The padding at the end of each row and
// guard bytes before and after the rows hold a fixed pattern, so a write outside the pixels shows.
class PixelBuffer {
 public:
  PixelBuffer(int32_t width, int32_t height, Depth depth, int32_t originX = 0, int32_t originY = 0,
              int32_t paddingBytes = 0);

  // The world that describes this buffer; 16-bit buffers carry PF_WorldFlag_DEEP.
  PF_EffectWorld* World() { return &world_; }
  const PF_EffectWorld* World() const { return &world_; }

  int32_t Width() const { return world_.width; }
  int32_t Height() const { return world_.height; }
  int32_t RowBytes() const { return world_.rowbytes; }
  Depth PixelDepth() const { return depth_; }
  int32_t BytesPerPixel() const;
  uint8_t* Row(int32_t y);
  const uint8_t* Row(int32_t y) const;

  // Fills every pixel with deterministic values from `seed`, within the depth's range (8-bit 0..255,
  // 16-bit 0..32768, float 0..1), colour at most alpha so the pixels are plausibly premultiplied.
  void FillPattern(uint32_t seed);
  // Sets every pixel byte to `value`.
  void FillBytes(uint8_t value);

  // True when no byte outside the pixels (row padding, guards) has changed.
  bool OutsideIntact() const;
  // True when the pixel bytes equal those of `other` (same size and depth; padding ignored).
  bool SamePixels(const PixelBuffer& other) const;

 private:
  static constexpr int32_t kGuardBytes = 64;
  static constexpr uint8_t kSentinel = 0xA5;

  Depth depth_;
  std::vector<uint8_t> storage_;
  PF_EffectWorld world_{};
};

}  // namespace morix::testhost
