/*
 * Lays out a test image in one block of bytes: a guard, the rows with their padding, and another
 * guard. The constructor fills the block with the sentinel and then clears just the pixels, and
 * the fill functions keep to the pixels as well. After the plug-in has written through World,
 * OutsideIntact looks for damaged sentinels and SamePixels compares images without their padding.
 */
#include "tests/host/test_host/pixel_buffer.h"

#include <cstring>
#include <random>
#include <stdexcept>

namespace morix::testhost {

PixelBuffer::PixelBuffer(int32_t width, int32_t height, Depth depth, int32_t originX, int32_t originY,
                         int32_t paddingBytes)
    : depth_(depth) {
  if (width < 0 || height < 0 || paddingBytes < 0) throw std::invalid_argument("negative buffer size");
  // Three 8-bit pixels with 5 bytes of padding make a row of 3 * 4 + 5 = 17 bytes.
  const int32_t rowBytes = width * BytesPerPixel() + paddingBytes;
  storage_.assign(static_cast<size_t>(kGuardBytes) * 2 + static_cast<size_t>(rowBytes) * height, kSentinel);
  world_.world_flags = depth == Depth::Bits16 ? PF_WorldFlag_DEEP : 0;
  // Points into storage_, which must therefore keep its size from here on.
  world_.data = reinterpret_cast<PF_PixelPtr>(storage_.data() + kGuardBytes);
  world_.rowbytes = rowBytes;
  world_.width = width;
  world_.height = height;
  world_.origin_x = originX;
  world_.origin_y = originY;
  // Has to come last, since it finds the rows through the world_ fields set above.
  FillBytes(0);
}

// Four channels of 1, 2 or 4 bytes.
int32_t PixelBuffer::BytesPerPixel() const {
  return depth_ == Depth::Bits8 ? 4 : depth_ == Depth::Bits16 ? 8 : 16;
}

uint8_t* PixelBuffer::Row(int32_t y) {
  return storage_.data() + kGuardBytes + static_cast<size_t>(y) * world_.rowbytes;
}

const uint8_t* PixelBuffer::Row(int32_t y) const {
  return storage_.data() + kGuardBytes + static_cast<size_t>(y) * world_.rowbytes;
}

// The values repeat for a seed within one standard library, but the distribution's method differs
// between libraries, so tests should not hard-code them.
void PixelBuffer::FillPattern(uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int32_t y = 0; y < Height(); ++y) {
    uint8_t* row = Row(y);
    for (int32_t x = 0; x < Width(); ++x) {
      // About one pixel in five is fully opaque; the others draw a second number for alpha.
      const float a = unit(random) < 0.2f ? 1.0f : unit(random);
      const float argb[4] = {a, unit(random) * a, unit(random) * a, unit(random) * a};
      for (int c = 0; c < 4; ++c) {
        // For 16-bit, pixel 2 and channel 1 lie at 2 * 8 + 1 * 2 = 18 bytes.
        uint8_t* channel =
            row + static_cast<size_t>(x) * BytesPerPixel() + static_cast<size_t>(c) * (BytesPerPixel() / 4);
        if (depth_ == Depth::Bits8) {
          *channel = static_cast<uint8_t>(argb[c] * 255.0f + 0.5f);
        } else if (depth_ == Depth::Bits16) {
          const auto v = static_cast<uint16_t>(argb[c] * 32768.0f + 0.5f);
          // Copied bytewise because odd padding can leave a row unaligned.
          std::memcpy(channel, &v, sizeof v);
        } else {
          std::memcpy(channel, &argb[c], sizeof argb[c]);
        }
      }
    }
  }
}

void PixelBuffer::FillBytes(uint8_t value) {
  for (int32_t y = 0; y < Height(); ++y)
    std::memset(Row(y), value, static_cast<size_t>(Width()) * BytesPerPixel());
}

// A stray write of the sentinel value itself goes unnoticed.
bool PixelBuffer::OutsideIntact() const {
  const size_t pixelBytes = static_cast<size_t>(Width()) * BytesPerPixel();
  const auto sentinel = [](const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (p[i] != kSentinel) return false;
    }
    return true;
  };
  if (!sentinel(storage_.data(), kGuardBytes)) return false;
  if (!sentinel(storage_.data() + storage_.size() - kGuardBytes, kGuardBytes)) return false;
  for (int32_t y = 0; y < Height(); ++y) {
    if (!sentinel(Row(y) + pixelBytes, static_cast<size_t>(RowBytes()) - pixelBytes)) return false;
  }
  return true;
}

bool PixelBuffer::SamePixels(const PixelBuffer& other) const {
  if (other.Width() != Width() || other.Height() != Height() || other.depth_ != depth_) return false;
  const size_t pixelBytes = static_cast<size_t>(Width()) * BytesPerPixel();
  for (int32_t y = 0; y < Height(); ++y) {
    // Compares bytes, not numbers, so float 0 and -0 count as different.
    if (std::memcmp(Row(y), other.Row(y), pixelBytes) != 0) return false;
  }
  return true;
}

}  // namespace morix::testhost
