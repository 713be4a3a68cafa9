/*
 * Picks a CPU pass by the record's stage number, feeds it copies of the source slots and stores
 * its result in the output slots. Because the sources are copied before an output is written, one
 * slot may serve as both. Nothing is kept between calls except the textures themselves.
 */
#include "tests/gpu/emulated_program.h"

#include <stdexcept>
#include <utility>

#include "engine/reference/blur_pass.h"
#include "engine/reference/gather_pass.h"
#include "engine/reference/prefilter_pass.h"
#include "engine/runtime/work_image.h"

namespace morix::testing {
namespace {

// The assign sets the pixel count from the texture, whatever the size given, so the texture must
// hold width * height texels.
WorkImage ImageOf(const std::vector<RgbaF>& texture, uint32_t width, uint32_t height) {
  WorkImage image(static_cast<int32_t>(width), static_cast<int32_t>(height));
  image.pixels.assign(texture.begin(), texture.end());
  return image;
}

}  // namespace

void RunEmulatedStage(const MorixConstants& k, std::span<const int> sourceSlots,
                      std::span<const int> outputSlots, std::vector<std::vector<RgbaF>>& textures,
                      uint32_t width, uint32_t height) {
  // A slot outside the list throws, a negative one too, as the cast makes it huge.
  auto texture = [&](int slot) -> std::vector<RgbaF>& { return textures.at(static_cast<size_t>(slot)); };
  switch (k.stage) {
    case 0: {
      PlaneSet planes = Prefilter(ImageOf(texture(sourceSlots[0]), width, height), k);
      texture(outputSlots[0]).assign(planes.planeA.pixels.begin(), planes.planeA.pixels.end());
      texture(outputSlots[1]).assign(planes.planeB.pixels.begin(), planes.planeB.pixels.end());
      texture(outputSlots[2]).assign(planes.planeC.pixels.begin(), planes.planeC.pixels.end());
      return;
    }
    case 1:
    case 2: {
      WorkImage image = ImageOf(texture(sourceSlots[0]), width, height);
      PixelVector scratch;
      BlurAxis(image, k.blurTaps, k.blurSigma, k.stage == 1 ? Axis::X : Axis::Y, scratch);
      texture(outputSlots[0]).assign(image.pixels.begin(), image.pixels.end());
      return;
    }
    case 3: {
      const PlaneSet planes{ImageOf(texture(sourceSlots[0]), width, height),
                            ImageOf(texture(sourceSlots[1]), width, height),
                            ImageOf(texture(sourceSlots[2]), width, height)};
      std::vector<RgbaF>& out = texture(outputSlots[0]);
      for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
          // Written in place, so the output must already hold width * height texels. Rows are
          // packed: at width 40, pixel (3, 2) is texel 83.
          out[static_cast<size_t>(y) * width + x] =
              Gather(planes, static_cast<int32_t>(x), static_cast<int32_t>(y), k);
        }
      }
      return;
    }
    default:
      // Reached before any texture is touched.
      throw std::logic_error("no such stage");
  }
}

}  // namespace morix::testing
